#include "engine/apply/destination_ways.h"

#include "base/text.h"
#include "engine/apply/replacement_journal.h"
#include "engine/work_folders.h"
#include "platform/own_files.h"

namespace engine {
namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// The components of `path` below `root`, each as a full path without a final delimiter.
std::vector<std::string> ComponentsBelow(const std::string& root, const std::string& path) {
  std::vector<std::string> components;
  if (path.size() <= root.size()) return components;
  for (std::size_t at = root.size(); at <= path.size(); ++at) {
    if (at == path.size() || IsDelimiter(path[at])) {
      if (at > 0 && !IsDelimiter(path[at - 1])) components.push_back(path.substr(0, at));
    }
  }
  return components;
}

}  // namespace

std::optional<RefusedComponent> FirstRefusedBelow(const std::string& root, const std::string& path) {
  const std::vector<std::string> components = ComponentsBelow(root, path);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const platform::PathKind kind = platform::KindOf(components[i]);
    const bool last = i + 1 == components.size() && !IsDelimiter(path.back());
    if (kind == platform::PathKind::kMissing) return std::nullopt;
    if (kind == platform::PathKind::kLink) return RefusedComponent{components[i], platform::kRefusedLink};
    if (kind == (last ? platform::PathKind::kRegular : platform::PathKind::kFolder)) continue;
    return RefusedComponent{components[i], last ? platform::kRefusedNotRegular : platform::kRefusedNotFolder};
  }
  return std::nullopt;
}

std::vector<std::string> FilesInTheWay(const std::string& program_folder, const std::string& destination) {
  std::vector<std::string> in_the_way;
  std::vector<std::string> components = ComponentsBelow(program_folder, destination);
  if (!components.empty() && !IsDelimiter(destination.back())) components.pop_back();
  for (const std::string& component : components) {
    const platform::PathKind kind = platform::KindOf(component);
    if (kind == platform::PathKind::kRegular) {
      in_the_way.push_back(component);
    } else if (kind != platform::PathKind::kFolder) {
      break;
    }
  }
  return in_the_way;
}

std::map<std::string, std::string> LinkedFoldersOf(const std::string& program_folder,
                                                   const std::vector<std::string>& folders) {
  std::map<std::string, std::string> linked;
  for (const std::string& folder : folders) {
    if (folder.size() <= program_folder.size() || platform::NoLinkBelow(program_folder, folder)) continue;
    const std::string where = platform::WhereFolderLeads(folder);
    // Tabs and line ends would make the journal's record unreadable: such a folder is simply not vouched for.
    if (where.empty() || where.find_first_of("\t\r\n") != std::string::npos) continue;
    linked[folder.substr(program_folder.size())] = where;
  }
  return linked;
}

std::optional<std::string> RefusedWay(const std::string& program_folder, const std::string& destination,
                                      const std::map<std::string, std::string>& linked) {
  if (platform::NoLinkBelow(program_folder, destination)) return std::nullopt;
  // A regular file where a folder of the way should be is the earlier release's file, which the
  // new one makes a folder: no link, and nothing is at the destination yet.
  const std::optional<RefusedComponent> first = FirstRefusedBelow(program_folder, destination);
  if (first && first->why == platform::kRefusedNotFolder &&
      platform::KindOf(first->path) == platform::PathKind::kRegular) {
    return std::nullopt;
  }
  // A sub-folder the administrator made a junction or mount (another volume, a share) is written
  // through, but only while it still leads where it led when the replacement listed it, and never
  // through a link at the file's own name.
  const std::string folder = base::FolderPart(destination);
  if (folder.size() <= program_folder.size()) return RefusalText(destination, kLeadsOutside);
  const auto found = linked.find(folder.substr(program_folder.size()));
  if (found != linked.end() && platform::KindOf(destination) != platform::PathKind::kLink &&
      platform::WhereFolderLeads(folder) == found->second) {
    return std::nullopt;
  }
  return RefusalText(destination, kLeadsOutside);
}

}  // namespace engine
