#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

namespace engine {

// The window log of kMaxPatchWindowBytes: a frame asking for more is refused before it is decoded.
inline constexpr int kMaxPatchWindowLog = 29;

// Applies a patch: one zstd frame, the next `length` bytes of `delta`, made with `base` as its
// prefix dictionary (what `zstd --patch-from` writes). The frame must state `expected_size` as
// its content size, need no window above kMaxPatchWindowBytes, decode to exactly that many bytes
// and end exactly where the data does. The bytes made go to `write` block by block, and
// after_each_step is called between blocks. Throws DeltaRefused saying what is wrong.
void ApplyZstdPatch(std::FILE* delta, std::int64_t length, std::string_view base, std::int64_t expected_size,
                    const std::function<void(const char*, std::size_t)>& write,
                    const std::function<void()>& after_each_step);

}  // namespace engine
