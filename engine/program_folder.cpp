#include "engine/program_folder.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace engine {

std::string FolderOfProgram(const std::string& program_path) {
  std::size_t last = program_path.find_last_of("\\/:");
  std::string folder = last == std::string::npos ? std::string() : program_path.substr(0, last + 1);
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += platform::kPathDelim;
  return folder;
}

std::string ProgramFolder() { return FolderOfProgram(platform::RunningProgramPath()); }

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  std::size_t dot = path.find_last_of(".\\/:");
  if (dot != std::string::npos && path[dot] == '.') return path.substr(0, dot) + extension;
  return path + extension;
}

void DeleteOwnBatchFile() { platform::RemoveFile(ChangeFileExt(platform::RunningProgramPath(), ".bat")); }

}  // namespace engine
