// Files held open by another program, as Windows locks them: the replacement fails without
// touching the held file, and gets through once the holder lets go.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// A file opened the way a running program holds its own: others may read it, not delete or replace it.
class HeldFile {
 public:
  // OPEN_EXISTING does not create a file, so a wrong path leaves INVALID_HANDLE_VALUE. Tests
  // assert held() first; otherwise they could run with no lock in place.
  explicit HeldFile(const std::string& path)
      : handle_(CreateFileW(fs::path(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() { Release(); }
  // A copy would own the same handle, and both destructors would close it.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // Resetting the handle lets Release run twice: the destructor calls it again after an explicit
    // release and then closes nothing.
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

class HeldFileTest : public testing_support::EngineFixture {
 protected:
  HeldFileTest() {
    // Replaces the engine's pause, so retries cost no real time and each one is counted. The
    // holder lets go during pause number release_at_; the count is raised before the comparison,
    // so the default of 0 matches no pause.
    engine_.services().pause = [this](std::chrono::milliseconds) {
      if (++pauses_seen_ == release_at_ && held_ != nullptr) held_->Release();
    };
  }

  std::size_t FilesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  // Not owned: it points at a HeldFile local to the test body, which must outlive the engine call
  // that pauses.
  HeldFile* held_ = nullptr;
  int pauses_seen_ = 0;
  int release_at_ = 0;
};

TEST_F(HeldFileTest, AHeldFileKeepsItsContentAndStopsTheCopyUnlessTolerated) {
  struct Case {
    const char* name;
    bool raises;
  };
  for (const Case c : {Case{"Vexa.exe", true}, Case{"fbclient.dll", false}}) {
    // Each case gets its own folder, such as Vexa.exe-app, so the later count of one file speaks
    // for that case alone.
    const std::string folder = root_.path() + c.name + "-app\\";
    WriteFile(root_.path() + "new.bin", "new version");
    WriteFile(folder + c.name, "old version");
    // held_ stays null in this test, so no pause releases the file and the lock outlasts all of
    // the engine's attempts.
    HeldFile held(folder + c.name);
    ASSERT_TRUE(held.held());
    bool raised = false;
    try {
      engine_.CopyFileAux(root_.path() + "new.bin", folder + c.name);
    } catch (const std::runtime_error& e) {
      raised = true;
      EXPECT_TRUE(std::string(e.what()).starts_with("Falha CopyFileAux\r\n")) << e.what();
    }
    EXPECT_EQ(raised, c.raises) << c.name;
    held.Release();
    EXPECT_EQ(ReadFile(folder + c.name), "old version") << c.name;
    EXPECT_EQ(FilesIn(folder), 1u) << "no half-written file beside " << c.name;
  }
}

TEST_F(HeldFileTest, AReplacementGetsThroughOnceTheHolderLetsGo) {
  WriteFile(root_.path() + "new.exe", "new version");
  WriteFile(root_.path() + "app\\Vexa.exe", "old version");
  HeldFile held(root_.path() + "app\\Vexa.exe");
  ASSERT_TRUE(held.held());
  held_ = &held;
  release_at_ = 3;
  engine_.ReplaceFileRetrying(root_.path() + "new.exe", root_.path() + "app\\Vexa.exe");
  // Pauses one and two leave the lock in place and the third lifts it. Exactly 3 means the next
  // attempt succeeded without a further pause.
  EXPECT_EQ(pauses_seen_, 3);
  EXPECT_EQ(ReadFile(root_.path() + "app\\Vexa.exe"), "new version");
  EXPECT_EQ(FilesIn(root_.path() + "app\\"), 1u);
}

}  // namespace
