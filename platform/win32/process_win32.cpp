#include <windows.h>
// The process snapshot and shell functions need the base definitions first.
#include <shellapi.h>
#include <tlhelp32.h>

#include "platform/process.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

class Win32Process final : public LaunchedProcess {
 public:
  explicit Win32Process(HANDLE h) : handle_(h) {}
  // A program that exits with the code STILL_ACTIVE (259) must not look alive forever, so the
  // handle's signalled state decides, not the exit code.
  bool Running() override { return WaitForSingleObject(handle_.get(), 0) == WAIT_TIMEOUT; }
  HANDLE get() const { return handle_.get(); }

 private:
  win32::Handle handle_;
};

}  // namespace

std::unique_ptr<LaunchedProcess> LaunchElevated(const LaunchRequest& request) {
  const std::wstring file = win32::Widen(request.program);
  const std::wstring parameters = win32::Widen(request.parameters);
  const std::wstring directory = win32::Widen(request.working_folder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Return the process handle, finish before returning, and never show the shell's own error box.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = reinterpret_cast<HWND>(request.owner);
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = request.show_mode;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return nullptr;
  return std::make_unique<Win32Process>(info.hProcess);
}

void WaitForExit(LaunchedProcess& process, const std::function<void()>& each_turn) {
  auto* win = static_cast<Win32Process*>(&process);
  while (true) {
    if (each_turn) each_turn();
    if (!process.Running()) return;
    // Wake for the end of the process or for window input, whichever comes first.
    HANDLE h = win->get();
    MsgWaitForMultipleObjects(1, &h, FALSE, 50, QS_ALLINPUT);
  }
}

std::vector<ProcessEntry> ProcessSnapshot() {
  std::vector<ProcessEntry> entries;
  win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    entries.push_back({static_cast<std::int64_t>(entry.th32ProcessID), win32::Narrow(entry.szExeFile)});
  }
  // Process32Next has left ERROR_NO_MORE_FILES as the thread's last error; closing keeps it.
  DWORD walk_end = GetLastError();
  snapshot.Close();
  SetLastError(walk_end);
  return entries;
}

bool EndProcess(std::int64_t pid) {
  if (pid <= 0) return false;
  win32::Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return false;
  return TerminateProcess(process.get(), 0) != FALSE;
}

}  // namespace platform
