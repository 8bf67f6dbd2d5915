#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/owned_file.h"
#include "trust/file_sha256.h"

namespace engine {

// One file of a rebuilt release, written under a temporary name beside its place and hashed as it
// goes; it takes its name only once its size and digest are the manifest's, so a file that bears
// a release's name is whole. What is left unfinished is removed. Both names lie below `root` (the
// program folder, ending with the delimiter), and each is used only while no component of it
// below root is a link or junction: nothing is written, named or removed through one planted
// since the rebuild began.
class RebuiltFile {
 public:
  // Failures throw DeltaRefused saying what went wrong.
  RebuiltFile(const std::string& root, std::string path, std::string temporary_path);
  ~RebuiltFile();
  RebuiltFile(const RebuiltFile&) = delete;
  RebuiltFile& operator=(const RebuiltFile&) = delete;

  void Write(const char* data, std::size_t n);
  // Copies `length` bytes of `from` from where it stands (all that is left when negative) in blocks,
  // after_each_step called between them. The number of bytes copied.
  std::int64_t CopyFrom(std::FILE* from, std::int64_t length, const std::function<void()>& after_each_step);
  // Empties the file, to write it anew.
  void Restart();

  std::int64_t size() const { return sha_.Size(); }
  std::string sha256() const { return sha_.HexSoFar(); }

  // Closes the file and gives it its name, when it holds the size and digest expected; it has then
  // the permission bits 7-Zip would give it from a package holding `mode`.
  void Finish(std::int64_t expected_size, const std::string& expected_sha256, unsigned mode);

 private:
  void Open();
  // Refuses when a component of `path` below the root has become a link or junction.
  void CheckNoLink(const std::string& path) const;

  std::string root_, path_, temporary_path_;
  platform::OwnedFile file_;
  trust::RunningSha256 sha_;
  bool finished_ = false;
};

}  // namespace engine
