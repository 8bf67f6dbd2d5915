// Putting a new version in an installed file's place on Windows: a library a running program has
// loaded, a read-only file, a file held without delete sharing; the names a placement makes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_placement.h"
#include "platform/files.h"
#include "platform/win32/handle.h"
#include "tests/fixtures/library_holder_win32.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/wine_path.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// The names that appear in a folder, made there or renamed to, as the system reports its changes.
class NamesMadeIn {
 public:
  explicit NamesMadeIn(const std::string& folder)
      : folder_(CreateFileW(fs::path(folder).wstring().c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
        event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    watching_ = folder_.valid() && event_.valid() && Ask();
  }
  ~NamesMadeIn() {
    // The system writes into the buffer until the request has ended.
    if (!watching_) return;
    CancelIo(folder_.get());
    DWORD ignored = 0;
    GetOverlappedResult(folder_.get(), &overlapped_, &ignored, TRUE);
  }
  NamesMadeIn(const NamesMadeIn&) = delete;
  NamesMadeIn& operator=(const NamesMadeIn&) = delete;

  bool watching() const { return watching_; }

  // What was reported until the folder has been quiet for a moment.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    while (watching_ && WaitForSingleObject(event_.get(), 500) == WAIT_OBJECT_0) {
      DWORD bytes = 0;
      watching_ = GetOverlappedResult(folder_.get(), &overlapped_, &bytes, FALSE) != FALSE;
      const char* records = reinterpret_cast<const char*>(buffer_.get());
      for (std::size_t at = 0; watching_ && at < bytes;) {
        const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(records + at);
        if (change->Action == FILE_ACTION_ADDED || change->Action == FILE_ACTION_RENAMED_NEW_NAME) {
          names.push_back(fs::path(std::wstring(change->FileName, change->FileNameLength / sizeof(wchar_t))).string());
        }
        if (change->NextEntryOffset == 0) break;
        at += change->NextEntryOffset;
      }
      watching_ = watching_ && Ask();
    }
    return names;
  }

 private:
  static constexpr DWORD kBufferBytes = 64 * 1024;

  bool Ask() {
    ResetEvent(event_.get());
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    return ReadDirectoryChangesW(folder_.get(), buffer_.get(), kBufferBytes, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                 nullptr, &overlapped_, nullptr) != FALSE;
  }

  platform::win32::Handle folder_;
  platform::win32::Handle event_;
  OVERLAPPED overlapped_{};
  // DWORD-aligned, as the system writes its records.
  std::unique_ptr<DWORD[]> buffer_ = std::make_unique<DWORD[]>(kBufferBytes / sizeof(DWORD));
  bool watching_ = false;
};

class FilePlacementWin32Test : public ::testing::Test {
 protected:
  FilePlacementWin32Test() {
    WriteFile(new_, "new version");
    fs::create_directories(app_);
    fs::create_directories(aside_folder_);
  }
  std::size_t FilesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  TempFolder root_;
  std::string new_ = root_.path() + "new.bin";
  std::string app_ = root_.path() + "app\\";
  std::string aside_folder_ = root_.path() + "aside\\";
  std::string aside_ = aside_folder_ + "000001.old";
};

// The loaded library leaves by way of the aside name and stays there while it is held.
TEST_F(FilePlacementWin32Test, ALibraryARunningProgramHasLoadedIsMovedAsideAndReplaced) {
  const std::string library = app_ + "relatorio.dll";
  fs::copy_file(testing_support::WinePath(VEXA_TINY_LIBRARY), library);
  const std::string old_bytes = ReadFile(library);
  testing_support::LibraryHolder holder(library, root_.path() + "loaded.txt");
  ASSERT_TRUE(holder.loaded());

  EXPECT_EQ(platform::PlaceCopy(new_, library, aside_), platform::Placement::kMovedAside);
  EXPECT_EQ(ReadFile(library), "new version");
  EXPECT_TRUE(ReadFile(aside_) == old_bytes) << "the loaded version lives on aside";
  EXPECT_EQ(FilesIn(app_), 1u) << "nothing left beside it";
}

