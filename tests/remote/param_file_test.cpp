#include "remote/param_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/current_folder.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using remote::TParam;
using testing_support::TempFolder;

TEST(CodificaTest, DecodingWhatWasEncodedGivesItBack) {
  const std::string key = "/opt/vexa/VEXABASE.param";
  std::string every_code;
  for (int c = 1; c <= 255; ++c) every_code += static_cast<char>(c);
  for (const std::string& plain : {std::string("12345"), std::string("Razão Social & Cia"), every_code}) {
    const std::string encoded = TParam::Codifica(0, plain, key);
    ASSERT_EQ(encoded.size(), 2 * (plain.size() + 1));
    EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEF"), std::string::npos) << encoded;
    EXPECT_EQ(TParam::Codifica(1, encoded, key), plain);
  }
  EXPECT_EQ(TParam::Codifica(1, TParam::Codifica(0, std::string(1, '\0'), key), key), "\xff");
  EXPECT_EQ(TParam::Codifica(0, "", key), "");
  EXPECT_EQ(TParam::Codifica(2, "abc", key), "");
}

TEST(CodificaTest, AnotherKeyGivesOtherCharacters) {
  const std::string encoded = TParam::Codifica(0, "Empresa", "/a/VEXABASE.param");
  EXPECT_NE(TParam::Codifica(1, encoded, "/b/VEXABASE.param"), "Empresa");
}

struct DecodeCase {
  const char* name;
  const char* text;
  const char* key;
  std::string plain;
};

class DecodeByHandTest : public ::testing::TestWithParam<DecodeCase> {};

// Worked by hand: code = (key byte xor pair) - previous pair, or + 255 when not above it.
TEST_P(DecodeByHandTest, FollowsTheRule) {
  EXPECT_EQ(TParam::Codifica(1, GetParam().text, GetParam().key), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeByHandTest,
    ::testing::Values(
        // prev 0x10; 'A'(0x41) xor 0x61 = 0x20 -> 0x20 - 0x10 = 0x10; then 'B' xor 0x62 = 0x20, not above 0x61.
        DecodeCase{"TwoPairs", "106162", "AB",
                   std::string("\x10") + std::string(1, static_cast<char>(0x20 + 255 - 0x61))},
        DecodeCase{"LowerCaseDigits", "10616", "AB", std::string("\x10")},
        DecodeCase{"OddLengthDropsTheLastDigit", "1061620", "AB",
                   std::string("\x10") + std::string(1, static_cast<char>(0x20 + 255 - 0x61))},
        // The first pair counts even when cut short: "6" is 6; 'A' xor 6 = 0x47, minus 0x10.
        DecodeCase{"ShortFirstPair", "106", "A", "\x37"},
        // An empty first pair reads as 0: 'A' xor 0 = 0x41 minus 0x10.
        DecodeCase{"OnlyTheStart", "10", "A", "\x31"},
        // Bad digits read as 0: start 0, 'A' xor 0 = 0x41.
        DecodeCase{"BadDigits", "zzzz", "A", "\x41"}, DecodeCase{"KeyCycles", "00010203", "A", "@B@"},
        DecodeCase{"Empty", "", "A", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// An identity file written the way the product writes it: values scrambled with the file's path.
void WriteIdentity(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values,
                   const std::string& extra = "") {
  std::string text = "[identity]\r\n" + extra;
  for (const auto& [key, plain] : values) text += key + "=" + TParam::Codifica(0, plain, path) + "\r\n";
  testing_support::WriteFile(path, text);
}

class GetParamFileTest : public ::testing::Test {
 protected:
  GetParamFileTest() { std::filesystem::create_directories(dir_.path() + "run"); }
  TempFolder dir_;
  std::string here_ = dir_.path() + "run/";
};

TEST_F(GetParamFileTest, ReadsTheFileInTheCurrentFolder) {
  WriteIdentity(here_ + "VEXABASE.param",
                {{"CONTROLE", "1234"}, {"CGC", "12.345.678/0001-90"}, {"RAZAO_SOCIAL", "Padaria Pão Quente"}});
  testing_support::CurrentFolder cd(here_);
  remote::TParamRec rec;
  TParam::GetParamFile("VEXABASE", rec);
  EXPECT_EQ(rec.iControle, 1234);
  EXPECT_EQ(rec.sCGC, "12.345.678/0001-90");
  EXPECT_EQ(rec.sRazaoSocial, "Padaria Pão Quente");
}

TEST_F(GetParamFileTest, FallsBackOnTheParentFolder) {
  WriteIdentity(dir_.path() + "VEXABASE.param", {{"controle", "77"}});
  testing_support::CurrentFolder cd(here_);
  remote::TParamRec rec;
  TParam::GetParamFile("VEXABASE", rec);
  EXPECT_EQ(rec.iControle, 77);
  EXPECT_EQ(rec.sCGC, "");
}

TEST_F(GetParamFileTest, NoFileGivesMinus99) {
  testing_support::CurrentFolder cd(here_);
  remote::TParamRec rec{5, "x", "y"};
  TParam::GetParamFile("VEXABASE", rec);
  EXPECT_EQ(rec.iControle, -99);
  EXPECT_EQ(rec.sCGC, "");
  EXPECT_EQ(rec.sRazaoSocial, "");
}

TEST_F(GetParamFileTest, AnUnusableCodeGivesMinus98) {
  testing_support::CurrentFolder cd(here_);
  const std::string path = here_ + "VEXABASE.param";
  for (const auto& values : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"CGC", "1"}}, {{"CONTROLE", "abc"}}, {{"CONTROLE", "0"}}}) {
    WriteIdentity(path, values);
    remote::TParamRec rec;
    TParam::GetParamFile("VEXABASE", rec);
    EXPECT_EQ(rec.iControle, -98);
  }
}

TEST_F(GetParamFileTest, TheFirstMatchingLineCountsAndItsValueIsTrimmed) {
  const std::string path = here_ + "VEXABASE.param";
  const std::string code = TParam::Codifica(0, "42", path);
  testing_support::WriteFile(path, "CONTROLE =" + TParam::Codifica(0, "1", path) +
                                       "\n"
                                       "noise\r"
                                       "Controle= \t" +
                                       code +
                                       " \r\n"
                                       "CONTROLE=" +
                                       TParam::Codifica(0, "43", path) + "\n");
  testing_support::CurrentFolder cd(here_);
  remote::TParamRec rec;
  TParam::GetParamFile("VEXABASE", rec);
  EXPECT_EQ(rec.iControle, 42);
}

TEST_F(GetParamFileTest, AFileMovedElsewhereNoLongerDecodes) {
  // The key is the path: bytes past the part both paths share decode to other characters.
  // Longer than the path, so its end is coded with key bytes where the two paths differ.
  std::string name = "Comercio de Materiais de Construcao Limitada";
  while (name.size() < here_.size() + 32) name += " e Filiais";
  WriteIdentity(dir_.path() + "VEXABASE.param", {{"CONTROLE", "1234"}, {"RAZAO_SOCIAL", name}});
  std::filesystem::rename(dir_.path() + "VEXABASE.param", here_ + "VEXABASE.param");
  testing_support::CurrentFolder cd(here_);
  remote::TParamRec rec;
  TParam::GetParamFile("VEXABASE", rec);
  EXPECT_NE(rec.sRazaoSocial, name);
}

}  // namespace
