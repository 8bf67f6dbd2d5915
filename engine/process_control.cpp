#include "engine/dtm_update.h"
#include "platform/process.h"

namespace engine {
namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string FileNamePart(const std::string& path) {
  std::size_t last = path.find_last_of("\\/:");
  return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace

bool TdtmUpdate::RunAsAdminAndWaitForCompletion(platform::WindowHandle owner, const std::string& program,
                                                const std::string& parameters,
                                                const std::string& working_folder, int show_mode, bool wait) {
  platform::LaunchRequest request;
  request.owner = owner;
  request.program = program;
  request.parameters = parameters;
  request.working_folder = working_folder;
  request.show_mode = show_mode;
  std::unique_ptr<platform::LaunchedProcess> process = platform::LaunchElevated(request);
  if (process && wait) {
    platform::WaitForExit(*process, [this] { ProcessMessagesUnderWindow(); });
  }
  return true;
}

bool TdtmUpdate::AppAberto(const std::string& name, bool terminate) {
  const std::string wanted = UpperAscii(name);
  bool result = false;
  for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
    const bool matches =
        UpperAscii(FileNamePart(entry.exe_name)) == wanted || UpperAscii(entry.exe_name) == wanted;
    if (!matches) continue;
    // Every match is handled; the last one decides the result.
    result = terminate ? platform::EndProcess(entry.pid) : true;
  }
  return result;
}

}  // namespace engine
