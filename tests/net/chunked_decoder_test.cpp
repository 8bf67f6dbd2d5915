/*
 * Runs chunked HTTP bodies through the decoder and compares what its two callbacks receive, the
 * announced chunk sizes and the body bytes, with the expected values. Each wire text goes through
 * a fresh decoder twice, once in a single block and once in blocks of one byte, so state kept
 * between Feed calls is exercised too.
 */
#include "net/chunked_decoder.h"

#include <gtest/gtest.h>

namespace {

struct ChunkCase {
  const char* name;
  std::string wire;
  // Separate from finished: a body cut short, such as "4\r\nab", is accepted so far but not
  // finished.
  bool ok;
  bool finished;
  std::string data;
  std::vector<std::int64_t> chunks;
};

class ChunkedDecoderTest : public ::testing::TestWithParam<ChunkCase> {};

// Every case is fed whole and byte by byte: the framing may be cut anywhere.
TEST_P(ChunkedDecoderTest, DecodesWhateverTheBlockBoundaries) {
  const ChunkCase& c = GetParam();
  for (std::size_t block : {c.wire.size(), std::size_t{1}}) {
    std::string data;
    std::vector<std::int64_t> chunks;
    net::ChunkedDecoder decoder([&](std::int64_t n) { chunks.push_back(n); },
                                [&](const char* p, std::size_t n) {
                                  data.append(p, n);
                                  return true;
                                });
    bool ok = true;
    for (std::size_t i = 0; i < c.wire.size() && ok; i += block) {
      ok = decoder.Feed(c.wire.data() + i, std::min(block, c.wire.size() - i));
    }
    EXPECT_EQ(ok, c.ok) << "block " << block;
    EXPECT_EQ(decoder.Finished(), c.finished) << "block " << block;
    // Bytes may reach the callback before the framing error shows, so a failing case leaves data
    // and chunks uncompared.
    if (c.ok) {
      EXPECT_EQ(data, c.data);
      EXPECT_EQ(chunks, c.chunks);
    }
  }
}

// Sizes are hexadecimal, so "A;x=y" announces 10 bytes and its extension is dropped. The closing
// zero chunk is not reported as a size: Plain yields 3 and 2 only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkedDecoderTest,
    ::testing::Values(ChunkCase{"Plain", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", true, true, "abcde", {3, 2}},
                      ChunkCase{"HexAndExtensions", "A;x=y\r\n0123456789\r\n0\r\n\r\n", true, true, "0123456789", {10}},
                      ChunkCase{"Trailers", "1\r\nz\r\n0\r\nX-T: 1\r\n\r\n", true, true, "z", {1}},
                      ChunkCase{"NotYetEnded", "4\r\nab", true, false, "ab", {4}},
                      ChunkCase{"BadSize", "zz\r\nab\r\n", false, false, "", {}},
                      ChunkCase{"DataLongerThanAnnounced", "1\r\nab\r\n", false, false, "", {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
