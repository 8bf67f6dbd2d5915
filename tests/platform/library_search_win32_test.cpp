// Libraries are never taken from a folder that users may write: after the search is restricted a
// DLL planted beside the program is not loaded by name, and the Firebird client is loaded by full
// path, the one of Firebird's registered installation first, else the program folder's copy.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/text.h"
#include "db/firebird_client.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/library_search.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

constexpr wchar_t kInstances[] = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

// Firebird's registration of its installation folder, for the test's lifetime.
class RegisteredFirebird {
 public:
  explicit RegisteredFirebird(const std::string& folder) {
    const std::wstring value(folder.begin(), folder.end());
    set_ = RegSetKeyValueW(HKEY_LOCAL_MACHINE, kInstances, L"DefaultInstance", REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~RegisteredFirebird() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kInstances, L"DefaultInstance"); }
  bool set() const { return set_; }

 private:
  bool set_ = false;
};

TEST(LibrarySearchTest, APlantedLibraryBesideTheProgramIsNotLoadedByName) {
  const std::string beside = base::FolderPart(platform::RunningProgramPath()) + "vexa_planted_test.dll";
  testing_support::CopyExecutable(VEXA_FBCLIENT_STAND_IN, beside);
  {
    // Without the restriction the program's own folder is searched first.
    const platform::DynamicLibrary before("vexa_planted_test.dll");
    EXPECT_TRUE(before.Loaded()) << "the plant is not where a bare name would find it";
  }
  platform::RestrictLibrarySearch();
  {
    const platform::DynamicLibrary after("vexa_planted_test.dll");
    EXPECT_FALSE(after.Loaded());
    // A system library is still found by name.
    const platform::DynamicLibrary system("version.dll");
    EXPECT_TRUE(system.Loaded());
  }
  platform::RemoveFile(beside);
}

TEST(LibrarySearchTest, TheFirebirdClientComesFromTheRegisteredInstallationElseFromTheProgramFolder) {
  TempFolder root;
  const std::string app = root.path() + "VEXABASE\\";
  const std::string firebird3 = root.path() + "Firebird_3_0\\";
  const std::string firebird25 = root.path() + "Firebird_2_5\\";
  testing_support::CopyExecutable(VEXA_FBCLIENT_STAND_IN, firebird3 + "fbclient.dll");
  testing_support::CopyExecutable(VEXA_FBCLIENT_STAND_IN, firebird25 + "bin\\fbclient.dll");
  platform::CreateFolders(app);
  platform::RestrictLibrarySearch();

  // Nothing anywhere: the program folder's path, which fails to load (client code 0).
  EXPECT_EQ(platform::FirebirdClientPath("fbclient.dll", app), app + "fbclient.dll");
  EXPECT_THROW(db::FirebirdClient client(platform::FirebirdClientPath("fbclient.dll", app)), db::FirebirdError);
  {
    RegisteredFirebird registered(firebird3);
    ASSERT_TRUE(registered.set());
    const std::string path = platform::FirebirdClientPath("fbclient.dll", app);
    EXPECT_EQ(path, firebird3 + "fbclient.dll");
    EXPECT_NO_THROW(db::FirebirdClient client(path)) << "loaded by full path";
  }
  {
    RegisteredFirebird registered(firebird25.substr(0, firebird25.size() - 1));  // recorded without "\"
    ASSERT_TRUE(registered.set());
    EXPECT_EQ(platform::FirebirdClientPath("fbclient.dll", app), firebird25 + "bin\\fbclient.dll");
    // A copy in the program folder, which users may often write, does not come before it.
    testing_support::CopyExecutable(VEXA_FBCLIENT_STAND_IN, app + "fbclient.dll");
    EXPECT_EQ(platform::FirebirdClientPath("fbclient.dll", app), firebird25 + "bin\\fbclient.dll");
  }
  // Without a registered installation, the copy the product keeps beside its programs.
  const std::string path = platform::FirebirdClientPath("fbclient.dll", app);
  EXPECT_EQ(path, app + "fbclient.dll");
  EXPECT_NO_THROW(db::FirebirdClient client(path));
}

}  // namespace
