#pragma once

namespace platform {

// Text output on the console the program was started from, in UTF-8, for as long as this object
// lives. A window program (Windows programs of the window subsystem start without a console)
// attaches to its parent's console; output already redirected (a pipe, a file) is left alone. The
// console's output code page is set to UTF-8 and given back at the end, so the user's console is
// left as it was found. Elsewhere nothing to do.
class ConsoleOutput {
 public:
  ConsoleOutput();
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 private:
  unsigned previous_code_page_ = 0;  // 0: nothing to give back
};

}  // namespace platform
