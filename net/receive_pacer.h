#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace net {

// The receive buffer of a capped transfer: the most bytes one read brings, so the most the pacer
// ever lets through at once. A sixteenth of a second of the cap keeps the arrival smooth without a
// read for every few bytes; never below libcurl's smallest buffer nor above its largest useful one.
std::int64_t CappedBufferBytes(std::int64_t bytes_per_second);

// Holds the body of an answer to a rate from its first byte, as a bucket that fills at the rate and
// holds no more than one buffer: over any span of time, what it lets through stays within the
// rate's share of that span plus one buffer, however the bytes arrive. A block it holds back is
// asked for again once the bucket has room (libcurl keeps a paused block and hands it over again).
class ReceivePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytes_per_second` above 0; `burst` (above 0): the most let through at once.
  ReceivePacer(std::int64_t bytes_per_second, std::int64_t burst, Clock::time_point start);

  // Takes a block of `length` bytes arrived at `now`: true when it may go on now, false when it
  // must wait for ReadyAt().
  bool Admit(std::size_t length, Clock::time_point now);

  // While a block waits: the moment it may go on.
  Clock::time_point ReadyAt() const;
  bool Holding() const { return held_ > 0; }

 private:
  void Fill(Clock::time_point now);

  double rate_;   // bytes a second
  double burst_;  // the bucket's size
  double tokens_;
  Clock::time_point filled_at_;
  double held_ = 0;  // the waiting block's need, 0 when none waits
};

}  // namespace net
