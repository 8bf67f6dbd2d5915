// The delta's manifest as the client reads it: what it takes, and every manifest it refuses
// before a byte of the release is written.
#include "engine/delta/delta_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/fixtures/delta_maker.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using engine::DeltaEntry;
using engine::DeltaRefused;
using testing_support::DeltaMaker;
using testing_support::Sha256Hex;

// Has the form of a digest, 64 lower-case hexadecimal digits, but is not computed from any
// content. Cases use it where something else in the line is to be refused, or where it must differ
// from the digest of "abc".
const std::string kSha(64, 'a');

// Each test gets its own temporary folder, and every manifest text of that test goes through the
// one path in it.
class DeltaFileTest : public testing::Test {
 protected:
  // The text goes through a real file because the reader takes a path. The two numbers are the
  // versions the client asks for: a well-formed manifest from 1204, or one that makes 1207, is
  // still refused with these defaults.
  engine::DeltaManifest Read(const std::string& text, std::int32_t from = 1205, std::int32_t version = 1206) {
    testing_support::WriteFile(path_, text);
    return engine::ReadDeltaManifest(path_, from, version);
  }

  // The refusal's message, or "accepted".
  std::string Refusal(const std::string& text) {
    // Only DeltaRefused is turned into text. An exception of another type leaves this method and
    // fails the test, so the tables below check the type of each refusal as well as its message.
    try {
      Read(text);
      return "accepted";
    } catch (const DeltaRefused& e) {
      return e.what();
    }
  }

  // Must stay declared before path_, whose initializer reads the folder's path.
  testing_support::TempFolder folder_;
  std::string path_ = folder_.path() + "Atualiza_Vexa.delta";
};

TEST_F(DeltaFileTest, ReadsEveryKindWithTheOffsetsOfItsData) {
  // The patched file keeps the first 4000 of 5000 bytes and adds the 7 of "changed", so the size
  // expected below is 4007, while the base digest is that of the full 5000 bytes.
  const std::string old_file = testing_support::FileLikeBytes(5000, 1);
  const std::string new_file = old_file.substr(0, 4000) + "changed";
  DeltaMaker maker(1205, 1206);
  // The order of these calls fixes the indexes e[0] to e[3] checked below, and also the order of
  // the data: the whole file's bytes come first, then the patch.
  maker.Folder("Dados", 0700)
      .Same("Dados/a b.txt", "same text", 0600)
      .Whole("Vexa.exe", "whole bytes", 0755)
      .Patch("lib.dll", old_file, new_file, 0444);
  const std::string text = maker.Text();
  const engine::DeltaManifest manifest = Read(text);
  EXPECT_EQ(manifest.from, 1205);
  EXPECT_EQ(manifest.version, 1206);
  ASSERT_EQ(manifest.entries.size(), 4u);
  const std::vector<DeltaEntry>& e = manifest.entries;
  EXPECT_EQ(e[0].kind, DeltaEntry::Kind::kFolder);
  EXPECT_EQ(e[1].kind, DeltaEntry::Kind::kSame);
  EXPECT_EQ(e[1].path, "Dados/a b.txt");
  // The size is that of the rebuilt file, 9 for "same text", even though an unchanged file brings
  // no data of its own.
  EXPECT_EQ(e[1].size, 9);
  EXPECT_EQ(e[1].sha256, Sha256Hex("same text"));
  EXPECT_EQ(e[1].base_sha256, e[1].sha256);
  EXPECT_EQ(e[2].kind, DeltaEntry::Kind::kWhole);
  // A whole file is rebuilt without an installed one. The "-" that stands in the base column of
  // its line is read as an empty string.
  EXPECT_TRUE(e[2].base_sha256.empty());
  EXPECT_EQ(e[3].kind, DeltaEntry::Kind::kPatch);
  EXPECT_EQ(e[3].base_sha256, Sha256Hex(old_file));
  EXPECT_EQ(e[3].size, static_cast<std::int64_t>(new_file.size()));
  EXPECT_EQ(e[0].mode, 0700u);
  EXPECT_EQ(e[1].mode, 0600u);
  EXPECT_EQ(e[2].mode, 0755u);
  EXPECT_EQ(e[3].mode, 0444u);
  // Data begins right after the 4 bytes of "end\n". Searching for the first match works because
  // none of the paths used here ends in "end"; a new entry whose path did would move this start
  // into the manifest.
  const std::size_t data_start = text.find("end\n") + 4;
  // Offsets count from the start of the delta file, not from the start of its data, so they can be
  // applied to the full text directly.
  EXPECT_EQ(text.substr(e[2].data_offset, e[2].data_length), "whole bytes");
  EXPECT_EQ(e[2].data_offset, static_cast<std::int64_t>(data_start));
  // A manifest line gives only the length of its data. The offset is the sum of what precedes it,
  // here 11 bytes after the whole file's start, so a wrong length in one entry would shift every
  // later one.
  EXPECT_EQ(e[3].data_offset, e[2].data_offset + e[2].data_length);
  EXPECT_EQ(e[3].data_offset + e[3].data_length, static_cast<std::int64_t>(text.size()));
}

