#include "app/live_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using engine::ProgressKind;
using engine::StepProgress;

constexpr std::int64_t kMiB = 1024 * 1024;

struct TextCase {
  const char* name;
  StepProgress progress;
  double seconds;
  std::int64_t done_at_start;
  const char* text;
};

class LiveLineTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LiveLineTextTest, SaysHowFarTheStepHasCome) {
  const TextCase& c = GetParam();
  EXPECT_EQ(app::LiveLineText(c.progress, c.seconds, c.done_at_start), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LiveLineTextTest,
    ::testing::Values(
        TextCase{"DownloadFirstBlock",
                 {ProgressKind::kDownload, kMiB / 2, 250 * kMiB},
                 0,
                 kMiB / 2,
                 "  0.5 MiB of 250.0 MiB"},
        TextCase{"DownloadSpeedAndTimeLeft",
                 {ProgressKind::kDownload, 50 * kMiB, 250 * kMiB},
                 2.0,
                 0,
                 "  50.0 MiB of 250.0 MiB, 25.0 MiB/s, 8 s left"},
        TextCase{"DownloadMinutesLeft",
                 {ProgressKind::kDownload, 10 * kMiB, 1034 * kMiB},
                 10.0,
                 0,
                 "  10.0 MiB of 1034.0 MiB, 1.0 MiB/s, 17 min 04 s left"},
        // A resumed download: the bytes held before count for the whole, not for the speed.
        TextCase{"DownloadResumed",
                 {ProgressKind::kDownload, 110 * kMiB, 200 * kMiB},
                 1.0,
                 100 * kMiB,
                 "  110.0 MiB of 200.0 MiB, 10.0 MiB/s, 9 s left"},
        // A capped download says so, whether its speed is known yet or not.
        TextCase{"DownloadCapped",
                 {ProgressKind::kDownload, kMiB, 2 * kMiB, 500 * 1024},
                 2.0,
                 0,
                 "  1.0 MiB of 2.0 MiB, 0.5 MiB/s, 2 s left (limite 500 KiB/s)"},
        TextCase{"DownloadCappedFirstBlock",
                 {ProgressKind::kDownload, 64 * 1024, 0, 256 * 1024},
                 0,
                 64 * 1024,
                 "  0.1 MiB (limite 256 KiB/s)"},
        TextCase{"DownloadWithoutLength", {ProgressKind::kDownload, 3 * kMiB, 0}, 1.0, 0, "  3.0 MiB, 3.0 MiB/s"},
        TextCase{"DownloadBeyondItsLength", {ProgressKind::kDownload, 3 * kMiB, kMiB}, 1.0, 0, "  3.0 MiB, 3.0 MiB/s"},
        TextCase{"ExtractionOneFile", {ProgressKind::kExtraction, 1, 0}, 1.0, 0, "  1 file extracted"},
        TextCase{"ExtractionFiles", {ProgressKind::kExtraction, 1234, 0}, 1.0, 0, "  1234 files extracted"},
        TextCase{"Backup", {ProgressKind::kBackup, 57, 2000}, 1.0, 0, "  file 57 of 2000"},
        TextCase{"Replacement", {ProgressKind::kReplacement, 2000, 2000}, 1.0, 0, "  file 2000 of 2000"}),
    [](const auto& p) { return std::string(p.param.name); });

// The line is redrawn in place, blanks covering a longer earlier text, and left with a line end
// before anything else is written; a step's last report is always drawn.
TEST(LiveLineTest, RedrawsInPlaceAndEndsWithALineEnd) {
  std::ostringstream out;
  {
    app::LiveLine line(out);
    line.Show({ProgressKind::kBackup, 10, 12});
    line.Show({ProgressKind::kBackup, 12, 12});
    line.End();
    line.End();  // nothing shown any more: nothing written
    line.Show({ProgressKind::kReplacement, 9, 100});
  }
  EXPECT_EQ(out.str(), "\r  file 10 of 12\r  file 12 of 12\n\r  file 9 of 100\n");
}

TEST(LiveLineTest, AShorterTextCoversTheLongerOneWithBlanks) {
  std::ostringstream out;
  app::LiveLine line(out);
  line.Show({ProgressKind::kBackup, 1000, 1000});
  line.Show({ProgressKind::kBackup, 5, 1000});  // too soon to draw; the end draws it
  line.End();
  EXPECT_EQ(out.str(), "\r  file 1000 of 1000\r  file 5 of 1000   \n");
}

}  // namespace
