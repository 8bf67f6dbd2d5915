// The text helpers every room shares: each rule once, with the cases where the callers' texts differ.
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

// One input with a separate expected result for each of the two blank sets, so that a set that
// takes too much or too little shows up. The name becomes part of the test's name, so it has to be
// unique in its list and made of letters, digits or underscores.
struct TrimCase {
  const char* name;
  std::string text;
  std::string blanks_and_line_ends;
  std::string space_and_tab;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TakesOnlyItsOwnBlanksOffBothEnds) {
  const TrimCase& c = GetParam();
  // Both calls get the same text, so any difference between the results comes from the set alone.
  // For "key=value\r\n" the first set removes the line end, while the second stops at once at the
  // \n and returns the text whole.
  EXPECT_EQ(base::Trim(c.text, base::kBlanksAndLineEnds), c.blanks_and_line_ends);
  EXPECT_EQ(base::Trim(c.text, base::kSpaceAndTab), c.space_and_tab);
}

// In OnlyBlanks, space and tab come off the left up to the \r, and nothing comes off the right
// because \n is not in that set, which leaves "\r\n". \x01 and \v are in neither set, so they stay
// and also shield the spaces behind them.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{"Empty", "", "", ""},
                                           TrimCase{"OnlyBlanks", " \t \r\n", "", "\r\n"},
                                           TrimCase{"SpacesAndTabs", " \t a b\t ", "a b", "a b"},
                                           TrimCase{"CrLfLineEnd", "key=value\r\n", "key=value", "key=value\r\n"},
                                           TrimCase{"BlanksInsideStay", "a \r\n b", "a \r\n b", "a \r\n b"},
                                           TrimCase{"OtherControlsStay", "\x01 a \v", "\x01 a \v", "\x01 a \v"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct NoCaseCase {
  const char* name;
  std::string text;
  std::string prefix;
  bool starts;
};

class StartsWithNoCaseTest : public ::testing::TestWithParam<NoCaseCase> {};

TEST_P(StartsWithNoCaseTest, MatchesLettersAToZInEitherCase) {
  EXPECT_EQ(base::StartsWithNoCase(GetParam().text, GetParam().prefix), GetParam().starts);
}

// '[' and '{' differ by 0x20, exactly as 'A' and 'a' do, so a comparison that merely ignored that
// bit would wrongly match them. The last case holds é and É in UTF-8, whose second bytes 0xA9 and
// 0x89 also differ by 0x20 and must stay different.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartsWithNoCaseTest,
    ::testing::Values(NoCaseCase{"SameCase", "https://a/", "https://", true},
                      NoCaseCase{"TextUpper", "HTTPS://a/", "https://", true},
                      NoCaseCase{"PrefixUpper", "content-range: x", "Content-Range:", true},
                      NoCaseCase{"EmptyPrefix", "x", "", true}, NoCaseCase{"TextShorter", "http", "http://", false},
                      NoCaseCase{"OtherLetter", "httpx://", "https://", false},
                      NoCaseCase{"NotAtTheStart", " https://", "https://", false},
                      NoCaseCase{"PunctuationIsExact", "[]", "{}", false},
                      NoCaseCase{"LettersBeyondAsciiAreExact", "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UpperAsciiTest, OnlyTheLettersAToZChange) {
  EXPECT_EQ(base::UpperAscii("vexa-1.exe \xc3\xa9z"), "VEXA-1.EXE \xc3\xa9Z");
  EXPECT_EQ(base::UpperAscii('q'), 'Q');
  // '@' is 0x40, the character just before 'A', so it guards the edge of the letter range.
  EXPECT_EQ(base::UpperAscii('@'), '@');
  // 0x7F is the highest ASCII code and still counts; the two bytes of é below are above it.
  EXPECT_TRUE(base::IsAscii("Vexa.exe \x7f"));
  EXPECT_TRUE(base::IsAscii(""));
  EXPECT_FALSE(base::IsAscii("caf\xc3\xa9.exe"));
}

// The file name has one expected result, but the extension has two, because callers differ on
// whether a colon ends the part that is searched for a dot.
struct PathCase {
  const char* name;
  std::string path;
  std::string file_name;
  std::string extension_slashes_and_colon;
  std::string extension_slashes;
};

class PathPartsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathPartsTest, NameAndExtensionEndWhereTheirDelimitersSay) {
  const PathCase& c = GetParam();
  EXPECT_EQ(base::FileNamePart(c.path), c.file_name);
  EXPECT_EQ(base::ExtensionPart(c.path, base::ExtensionDelimiters::kSlashesAndColon), c.extension_slashes_and_colon);
  EXPECT_EQ(base::ExtensionPart(c.path, base::ExtensionDelimiters::kSlashes), c.extension_slashes);
}

// In "report.v1:2" the colon as a delimiter leaves only "2" to search, which has no dot, so the
// extension is empty. With slashes alone the last dot is found before the colon and the result is
// ".v1:2". In "C:\\v.1\\README" the dot belongs to a folder and is cut off by the backslash under
// both rules.
INSTANTIATE_TEST_SUITE_P(Cases, PathPartsTest,
                         ::testing::Values(PathCase{"WindowsPath", "C:\\Vexa\\lib.Dll", "lib.Dll", ".Dll", ".Dll"},
                                           PathCase{"PosixPath", "/opt/vexa/run.sh", "run.sh", ".sh", ".sh"},
                                           PathCase{"LastDotCounts", "a.tar.gz", "a.tar.gz", ".gz", ".gz"},
                                           PathCase{"NoDot", "C:\\Vexa\\README", "README", "", ""},
                                           PathCase{"DotInAFolderOnly", "C:\\v.1\\README", "README", "", ""},
                                           PathCase{"DotFile", "/home/u/.profile", ".profile", ".profile", ".profile"},
                                           PathCase{"DriveOnly", "C:lib.dll", "lib.dll", ".dll", ".dll"},
                                           PathCase{"ColonAfterTheDot", "report.v1:2", "2", "", ".v1:2"},
                                           PathCase{"StreamOfALibrary", "C:\\Vexa\\a.dll:x", "x", "", ".dll:x"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