TEST_F(DeltaFileTest, AnEmptyReleaseHasNoEntries) {
  EXPECT_TRUE(Read("VexaDelta 2\nfrom=1205\nversion=1206\nfiles=0\nend\n").entries.empty());
}

TEST_F(DeltaFileTest, TheMagicIsRecognisedFromATransfersFirstBytes) {
  struct Case {
    std::string bytes;
    bool delta;
  };
  // A transfer may have delivered only part of the 12-byte first line, so a short prefix, even an
  // empty one, counts as a delta until a byte differs. True for fewer than 12 bytes therefore
  // means "not ruled out yet". With "\r\n" the difference comes at the twelfth byte.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"V", true},
                                         {"VexaDelta", true},
                                         {"VexaDelta 2\n", true},
                                         {"VexaDelta 2\nfrom=1", true},
                                         {"VexaDelta 1\n", false},
                                         {"VexaDelta 2\r\n", false},
                                         {"<html>", false},
                                         {"7z\xbc\xaf\x27\x1c", false}}) {
    EXPECT_EQ(engine::StartsLikeDelta(c.bytes.data(), c.bytes.size()), c.delta) << c.bytes;
  }
}

TEST_F(DeltaFileTest, EveryMalformedManifestIsRefusedSayingWhereAndWhy) {
  const std::string head = "VexaDelta 2\nfrom=1205\nversion=1206\n";
  // The columns are kind, mode, size, digest, base digest, data length and path. The path comes
  // last, which lets it hold blanks, and each case appends its own.
  const std::string same = "same 644 3 " + Sha256Hex("abc") + " " + Sha256Hex("abc") + " 0 ";
  const std::string whole = "whole 644 3 " + Sha256Hex("abc") + " - 3 ";
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // a part of the refusal's text
  };
  const std::vector<Case> cases = {
      {"empty file", "", "at line 1: the file ends inside the manifest"},
      {"the format before modes", "VexaDelta 1\nfrom=1205\n", "at line 1: it does not begin with \"VexaDelta 2\""},
      {"an HTML page", "<html><body>Not found</body></html>\n", "at line 1: it does not begin"},
      {"from missing", "VexaDelta 2\nversion=1206\nfiles=0\nend\n", "at line 2: expected \"from=\""},
      {"out of order", "VexaDelta 2\nversion=1206\nfrom=1205\nfiles=0\nend\n", "at line 2: expected \"from=\""},
      {"from not a number", "VexaDelta 2\nfrom=-1\nversion=1206\nfiles=0\nend\n", "\"from\" is not a number"},
      {"from not asked", "VexaDelta 2\nfrom=1204\nversion=1206\nfiles=0\nend\n",
       "at line 2: it is made from version 1204, not 1205"},
      {"version not asked", "VexaDelta 2\nfrom=1205\nversion=1207\nfiles=0\nend\n",
       "at line 3: it makes version 1207, not 1206"},
      {"files missing", head + "end\n", "at line 4: expected \"files=\""},
      {"too many files", head + "files=1000001\nend\n", "at line 4: \"files\" is not a number up to 1000000"},
      {"fewer lines than files", head + "files=2\n" + whole + "a\nend\nabc", "at line 6: malformed manifest line"},
      {"more lines than files", head + "files=1\n" + whole + "a\n" + whole + "b\nend\nabcabc",
       "at line 6: expected \"end\" after 1 manifest lines"},
      {"no end", head + "files=1\n" + whole + "a\n", "at line 6: the file ends inside the manifest"},
      {"unknown kind", head + "files=1\nlink 644 3 - - 0 a\nend\n", "unknown kind \"link\" for \"a\""},
      {"mode missing", head + "files=1\nwhole 3 " + Sha256Hex("abc") + " - 3 a\nend\nabc", "malformed manifest line"},
      {"mode not octal", head + "files=1\nwhole 648 3 " + kSha + " - 3 a\nend\nabc",
       "a mode that is not three octal digits for \"a\""},
      {"mode of four digits", head + "files=1\nwhole 0644 3 " + kSha + " - 3 a\nend\nabc",
       "a mode that is not three octal digits"},
      {"mode of two digits", head + "files=1\nwhole 64 3 " + kSha + " - 3 a\nend\nabc",
       "a mode that is not three octal digits"},
      {"size not decimal", head + "files=1\nwhole 644 3x " + Sha256Hex("abc") + " - 3 a\nend\nabc",
       "not a decimal number for \"a\""},
      {"size overflowing", head + "files=1\nwhole 644 99999999999999999999 " + kSha + " - 3 a\nend\nabc",
       "not a decimal number"},
      {"digest upper case", head + "files=1\nwhole 644 3 " + std::string(64, 'A') + " - 3 a\nend\nabc",
       "not 64 lower-case hexadecimal digits"},
      {"digest short", head + "files=1\nwhole 644 3 abc - 3 a\nend\nabc", "not 64 lower-case hexadecimal digits"},
      {"two blanks", head + "files=1\nwhole 644  3 " + kSha + " - 3 a\nend\nabc", "malformed manifest line"},
      {"folder with data", head + "files=1\nfolder 755 0 - - 3 a\nend\nabc", "a folder with a size, digest or data"},
      {"same with another base", head + "files=1\nsame 644 3 " + kSha + " " + Sha256Hex("abc") + " 0 a\nend\n",
       "an unchanged file whose base is not the file itself"},
      {"same with data", head + "files=1\nsame 644 3 " + kSha + " " + kSha + " 3 a\nend\nabc", "or with data"},
      {"whole with a base", head + "files=1\nwhole 644 3 " + kSha + " " + kSha + " 3 a\nend\nabc",
       "a whole file with a base"},
      {"whole data not its size", head + "files=1\nwhole 644 3 " + kSha + " - 2 a\nend\nab",
       "whose data is not its size"},
      {"patch without base", head + "files=1\npatch 644 3 " + kSha + " - 2 a\nend\nab",
       "a patch without a digest, base"},
      {"patch without data", head + "files=1\npatch 644 3 " + kSha + " " + kSha + " 0 a\nend\n", "a patch without"},
      {"patch above the window", head + "files=1\npatch 644 536870913 " + kSha + " " + kSha + " 2 a\nend\nab",
       "a patch of a file above 536870912 bytes"},
      {"path twice", head + "files=2\n" + same + "Dados/Vexa.ini\n" + same + "dados/VEXA.INI\nend\n",
       "at line 6: the path \"dados/VEXA.INI\" is listed twice"},
      {"folder twice", head + "files=2\nfolder 755 0 - - 0 Dados\nfolder 755 0 - - 0 DADOS\nend\n", "is listed twice"},
      {"file below a file", head + "files=2\n" + same + "a/b\n" + same + "A/B/c\nend\n",
       "at line 6: the path \"A/B/c\" lies below a file"},
      {"folder below a file, listed first", head + "files=2\nfolder 755 0 - - 0 x/y\n" + same + "x\nend\n",
       "at line 5: the path \"x/y\" lies below a file"},
      {"truncated data", head + "files=1\n" + whole + "a\nend\nab",
       "it is truncated (132 bytes) before the data of \"a\" (line 5) ends"},
      {"data missing", head + "files=1\n" + whole + "a\nend\n", "it is truncated"},
      {"trailing bytes", head + "files=1\n" + whole + "a\nend\nabcd", "1 bytes follow the data its manifest lists"},
      {"trailing bytes after no data", head + "files=0\nend\nx", "1 bytes follow the data"},
  };
  for (const Case& c : cases) {
    const std::string message = Refusal(c.text);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    // The refusal must also name the delta file. An accepted manifest fails both checks, since
    // "accepted" holds neither text.
    EXPECT_NE(message.find(path_), std::string::npos) << c.name << ": " << message;
  }
}

