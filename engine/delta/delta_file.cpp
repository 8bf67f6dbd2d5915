/*
 * Reads the text manifest at the head of a delta file and refuses the whole delta at the first
 * thing that does not fit. Lines come one at a time from a block reader that also counts them and
 * their bytes; the line count goes into messages, and the byte count after "end" tells where the
 * data begins. Each entry is checked on its own as it is parsed. Only then are the data offsets
 * laid out against the file's real size and the paths compared with one another.
 */
#include "engine/delta/delta_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "engine/delta/delta_path.h"
#include "platform/open_file_size.h"
#include "platform/own_files.h"
#include "platform/text_case.h"

namespace engine {
namespace {

// Also keeps the arithmetic in Decimal from overflowing: the largest value it can build is 10^18 -
// 1, while an int64 holds about 9.2 * 10^18.
constexpr std::int64_t kMaxDecimalDigits = 18;  // below 2^63 whatever the digits

// Text from the file, shown in a message: control bytes written as \xNN.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// A decimal number of plain digits up to `most`; nothing for anything else.
std::optional<std::int64_t> Decimal(std::string_view text, std::int64_t most) {
  // The length is judged before the value, so leading zeros count: "007" gives 7, but nineteen
  // digits are refused even when they spell a small number.
  if (text.empty() || static_cast<std::int64_t>(text.size()) > kMaxDecimalDigits) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > most) return std::nullopt;
  return value;
}

// Digests are later compared as plain strings, so just one spelling may pass; upper-case digits
// are refused.
bool IsSha256Hex(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The manifest's lines, read from the start of the file in blocks and never beyond the manifest's
// cap; what follows the manifest in the last block is left unused.
class ManifestLines {
 public:
  // Keeps the path by reference and does not close the file, so both must outlive the reader.
  ManifestLines(std::FILE* file, const std::string& delta_path) : file_(file), delta_path_(delta_path) {}

  [[noreturn]] void Refuse(const std::string& what) const {
    throw DeltaRefused("The delta " + delta_path_ + " is refused at line " + std::to_string(number_) + ": " + what);
  }

  // The next line without its "\n"; refused when the file ends before it does.
  const std::string& Next() {
    // Raised before reading, so that Refuse names the line being read even when it never arrives
    // whole; the first line is 1.
    ++number_;
    line_.clear();
    for (;;) {
      if (at_ == filled_ && !Fill()) {
        Refuse(std::ferror(file_) ? "it cannot be read" : "the file ends inside the manifest");
      }
      const char* const start = block_ + at_;
      const auto* end = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
      // The "\n" counts as taken but is not kept: with 100 bytes left in the block and the "\n" at
      // index 9, 10 bytes are consumed and 9 appended. Without a "\n" the whole remainder is
      // appended and the loop refills, so a line may span blocks.
      const std::size_t taken = end == nullptr ? filled_ - at_ : static_cast<std::size_t>(end - start) + 1;
      consumed_ += static_cast<std::int64_t>(taken);
      // Checked before the append, so a file without line breaks cannot make line_ grow past the
      // cap.
      if (consumed_ > kMaxDeltaManifestBytes) {
        Refuse("the manifest is larger than " + std::to_string(kMaxDeltaManifestBytes) + " bytes");
      }
      line_.append(start, end == nullptr ? taken : taken - 1);
      at_ += taken;
      if (end != nullptr) return line_;
    }
  }

  int number() const { return number_; }
  // Bytes up to and including the last line returned, not bytes read from the file: once "end" has
  // been returned, this is the offset of the first data byte.
  std::int64_t consumed() const { return consumed_; }

 private:
  std::FILE* file_;
  const std::string& delta_path_;
  bool Fill() {
    at_ = 0;
    filled_ = std::fread(block_, 1, sizeof block_, file_);
    return filled_ > 0;
  }

  char block_[64 * 1024];
  std::size_t at_ = 0, filled_ = 0;
  std::string line_;
  int number_ = 0;
  std::int64_t consumed_ = 0;
};

// Header lines have a fixed order, so each call names the one line it expects next. For "files=12"
// the prefix is "files=" and the digits after it give 12; a blank on either side of the "=" is
// refused.
std::int64_t HeaderNumber(ManifestLines& lines, std::string_view name, std::int64_t most) {
  const std::string& line = lines.Next();
  const std::string prefix = std::string(name) + "=";
  if (!line.starts_with(prefix)) lines.Refuse("expected \"" + prefix + "\", found " + Quoted(line));
  const std::optional<std::int64_t> value = Decimal(std::string_view(line).substr(prefix.size()), most);
  if (!value) lines.Refuse("\"" + std::string(name) + "\" is not a number up to " + std::to_string(most));
  return *value;
}

std::optional<DeltaEntry::Kind> KindNamed(std::string_view name) {
  if (name == "folder") return DeltaEntry::Kind::kFolder;
  if (name == "same") return DeltaEntry::Kind::kSame;
  if (name == "whole") return DeltaEntry::Kind::kWhole;
  if (name == "patch") return DeltaEntry::Kind::kPatch;
  return std::nullopt;
}

// Three octal digits, as "%03o" writes permission bits; nothing for anything else.
std::optional<unsigned> Mode(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  unsigned mode = 0;
  for (const char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + static_cast<unsigned>(c - '0');
  }
  // "644" gives 6, then 6 * 8 + 4 = 52, then 52 * 8 + 4 = 420, which is octal 0644; "777" gives
  // the largest value, 511.
  return mode;
}

// "<kind> <mode> <size> <sha256> <base-sha256> <data-length> <path>", the path being the rest of
// the line.
DeltaEntry ParseEntry(ManifestLines& lines, const std::string& line) {
  // These are views into the reader's line buffer, which the next call of Next() overwrites, so no
  // line may be read while they are in use.
  std::string_view fields[6];
  std::size_t start = 0;
  for (std::string_view& field : fields) {
    const std::size_t blank = line.find(' ', start);
    // A blank at the start of a field means an empty field, so doubled or leading blanks are
    // refused instead of skipped.
    if (blank == std::string::npos || blank == start) lines.Refuse("malformed manifest line " + Quoted(line));
    field = std::string_view(line).substr(start, blank - start);
    start = blank + 1;
  }
  DeltaEntry entry;
  entry.line = lines.number();
  // Only the first six blanks separate fields, so a path may hold blanks itself, as in "docs/read
  // me.txt".
  entry.path = line.substr(start);
  const std::string where = " for " + Quoted(entry.path);
  const std::optional<DeltaEntry::Kind> kind = KindNamed(fields[0]);
  if (!kind) lines.Refuse("unknown kind " + Quoted(fields[0]) + where);
  entry.kind = *kind;
  const std::optional<unsigned> mode = Mode(fields[1]);
  if (!mode) lines.Refuse("a mode that is not three octal digits" + where);
  entry.mode = *mode;
  const std::optional<std::int64_t> size = Decimal(fields[2], INT64_MAX);
  const std::optional<std::int64_t> length = Decimal(fields[5], INT64_MAX);
  if (!size || !length) lines.Refuse("a size or data length that is not a decimal number" + where);
  entry.size = *size;
  entry.data_length = *length;
  const auto digest = [&](std::string_view text, std::string& into) {
    // "-" leaves the digest empty, which is what the checks by kind below test for.
    if (text == "-") return;
    if (!IsSha256Hex(text)) lines.Refuse("a SHA-256 that is not 64 lower-case hexadecimal digits" + where);
    into = std::string(text);
  };
  digest(fields[3], entry.sha256);
  digest(fields[4], entry.base_sha256);

  const std::string why_path = WhyDeltaPathIsRefused(entry.path);
  if (!why_path.empty()) lines.Refuse("the path " + Quoted(entry.path) + " is refused: " + why_path);
  // From here on a kind guarantees which fields are filled, so code using an entry can rely on its
  // kind alone.
  switch (entry.kind) {
    case DeltaEntry::Kind::kFolder:
      if (entry.size != 0 || !entry.sha256.empty() || !entry.base_sha256.empty() || entry.data_length != 0) {
        lines.Refuse("a folder with a size, digest or data" + where);
      }
      break;
    case DeltaEntry::Kind::kSame:
      // Equal digests mean the earlier file serves unchanged, so there is nothing to carry as
      // data.
      if (entry.sha256.empty() || entry.base_sha256 != entry.sha256 || entry.data_length != 0) {
        lines.Refuse("an unchanged file whose base is not the file itself, or with data" + where);
      }
      break;
    case DeltaEntry::Kind::kWhole:
      // The data is the file itself, so the two lengths must agree; an empty file passes with 0
      // and 0.
      if (entry.sha256.empty() || !entry.base_sha256.empty() || entry.data_length != entry.size) {
        lines.Refuse("a whole file with a base, or whose data is not its size" + where);
      }
      break;
    case DeltaEntry::Kind::kPatch:
      if (entry.sha256.empty() || entry.base_sha256.empty() || entry.data_length == 0) {
        lines.Refuse("a patch without a digest, base or data" + where);
      }
      // This bounds the file to be made; the file it is made from is bounded separately, when
      // ReadPatchBase reads it.
      if (entry.size > kMaxPatchWindowBytes) {
        lines.Refuse("a patch of a file above " + std::to_string(kMaxPatchWindowBytes) + " bytes" + where);
      }
      break;
  }
  return entry;
}

// No path twice, letter case aside, and nothing below a file.
void CheckTree(const DeltaManifest& manifest, const std::string& delta_path) {
  // Uses the line stored in the entry, because the reader has moved past it by the time the tree
  // is checked.
  const auto refuse = [&](const DeltaEntry& entry, const std::string& what) {
    throw DeltaRefused("The delta " + delta_path + " is refused at line " + std::to_string(entry.line) + ": " +
                       "the path " + Quoted(entry.path) + " " + what);
  };
  // Two passes are needed because entries may come in any order: a file can be listed after a path
  // that lies below it.
  std::unordered_set<std::string> seen, files;
  seen.reserve(manifest.entries.size());
  for (const DeltaEntry& entry : manifest.entries) {
    // "Bin/app.dll" and "bin/APP.DLL" get the same key, as they would name one file under Windows.
    std::string key = platform::UpperCase(entry.path);
    // Copied into files first, since the next line moves key away.
    if (entry.kind != DeltaEntry::Kind::kFolder) files.insert(key);
    if (!seen.insert(std::move(key)).second) refuse(entry, "is listed twice (letter case aside)");
  }
  for (const DeltaEntry& entry : manifest.entries) {
    const std::string key = platform::UpperCase(entry.path);
    // Tries each parent in turn: for "A/B/C.TXT" it looks up "A" and then "A/B". A parent that is
    // not listed at all is accepted.
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      if (files.contains(key.substr(0, slash))) refuse(entry, "lies below a file");
    }
  }
}

}  // namespace

