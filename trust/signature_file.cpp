/*
 * Turns the text of a signature file into its fields by line position. The text is cut into lines,
 * the comment prefixes are checked, then the second and fourth lines are decoded from base64 and
 * copied into fixed-size arrays. Only the form is checked; neither signature is verified here. A
 * failed check throws, so the caller gets no half-filled result.
 */
#include "trust/signature_file.h"

#include <cstring>
#include <vector>

#include "trust/base64.h"

namespace trust {
namespace {

constexpr const char* kUntrustedPrefix = "untrusted comment: ";
constexpr const char* kTrustedPrefix = "trusted comment: ";

// A final line end adds no empty line, but blank lines in between are kept: "a\r\n\r\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    begin = end + 1;
  }
  return lines;
}

}  // namespace

SignatureFile ParseSignatureFile(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  if (lines.size() < 4) throw SignatureFormatError("fewer than four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) throw SignatureFormatError("no untrusted comment line");
  if (!lines[2].starts_with(kTrustedPrefix)) throw SignatureFormatError("no trusted comment line");
  // Blank lines at the end are accepted.
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) throw SignatureFormatError("text after the global signature");
  }

  const auto signature = DecodeBase64(lines[1]);
  // Two bytes of algorithm, eight of key id and 64 of signature make 74; the offsets 2 and 10
  // below rely on that exact size.
  if (!signature || signature->size() != 2 + 8 + 64) throw SignatureFormatError("the signature line is not valid");
  SignatureFile file;
  const std::string algorithm(signature->begin(), signature->begin() + 2);
  if (algorithm == "ED") {
    file.prehashed = true;
  } else if (algorithm == "Ed") {
    file.prehashed = false;
  } else {
    throw SignatureFormatError("unknown signature algorithm");
  }
  std::memcpy(file.key_id.data(), signature->data() + 2, file.key_id.size());
  std::memcpy(file.signature.data(), signature->data() + 10, file.signature.size());

  file.trusted_comment = lines[2].substr(std::strlen(kTrustedPrefix));
  const auto global = DecodeBase64(lines[3]);
  if (!global || global->size() != file.global_signature.size()) {
    throw SignatureFormatError("the global signature line is not valid");
  }
  std::memcpy(file.global_signature.data(), global->data(), file.global_signature.size());
  return file;
}

}  // namespace trust