TEST_F(DeltaFileTest, AManifestLargerThanItsCapIsRefusedWithoutReadingOn) {
  // The fifth line is left without its newline, so it runs on into the zero bytes added next.
  testing_support::WriteFile(path_, "VexaDelta 2\nfrom=1205\nversion=1206\nfiles=1\nwhole 644 1 " + kSha + " - 1 ");
  // The rest of the line is a hole of zero bytes, read as the line goes on.
  std::filesystem::resize_file(platform::PathFromUtf8(path_), engine::kMaxDeltaManifestBytes + 1024);
  try {
    // Called directly because Read would write the file again and lose its enlarged size.
    engine::ReadDeltaManifest(path_, 1205, 1206);
    FAIL() << "accepted";
  } catch (const DeltaRefused& e) {
    EXPECT_NE(std::string(e.what()).find("at line 5: the manifest is larger than 67108864 bytes"), std::string::npos)
        << e.what();
  }
}

TEST_F(DeltaFileTest, AManifestPathLeavingTheFolderOrNamingWhatWindowsReadsOtherwiseIsRefused) {
  struct Case {
    std::string path;
    std::string why;  // empty: accepted
  };
  // A device name is looked for in each component, in any letter case, up to its first dot and
  // without blanks before that dot: "nul .log" and "PRN.x.y" are refused. COM and LPT count with a
  // single digit from 1 to 9, so COM0, COM10 and a bare LPT pass. Dots matter only as a whole
  // component or at its end, so "..b" and ".config" pass, and a blank may lead but not end a
  // component.
  const std::vector<Case> cases = {
      {"../x", "it has a \"..\" component"},
      {"a/../../x", "it has a \"..\" component"},
      {"/x", "it is absolute"},
      {"C:x", "it names a drive"},
      {"c:/Windows/x", "it names a drive"},
      {"a\\b", "it holds a \"\\\""},
      {"\\\\server\\share", "it holds a \"\\\""},
      {"a/b:stream", "it holds a \":\""},
      {"CON", "its component \"CON\" is a Windows device name"},
      {"Dados/con.txt", "its component \"con.txt\" is a Windows device name"},
      {"nul .log", "is a Windows device name"},
      {"COM1", "is a Windows device name"},
      {"lpt9.dat", "is a Windows device name"},
      {"aux", "is a Windows device name"},
      {"PRN.x.y", "is a Windows device name"},
      {"a/./b", "it has a \".\" component"},
      {"./a", "it has a \".\" component"},
      {"a//b", "it has an empty component"},
      {"a/", "it has an empty component"},
      {"a/ ", "its component \" \" ends with a dot or a blank"},
      {"a.", "ends with a dot or a blank"},
      {"Dados./x", "ends with a dot or a blank"},
      {"a\tb", "it holds a control character"},
      {std::string("a\x7f"), "it holds a control character"},
      {"a?b", "it holds a \"?\""},
      {"a*", "it holds a \"*\""},
      {"a<b", "it holds a \"<\""},
      {"a|b", "it holds a \"|\""},
      {"", "it is empty"},
      {"CONSOLE.txt", ""},
      {"COM10", ""},
      {"COM0", ""},
      {"LPT", ""},
      {".config", ""},
      {"a/..b", ""},
      {"a b/c d.txt", ""},
      {"A\xc3\xa7\xc3\xa3o/Relat\xc3\xb3rio.fr3", ""},
      {" leading", ""},
  };
  for (const Case& c : cases) {
    // A folder line needs no digest and no data, which leaves the path as the only thing that can
    // be refused.
    const std::string message =
        Refusal("VexaDelta 2\nfrom=1205\nversion=1206\nfiles=1\nfolder 755 0 - - 0 " + c.path + "\nend\n");
    // Accepted paths need this exact comparison: searching for an empty reason would succeed in
    // any message, refusals included.
    if (c.why.empty()) {
      EXPECT_EQ(message, "accepted") << c.path;
    } else {
      EXPECT_NE(message.find("at line 5: the path "), std::string::npos) << c.path << ": " << message;
      EXPECT_NE(message.find(c.why), std::string::npos) << c.path << ": " << message;
    }
  }
}

TEST_F(DeltaFileTest, AMissingDeltaIsRefused) {
  // A file that cannot be found raises the same type as a malformed manifest, so a caller can
  // handle both in one place.
  EXPECT_THROW(engine::ReadDeltaManifest(folder_.path() + "none.delta", 1205, 1206), DeltaRefused);
}

}  // namespace
