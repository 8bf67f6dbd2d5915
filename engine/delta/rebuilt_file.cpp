/*
 * Writes one file under a temporary name while hashing it, then checks it and renames it into
 * place. The constructor opens the file, Write or CopyFrom fills it, Restart begins again after a
 * failed attempt, and Finish must come last. Any exception before the rename leaves the object
 * unfinished, and its destructor then removes the temporary file.
 */
#include "engine/delta/rebuilt_file.h"

#include <algorithm>
#include <vector>

#include "engine/delta/delta_file.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "platform/program_mode.h"

namespace engine {

RebuiltFile::RebuiltFile(const std::string& root, std::string path, std::string temporary_path)
    : root_(root), path_(std::move(path)), temporary_path_(std::move(temporary_path)) {
  // A name already taken was not made by this rebuild, which started from an empty folder.
  if (platform::KindOf(temporary_path_) != platform::PathKind::kMissing ||
      platform::KindOf(path_) != platform::PathKind::kMissing) {
    // Thrown from the constructor, so the destructor does not run and whatever already bears the
    // temporary name is left alone.
    throw DeltaRefused("something is already at its place in the rebuilt release");
  }
  Open();
}

RebuiltFile::~RebuiltFile() {
  if (finished_) return;
  // Closed before removal, since Windows may refuse to delete a file that is still open.
  file_.Close();
  if (platform::NoLinkBelow(root_, temporary_path_)) platform::RemoveFile(temporary_path_);
}

void RebuiltFile::CheckNoLink(const std::string& path) const {
  if (!platform::NoLinkBelow(root_, path)) {
    throw DeltaRefused("a link or junction has taken the place of a folder on its way");
  }
}

void RebuiltFile::Open() {
  CheckNoLink(temporary_path_);
  std::string why;
  file_ = platform::OpenOwnFile(temporary_path_, platform::OwnOpen::kWrite, &why);
  if (!file_) throw DeltaRefused("it cannot be written: " + why);
  // The digest and the size both come from sha_, so it must start afresh whenever the file does.
  sha_.Restart();
}

void RebuiltFile::Restart() {
  file_.Close();
  Open();
}

void RebuiltFile::Write(const char* data, std::size_t n) {
  if (std::fwrite(data, 1, n, file_.get()) != n) throw DeltaRefused("it cannot be written (is the disk full?)");
  sha_.Update(data, n);
}

std::int64_t RebuiltFile::CopyFrom(std::FILE* from, std::int64_t length, const std::function<void()>& after_each_step) {
  std::vector<char> block(static_cast<std::size_t>(kDeltaStepBytes));
  std::int64_t copied = 0;
  while (length < 0 || copied < length) {
    // A length of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB; a negative one asks for full blocks
    // until the source ends.
    const std::size_t want =
        length < 0 ? block.size() : static_cast<std::size_t>(std::min<std::int64_t>(length - copied, kDeltaStepBytes));
    const std::size_t n = std::fread(block.data(), 1, want, from);
    if (n > 0) Write(block.data(), n);
    copied += static_cast<std::int64_t>(n);
    if (n > 0 && after_each_step) after_each_step();
    // A short read is the end of the source or an error, told apart after the loop. At the end
    // fewer bytes than `length` may have been copied, which the caller sees only in the returned
    // count.
    if (n < want) break;
  }
  if (std::ferror(from)) throw DeltaRefused("its source cannot be read");
  return copied;
}

void RebuiltFile::Finish(std::int64_t expected_size, const std::string& expected_sha256, unsigned mode) {
  // Needs the open handle, so it comes before Close.
  if (!platform::GiveExtractedMode(file_.get(), mode)) throw DeltaRefused("its permission bits cannot be set");
  if (!file_.Close()) throw DeltaRefused("it cannot be written (is the disk full?)");
  // The count of bytes hashed, not a size asked of the disk.
  if (size() != expected_size) {
    throw DeltaRefused("it was rebuilt with " + std::to_string(size()) + " bytes, not " +
                       std::to_string(expected_size));
  }
  if (sha256() != expected_sha256) throw DeltaRefused("its rebuilt SHA-256 " + sha256() + " is not the manifest's");
  CheckNoLink(temporary_path_);
  CheckNoLink(path_);
  // The rename would replace an existing file, so the place is looked at once more just before it.
  if (platform::KindOf(path_) != platform::PathKind::kMissing || !platform::RenameReplacing(temporary_path_, path_)) {
    throw DeltaRefused("it cannot take its name in the rebuilt release");
  }
  finished_ = true;
}

}  // namespace engine
