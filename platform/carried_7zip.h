#pragma once

namespace platform {

// A file of 7-Zip that the executable carries as a resource, and the name it is written under.
struct CarriedFile {
  const char* resource;
  const char* file_name;
};

// Windows carries 7-Zip's console program with its codec library; Linux carries Debian's
// self-contained console program, which needs no library beside it.
#ifdef _WIN32
inline constexpr CarriedFile kCarried7Zip[] = {{"7ZDLL", "7z.dll"}, {"7ZEXE", "7z.exe"}};
inline constexpr const char* k7ZipProgram = "7z.exe";
#else
inline constexpr CarriedFile kCarried7Zip[] = {{"7ZEXE", "7zz"}};
inline constexpr const char* k7ZipProgram = "7zz";
#endif
// Left by older versions of the updater; removed wherever it is found.
inline constexpr const char* kObsolete7ZipLibrary = "7-zip32.dll";

}  // namespace platform
