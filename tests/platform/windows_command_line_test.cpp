#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> args;
};

class SplitWindowsCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsCommandLineTest, SplitsLikeTheWindowsRuntime) {
  EXPECT_EQ(platform::SplitWindowsCommandLine(GetParam().text), GetParam().args) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWindowsCommandLineTest,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"   \t ", {}},
        SplitCase{"STOP svcVexaUpdate", {"STOP", "svcVexaUpdate"}},
        SplitCase{"/F /IM VexaUpdatesvc.exe /T", {"/F", "/IM", "VexaUpdatesvc.exe", "/T"}},
        SplitCase{"  lead   and\ttrail  ", {"lead", "and", "trail"}},
        SplitCase{R"("C:\Program Files\x" y)", {R"(C:\Program Files\x)", "y"}},
        SplitCase{R"(a"b c"d)", {"ab cd"}},
        SplitCase{R"("")", {""}},
        SplitCase{R"(a "" b)", {"a", "", "b"}},
        SplitCase{R"(C:\dir\ x)", {R"(C:\dir\)", "x"}},
        SplitCase{R"(a\\b)", {R"(a\\b)"}},
        SplitCase{R"(a\"b)", {R"(a"b)"}},
        SplitCase{R"(a\\"b c")", {R"(a\b c)"}},
        SplitCase{R"(a\\\"b)", {R"(a\"b)"}},
        SplitCase{R"("a""b")", {R"(a"b)"}},
        SplitCase{R"("unterminated quote)", {"unterminated quote"}},
        SplitCase{"semi;colon & pipe | $(x)", {"semi;colon", "&", "pipe", "|", "$(x)"}}));

}  // namespace
