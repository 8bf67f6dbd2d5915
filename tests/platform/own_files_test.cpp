// The updater's own files and folders against what may be planted at their names: links to files
// and folders elsewhere, FIFOs, devices, folders, second names. Real files in a temporary folder.
#include "platform/own_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/fixtures/links.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using platform::OwnOpen;
using platform::PathKind;
using testing_support::Link;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// gtest builds this fixture anew for each test, so each starts with two sibling folders: outside_,
// holding files a planted link could reach, and own_, where the names under test lie. Members are
// initialised in the order they are declared, so root_ and d_ must stay above the paths built from
// them.
class OwnFilesTest : public ::testing::Test {
 protected:
  // Only own_ is created explicitly, because no file goes into it here; for outside_ the writes
  // rely on WriteFile making the folders above a file.
  OwnFilesTest() {
    WriteFile(outside_ + "secret.txt", "outside bytes");
    WriteFile(outside_ + "sub" + d_ + "deep.txt", "deep outside bytes");
    fs::create_directories(fs::u8path(own_));
  }
  // Compares bytes only: a write or truncation through a link shows here, but a changed mode or an
  // added file does not, so tests concerned with those check them separately.
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(ReadFile(outside_ + "secret.txt"), "outside bytes");
    EXPECT_EQ(ReadFile(outside_ + "sub" + d_ + "deep.txt"), "deep outside bytes");
  }

  TempFolder root_;
  const std::string d_{platform::kPathDelim};
  const std::string outside_ = root_.path() + "outside" + d_;
  const std::string own_ = root_.path() + "program" + d_;
};

TEST_F(OwnFilesTest, ALinkAtTheNameIsRefusedForEveryWayOfOpening) {
  const std::string name = own_ + "diario.txt";
  if (!Link(outside_ + "secret.txt", name, false)) GTEST_SKIP() << "no symbolic links for this account";
  // The link's target is a regular file, so a KindOf that followed the link would answer kRegular
  // here.
  EXPECT_EQ(platform::KindOf(name), PathKind::kLink);
  for (OwnOpen how : {OwnOpen::kRead, OwnOpen::kWrite, OwnOpen::kAppend, OwnOpen::kUpdate}) {
    // A fresh string for each way of opening, so that a reason left by an earlier refusal cannot
    // satisfy the check.
    std::string why;
    platform::OwnedFile file = platform::OpenOwnFile(name, how, &why);
    EXPECT_FALSE(file) << static_cast<int>(how);
    EXPECT_EQ(why, platform::kRefusedLink) << static_cast<int>(how);
  }
  std::string bytes;
  std::string why;
  // The bound of 1 << 20 bytes is far above the 13 bytes behind the link, so the refusal can only
  // come from the link and not from the size.
  EXPECT_EQ(platform::ReadOwnFile(name, 1 << 20, bytes, &why), platform::OwnRead::kRefused);
  EXPECT_EQ(why, platform::kRefusedLink);
  EXPECT_TRUE(bytes.empty());
  ExpectOutsideUntouched();
}

TEST_F(OwnFilesTest, ALinkToAMissingFileMakesNoFileThere) {
  const std::string name = own_ + "VexaUpdate.lock";
  // The target does not exist, so an opening that followed the link and created what was missing
  // would leave a new file at that place, outside own_.
  if (!Link(root_.path() + "made-through-link", name, false)) GTEST_SKIP() << "no symbolic links for this account";
  for (OwnOpen how : {OwnOpen::kWrite, OwnOpen::kAppend}) {
    EXPECT_FALSE(platform::OpenOwnFile(name, how));
    EXPECT_FALSE(fs::exists(fs::u8path(root_.path() + "made-through-link")));
  }
}

TEST_F(OwnFilesTest, AFolderIsNoFile) {
  fs::create_directories(fs::u8path(own_ + "folder"));
  EXPECT_EQ(platform::KindOf(own_ + "folder"), PathKind::kFolder);
  // POSIX lets a folder be opened read-only, so for kRead the system's own error cannot be counted
  // on and the kind has to be checked.
  for (OwnOpen how : {OwnOpen::kRead, OwnOpen::kWrite, OwnOpen::kAppend, OwnOpen::kUpdate}) {
    std::string why;
    EXPECT_FALSE(platform::OpenOwnFile(own_ + "folder", how, &why)) << static_cast<int>(how);
    EXPECT_EQ(why, platform::kRefusedNotRegular) << static_cast<int>(how);
  }
}

