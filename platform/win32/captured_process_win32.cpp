#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/captured_process.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

struct Pipe {
  win32::Handle read;
  win32::Handle write;
  // The child's end is inheritable; ours is not, so the pipe ends when the child ends.
  bool Open(bool child_reads) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return false;
    read = win32::Handle(r);
    write = win32::Handle(w);
    return SetHandleInformation(child_reads ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0) != FALSE;
  }
};

void DrainInto(HANDLE from, std::string* into) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}

}  // namespace

CapturedRun RunCaptured(const std::string& program, const std::string& parameters, const std::string& working_folder,
                        const std::function<void()>& each_turn, std::optional<std::chrono::milliseconds> limit) {
  CapturedRun run;
  Pipe in, out, err;
  if (!in.Open(true) || !out.Open(false) || !err.Open(false)) return run;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.get();
  startup.hStdOutput = out.write.get();
  startup.hStdError = err.write.get();

  std::wstring command_line = L"\"" + win32::Widen(program) + L"\"";
  if (!parameters.empty()) command_line += L" " + win32::Widen(parameters);
  const std::wstring folder = win32::Widen(working_folder);
  PROCESS_INFORMATION info{};
  // Started suspended and put in a job of its own before it runs, so that at the limit it can be
  // ended with every process it started.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    return run;
  }
  run.started = true;
  win32::Handle process(info.hProcess);
  win32::Handle thread(info.hThread);
  win32::Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.valid() && !AssignProcessToJobObject(job.get(), process.get())) job.Close();
  ResumeThread(thread.get());
  // Our copies of the child's ends go, so reads end when the child has closed its own.
  in.read.Close();
  in.write.Close();
  out.write.Close();
  err.write.Close();

  // The run is over when the program has ended and its outputs are closed: a process it started
  // may hold them open longer, and the limit holds for that too.
  std::atomic<int> readers_left{2};
  auto drain = [&readers_left](HANDLE from, std::string* into) {
    DrainInto(from, into);
    --readers_left;
  };
  std::thread out_reader(drain, out.read.get(), &run.out);
  std::thread err_reader(drain, err.read.get(), &run.err);
  const ULONGLONG deadline = limit ? GetTickCount64() + static_cast<ULONGLONG>(limit->count()) : 0;
  while (true) {
    if (each_turn) each_turn();
    if (limit && !run.timed_out && GetTickCount64() >= deadline) {
      run.timed_out = true;
      if (!job.valid() || !TerminateJobObject(job.get(), 1)) {
        TerminateProcess(process.get(), 1);
        run.children_ended = false;
      }
    }
    if (WaitForSingleObject(process.get(), 50) != WAIT_TIMEOUT) {
      if (readers_left == 0) break;
      Sleep(10);
    }
  }
  out_reader.join();
  err_reader.join();

  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  run.exit_code = static_cast<int>(code);
  return run;
}

}  // namespace platform
