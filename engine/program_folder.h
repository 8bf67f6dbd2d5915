#pragma once

#include <string>

namespace engine {

// The folder part of a program path, ending with a delimiter: everything up to and including the
// last "\", "/" or ":", with the platform's delimiter appended when it does not end in one.
std::string FolderOfProgram(const std::string& program_path);

// The folder of the running program file, computed anew on every call.
std::string ProgramFolder();

// The program's own full path with its extension replaced (or added) by the given one.
std::string ChangeFileExt(const std::string& path, const std::string& extension);

// Deletes the batch file named after the running program (its path with the extension ".bat"),
// which an update that replaces the program itself leaves behind. A missing file is no error.
void DeleteOwnBatchFile();

}  // namespace engine
