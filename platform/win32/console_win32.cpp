#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace platform {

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
  previous_code_page_ = GetConsoleOutputCP();                 // 0 without a console
  if (previous_code_page_ != 0) SetConsoleOutputCP(CP_UTF8);  // the texts are UTF-8
}

ConsoleOutput::~ConsoleOutput() {
  if (previous_code_page_ == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  SetConsoleOutputCP(previous_code_page_);
}

}  // namespace platform
