#include "app/headless_runner.h"

#include <exception>
#include <iostream>

#include "app/plain_progress_bar.h"
#include "app/run_sequence.h"
#include "engine/dtm_update.h"
#include "engine/program_folder.h"
#include "engine/run_lock.h"
#include "engine/stale_temporaries.h"
#include "app/program_settings.h"

namespace app {
namespace {

// Without a window there is nothing to pump and no one to answer a message box.
class HeadlessHost final : public engine::EngineHost {
 public:
  void ProcessMessages() override {}
  void ShowMessage(const std::string&, engine::MessageIcon) override {}
  void Note(const std::string& text) override { std::cout << text << std::endl; }
};

class HeadlessView final : public UpdateView {
 public:
  engine::ProgressBar& TotalBar() override { return total_; }
  engine::ProgressBar& OperationBar() override { return operation_; }
  void SetStatus(const std::string& text) override { std::cout << text << std::endl; }
  void DisableButtons() override {}
  void ProcessMessages() override {}
  platform::WindowHandle Handle() override { return 0; }

 private:
  PlainProgressBar total_{8};
  PlainProgressBar operation_{100};
};

constexpr std::uint8_t kModoHeadless = 1;

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

int RunHeadless(RunKind kind) {
  try {
    remote::Settings settings = LoadProgramSettings();
    const std::string folder = engine::ProgramFolder();
    const engine::RunLock lock(folder);
    if (lock.OutroAtualizador()) {
      std::cerr << "VexaUpdate: " << engine::kOutraAtualizacao << std::endl;
      return kExitAnotherUpdate;
    }
    engine::RemoveStaleTemporaries(folder);
    HeadlessHost host;
    engine::TdtmUpdate engine(host, std::move(settings));
    HeadlessView view;
    UpdateRun run(engine, view, kModoHeadless);
    const RunOutcome outcome = kind == RunKind::kFull ? run.Full() : run.Quick();
    if (outcome != RunOutcome::kFinished) return kExitStopped;
    if (!run.FailedSteps().empty()) {
      std::cerr << "VexaUpdate: the run reached its end, but these steps failed: " << Joined(run.FailedSteps())
                << " (see the run log)" << std::endl;
    }
    switch (engine.Rollbacks()) {
      case engine::RollbackResult::kIncomplete:
        std::cerr << "VexaUpdate: a rollback could not put every file back; the run log names them" << std::endl;
        return kExitRollbackIncomplete;
      case engine::RollbackResult::kDone:
        std::cerr << "VexaUpdate: the file replacement failed and the installation was put back as it was"
                  << std::endl;
        return kExitRolledBack;
      case engine::RollbackResult::kNone:
        break;
    }
    return run.FailedSteps().empty() ? kExitFinished : kExitStepFailed;
  } catch (const std::exception& e) {
    std::cerr << "VexaUpdate: " << e.what() << std::endl;
    return kExitError;
  } catch (...) {
    std::cerr << "VexaUpdate: unknown error" << std::endl;
    return kExitError;
  }
}

}  // namespace app
