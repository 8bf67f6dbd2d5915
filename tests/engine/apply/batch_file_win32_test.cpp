// The batch file that replaces the running updater, for a program folder whose name holds "á", "ç"
// and "ã": cmd.exe reads it in the OEM code page, so the paths are written there, or by their short
// (8.3) names where that code page cannot hold a character.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/dtm_update.h"
#include "platform/batch_text.h"
#include "platform/files.h"
#include "platform/win32/utf16.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/platform_file.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ReadThroughPlatform;
using testing_support::TempFolder;

std::string LongName(const std::string& short_path) {
  const std::wstring wide = platform::win32::Widen(short_path);
  wchar_t buffer[1024];
  const DWORD n = GetLongPathNameW(wide.c_str(), buffer, 1024);
  return n == 0 || n >= 1024 ? std::string() : platform::win32::Narrow(std::wstring(buffer, n));
}

bool Ascii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

TEST(BatchFileWin32Test, PathsAreWrittenInTheOemCodePageOrByTheirShortNames) {
  const unsigned oem = GetOEMCP();
  TempFolder root;
  // "á" and "ç" are in code pages 437 (Wine's and English Windows') and 850 (Portuguese Windows);
  // "ã" only in 850.
  const std::string app = root.path() + "Caf\xC3\xA1 \xC3\xA7\\";
  const std::string source = root.path() + "Atualiza\xC3\xA7\xC3\xA3o\\VexaUpdate.exe";
  // Through the program's own functions: the standard library would take these UTF-8 names for
  // text in the ANSI code page.
  ASSERT_TRUE(platform::CreateFolders(app));
  ASSERT_TRUE(platform::CreateFolders(root.path() + "Atualiza\xC3\xA7\xC3\xA3o\\"));
  ASSERT_TRUE(platform::WriteProgramFile(app + "VexaUpdate.exe", "old updater"));
  ASSERT_TRUE(platform::WriteProgramFile(source, "new updater"));
  testing_support::RecordingHost host;
  engine::TdtmUpdate engine(host, {}, app);

  engine.GeraBAT(source, app + "VexaUpdate.exe");

  const std::string text = ReadThroughPlatform(app + "VexaUpdate.bat");
  EXPECT_EQ(text.find('?'), std::string::npos) << "a character was replaced: " << text;
  ASSERT_TRUE(Ascii(root.path())) << "the test needs an ASCII temporary folder";
  const std::string target_in_oem = root.path() + "Caf\xA0 \x87\\VexaUpdate.exe";
  EXPECT_NE(text.find("DEL \"" + target_in_oem + "\" /F /Q\r\n"), std::string::npos) << text;
  const std::size_t copy = text.find("COPY \"");
  ASSERT_NE(copy, std::string::npos) << text;
  const std::string copied_from = text.substr(copy + 6, text.find('"', copy + 6) - copy - 6);
  if (oem == 850) {
    EXPECT_EQ(copied_from, root.path() + "Atualiza\x87\xC6o\\VexaUpdate.exe");
  } else {
    // Not representable: the short name, which names the same file.
    EXPECT_TRUE(Ascii(copied_from)) << copied_from;
    EXPECT_NE(copied_from, source);
    EXPECT_EQ(LongName(copied_from), source) << copied_from;
  }
  EXPECT_NE(text.find("\" \"" + target_in_oem + "\" /Y\r\n"), std::string::npos) << text;
}

TEST(BatchFileWin32Test, TextTheCodePageCannotHoldIsRefusedNotApproximated) {
  // No look-alike: "ã" written as "a" would make a command miss its file.
  if (GetOEMCP() == 850) GTEST_SKIP() << "code page 850 holds every character here";
  EXPECT_THROW(platform::ToBatchFileText("DEL \"C:\\Atualiza\xC3\xA7\xC3\xA3o\\x.exe\""), std::runtime_error);
  EXPECT_EQ(platform::ToBatchFileText("DEL \"C:\\Caf\xC3\xA1 \xC3\xA7\\x.exe\""), "DEL \"C:\\Caf\xA0 \x87\\x.exe\"");
}

}  // namespace
