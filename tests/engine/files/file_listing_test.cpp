// The file catalogue and its listing over real folder trees.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/dtm_update.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "tests/fixtures/engine_fixture.h"

namespace {

using testing_support::RecordingBar;

using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Runs ListarArquivos over real folder trees and checks what reaches fdmArquivos: which files, in
// what order and with what path. The fixture builds native paths and flattens the catalogue to its
// ORIGEM values, since the comparisons are exact. A filter case puts a single file below the
// listed folder, so the record count alone tells whether the filters took it. The call's last
// argument switches from listing to deleting. Other tests cover the catalogue on its own,
// upper-casing, long paths and the progress bar.
const std::vector<std::string> kTodos = {"*.*"};
const std::vector<std::string> kSemEscape = {""};

class FileListingTest : public testing_support::EngineFixture {
 protected:
  // The path below the test folder, with this platform's delimiters.
  std::string Native(const std::string& relative) {
    std::string path = root_.path() + relative;
    // The root's part is converted along with the rest, because the expected paths are compared
    // with the catalogue character by character.
    for (char& c : path) {
      if (c == '/' || c == '\\') c = platform::kPathDelim;
    }
    return path;
  }

  std::vector<std::string> Catalogue() {
    std::vector<std::string> paths;
    // The records keep their catalogue order here; sorting them would hide the order the first
    // test checks.
    for (const engine::CatalogueRecord& r : engine_.fdmArquivos.Records()) paths.push_back(r.ORIGEM);
    return paths;
  }
};

TEST_F(FileListingTest, FilesOfAFolderComeBeforeThoseOfItsSubFolders) {
  // The files are created out of order, so the expected order has to come from the listing: names
  // sorted within a folder, a folder's own files first, and "other" before "sub".
  for (const char* f : {"b.txt", "a.txt", "sub/z.txt", "sub/deeper/y.txt", "other/x.txt"}) {
    WriteFile(root_.path() + "tree/" + f, f);
  }
  // The folder is passed without a closing delimiter, while other tests pass one; the expected
  // paths hold a single delimiter at the join.
  engine_.ListarArquivos(Native("tree"), kTodos, kSemEscape, false);
  EXPECT_EQ(Catalogue(),
            (std::vector<std::string>{Native("tree/a.txt"), Native("tree/b.txt"), Native("tree/other/x.txt"),
                                      Native("tree/sub/z.txt"), Native("tree/sub/deeper/y.txt")}));
}

TEST_F(FileListingTest, AMissingOrEmptyFolderGivesAnEmptyCatalogue) {
  // One record is catalogued first, so the empty result for the missing folder cannot be just the
  // initial state.
  WriteFile(root_.path() + "full/a.txt", "a");
  engine_.ListarArquivos(Native("full/"), kTodos, kSemEscape, false);
  ASSERT_EQ(engine_.fdmArquivos.RecordCount(), 1u);
  engine_.ListarArquivos(Native("missing/"), kTodos, kSemEscape, false);
  EXPECT_TRUE(engine_.fdmArquivos.IsEmpty()) << "every listing starts from an empty catalogue";
  fs::create_directories(root_.path() + "empty");
  engine_.ListarArquivos(Native("empty/"), kTodos, kSemEscape, true);
  EXPECT_TRUE(engine_.fdmArquivos.IsEmpty());
}

TEST_F(FileListingTest, DeleteModeRemovesEveryFileKeepsTheFoldersAndEmptiesTheCatalogue) {
  WriteFile(root_.path() + "keep.txt", "k");
  // This puts keep.txt in the catalogue before the delete run on another folder. Were old records
  // carried over, the run would delete keep.txt too.
  engine_.ListarArquivos(root_.path(), kTodos, kSemEscape, false);
  for (const char* f : {"work/a.txt", "work/s1/b.dll", "work/s1/s2/c"}) WriteFile(root_.path() + f, f);
  // Applied as in a listing, these filters would spare b.dll and c. All three files must go, so
  // delete mode disregards both lists.
  engine_.ListarArquivos(Native("work"), {".TXT"}, {"S1"}, true);
  EXPECT_TRUE(engine_.fdmArquivos.IsEmpty());
  EXPECT_TRUE(fs::is_directory(root_.path() + "work/s1/s2"));
  EXPECT_FALSE(fs::exists(root_.path() + "work/a.txt"));
  EXPECT_FALSE(fs::exists(root_.path() + "work/s1/b.dll"));
  EXPECT_FALSE(fs::exists(root_.path() + "work/s1/s2/c"));
  EXPECT_TRUE(fs::exists(root_.path() + "keep.txt"));
}

struct FilterCase {
  const char* name;
  std::string file;  // below the listed folder
  std::vector<std::string> extensions;
  std::vector<std::string> escapes;
  bool catalogued;
};

class FilterRuleTest : public FileListingTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterRuleTest, OneFileAgainstTheFilters) {
  WriteFile(root_.path() + "app/" + GetParam().file, "x");
  engine_.ListarArquivos(Native("app"), GetParam().extensions, GetParam().escapes, false);
  // With one file on disk the count is 0 or 1, which turns it into a yes or no for the filters.
  EXPECT_EQ(engine_.fdmArquivos.RecordCount(), GetParam().catalogued ? 1u : 0u) << GetParam().file;
}

