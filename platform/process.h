#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Opaque handle of a window that owns whatever user interface a launch shows; 0 = none.
using WindowHandle = std::uintptr_t;

// Windows show commands, kept as numbers because they are part of every launch's description.
inline constexpr int kShowHide = 0;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMaximized = 3;

struct LaunchRequest {
  WindowHandle owner = 0;
  std::string program;         // bare name found on the search path, or a full path
  std::string parameters;      // one command-line text, Windows quoting rules
  std::string working_folder;  // empty: inherit ours
  int show_mode = kShowNormal;
};

// A started program. Owns the OS handle; a process never waited for is reaped in the background
// so it does not linger as a zombie.
class LaunchedProcess {
 public:
  virtual ~LaunchedProcess() = default;
  // True while the process has not ended.
  virtual bool Running() = 0;
  // Ends the program together with the processes it started: every launch gets a group of its own
  // (a process group on POSIX, a job object on Windows) so that a command that hangs can be ended
  // whole, a prompt it opened or a helper it started included. False when only the program itself
  // could be ended: Windows 7 gives no job of its own to a program started from one (a scheduled
  // task, a remote session's tools), so what it started then keeps running.
  virtual bool EndWithChildren() = 0;
};

// Starts the program with the rights needed to administer services ("runas" on Windows; on POSIX
// the program already runs with the rights it was started with). Never goes through a shell.
// Returns null when the program cannot be started; LastOsError then says why.
std::unique_ptr<LaunchedProcess> LaunchElevated(const LaunchRequest& request);

// Polls the process until it ends, calling each_turn before every look at it.
void WaitForExit(LaunchedProcess& process, const std::function<void()>& each_turn);

// The same, for at most `limit`: true when the process ended, false when the limit came first
// (the process is then left as it is).
bool WaitForExitWithin(LaunchedProcess& process, std::chrono::milliseconds limit,
                       const std::function<void()>& each_turn);

struct ProcessEntry {
  std::int64_t pid = 0;
  std::string exe_name;  // executable name as the system's snapshot gives it
};

std::vector<ProcessEntry> ProcessSnapshot();

// The full path of the process's executable file (Windows: its Win32 path; POSIX: where
// /proc/PID/exe points, a replaced file's path included). Empty when the system will not say or the
// process has gone. Asked per process, not in the snapshot: opening every process costs.
std::string ProcessImagePath(std::int64_t pid);

// Ends the process; true when the system accepted the request. On Windows it returns once the
// process has ended (its image released), waiting up to kEndProcessWait. The calling process
// itself is never ended: false for its own id.
bool EndProcess(std::int64_t pid);
inline constexpr std::chrono::milliseconds kEndProcessWait{1000};

// Gives this process the right to end processes of other users and of services (on Windows the
// debug privilege, which an elevated program holds but must switch on); called once at start.
// False when the system refused it. Nothing to do elsewhere.
bool EnableEndingOtherProcesses();

// The id of the calling process, as the snapshot gives it.
std::int64_t CurrentProcessId();

}  // namespace platform
