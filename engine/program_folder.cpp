/*
 * Derives the program's folder and sibling file names from the running program's path.
 */
#include "engine/program_folder.h"

#include "base/text.h"
#include "platform/files.h"

namespace engine {

std::string FolderOfProgram(const std::string& program_path) { return base::FolderPart(program_path); }

std::string ProgramFolder() { return FolderOfProgram(platform::RunningProgramPath()); }

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  // Searching for delimiters too keeps a dot in a folder name from counting: "C:\my.app\tool"
  // becomes "C:\my.app\tool.bat".
  std::size_t dot = path.find_last_of(".\\/:");
  if (dot != std::string::npos && path[dot] == '.') return path.substr(0, dot) + extension;
  return path + extension;
}

void DeleteOwnBatchFile() { platform::RemoveFile(ChangeFileExt(platform::RunningProgramPath(), ".bat")); }

}  // namespace engine
