/*
 * Decodes one zstd frame from the delta against a base held in memory. The size the frame states
 * is checked first; then a loop decodes a block, hands it to write and refills the input when it
 * is used up. Blocks go out before the frame's end is seen, so a caller must discard them when
 * DeltaRefused is thrown.
 */
#include "engine/delta/zstd_patch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/delta/delta_file.h"

namespace engine {
namespace {

// Both name one limit, 2^29 = 536870912 bytes, and must change together.
static_assert((std::int64_t{1} << kMaxPatchWindowLog) == kMaxPatchWindowBytes);

struct FreeDecompression {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

void Check(std::size_t result, const char* doing) {
  if (ZSTD_isError(result)) throw DeltaRefused(std::string(doing) + ": " + ZSTD_getErrorName(result));
}

// Reads exactly n bytes; the delta having fewer is a truncated one.
void ReadExactly(std::FILE* delta, char* into, std::size_t n) {
  if (std::fread(into, 1, n, delta) != n) throw DeltaRefused("the delta file ends inside the patch");
}

}  // namespace

void ApplyZstdPatch(std::FILE* delta, std::int64_t length, std::string_view base, std::int64_t expected_size,
                    const std::function<void(const char*, std::size_t)>& write,
                    const std::function<void()>& after_each_step) {
  const std::unique_ptr<ZSTD_DCtx, FreeDecompression> context(ZSTD_createDCtx());
  if (!context) throw DeltaRefused("no memory for the patch's decoder");
  // Without this, zstd's streaming decoder refuses windows above its default of 2^27 bytes.
  Check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kMaxPatchWindowLog), "the decoder's window cap");
  // zstd only refers to the prefix and does not copy it: base must stay in place, unchanged, until
  // the frame is decoded.
  Check(ZSTD_DCtx_refPrefix(context.get(), base.data(), base.size()), "the patch's base");

  std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
  std::int64_t unread = length;
  const auto refill = [&] {
    // Never reads past the patch into the next entry's data. With a 131075-byte buffer, 300000
    // bytes come as 131075, 131075 and 37850.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(unread, static_cast<std::int64_t>(in.size())));
    ReadExactly(delta, in.data(), n);
    unread -= static_cast<std::int64_t>(n);
    return ZSTD_inBuffer{in.data(), n, 0};
  };
  ZSTD_inBuffer input = refill();

  // The first block holds the frame's header whole (at most 18 bytes), unless the data is shorter.
  const unsigned long long content_size = ZSTD_getFrameContentSize(input.src, input.size);
  if (content_size == ZSTD_CONTENTSIZE_ERROR) throw DeltaRefused("the patch is not a zstd frame");
  if (content_size == ZSTD_CONTENTSIZE_UNKNOWN) throw DeltaRefused("the patch's frame does not state its size");
  if (content_size != static_cast<unsigned long long>(expected_size)) {
    throw DeltaRefused("the patch makes " + std::to_string(content_size) + " bytes, not the manifest's " +
                       std::to_string(expected_size));
  }

  std::int64_t made = 0;
  std::int64_t since_step = 0;
  for (;;) {
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t left = ZSTD_decompressStream(context.get(), &output, &input);
    Check(left, "the patch cannot be applied");
    made += static_cast<std::int64_t>(output.pos);
    // Checked before write, so no block that goes beyond the expected size is handed out.
    if (made > expected_size) throw DeltaRefused("the patch makes more bytes than its frame states");
    if (output.pos > 0) write(out.data(), output.pos);
    since_step += static_cast<std::int64_t>(output.pos);
    if (since_step >= kDeltaStepBytes) {
      since_step = 0;
      if (after_each_step) after_each_step();
    }
    if (left == 0) break;  // the frame is complete and all of it written
    if (input.pos == input.size) {
      // With nothing left to read, only a full output block says the decoder has more to give.
      if (unread == 0 && output.pos < output.size) throw DeltaRefused("the patch's frame is cut short");
      if (unread > 0) input = refill();
    }
  }
  // Passing this also means exactly `length` bytes were read, which the caller's count of its
  // position in the delta relies on.
  if (input.pos < input.size || unread > 0) throw DeltaRefused("bytes follow the patch's zstd frame");
  if (made != expected_size) throw DeltaRefused("the patch makes fewer bytes than its frame states");
}

}  // namespace engine
