#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// How a program run with captured output ended, and everything it wrote.
struct CapturedRun {
  bool started = false;
  std::optional<int> exit_code;  // set when the program ended by itself
  std::optional<int> signal;     // set when the system ended it (POSIX signals)
  bool timed_out = false;        // ended by us, with the processes it started, at the limit
  // With timed_out: false when only the program itself could be ended (LaunchedProcess::EndWithChildren).
  bool children_ended = true;
  std::string out;
  std::string err;

  // "exit code N", "signal N" or "did not start", for messages.
  std::string HowItEnded() const;
};

// Runs a program without a window, its standard input empty and both outputs captured. Both
// pipes are drained while it runs, so a program writing megabytes cannot block on a full pipe;
// each_turn is called between looks at the program (at least every 50 ms). With a limit, a program
// still running when it comes is ended together with every process it started.
CapturedRun RunCaptured(const std::string& program, const std::string& parameters, const std::string& working_folder,
                        const std::function<void()>& each_turn,
                        std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace platform
