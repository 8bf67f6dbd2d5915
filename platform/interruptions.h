#pragma once

namespace platform {

// While one lives, the requests that would end the program in the middle of the file replacement
// wait for it: Ctrl+C, Ctrl+Break, a closed console window, the user's log-off and the system's
// shutdown on Windows (a console control handler); SIGINT, SIGTERM and SIGHUP on POSIX. When the
// last one ends, a request that came meanwhile is carried out: the program ends as it would have
// (the console's code page given back first). One closed console or log-off cannot be held for
// ever: Windows ends the program a few seconds after it asks, whatever the program does.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred();
  ~InterruptionsDeferred();
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;
};

}  // namespace platform
