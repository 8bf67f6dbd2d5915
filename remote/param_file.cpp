/*
 * Reads the client identity from a text file of KEY=value lines whose values are scrambled.
 * GetParamFile locates the file, splits it with ReadLines, picks values with ValueOf and
 * unscrambles them through Codifica, with the file's full path as key. Encode and Decode mirror
 * each other: each byte depends on the scrambled byte before it and on the next key byte, so a
 * change to one needs the same change in the other.
 */
#include "remote/param_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace remote {
namespace {

// One wrong character makes the whole value 0, not just its own digit. Callers pass at most two
// digits, so the result stays within a byte.
int HexValue(const std::string& digits) {
  if (digits.empty()) return 0;
  int value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return 0;
    value = value * 16 + d;
  }
  return value;
}

// Key bytes taken in turn, starting again after the last. An empty key reads as zeros.
class KeyBytes {
 public:
  explicit KeyBytes(const std::string& key) : key_(key) {}
  int Next() {
    if (key_.empty()) return 0;
    const int k = static_cast<unsigned char>(key_[index_]);
    index_ = (index_ + 1) % key_.size();
    return k;
  }

 private:
  // Only a reference: the key must outlive this object.
  const std::string& key_;
  std::size_t index_ = 0;
};

std::string Decode(const std::string& text, const std::string& key) {
  // The loop below runs at least once, so without this return a missing value would come out as
  // one character.
  if (text.empty()) return {};
  int prev = HexValue(text.substr(0, 2));
  KeyBytes k(key);
  std::string plain;
  // The first pair counts even when cut short; later pairs only when whole.
  for (std::size_t at = 2; at == 2 || at + 2 <= text.size(); at += 2) {
    // Text of one or two digits has nothing left at position 2: v is then 0 and one character
    // still comes out.
    const int v = HexValue(at < text.size() ? text.substr(at, 2) : std::string());
    const int u = k.Next() ^ v;
    // Undoes the sum modulo 255 in Encode. With key "K" (75), "101A" gives prev 16 and u = 75 ^ 26
    // = 81, so 81 - 16 = 65, "A". When the sum wrapped, as in "F079", u is 50 and prev 240: 50 +
    // 255 - 240 = 65 again.
    const int code = prev < u ? u - prev : u + 255 - prev;
    plain += static_cast<char>(static_cast<unsigned char>(code));
    prev = v;
  }
  return plain;
}

std::string Encode(const std::string& plain, const std::string& key) {
  if (plain.empty()) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::minstd_rand generator(
      static_cast<std::minstd_rand::result_type>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // A random starting byte, so the same value can scramble differently each time. It is written as
  // the first pair, where Decode picks it up.
  int prev = std::uniform_int_distribution<int>(0, 255)(generator);
  KeyBytes k(key);
  std::string out;
  auto put = [&](int byte) {
    out += kHex[(byte >> 4) & 15];
    out += kHex[byte & 15];
  };
  put(prev);
  for (char c : plain) {
    const int v = ((static_cast<unsigned char>(c) + prev) % 255) ^ k.Next();
    put(v);
    // The chain runs on the scrambled byte, which is what Decode has at hand.
    prev = v;
  }
  return out;
}

std::vector<std::string> ReadLines(const std::string& path) {
  // Binary mode hands over the line ends as they are stored; the loop below accepts CR LF, a lone
  // CR and a lone LF.
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  if (!in) throw std::runtime_error("Unable to open file \"" + path + "\"");
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file passes this check and gives no lines.
  if (in.bad()) throw std::runtime_error("Unable to read file \"" + path + "\"");
  const std::string text = content.str();
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  // Keeps a last line that has no line end.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The first matching line wins. Only the file's side is uppercased, so key must be given in
// capitals, and a space before "=" prevents a match. Further "=" signs belong to the value.
std::string ValueOf(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && base::UpperAscii(line.substr(0, eq)) == key)
      return base::TrimControl(line.substr(eq + 1));
  }
  return {};
}

// "<folder>\<name>" made absolute against the current folder, "." and ".." resolved.
std::string Expand(const std::string& folder, const std::string& name) {
  return platform::Utf8FromPath(
      std::filesystem::absolute(platform::PathFromUtf8(folder) / platform::PathFromUtf8(name)).lexically_normal());
}

}  // namespace

std::string TParam::Codifica(int iModo, const std::string& sTexto, const std::string& sChave) {
  if (iModo == 0) return Encode(sTexto, sChave);
  if (iModo == 1) return Decode(sTexto, sChave);
  return {};
}

void TParam::GetParamFile(const std::string& sBase, TParamRec& rec) {
  // Clears what the caller's record held, so the early return below leaves the texts empty.
  rec = TParamRec{};
  std::string path = Expand(".", sBase + ".param");
  if (!platform::RegularFileExists(path)) {
    path = Expand("..", sBase + ".param");
    if (!platform::RegularFileExists(path)) {
      rec.iControle = kNoFile;
      return;
    }
  }
  const std::vector<std::string> lines = ReadLines(path);
  // The path is the key, so its exact spelling matters: if Expand returned it in another form, or
  // the file were moved, existing values would unscramble to something else.
  rec.iControle = base::StrToIntDef(Codifica(1, ValueOf(lines, "CONTROLE"), path), 0);
  rec.sCGC = Codifica(1, ValueOf(lines, "CGC"), path);
  rec.sRazaoSocial = Codifica(1, ValueOf(lines, "RAZAO_SOCIAL"), path);
  if (rec.iControle == 0) rec.iControle = kInvalidCode;
}

}  // namespace remote