bool StartsLikeDelta(const char* data, std::size_t n) {
  const std::string_view magic(kDeltaMagic);
  // Compares only as many bytes as both sides have: "Vexa" alone passes, and so does n = 0. A true
  // answer for fewer than 12 bytes is therefore provisional.
  return std::string_view(data, std::min(n, magic.size())) == magic.substr(0, std::min(n, magic.size()));
}

DeltaManifest ReadDeltaManifest(const std::string& delta_path, std::int32_t expected_from,
                                std::int32_t expected_version) {
  std::string why;
  const platform::OwnedFile file = platform::OpenOwnFile(delta_path, platform::OwnOpen::kRead, &why);
  if (!file) throw DeltaRefused("The delta " + delta_path + " cannot be opened: " + why);
  std::uint64_t file_size = 0;
  if (!platform::SizeOfOpenFile(file.get(), file_size)) {
    throw DeltaRefused("The delta " + delta_path + " cannot be opened: its size cannot be told");
  }

  ManifestLines lines(file.get(), delta_path);
  // Next() strips the "\n" that kDeltaMagic ends with, so it is put back for the comparison.
  if (lines.Next() + "\n" != kDeltaMagic) lines.Refuse("it does not begin with \"VexaDelta 2\"");
  DeltaManifest manifest;
  manifest.from = static_cast<std::int32_t>(HeaderNumber(lines, "from", INT32_MAX));
  // Compared before the next line is read, so the message names the line that holds the number;
  // the same goes for the version below.
  if (manifest.from != expected_from) {
    lines.Refuse("it is made from version " + std::to_string(manifest.from) + ", not " + std::to_string(expected_from));
  }
  manifest.version = static_cast<std::int32_t>(HeaderNumber(lines, "version", INT32_MAX));
  if (manifest.version != expected_version) {
    lines.Refuse("it makes version " + std::to_string(manifest.version) + ", not " + std::to_string(expected_version));
  }
  const auto count = static_cast<std::size_t>(HeaderNumber(lines, "files", kMaxDeltaEntries));
  // Reserved as lines arrive, not from the announced count: a short file cannot claim memory.
  for (std::size_t i = 0; i < count; ++i) manifest.entries.push_back(ParseEntry(lines, lines.Next()));
  // Catches a count that is too low. One that is too high fails earlier, when ParseEntry gets
  // "end" and finds no fields in it.
  if (lines.Next() != "end") lines.Refuse("expected \"end\" after " + std::to_string(count) + " manifest lines");

  // Data lies back to back in manifest order. With a 300-byte manifest and data lengths 0, 50 and
  // 20, the offsets are 300, 300 and 350, and the file must be exactly 370 bytes long.
  std::int64_t offset = lines.consumed();
  for (DeltaEntry& entry : manifest.entries) {
    entry.data_offset = offset;
    // Measured against what is left of the file, and offset moves on only once the entry's data is
    // known to fit, so huge lengths cannot add up to an overflow.
    if (entry.data_length > static_cast<std::int64_t>(file_size) - offset) {
      throw DeltaRefused("The delta " + delta_path + " is refused: it is truncated (" + std::to_string(file_size) +
                         " bytes) before the data of " + Quoted(entry.path) + " (line " + std::to_string(entry.line) +
                         ") ends");
    }
    offset += entry.data_length;
  }
  if (static_cast<std::uint64_t>(offset) != file_size) {
    throw DeltaRefused("The delta " + delta_path +
                       " is refused: " + std::to_string(file_size - static_cast<std::uint64_t>(offset)) +
                       " bytes follow the data its manifest lists");
  }
  CheckTree(manifest, delta_path);
  return manifest;
}

}  // namespace engine
