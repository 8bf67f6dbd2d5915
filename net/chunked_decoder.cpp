/*
 * Strips chunked framing with a small state machine: size line, data, the line end after the data,
 * and so on until a size of 0 leads to the trailer. State, partial line and remaining count live
 * in members, so a block may end anywhere, even inside a size line. Feed drives the machine and
 * EndSizeLine reads each announced length.
 */
#include "net/chunked_decoder.h"

#include <algorithm>
#include <charconv>

namespace net {
namespace {

// Size lines and trailer lines are short; anything longer is not chunked framing.
constexpr std::size_t kMaxLine = 4096;

}  // namespace

ChunkedDecoder::ChunkedDecoder(std::function<void(std::int64_t)> on_chunk_start,
                               std::function<bool(const char*, std::size_t)> on_data)
    : on_chunk_start_(std::move(on_chunk_start)), on_data_(std::move(on_data)) {}

bool ChunkedDecoder::EndSizeLine() {
  // "1a;name=value": the length in hex, then optional extensions.
  std::string text = line_.substr(0, line_.find(';'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  std::int64_t size = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
  // The whole text must be hex: "1a" gives 26, while "1g" stops early and is refused. from_chars
  // reports a value beyond 64 bits as an error but accepts a minus sign, hence the test for
  // negatives.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || size < 0) return false;
  line_.clear();
  if (size == 0) {
    state_ = State::kTrailer;
    return true;
  }
  remaining_ = size;
  on_chunk_start_(size);
  state_ = State::kData;
  return true;
}

bool ChunkedDecoder::Feed(const char* data, std::size_t length) {
  std::size_t i = 0;
  while (i < length && state_ != State::kFailed && state_ != State::kDone) {
    switch (state_) {
      case State::kSizeLine:
      case State::kTrailer:
      case State::kDataEnd: {
        const char c = data[i++];
        if (c != '\n') {
          if (c != '\r') line_ += c;
          if (line_.size() > kMaxLine) state_ = State::kFailed;
          break;
        }
        if (state_ == State::kSizeLine) {
          if (!EndSizeLine()) state_ = State::kFailed;
        } else if (state_ == State::kDataEnd) {
          // The chunk's data must be followed by an empty line.
          state_ = line_.empty() ? State::kSizeLine : State::kFailed;
        } else if (line_.empty()) {
          // An empty line ends the trailer; trailer lines with text are dropped. Bytes after this
          // point in the block are ignored, and Feed still returns true.
          state_ = State::kDone;
        }
        line_.clear();
        break;
      }
      case State::kData: {
        // Takes no more than the chunk still owes: with 26 bytes remaining and 10 left in the
        // block it takes 10 and leaves 16 for the next Feed.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(length - i)));
        if (!on_data_(data + i, take)) {
          state_ = State::kFailed;
          break;
        }
        i += take;
        remaining_ -= static_cast<std::int64_t>(take);
        if (remaining_ == 0) state_ = State::kDataEnd;
        break;
      }
      case State::kDone:
      case State::kFailed:
        break;
    }
  }
  return state_ != State::kFailed;
}

}  // namespace net
