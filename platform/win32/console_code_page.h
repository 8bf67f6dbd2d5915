#pragma once

namespace platform::win32 {

// Sets the console's output code page back to what ConsoleOutput found, if it changed it: before
// every way the program can end, Ctrl+C and a closed console included.
void GiveBackConsoleCodePage();

}  // namespace platform::win32
