#include "net/receive_pacer.h"

#include <algorithm>
#include <cmath>

namespace net {
namespace {

constexpr std::int64_t kSmallestBufferBytes = 1024;        // libcurl's smallest receive buffer
constexpr std::int64_t kLargestBufferBytes = 512L * 1024;  // as for an uncapped package

}  // namespace

std::int64_t CappedBufferBytes(std::int64_t bytes_per_second) {
  return std::clamp<std::int64_t>(bytes_per_second / 16, kSmallestBufferBytes, kLargestBufferBytes);
}

// The bucket starts full: the first buffer goes at once, the rest at the rate.
ReceivePacer::ReceivePacer(std::int64_t bytes_per_second, std::int64_t burst, Clock::time_point start)
    : rate_(static_cast<double>(bytes_per_second)),
      burst_(static_cast<double>(burst)),
      tokens_(burst_),
      filled_at_(start) {}

void ReceivePacer::Fill(Clock::time_point now) {
  if (now <= filled_at_) return;
  const double seconds = std::chrono::duration<double>(now - filled_at_).count();
  tokens_ = std::min(burst_, tokens_ + seconds * rate_);
  filled_at_ = now;
}

bool ReceivePacer::Admit(std::size_t length, Clock::time_point now) {
  Fill(now);
  // A block larger than the bucket (libcurl never reads more than the buffer) waits for a full one
  // and then leaves it owing, so that it cannot wait for ever.
  const double need = std::min(static_cast<double>(length), burst_);
  if (tokens_ < need) {
    held_ = need;
    return false;
  }
  tokens_ -= static_cast<double>(length);
  held_ = 0;
  return true;
}

ReceivePacer::Clock::time_point ReceivePacer::ReadyAt() const {
  if (held_ <= tokens_) return filled_at_;
  const double seconds = (held_ - tokens_) / rate_;
  // Rounded up: at the moment named, the block fits.
  return filled_at_ + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace net
