#include "app/headless_runner.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <optional>

#include "app/live_line.h"
#include "app/plain_progress_bar.h"
#include "app/program_settings.h"
#include "app/run_start.h"
#include "app/start_spread.h"
#include "app/update_run.h"
#include "base/text.h"
#include "engine/dtm_update.h"
#include "engine/program_folder.h"
#include "engine/work_folders.h"
#include "platform/terminal.h"

namespace app {
namespace {

// Without a window there is nothing to pump and no one to answer a message box. On a terminal
// each step's progress shows in a live line below its stage text; a log or a pipe gets the texts
// only.
class HeadlessHost final : public engine::EngineHost {
 public:
  explicit HeadlessHost(LiveLine* live) : live_(live) {}
  void ProcessMessages() override {}
  void ShowMessage(const std::string&, engine::MessageIcon) override {}
  void Note(const std::string& text) override {
    if (live_ != nullptr) live_->End();
    std::cout << text << std::endl;
  }
  bool FollowsProgress() const override { return live_ != nullptr; }
  void Progress(const engine::StepProgress& progress) override {
    if (live_ != nullptr) live_->Show(progress);
  }

 private:
  LiveLine* live_;
};

class HeadlessView final : public UpdateView {
 public:
  explicit HeadlessView(LiveLine* live) : live_(live) {}
  engine::ProgressBar& TotalBar() override { return total_; }
  engine::ProgressBar& OperationBar() override { return operation_; }
  void SetStatus(const std::string& text) override {
    if (live_ != nullptr) live_->End();
    std::cout << text << std::endl;
  }
  void DisableButtons() override {}
  void ProcessMessages() override {}
  platform::WindowHandle Handle() override { return 0; }

 private:
  LiveLine* live_;
  PlainProgressBar total_{8};
  PlainProgressBar operation_{100};
};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

int RunHeadless(RunKind kind, std::optional<std::chrono::milliseconds> spread) {
  try {
    config::Settings settings = LoadProgramSettings();
    const std::string folder = engine::ProgramFolder();
    const RunStart start(folder);
    if (const std::optional<int> refused = RefusedOnStderr(start)) return *refused;
    start.RemoveStaleTemporaries();
    std::optional<LiveLine> live;
    if (platform::StdoutIsTerminal()) live.emplace(std::cout);
    LiveLine* const shown = live ? &*live : nullptr;
    HeadlessHost host(shown);
    // The work folders are held from here to the end, through the spread's wait: whatever is
    // put at their names meanwhile is never followed.
    engine::TdtmUpdate engine(host, std::move(settings));
    if (engine.WorkFolderRefusal()) {
      std::cerr << "VexaUpdate: " << engine::kWorkFolderRefused << std::endl;
      return kExitError;
    }
    // Nothing stopped or asked yet: a fleet's nightly tasks reach the publisher spread out.
    if (spread) {
      WaitSpread(*spread, std::cout);
      // The wait may have lasted hours: a work folder swapped meanwhile ends the run before the
      // service is stopped, as one found at the start does.
      for (const std::string* work : {&engine.sPastaNova, &engine.sPastaTemp, &engine.sPastaBackup}) {
        if (const std::optional<std::string> moved = engine.WorkFolderMoved(*work)) {
          engine.GravaLogErro(engine::kWorkFolderHeading + std::string(base::kCrLf) + base::EscapeControl(*moved));
          std::cerr << "VexaUpdate: " << engine::kWorkFolderRefused << std::endl;
          return kExitError;
        }
      }
    }
    HeadlessView view(shown);
    UpdateRun run(engine, view, engine::RunMode::kHeadless);
    const RunOutcome outcome = kind == RunKind::kFull ? run.Full() : run.Quick();
    if (live) live->End();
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
        std::cerr << "VexaUpdate: the file replacement failed and the installation was put back as it was" << std::endl;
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
