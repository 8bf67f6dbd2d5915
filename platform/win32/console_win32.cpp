#include <windows.h>

#include <cstdio>

#include <atomic>

#include "platform/console.h"
#include "platform/win32/console_code_page.h"

namespace platform {
namespace {

// The code page to give back; 0 when there is none.
std::atomic<unsigned> g_found_code_page{0};

// Windows' own handling of Ctrl+C and of a closed console ends the program without running its
// destructors: the code page goes back first, and the event goes on to that handling.
BOOL WINAPI GiveBackOnEnd(DWORD) {
  win32::GiveBackConsoleCodePage();
  return FALSE;
}

}  // namespace

void win32::GiveBackConsoleCodePage() {
  const unsigned found = g_found_code_page.exchange(0);
  if (found == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  SetConsoleOutputCP(found);
}

ConsoleOutput::ConsoleOutput() {
  const DWORD type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
  // Output redirected to a pipe or a file goes where it was sent, as UTF-8 bytes.
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return;
  if (type == FILE_TYPE_UNKNOWN) {
    // The window program has no console of its own.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
  }
  previous_code_page_ = GetConsoleOutputCP();  // 0 without a console
  if (previous_code_page_ == 0) return;
  g_found_code_page = previous_code_page_;
  SetConsoleCtrlHandler(GiveBackOnEnd, TRUE);
  SetConsoleOutputCP(CP_UTF8);  // the texts are UTF-8
}

ConsoleOutput::~ConsoleOutput() {
  if (previous_code_page_ == 0) return;
  SetConsoleCtrlHandler(GiveBackOnEnd, FALSE);
  win32::GiveBackConsoleCodePage();
}

}  // namespace platform