TEST_F(OwnFilesTest, ARegularFileIsWrittenEmptiedAppendedAndRead) {
  // One file goes through each way of opening in turn, and each block depends on the bytes left by
  // the one before: "second" after the rewrite, "second and more" after the append, "second" again
  // after the cut.
  const std::string name = own_ + "file.txt";
  EXPECT_EQ(platform::KindOf(name), PathKind::kMissing);
  {
    platform::OwnedFile file = platform::OpenOwnFile(name, OwnOpen::kWrite);
    ASSERT_TRUE(file);
    ASSERT_GE(std::fputs("first, longer text", file.get()), 0);
    // stdio may hold the bytes in its buffer until the file is closed, so a failed write may show
    // only in the result of Close, and the next opening needs them on disk.
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(platform::KindOf(name), PathKind::kRegular);
  {
    // The new text is shorter than the old on purpose: without emptying, 6 bytes over the 18 of
    // "first, longer text" would leave "second longer text".
    platform::OwnedFile file = platform::OpenOwnFile(name, OwnOpen::kWrite);
    ASSERT_TRUE(file);
    std::fputs("second", file.get());
    EXPECT_TRUE(file.Close());
  }
  {
    platform::OwnedFile file = platform::OpenOwnFile(name, OwnOpen::kAppend);
    ASSERT_TRUE(file);
    std::fputs(" and more", file.get());
    EXPECT_TRUE(file.Close());
  }
  std::string bytes;
  EXPECT_EQ(platform::ReadOwnFile(name, 1 << 20, bytes), platform::OwnRead::kRead);
  EXPECT_EQ(bytes, "second and more");
  {
    platform::OwnedFile file = platform::OpenOwnFile(name, OwnOpen::kUpdate);
    ASSERT_TRUE(file);
    // The length is the size to keep: 6 of the 15 bytes leaves "second". The end of the block lets
    // go of the file before it is read back by name.
    EXPECT_TRUE(platform::CutOwnFile(file, 6));
  }
  EXPECT_EQ(ReadFile(name), "second");
  // A file that is not there has its own answer, kMissing, so a caller can tell it from one that
  // was refused.
  EXPECT_EQ(platform::ReadOwnFile(own_ + "missing.txt", 10, bytes), platform::OwnRead::kMissing);
}

TEST_F(OwnFilesTest, AFileLargerThanTheBoundIsNotReadIntoMemory) {
  const std::string name = own_ + "large.txt";
  WriteFile(name, std::string(4096, 'x'));
  std::string bytes;
  std::string why;
  // One byte under the file's size: the whole read is refused, and bytes stays empty instead of
  // receiving the first 4095.
  EXPECT_EQ(platform::ReadOwnFile(name, 4095, bytes, &why), platform::OwnRead::kRefused);
  EXPECT_EQ(why, "it is larger than 4095 bytes");
  EXPECT_TRUE(bytes.empty());
  // The bound is inclusive: a file of exactly 4096 bytes passes a bound of 4096.
  EXPECT_EQ(platform::ReadOwnFile(name, 4096, bytes, &why), platform::OwnRead::kRead);
  EXPECT_EQ(bytes.size(), 4096u);
}

TEST_F(OwnFilesTest, AFileWithASecondNameIsNotWrittenButMayBeRead) {
  const std::string name = own_ + "second.txt";
  std::error_code ec;
  // Both names now share the same data, so writing under own_ would change secret.txt too. The
  // error_code overload turns a file system without hard links into a skip instead of an
  // exception.
  fs::create_hard_link(fs::u8path(outside_ + "secret.txt"), fs::u8path(name), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  for (OwnOpen how : {OwnOpen::kWrite, OwnOpen::kAppend, OwnOpen::kUpdate}) {
    std::string why;
    EXPECT_FALSE(platform::OpenOwnFile(name, how, &why)) << static_cast<int>(how);
    EXPECT_EQ(why, platform::kRefusedSecondName) << static_cast<int>(how);
  }
  ExpectOutsideUntouched();
  // The journal's kept versions are second names of installed files by design.
  EXPECT_TRUE(platform::OpenOwnFile(name, OwnOpen::kRead));
}

#ifndef _WIN32
// Neither kind of special file holds an opening: refused at once, whichever way it is opened.
TEST_F(OwnFilesTest, AFifoOrADeviceIsRefusedWithoutWaiting) {
  // A plain blocking open of a FIFO waits for the other end, so if the refusal were lost this test
  // would hang rather than fail.
  const std::string fifo = own_ + "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = own_ + "zero";
  // The device is reached through a symbolic link, which is why the loop expects kRefusedLink for
  // it and kRefusedNotRegular for the FIFO; the last check names the device directly.
  ASSERT_TRUE(Link("/dev/zero", device, false));
  EXPECT_EQ(platform::KindOf(fifo), PathKind::kOther);
  for (OwnOpen how : {OwnOpen::kRead, OwnOpen::kWrite, OwnOpen::kAppend, OwnOpen::kUpdate}) {
    std::string why;
    EXPECT_FALSE(platform::OpenOwnFile(fifo, how, &why)) << static_cast<int>(how);
    EXPECT_EQ(why, platform::kRefusedNotRegular) << static_cast<int>(how);
    EXPECT_FALSE(platform::OpenOwnFile(device, how, &why)) << static_cast<int>(how);
    EXPECT_EQ(why, platform::kRefusedLink) << static_cast<int>(how);
  }
  std::string bytes;
  EXPECT_EQ(platform::ReadOwnFile(fifo, 1 << 20, bytes), platform::OwnRead::kRefused);
  EXPECT_EQ(platform::ReadOwnFile(device, 1 << 20, bytes), platform::OwnRead::kRefused);
  EXPECT_EQ(platform::ReadOwnFile("/dev/zero", 1 << 20, bytes), platform::OwnRead::kRefused) << "a device itself";
}
#endif

TEST_F(OwnFilesTest, NoLinkBelowJudgesEveryComponentUnderTheRoot) {
  fs::create_directories(fs::u8path(own_ + "sub"));
  WriteFile(own_ + "sub" + d_ + "file.txt", "inside");
  // Where links cannot be made, only the link cases are left out; the other paths are still
  // judged.
  const bool links = Link(outside_, own_ + "novo", true) && Link(outside_ + "secret.txt", own_ + "link.txt", false);
  struct Case {
    std::string path;
    bool expected;
  };
  // Missing components are accepted, even in the middle of a path, since what does not exist is no
  // link. Refused are a path that goes on below a file, the root itself, and paths that lead out
  // of it: the ".." case begins with the text of own_ and still ends in outside_.
  std::vector<Case> cases = {
      {own_ + "sub" + d_ + "file.txt", true},
      {own_ + "sub" + d_ + "missing" + d_ + "deeper.txt", true},
      {own_ + "missing.txt", true},
      {own_ + "sub" + d_ + "file.txt" + d_ + "under-a-file", false},
      {own_ + ".." + d_ + "outside" + d_ + "secret.txt", false},
      {root_.path() + "outside" + d_ + "secret.txt", false},
      {own_, false},
  };
  if (links) {
    // The last component is a regular file in these two cases, so judging the end of the path
    // alone would accept them; the link is in the middle, at "novo".
    cases.push_back({own_ + "novo" + d_ + "secret.txt", false});
    cases.push_back({own_ + "novo" + d_ + "sub" + d_ + "deep.txt", false});
    cases.push_back({own_ + "link.txt", false});
    cases.push_back({own_ + "novo", false});
  }
  for (const Case& c : cases) EXPECT_EQ(platform::NoLinkBelow(own_, c.path), c.expected) << c.path;
}

TEST_F(OwnFilesTest, AnOwnFolderIsMadeOrTakenButNeverALinkOrAFile) {
  std::string why;
  EXPECT_TRUE(platform::MakeOwnFolder(own_ + "_UPDNEW" + d_, &why)) << why;
  EXPECT_EQ(platform::KindOf(own_ + "_UPDNEW"), PathKind::kFolder);
  // A second call on the same name must succeed as well: a folder that already exists is no
  // failure.
  EXPECT_TRUE(platform::MakeOwnFolder(own_ + "_UPDNEW" + d_, &why)) << "taken as it is: " << why;
  WriteFile(own_ + "_UPDTMP", "a file");
  EXPECT_FALSE(platform::MakeOwnFolder(own_ + "_UPDTMP" + d_, &why));
  EXPECT_EQ(why, platform::kRefusedNotFolder);
  if (!Link(outside_, own_ + "_UPDJRN", true)) GTEST_SKIP() << "no symbolic links for this account";
  // On POSIX a delimiter at the end makes the system resolve the link, even for lstat, so KindOf
  // must not pass the name on with it.
  EXPECT_EQ(platform::KindOf(own_ + "_UPDJRN" + d_), PathKind::kLink) << "the trailing delimiter follows nothing";
  EXPECT_FALSE(platform::MakeOwnFolder(own_ + "_UPDJRN" + d_, &why));
  EXPECT_EQ(why, platform::kRefusedLink);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(outside_.c_str(), &st), 0);
  // MakeOwnFolder gives a folder it takes the mode 0700, as the next test shows, so finding that
  // mode here would mean that it went through the link.
  EXPECT_NE(st.st_mode & 0777, 0700u) << "what the link leads to keeps its mode";
#endif
  ExpectOutsideUntouched();
}

#ifndef _WIN32
TEST_F(OwnFilesTest, AnOwnFolderFoundOpenToOthersIsClosedAgain) {
  const std::string folder = own_ + "_UPDBKP";
  fs::create_directories(folder);
  // The mode is set by chmod because the umask would cut down the one given at creation.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  // The folder already exists, so success alone proves little: the mode must also go from 0777 to
  // 0700.
  EXPECT_TRUE(platform::MakeOwnFolder(folder + d_));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
#endif

// The listing and the emptying never enter a start folder that is a link, with or without the
// delimiter at its end.
TEST_F(OwnFilesTest, AStartFolderThatIsALinkIsNeitherListedNorEmptied) {
  if (!Link(outside_, own_ + "deslocados", true)) GTEST_SKIP() << "no symbolic links for this account";
  // Both spellings are needed, because with the delimiter the system itself may resolve the link
  // before the kind of the start folder is looked at.
  for (const std::string& start : {own_ + "deslocados", own_ + "deslocados" + d_}) {
    // The linked folder holds two files, so an empty list means it was not entered.
    EXPECT_TRUE(platform::ListFilesBelow(start, true).empty()) << start;
    EXPECT_TRUE(platform::ListFilesBelow(start, false).empty()) << start;
    EXPECT_TRUE(platform::ListFilesByFolder(start, true).empty()) << start;
    EXPECT_FALSE(platform::EmptyFolder(start)) << start;
  }
  ExpectOutsideUntouched();
}

// What was planted at one of the updater's own names is renamed beside it, never followed and
// never put over anything: the name is free, and what stood there is kept as it was.
TEST_F(OwnFilesTest, MoveAsideRenamesWhateverBearsTheNameToAFreeNameBesideIt) {
  // kFifo is declared on Windows too, so that the switch below compiles there, but its case is
  // added only where mkfifo exists.
  enum class Plant { kLinkToFile, kDanglingLink, kFolder, kSecondName, kFile, kFifo };
  // The name is also the file name in own_, so it must differ between cases. The kind is what
  // KindOf must answer after the move: a link has to arrive as the same link, not as a copy of its
  // target.
  struct Case {
    const char* name;
    Plant plant;
    PathKind kind;
  };
  std::vector<Case> cases = {
      {"link.log", Plant::kLinkToFile, PathKind::kLink}, {"dangling.log", Plant::kDanglingLink, PathKind::kLink},
      {"folder.log", Plant::kFolder, PathKind::kFolder}, {"second.log", Plant::kSecondName, PathKind::kRegular},
      {"regular.log", Plant::kFile, PathKind::kRegular},
  };
#ifndef _WIN32
  cases.push_back({"fifo.log", Plant::kFifo, PathKind::kOther});
#endif
  for (const Case& c : cases) {
    const std::string name = own_ + c.name;
    std::error_code ec;
    switch (c.plant) {
      case Plant::kLinkToFile:
        // GTEST_SKIP returns from the whole test, so the cases after this one are not run either.
        if (!Link(outside_ + "secret.txt", name, false)) GTEST_SKIP() << "no symbolic links for this account";
        break;
      case Plant::kDanglingLink:
        if (!Link(root_.path() + "made-through-link", name, false)) GTEST_SKIP() << "no symbolic links";
        break;
      case Plant::kFolder:
        // Writing a file inside makes the folder itself and leaves something in it, which is
        // looked for under the new name after the loop.
        WriteFile(name + d_ + "inside.txt", "inside the folder");
        break;
      case Plant::kSecondName:
        fs::create_hard_link(fs::u8path(outside_ + "secret.txt"), fs::u8path(name), ec);
        if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
        break;
      case Plant::kFile:
        WriteFile(name, "a file");
        break;
      case Plant::kFifo:
#ifndef _WIN32
        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
#endif
        break;
    }
    // The first two names beside it are taken already: neither is replaced.
    WriteFile(platform::PlantedAsideName(name, 1), "taken first");
    // An empty folder is the telling obstacle: POSIX rename silently replaces one when a folder is
    // moved onto it, so the "folder.log" case would lose it if MoveAside relied on rename to fail.
    fs::create_directories(fs::u8path(platform::PlantedAsideName(name, 2)));
    std::string why;
    // With .planted-1 held by a file and .planted-2 by a folder, the first free name is
    // .planted-3.
    const std::string aside = platform::MoveAside(name, &why);
    EXPECT_EQ(aside, name + ".planted-3") << c.name << ": " << why;
    EXPECT_EQ(platform::KindOf(name), PathKind::kMissing) << c.name;
    EXPECT_EQ(platform::KindOf(aside), c.kind) << c.name;
    // Looked at before it is read: a FIFO put over it would never answer.
    ASSERT_EQ(platform::KindOf(platform::PlantedAsideName(name, 1)), PathKind::kRegular) << c.name;
    EXPECT_EQ(ReadFile(platform::PlantedAsideName(name, 1)), "taken first") << c.name;
    EXPECT_EQ(platform::KindOf(platform::PlantedAsideName(name, 2)), PathKind::kFolder) << c.name;
  }
  EXPECT_EQ(ReadFile(own_ + "folder.log.planted-3" + d_ + "inside.txt"), "inside the folder");
  // Moving the dangling link must not create the file that it points to.
  EXPECT_FALSE(fs::exists(fs::u8path(root_.path() + "made-through-link")));
  ExpectOutsideUntouched();
}

// What bears the name of the copy written beside is refused and left as it was found, for the
// caller to move aside: never written through, never deleted.
TEST_F(OwnFilesTest, APlantBesideAWholeWriteIsRefusedAndLeftAsFound) {
  const std::string name = own_ + "versao.txt";
  // The plant stands at the name of the copy that WriteOwnFileWhole writes first, not at the final
  // name, which does not exist yet.
  if (!Link(outside_ + "secret.txt", platform::OwnFileBeside(name), false)) GTEST_SKIP() << "no symbolic links";
  std::string why;
  EXPECT_FALSE(platform::WriteOwnFileWhole(name, "250\r\n", &why));
  EXPECT_EQ(why, platform::kRefusedLink);
  EXPECT_EQ(platform::KindOf(platform::OwnFileBeside(name)), PathKind::kLink);
  // With the copy refused, nothing may appear under the final name, not even an empty file.
  EXPECT_EQ(platform::KindOf(name), PathKind::kMissing);
  ExpectOutsideUntouched();
}

TEST_F(OwnFilesTest, MoveAsideSaysWhyWhenNothingCanBeMoved) {
  std::string why;
  // An empty string is how MoveAside reports failure, so a caller must test for it before using
  // the result as a path.
  EXPECT_EQ(platform::MoveAside(own_ + "missing.log", &why), "");
  EXPECT_FALSE(why.empty());
  // The names MoveAside tries: in order first, then drawn at random beyond them.
  EXPECT_EQ(platform::PlantedAsideName("a.log", 1), "a.log.planted-1");
  // The last name in order carries the number kOrderedAsideNames itself, here 100; one more is the
  // first drawn at random.
  EXPECT_EQ(platform::PlantedAsideName("a.log", platform::kOrderedAsideNames), "a.log.planted-100");
  const std::string drawn = platform::PlantedAsideName("a.log", platform::kOrderedAsideNames + 1);
  ASSERT_TRUE(drawn.starts_with("a.log.planted-")) << drawn;
  // The drawn number cannot be foretold, so only its range is checked: above 100 it cannot clash
  // with a name given in order. stoull throws if no digits follow the prefix, which fails the test
  // as well.
  EXPECT_GT(std::stoull(drawn.substr(std::string("a.log.planted-").size())), platform::kOrderedAsideNames);
}

}  // namespace
