#include <windows.h>
// The process snapshot and shell functions need the base definitions first.
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <utility>

#include "platform/process.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

class Win32Process final : public LaunchedProcess {
 public:
  Win32Process(HANDLE h, win32::Handle job) : handle_(h), job_(std::move(job)) {}
  // A program that exits with the code STILL_ACTIVE (259) must not look alive forever, so the
  // handle's signalled state decides, not the exit code.
  bool Running() override { return WaitForSingleObject(handle_.get(), 0) == WAIT_TIMEOUT; }
  bool EndWithChildren() override {
    if (job_.valid() && TerminateJobObject(job_.get(), 1)) return true;
    TerminateProcess(handle_.get(), 1);
    return false;
  }
  HANDLE get() const { return handle_.get(); }

 private:
  win32::Handle handle_;
  // The job holding the program and what it starts; empty when the system refused one. Closing it
  // ends nothing: a program left running keeps running.
  win32::Handle job_;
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
  // The shell gives the process once it runs: what it started in that first moment stays outside
  // the job and only the program itself can be ended for it. Windows 7 refuses a job to a process
  // that is already in one (this program run by a scheduled task): EndWithChildren then says so.
  win32::Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.valid() && !AssignProcessToJobObject(job.get(), info.hProcess)) job.Close();
  return std::make_unique<Win32Process>(info.hProcess, std::move(job));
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

bool WaitForExitWithin(LaunchedProcess& process, std::chrono::milliseconds limit,
                       const std::function<void()>& each_turn) {
  auto* win = static_cast<Win32Process*>(&process);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  while (true) {
    if (each_turn) each_turn();
    if (!process.Running()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    HANDLE h = win->get();
    MsgWaitForMultipleObjects(1, &h, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)), QS_ALLINPUT);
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

std::string ProcessImagePath(std::int64_t pid) {
  if (pid <= 0) return {};
  // The limited right is enough, and is granted for processes of other users and services to an
  // administrator.
  win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return {};
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  path.resize(size);
  return win32::Narrow(path);
}

std::int64_t CurrentProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

bool EndProcess(std::int64_t pid) {
  if (pid <= 0 || pid == CurrentProcessId()) return false;
  win32::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return false;
  if (!TerminateProcess(process.get(), 0)) return false;
  // Termination only begins here; the program's file stays locked until the process is gone, and
  // the replacement that follows would fail once and pay its pauses.
  WaitForSingleObject(process.get(), static_cast<DWORD>(kEndProcessWait.count()));
  return true;
}

bool EnableEndingOtherProcesses() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
  win32::Handle token(raw);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid)) return false;
  // Succeeds without enabling anything when the token lacks the privilege: the error tells.
  return AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

}  // namespace platform
