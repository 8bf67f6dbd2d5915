#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Full path of the running program file.
std::string RunningProgramPath();

// Creates the folder with all missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& path);

// True when a file or folder exists at the path (links are followed).
bool FileExists(const std::string& path);

// True when a regular file (not a folder) is at the path, links followed.
bool RegularFileExists(const std::string& path);

// Deletes one file; true on success.
bool RemoveFile(const std::string& path);

// Opens a file as std::fopen does, the path in UTF-8; null on failure.
std::FILE* OpenFile(const std::string& path, const char* mode);

// True when users other than the file's owner may read it (group or others on POSIX).
bool ReadableByOthers(const std::string& path);

}  // namespace platform