TEST_F(FilePlacementWin32Test, AReadOnlyFileIsReplacedAndStaysReadOnly) {
  for (const bool by_rename : {false, true}) {
    const std::string file = app_ + (by_rename ? "restored.exe" : "Vexa.exe");
    WriteFile(file, "old version");
    ASSERT_TRUE(SetFileAttributesW(fs::path(file).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    if (by_rename) {
      // A kept version put back: the file takes its place with its own attributes.
      WriteFile(root_.path() + "kept.bin", "kept version");
      EXPECT_EQ(platform::PlaceByRename(root_.path() + "kept.bin", file, aside_), platform::Placement::kPlaced);
      EXPECT_EQ(ReadFile(file), "kept version");
    } else {
      EXPECT_EQ(platform::PlaceCopy(new_, file, aside_), platform::Placement::kPlaced);
      EXPECT_EQ(ReadFile(file), "new version");
      EXPECT_TRUE(platform::IsReadOnly(file));
      EXPECT_FALSE(fs::exists(aside_)) << "a file nothing holds is not kept aside";
    }
    SetFileAttributesW(fs::path(file).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(FilePlacementWin32Test, AFileHeldWithoutDeleteSharingStaysWholeAndNothingIsLeftBeside) {
  const std::string file = app_ + "Vexa.exe";
  WriteFile(file, "old version");
  HANDLE held = CreateFileW(fs::path(file).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const platform::Placement placed = platform::PlaceCopy(new_, file, aside_);
  CloseHandle(held);
  EXPECT_EQ(placed, platform::Placement::kFailed);
  EXPECT_EQ(ReadFile(file), "old version");
  EXPECT_EQ(FilesIn(app_), 1u);
  EXPECT_FALSE(fs::exists(aside_));
}

// The installed file's mark of the web (a stream ReplaceFileW carries over to the new version)
// does not stay on what the update placed.
TEST_F(FilePlacementWin32Test, ThePlacedFileCarriesNoMarkOfTheWeb) {
  const std::string file = app_ + "Vexa.exe";
  WriteFile(file, "old version");
  const std::wstring mark = fs::path(file).wstring() + L":Zone.Identifier";
  {
    platform::win32::Handle stream(
        CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(stream.valid());
    const char text[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(stream.get(), text, sizeof text - 1, &written, nullptr));
  }

  EXPECT_EQ(platform::PlaceCopy(new_, file, aside_), platform::Placement::kPlaced);

  EXPECT_EQ(ReadFile(file), "new version");
  const platform::win32::Handle left(
      CreateFileW(mark.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(left.valid()) << "the mark of the web stayed";
}

// A copy goes into its place from the one temporary file it was written to beside it, whatever bore
// the name before; a copy that fails leaves the destination as it was. Either way nothing else is
// left in the folder.
TEST_F(FilePlacementWin32Test, ACopyTakesItsPlaceFromOneTemporaryFileAndAFailedOneChangesNothing) {
  enum class Copy { kWhole, kFailsOnTheWay, kSourceMissing };
  struct Case {
    const char* name;
    const char* installed;  // null: no file bears the name yet
    DWORD attributes;
    Copy copy;
  };
  const Case cases[] = {
      {"Novo.dll", nullptr, FILE_ATTRIBUTE_NORMAL, Copy::kWhole},
      {"Vexa.exe", "old version", FILE_ATTRIBUTE_NORMAL, Copy::kWhole},
      {"Leitura.dll", "old version", FILE_ATTRIBUTE_READONLY, Copy::kWhole},
      {"Cortado.exe", "old version", FILE_ATTRIBUTE_READONLY, Copy::kFailsOnTheWay},
      {"Primeiro.dll", nullptr, FILE_ATTRIBUTE_NORMAL, Copy::kFailsOnTheWay},
      {"Sumido.exe", "old version", FILE_ATTRIBUTE_NORMAL, Copy::kSourceMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each in a folder of its own, watched alone.
    const std::string folder = app_ + c.name + "\\";
    const std::string file = folder + c.name;
    fs::create_directories(folder);
    if (c.installed != nullptr) {
      WriteFile(file, c.installed);
      ASSERT_TRUE(SetFileAttributesW(fs::path(file).wstring().c_str(), c.attributes));
    }
    NamesMadeIn made(folder);
    ASSERT_TRUE(made.watching());

    const std::string source = c.copy == Copy::kSourceMissing ? root_.path() + "missing.bin" : new_;
    if (c.copy == Copy::kFailsOnTheWay) {
      const auto fail = [] { throw std::runtime_error("the copy is stopped"); };
      EXPECT_THROW(platform::PlaceCopy(source, file, aside_, fail), std::runtime_error);
    } else {
      EXPECT_EQ(platform::PlaceCopy(source, file, aside_),
                c.copy == Copy::kWhole ? platform::Placement::kPlaced : platform::Placement::kFailed);
    }

    std::vector<std::string> temporaries;
    for (const std::string& name : made.Names()) {
      if (name != c.name) temporaries.push_back(name);
    }
    const std::size_t expected_temporaries = c.copy == Copy::kSourceMissing ? 0 : 1;
    std::string listed;
    for (const std::string& name : temporaries) listed += name + " ";
    ASSERT_EQ(temporaries.size(), expected_temporaries) << listed;
    for (const std::string& name : temporaries) EXPECT_TRUE(platform::IsTemporaryName(name)) << name;

    const bool was_there = c.installed != nullptr;
    EXPECT_EQ(FilesIn(folder), c.copy == Copy::kWhole || was_there ? 1u : 0u) << "nothing else is left beside";
    if (c.copy == Copy::kWhole) {
      EXPECT_EQ(ReadFile(file), "new version");
    } else if (was_there) {
      EXPECT_EQ(ReadFile(file), c.installed);
    }
    if (c.copy == Copy::kWhole || was_there) {
      EXPECT_EQ(platform::IsReadOnly(file), c.attributes == FILE_ATTRIBUTE_READONLY);
      SetFileAttributesW(fs::path(file).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_FALSE(fs::exists(aside_)) << "a file nothing holds is not kept aside";
  }
}

}  // namespace

namespace {

// The deletions the system holds for its next start, as the Session Manager lists them.
std::vector<std::wstring> PendingRenames() {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return names;
  }
  DWORD size = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size) == ERROR_SUCCESS) {
      const wchar_t* end = data.data() + size / sizeof(wchar_t);
      for (const wchar_t* at = data.data(); at < end; at += wcslen(at) + 1) names.emplace_back(at);
    }
  }
  RegCloseKey(key);
  return names;
}

void SetPendingRenames(const std::vector<std::wstring>& names) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  std::wstring data;
  for (const std::wstring& name : names) data += name + L'\0';
  data += L'\0';
  if (names.empty()) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  } else {
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// A held file that each run finds again is scheduled for deletion at the next start once, not once
// per run.
TEST(DeleteAtRestartTest, AFileIsScheduledOnceHoweverOftenItIsAsked) {
  TempFolder dir;
  const std::string path = dir.path() + "held.dll";
  WriteFile(path, "old");
  const std::vector<std::wstring> before = PendingRenames();
  for (int run = 0; run < 3; ++run) ASSERT_TRUE(platform::DeleteAtRestart(path)) << GetLastError();
  const std::vector<std::wstring> after = PendingRenames();
  SetPendingRenames(before);
  const std::wstring name = fs::path(path).filename().wstring();
  int scheduled = 0;
  for (const std::wstring& entry : after) {
    if (entry.size() >= name.size() && entry.compare(entry.size() - name.size(), name.size(), name) == 0) ++scheduled;
  }
  EXPECT_EQ(scheduled, 1);
}

}  // namespace
