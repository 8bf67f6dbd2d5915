/*
 * Checks how one command line text is split into arguments, each case pairing a text with the
 * exact list expected. The cases cover blanks, quotes and backslashes, and show that characters
 * special to a shell stay plain text.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* name;
  const char* text;
  // An empty list means no argument at all, while a list holding one empty string means an
  // argument that is present but empty.
  std::vector<std::string> args;
};

class SplitWindowsCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsCommandLineTest, SplitsLikeTheWindowsRuntime) {
  EXPECT_EQ(platform::SplitWindowsCommandLine(GetParam().text), GetParam().args) << GetParam().text;
}

// Backslashes matter only in front of a quote, where each pair gives one. Two and a quote give one
// backslash and a quote that opens or closes; three and a quote give one backslash and a literal
// quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWindowsCommandLineTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", "   \t ", {}},
        SplitCase{"ServiceCommand", "STOP svcVexaUpdate", {"STOP", "svcVexaUpdate"}},
        SplitCase{"TaskkillCommand", "/F /IM VexaUpdatesvc.exe /T", {"/F", "/IM", "VexaUpdatesvc.exe", "/T"}},
        SplitCase{"BlanksAroundAndBetween", "  lead   and\ttrail  ", {"lead", "and", "trail"}},
        SplitCase{"QuotedPathWithBlank", R"("C:\Program Files\x" y)", {R"(C:\Program Files\x)", "y"}},
        SplitCase{"QuotesInsideAWord", R"(a"b c"d)", {"ab cd"}}, SplitCase{"EmptyQuotes", R"("")", {""}},
        SplitCase{"EmptyQuotesBetween", R"(a "" b)", {"a", "", "b"}},
        SplitCase{"BackslashBeforeBlank", R"(C:\dir\ x)", {R"(C:\dir\)", "x"}},
        SplitCase{"BackslashesWithoutQuote", R"(a\\b)", {R"(a\\b)"}}, SplitCase{"EscapedQuote", R"(a\"b)", {R"(a"b)"}},
        SplitCase{"EvenBackslashesBeforeQuote", R"(a\\"b c")", {R"(a\b c)"}},
        SplitCase{"OddBackslashesBeforeQuote", R"(a\\\"b)", {R"(a\"b)"}},
        SplitCase{"DoubledQuoteInQuotes", R"("a""b")", {R"(a"b)"}},
        SplitCase{"UnterminatedQuote", R"("unterminated quote)", {"unterminated quote"}},
        SplitCase{"ShellCharactersAreText", "semi;colon & pipe | $(x)", {"semi;colon", "&", "pipe", "|", "$(x)"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
