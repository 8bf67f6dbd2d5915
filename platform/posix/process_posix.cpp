#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/last_error.h"
#include "platform/posix/last_error_posix.h"
#include "platform/posix/spawn_actions.h"
#include "platform/process.h"
#include "platform/windows_command_line.h"

extern char** environ;

namespace platform {
namespace {

// The longest a wait goes without a turn for the caller, so a window stays responsive.
constexpr std::chrono::milliseconds kTurn{10};

// A descriptor that becomes readable when the process ends, so a wait wakes at once instead of
// at the next turn; invalid where the system has none to give (kernels before 5.3).
class PidFd {
 public:
  explicit PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
#endif
  }
  ~PidFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;

  // Returns when the process ends or after `most`, whichever comes first; false when it could not
  // watch the process, so the caller must pause by other means.
  bool Await(std::chrono::milliseconds most) const {
    if (fd_ < 0) return false;
    pollfd watched{fd_, POLLIN, 0};
    const int r = ::poll(&watched, 1, static_cast<int>(most.count()));
    return r >= 0 || errno == EINTR;
  }

 private:
  int fd_ = -1;
};

class PosixProcess final : public LaunchedProcess {
 public:
  // Opened before anyone reaps the child, so the pid cannot name another process yet.
  explicit PosixProcess(pid_t pid) : pid_(pid), exit_watch_(pid) {}
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  ~PosixProcess() override {
    if (!reaped_) {
      // Nobody waits for this one: let a background thread collect its exit status.
      std::thread([pid = pid_] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }

  bool Running() override {
    if (reaped_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r < 0 && errno == EINTR) return true;
    reaped_ = true;
    return false;
  }

  // The launch made the program the leader of a process group of its own.
  bool EndWithChildren() override {
    if (reaped_) return true;
    if (::kill(-pid_, SIGKILL) == 0) return true;
    ::kill(pid_, SIGKILL);
    return false;
  }

  // Pauses until the process ends, at most for one turn.
  void AwaitTurn(std::chrono::milliseconds most = kTurn) const {
    if (!exit_watch_.Await(most)) std::this_thread::sleep_for(most);
  }

 private:
  pid_t pid_;
  PidFd exit_watch_;
  bool reaped_ = false;
};

}  // namespace

std::unique_ptr<LaunchedProcess> LaunchElevated(const LaunchRequest& request) {
  if (request.program.empty()) return nullptr;

  std::vector<std::string> args = SplitWindowsCommandLine(request.parameters);
  args.insert(args.begin(), request.program);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix::SpawnActions actions;
  if (!request.working_folder.empty() &&
      posix_spawn_file_actions_addchdir_np(actions.get(), request.working_folder.c_str()) != 0) {
    return nullptr;
  }

  posix::SpawnAttributes attributes;
  if (!attributes.OwnProcessGroup()) return nullptr;
  pid_t pid = 0;
  // posix_spawnp searches PATH only for bare names, as the Windows shell does for "NET".
  int rc = posix_spawnp(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (rc != 0) {
    posix::RecordErrno(rc);  // the last OS error says why, as on Windows
    return nullptr;
  }
  return std::make_unique<PosixProcess>(pid);
}

void WaitForExit(LaunchedProcess& process, const std::function<void()>& each_turn) {
  auto& posix = static_cast<PosixProcess&>(process);
  while (true) {
    if (each_turn) each_turn();
    if (!process.Running()) return;
    posix.AwaitTurn();
  }
}

bool WaitForExitWithin(LaunchedProcess& process, std::chrono::milliseconds limit,
                       const std::function<void()>& each_turn) {
  auto& posix = static_cast<PosixProcess&>(process);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (each_turn) each_turn();
    if (!process.Running()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return false;
    posix.AwaitTurn(std::min(left, kTurn));
  }
}

std::vector<ProcessEntry> ProcessSnapshot() {
  std::vector<ProcessEntry> entries;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return entries;
  while (dirent* d = readdir(proc)) {
    char* end = nullptr;
    long long pid = std::strtoll(d->d_name, &end, 10);
    if (end == d->d_name || *end != '\0') continue;
    std::string link = std::string("/proc/") + d->d_name + "/exe";
    char buf[4096];
    ssize_t len = readlink(link.c_str(), buf, sizeof buf - 1);
    if (len <= 0) continue;  // kernel threads and vanished processes have no executable
    std::string target(buf, static_cast<std::size_t>(len));
    static constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
      target.resize(target.size() - kDeleted.size());
    }
    // Windows snapshots give bare executable names; keep the same shape here.
    std::size_t slash = target.find_last_of('/');
    entries.push_back({pid, slash == std::string::npos ? target : target.substr(slash + 1)});
  }
  closedir(proc);
  // A finished walk leaves "no more entries", as Process32Next does at the end of a snapshot.
  posix::RecordOsError(kErrorNoMoreFiles);
  return entries;
}

std::string ProcessImagePath(std::int64_t pid) {
  if (pid <= 0) return {};
  char buf[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t len = readlink(link.c_str(), buf, sizeof buf - 1);
  if (len <= 0) return {};
  std::string target(buf, static_cast<std::size_t>(len));
  static constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

std::int64_t CurrentProcessId() { return static_cast<std::int64_t>(::getpid()); }

bool EnableEndingOtherProcesses() { return true; }

bool EndProcess(std::int64_t pid) {
  if (pid <= 0 || pid == CurrentProcessId()) return false;
  if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) return true;
  posix::RecordErrno(errno);
  return false;
}

}  // namespace platform