// The entries are in capitals because the file's extension is upper-cased for the comparison and
// the entry is not: Vexa.eXe matches .EXE, while an entry .exe matches nothing.
const std::vector<std::string> kExt = {".EXE", ".DLL", ".DB", ".JSON"};
const std::vector<std::string> kEsc = {"COPIAAUTO", "UPD", "COPIA", "PDF", "NFE"};

// Extensions match when the entry occurs in the text from the last dot on: .EXE1 contains .EXE and
// .DBF contains .DB, but Vexa.exe.bak offers just .BAK. Escapes are sought anywhere in the folder
// part: NOTASNFENTRADA contains NFE and UPDATES contains UPD, whereas PDF.exe passes because a
// file's own name is not searched. The wildcard works in first place only, and then switches the
// escapes off.
INSTANTIATE_TEST_SUITE_P(
    Rules, FilterRuleTest,
    ::testing::Values(FilterCase{"AllFilesIgnoreTheEscapes", "PDF/x.txt", {"*.*", ".EXE"}, {"PDF"}, true},
                      FilterCase{"EmptyFirstEntryTakesAll", "NFE/x", {"", ".EXE"}, {"NFE"}, true},
                      FilterCase{"OnlyTheFirstEntryMeansAll", "x.txt", {".EXE", "*.*"}, kSemEscape, false},
                      FilterCase{"LowerCaseAllIsNoWildcard", "x.exe", {"*.exe"}, kSemEscape, false},
                      FilterCase{"ExtensionInAnyCase", "Vexa.eXe", kExt, kEsc, true},
                      FilterCase{"ExtensionAsSubstring", "Vexa.exe1", kExt, kEsc, true},
                      FilterCase{"DbTakesDb3", "base.db3", kExt, kEsc, true},
                      FilterCase{"DbTakesDbf", "tabela.dbf", kExt, kEsc, true},
                      FilterCase{"OnlyTheLastDotCounts", "Vexa.exe.bak", kExt, kEsc, false},
                      FilterCase{"NoExtensionNeverMatches", "EXE", kExt, kEsc, false},
                      FilterCase{"DotInFolderIsNoExtension", "dir.exe/readme", kExt, kEsc, false},
                      FilterCase{"LowerCaseEntryNeverMatches", "Vexa.exe", {".exe"}, kEsc, false},
                      FilterCase{"EscapedFolder", "PDF/Vexa.exe", kExt, kEsc, false},
                      FilterCase{"EscapeMatchesAnyCase", "Pdf/Vexa.exe", kExt, kEsc, false},
                      FilterCase{"CopiaAlsoHidesCopiaAuto", "copiaauto/Vexa.exe", kExt, {"COPIA"}, false},
                      FilterCase{"EscapeInsideAName", "NotasNFEntrada/Vexa.exe", kExt, kEsc, false},
                      FilterCase{"EscapeInDeeperFolder", "a/b/UPDATES/c/x.dll", kExt, kEsc, false},
                      FilterCase{"FileNameIsNotTheFolder", "PDF.exe", kExt, kEsc, true},
                      FilterCase{"LowerCaseEscapeNeverMatches", "pdf/Vexa.exe", kExt, {"pdf"}, true},
                      FilterCase{"EmptyEscapeNeverMatches", "Vexa.exe", kExt, {""}, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UpperCaseTest, LettersBeyondAsciiAreUpperCasedToo) {
  // A conversion limited to a-z would leave ó, ç and ã as they are, and paths differing in the
  // case of such letters would no longer compare equal.
  EXPECT_EQ(platform::UpperCase("c:\\vexabase\\relatórios ção\\nfe.xml"), "C:\\VEXABASE\\RELATÓRIOS ÇÃO\\NFE.XML");
}

TEST_F(FileListingTest, AnEscapeAboveTheListedFolderCountsForNothingOneBelowItDoes) {
  WriteFile(root_.path() + "PDFs/app/Vexa.exe", "x");
  WriteFile(root_.path() + "PDFs/app/PDF/modelo.exe", "x");
  // The listed path itself contains PDF, so testing whole paths would hide both files. Testing the
  // part below app keeps Vexa.exe and drops PDF/modelo.exe.
  engine_.ListarArquivos(Native("PDFs/app"), kExt, kEsc, false);
  ASSERT_EQ(engine_.fdmArquivos.RecordCount(), 1u);
  EXPECT_TRUE(engine_.fdmArquivos.Records()[0].ORIGEM.ends_with("Vexa.exe"));
}

TEST_F(FileListingTest, TheCatalogueHoldsNoPathTwiceWithoutRegardToCase) {
  engine::TFileCatalogue catalogue;
  EXPECT_TRUE(catalogue.Append("C:\\VEXABASE\\Vexa.exe"));
  EXPECT_FALSE(catalogue.Append("c:\\vexabase\\VEXA.EXE"));
  EXPECT_FALSE(catalogue.Append("C:\\VEXABASE\\Vexa.exe"));
  // The comparison covers the whole path: one extra character makes a new record, and the shorter
  // path ending in Vexa is not located as a prefix.
  EXPECT_TRUE(catalogue.Append("C:\\VEXABASE\\Vexa.exe2"));
  EXPECT_TRUE(catalogue.Locate("C:\\VexaBase\\VEXA.exe"));
  EXPECT_FALSE(catalogue.Locate("C:\\VEXABASE\\Vexa"));
  ASSERT_EQ(catalogue.RecordCount(), 2u);
  EXPECT_EQ(catalogue.Records()[0].ORIGEM, "C:\\VEXABASE\\Vexa.exe") << "the first spelling is kept";
  EXPECT_EQ(catalogue.Records()[0].DESTINO, "");
  catalogue.Clear();
  EXPECT_TRUE(catalogue.IsEmpty());
  // Clear has to forget the paths used for the duplicate check as well as the records, or this
  // path would still be refused.
  EXPECT_TRUE(catalogue.Append("c:\\vexabase\\VEXA.EXE"));
}

TEST_F(FileListingTest, PathsLongerThan255CharactersAreKeptWhole) {
  // The length comes from many short folder names, since file systems commonly limit a single name
  // to 255. The loop adds 26 to 28 characters a turn and stops after 11 folders at 307; with the
  // file name the relative path has 316.
  std::string relative = "long";
  while (relative.size() < 300) relative += "/pasta_com_nome_comprido_" + std::to_string(relative.size());
  relative += "/Vexa.exe";
  WriteFile(root_.path() + relative, "x");
  engine_.ListarArquivos(Native("long"), kTodos, kSemEscape, false);
  ASSERT_EQ(engine_.fdmArquivos.RecordCount(), 1u);
  EXPECT_EQ(engine_.fdmArquivos.Records()[0].ORIGEM, Native(relative));
  EXPECT_GT(engine_.fdmArquivos.Records()[0].ORIGEM.size(), 255u);
}

TEST_F(FileListingTest, TheLentBarCountsTheFilesFromZero) {
  // One file lies in a sub-folder, so the expected maximum of 3 has to count the whole tree.
  for (const char* f : {"a", "b", "c/d"}) WriteFile(root_.path() + "app/" + f, f);
  RecordingBar bar(engine::pbstMarquee);  // the listing must set the normal style itself
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  engine_.ListarArquivos(Native("app"), kTodos, kSemEscape, false);
  EXPECT_EQ(bar.style, engine::pbstNormal);
  EXPECT_EQ(bar.max, 3);
  // The bar is given the number of files already passed, so with three files it ends at 2, below
  // the maximum.
  EXPECT_EQ(bar.positions, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(host_.messages, 3);

  RecordingBar untouched;
  engine_.SetRunMode(engine::RunMode::kHeadless, &untouched);
  engine_.ListarArquivos(Native("app"), kTodos, kSemEscape, false);
  EXPECT_TRUE(untouched.positions.empty());
  // The count still stands at 3: a headless listing adds no messages and leaves the bar alone even
  // though one was lent.
  EXPECT_EQ(host_.messages, 3);
}

}  // namespace
