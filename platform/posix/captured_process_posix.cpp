/*
 * Runs a program with its input from /dev/null and gathers its output and error texts through two
 * pipes until both close, then waits for its exit status. One loop polls both pipes, so a child
 * filling one cannot block while the other is read. An optional limit covers reading and waiting
 * alike; when it passes, the child's whole process group is killed. A run that could not be
 * started comes back with started not set.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "platform/captured_process.h"
#include "platform/posix/spawn_actions.h"
#include "platform/windows_command_line.h"

extern char** environ;

namespace platform {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
  bool Open() {
    int fds[2];
    // Close-on-exec keeps the pipe ends themselves out of the program started; the copies dup2
    // makes as 1 and 2 lack the flag and stay open there.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.Reset(fds[0]);
    write.Reset(fds[1]);
    return true;
  }
};

// Reads what is available; false once the writer has closed its end.
bool Drain(int fd, std::string& into) {
  std::array<char, 65536> buf;
  ssize_t n = ::read(fd, buf.data(), buf.size());
  if (n > 0) {
    into.append(buf.data(), static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

CapturedRun RunCaptured(const std::string& program, const std::string& parameters, const std::string& working_folder,
                        const std::function<void()>& each_turn, std::optional<std::chrono::milliseconds> limit) {
  CapturedRun run;
  Pipe out, err;
  if (!out.Open() || !err.Open()) return run;

  std::vector<std::string> args = SplitWindowsCommandLine(parameters);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix::SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2);
  if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), working_folder.c_str());

  posix::SpawnAttributes attributes;
  // kill with -pid below reaches a whole process group, so the child must lead one numbered by its
  // own pid.
  if (!attributes.OwnProcessGroup()) return run;
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0) return run;
  run.started = true;
  // While this process held a write end, read would never report the end of the output.
  out.write.Close();
  err.write.Close();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  // Once the group is ended its pipes close; one that stays open (a process that left the group)
  // is not waited for long.
  std::optional<Clock::time_point> stop_reading;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    if (each_turn) each_turn();
    const Clock::time_point now = Clock::now();
    if (!run.timed_out && now >= deadline) {
      run.timed_out = true;
      ::kill(-pid, SIGKILL);
      stop_reading = now + std::chrono::seconds(2);
    }
    if (stop_reading && now >= *stop_reading) break;
    // poll skips an entry whose descriptor is -1, so a pipe already at its end no longer wakes the
    // loop.
    std::array<pollfd, 2> fds{
        {{out_open ? out.read.get() : -1, POLLIN, 0}, {err_open ? err.read.get() : -1, POLLIN, 0}}};
    // Waking at least every 50 ms keeps each_turn and the deadline served while the child is
    // silent: a limit of 1000 ms is noticed by about 1050.
    int ready = ::poll(fds.data(), fds.size(), 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) out_open = Drain(out.read.get(), run.out);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) err_open = Drain(err.read.get(), run.err);
  }

  int status = 0;
  // A program may close its outputs and still run: the limit holds for that wait too.
  while (true) {
    // Blocks when there is no limit or the group was already killed; otherwise it returns 0 while
    // the child runs, and the deadline is checked about every 10 ms.
    const pid_t r = ::waitpid(pid, &status, run.timed_out || !limit ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) break;
    if (each_turn) each_turn();
    if (Clock::now() >= deadline) {
      run.timed_out = true;
      ::kill(-pid, SIGKILL);
    } else {
      ::poll(nullptr, 0, 10);
    }
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  // A child ended by the kill above shows here as SIGKILL, beside timed_out.
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace platform
