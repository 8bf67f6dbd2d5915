#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace net {

// Takes a chunked body apart as it arrives in blocks of any size. The session decodes chunks
// itself, rather than letting the HTTP library do it, because it must know each chunk's length.
class ChunkedDecoder {
 public:
  // on_chunk_start gets the announced length of every non-empty chunk as its size line ends;
  // on_data gets the chunk bytes, without the framing.
  ChunkedDecoder(std::function<void(std::int64_t)> on_chunk_start,
                 std::function<bool(const char*, std::size_t)> on_data);

  // False when the framing is broken or on_data refused the bytes; the decoder then stays failed.
  bool Feed(const char* data, std::size_t length);

  // True once the last chunk and its trailer have been read.
  bool Finished() const { return state_ == State::kDone; }

 private:
  enum class State { kSizeLine, kData, kDataEnd, kTrailer, kDone, kFailed };

  bool EndSizeLine();

  std::function<void(std::int64_t)> on_chunk_start_;
  std::function<bool(const char*, std::size_t)> on_data_;
  State state_ = State::kSizeLine;
  std::string line_;
  std::int64_t remaining_ = 0;
};

}  // namespace net
