#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "engine/dtm_update.h"
#include "engine/launch_limits.h"
#include "platform/process.h"
#include "platform/text_case.h"

namespace engine {
namespace {

// AppAberto's rule: the executable's file name, or the name as the snapshot gives it, equal to
// the wanted name with only the letters a to z upper-cased on both sides.
bool Bears(const platform::ProcessEntry& entry, const std::unordered_set<std::string>& wanted_upper) {
  return wanted_upper.contains(base::UpperAscii(base::FileNamePart(entry.exe_name))) ||
         wanted_upper.contains(base::UpperAscii(entry.exe_name));
}

std::string Comando(const std::string& program, const std::string& parameters) {
  return "\"" + program + "\" \"" + parameters + "\"";
}

}  // namespace

bool TdtmUpdate::RunAsAdminAndWaitForCompletion(platform::WindowHandle owner, const std::string& program,
                                                const std::string& parameters, const std::string& working_folder,
                                                int show_mode, bool wait) {
  Launch(owner, program, parameters, working_folder, show_mode, wait, LaunchLimitOfCommand(settings_.waits, program));
  return true;
}

TdtmUpdate::LaunchEnd TdtmUpdate::Launch(platform::WindowHandle owner, const std::string& program,
                                         const std::string& parameters, const std::string& working_folder,
                                         int show_mode, bool wait, const LaunchLimit& limit) {
  platform::LaunchRequest request;
  request.owner = owner;
  request.program = program;
  request.parameters = parameters;
  request.working_folder = working_folder;
  request.show_mode = show_mode;
  std::unique_ptr<platform::LaunchedProcess> process = platform::LaunchElevated(request);
  if (!process) return LaunchEnd::kNotStarted;
  if (!wait) return LaunchEnd::kStarted;
  if (platform::WaitForExitWithin(*process, limit.limit, [this] { ProcessMessagesUnderWindow(); })) {
    return LaunchEnd::kEnded;
  }
  if (!limit.end_at_limit) {
    GravaLogErro("Falha(13) ExecutaScript" + std::string(base::kCrLf) + Comando(program, parameters) +
                 " still runs after " + SecondsText(limit.limit) +
                 "; the update goes on without waiting for it and leaves it running");
    return LaunchEnd::kLeftRunning;
  }
  const bool children_ended = process->EndWithChildren();
  GravaLogErro("Falha(12) RunAsAdminAndWaitForCompletion" + std::string(base::kCrLf) + Comando(program, parameters) +
               " did not end within " + SecondsText(limit.limit) +
               (children_ended ? "; it was ended with the programs it started"
                               : "; it was ended, but the programs it started could not be (the system gave it no "
                                 "job of its own) and may still run"));
  return LaunchEnd::kEndedAtLimit;
}

bool TdtmUpdate::AppAberto(const std::string& name, bool terminate) {
  const std::unordered_set<std::string> wanted{base::UpperAscii(name)};
  bool result = false;
  for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
    if (!Bears(entry, wanted)) continue;
    // Every match is handled; the last one decides the result. The platform never ends this
    // process itself, whatever its name.
    result = terminate ? platform::EndProcess(entry.pid) : true;
  }
  return result;
}

bool TdtmUpdate::IsNameRunning(const std::vector<platform::ProcessEntry>& processos, const std::string& name) {
  // Windows compares image names without regard to case in any alphabet: the wider test, so that
  // no TASKKILL that could end something is left out. Names in plain ASCII (nearly all) are
  // compared as they stand, without the system's tables.
  const std::string wanted_ascii = base::UpperAscii(name);
  std::optional<std::string> wanted;
  for (const platform::ProcessEntry& entry : processos) {
    const std::string file = base::FileNamePart(entry.exe_name);
    if (base::IsAscii(file) && base::IsAscii(name)) {
      if (base::UpperAscii(file) == wanted_ascii) return true;
      continue;
    }
    if (!wanted) wanted = platform::UpperCase(name);
    if (platform::UpperCase(file) == *wanted) return true;
  }
  return false;
}

void TdtmUpdate::EndByName(const std::vector<platform::ProcessEntry>& processos,
                           const std::vector<std::string>& names) {
  std::unordered_set<std::string> wanted;
  for (const std::string& name : names) wanted.insert(base::UpperAscii(name));
  for (const platform::ProcessEntry& entry : processos) {
    if (Bears(entry, wanted)) platform::EndProcess(entry.pid);
  }
}

bool TdtmUpdate::IsUpdaterName(const std::string& file_name) const {
  const std::string own = base::UpperAscii(base::FileNamePart(services_.program_path));
  const std::string name = base::UpperAscii(base::FileNamePart(file_name));
  if (name == own) return true;
  const auto stem = [](const std::string& n) {
    for (const char* twin : {".EXE", ".COM"}) {
      if (n.ends_with(twin)) return n.substr(0, n.size() - 4);
    }
    return n;
  };
  const std::string extension = name.substr(stem(name).size());
  return (extension == ".EXE" || extension == ".COM") && stem(name) == stem(own);
}

void TdtmUpdate::EndInProgramFolder(const std::vector<platform::ProcessEntry>& processos, const std::string& name) {
  const std::unordered_set<std::string> wanted{base::UpperAscii(name)};
  const std::string folder = platform::UpperCase(GetPastaApp());
  for (const platform::ProcessEntry& entry : processos) {
    if (!Bears(entry, wanted)) continue;
    // An image the system will not name is not known to be ours: left running.
    const std::string image = platform::UpperCase(platform::ProcessImagePath(entry.pid));
    if (!image.empty() && image.starts_with(folder)) platform::EndProcess(entry.pid);
  }
}

void TdtmUpdate::EndByPath(const std::string& sCaminho) {
  if (sCaminho.find_first_of("\\/:") != std::string::npos) return;
  AppAberto(sCaminho, true);
}

}  // namespace engine
