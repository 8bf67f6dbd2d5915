#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a parameter text into arguments the way a Windows C runtime splits its command line
// (whitespace separates, double quotes group, backslashes escape only before a quote), so that
// a program started on POSIX receives the same arguments it would on Windows.
std::vector<std::string> SplitWindowsCommandLine(std::string_view text);

}  // namespace platform
