// A file held against change: on Windows every write, rename over and deletion is refused while it
// is held; on POSIX, where nothing can refuse them, each is seen afterwards. (A write in place of
// the same size within the file system's time-stamp tick is not seen on POSIX; only the file's
// owner may write it there, while a rename over it needs only the folder.)
#include "platform/file_hold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

struct Change {
  const char* name;
  // True when the change was made.
  std::function<bool(const std::string& path, const std::string& other)> make;
};

TEST(FileHoldTest, AHeldFileStaysAsItWasOrTheChangeIsSeen) {
  const Change changes[] = {
      {"written in place, a byte more",
       [](const std::string& path, const std::string&) {
         std::ofstream f(platform::PathFromUtf8(path), std::ios::binary | std::ios::app);
         return f && f << "!" && f.flush();
       }},
      {"another file renamed over it",
       [](const std::string& path, const std::string& other) { return platform::RenameReplacing(other, path); }},
      {"deleted", [](const std::string& path, const std::string&) { return platform::RemoveFile(path); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.path() + "package.7z";
    const std::string other = dir.path() + "other.7z";
    WriteFile(path, "package bytes");
    WriteFile(other, "other bytes!!");
    bool made = false;
    {
      const platform::FileHold hold(path);
      ASSERT_TRUE(hold.Unchanged()) << "nothing has touched it yet";
      made = c.make(path, other);
      EXPECT_EQ(hold.Unchanged(), !made);
    }
#ifdef _WIN32
    EXPECT_FALSE(made) << "the hold keeps every change out";
    EXPECT_EQ(ReadFile(path), "package bytes");
#else
    EXPECT_TRUE(made) << "nothing keeps a change out on POSIX";
#endif
  }
}

TEST(FileHoldTest, AMissingFileIsNeverUnchanged) {
  TempFolder dir;
  const platform::FileHold hold(dir.path() + "none.7z");
  EXPECT_FALSE(hold.Held());
  EXPECT_FALSE(hold.Unchanged());
}

}  // namespace
