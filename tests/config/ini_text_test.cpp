// The walk over VexaUpdate.ini's setting lines: which lines count and where their values sit.
#include "config/ini_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A setting as "SECTION|KEY|value", with the value also cut out of the text at its offsets.
std::vector<std::string> Walk(const std::string& text) {
  // Settings are collected in the order of the visits, so comparing the whole list also catches a
  // line visited twice, left out or out of order.
  std::vector<std::string> seen;
  config::ForEachSetting(text, [&](const config::SettingLine& s) {
    // The offsets are a half-open range into the original text. In "[A]\nk=a=b" the value runs
    // from 6 up to 9, and substr(6, 3) gives "a=b". Code that replaces a value in place depends on
    // this.
    EXPECT_EQ(text.substr(s.value_begin, s.value_end - s.value_begin), s.value) << "the offsets frame the value";
    seen.push_back(s.section + "|" + s.key + "|" + s.value);
  });
  return seen;
}

struct IniCase {
  const char* name;
  std::string text;
  std::vector<std::string> settings;
};

class IniTextTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniTextTest, VisitsEveryKeyLineWithItsSection) { EXPECT_EQ(Walk(GetParam().text), GetParam().settings); }

// Section and key names come back in upper case while values keep theirs. Only the first equals
// sign splits a line, blanks around key and value are dropped, and a key before any section gets
// an empty section name.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniTextTest,
    ::testing::Values(IniCase{"Empty", "", {}}, IniCase{"BeforeAnySection", "Key=v", {"|KEY|v"}},
                      IniCase{"SectionAndKeyUpperCased", "[remote]\nurlDirectory=x", {"REMOTE|URLDIRECTORY|x"}},
                      IniCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[A]\nk=v\n", {"A|K|v"}},
                      IniCase{"CrLfAndBlanksOffTheValue", "[A]\r\n k \t=\t v w \r\n", {"A|K|v w"}},
                      IniCase{"BlanksInsideTheBrackets", "[ A b ]\nk=v", {"A B|K|v"}},
                      IniCase{"CommentsAndBlankLines", "; k=1\n# k=2\n\n \t\nk=3", {"|K|3"}},
                      IniCase{"NoEqualsSign", "[A]\njust text\nk=v", {"A|K|v"}},
                      IniCase{"EmptyValue", "[A]\nk=\r\n", {"A|K|"}},
                      IniCase{"EqualsInTheValue", "[A]\nk=a=b", {"A|K|a=b"}},
                      IniCase{"LaterSectionTakesOver", "[A]\nk=1\n[B]\nk=2", {"A|K|1", "B|K|2"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
