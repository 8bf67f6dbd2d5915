#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace platform {

void UseParentConsole() {
  // Output already redirected (a pipe or a file) goes where it was sent.
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleOutputCP(CP_UTF8);  // the texts are UTF-8
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

}  // namespace platform
