/*
 * Reads status lines and headers from the lines of an answer's head without keeping any state.
 * HeaderNamed is the common test for a header line; the lookups build on it and take the first
 * line that matches. ContinuesHeldBytes decides whether a partial answer fits the bytes already
 * held, and AnswerValidator picks the value that identifies the body.
 */
#include "net/http_answer.h"

#include <charconv>
#include <limits>

#include "base/text.h"

namespace net {
namespace {

bool ContainsNoCase(std::string_view text, std::string_view word) {
  // Written as a sum because the sizes are unsigned: text.size() - word.size() would wrap round
  // when the word is the longer one.
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (base::StartsWithNoCase(text.substr(i), word)) return true;
  }
  return false;
}

// Reads a number from p on, then the character `then` after it ('\0': nothing is required).
bool ReadNumber(const char*& p, const char* end, std::int64_t& out, char then) {
  // from_chars skips no blanks and takes no plus sign, so the number must start right at p; p
  // moves only on success.
  const auto [next, ec] = std::from_chars(p, end, out);
  if (ec != std::errc() || (then != '\0' && (next == end || *next != then))) return false;
  p = then != '\0' ? next + 1 : next;
  return true;
}

}  // namespace

std::string WithoutLineEnd(std::string_view received) {
  while (!received.empty() && (received.back() == '\n' || received.back() == '\r')) received.remove_suffix(1);
  return std::string(received);
}

bool IsStatusLine(std::string_view line) { return line.starts_with("HTTP/"); }

StatusLine ParseStatusLine(const std::string& line) {
  StatusLine status;
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return status;
  const std::size_t code_end = line.find(' ', blank + 1);
  const std::string code =
      line.substr(blank + 1, code_end == std::string::npos ? std::string::npos : code_end - blank - 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  // Digits followed by anything else leave the code at 0: "20x" parses as 20 but does not reach
  // the end.
  if (ec == std::errc() && end == code.data() + code.size()) status.code = value;
  if (code_end != std::string::npos) status.reason = line.substr(code_end + 1);
  return status;
}

bool HeaderNamed(std::string_view line, std::string_view name) {
  // The size is tested before the index, so a line that is just the name is never read past its
  // end.
  return base::StartsWithNoCase(line, name) && line.size() > name.size() && line[name.size()] == ':';
}

bool AnnouncesChunked(std::string_view line) {
  return HeaderNamed(line, "transfer-encoding") && ContainsNoCase(line, "chunked");
}

bool ContinuesHeldBytes(const std::vector<std::string>& headers, std::int64_t held, std::int64_t announced) {
  for (const std::string& line : headers) {
    if (!HeaderNamed(line, "content-range")) continue;
    std::string_view value = std::string_view(line).substr(line.find(':') + 1);
    const std::size_t unit = value.find("bytes ");
    if (unit == std::string_view::npos) return false;
    value.remove_prefix(unit + 6);
    const char* p = value.data();
    const char* end = value.data() + value.size();
    std::int64_t first = -1, last = -1, total = -1;
    // Each read leaves p after its separator, ready for the next. "bytes 100-499/500" gives 100,
    // 499 and 500, which continues 100 held bytes when the announced length is 400 or not
    // announced.
    if (!ReadNumber(p, end, first, '-') || !ReadNumber(p, end, last, '/') || !ReadNumber(p, end, total, '\0')) {
      return false;
    }
    // Compared so that no sum leaves 64 bits, whatever numbers a server sends.
    return first == held && last != std::numeric_limits<std::int64_t>::max() && last + 1 == total && total >= first &&
           (announced == kLengthNotAnnounced || total - first == announced);
  }
  return false;
}

std::string AnswerHeader(const std::vector<std::string>& headers, std::string_view name) {
  for (const std::string& line : headers) {
    // The + 1 skips the colon that HeaderNamed has just found there.
    if (HeaderNamed(line, name)) return base::TrimControl(line.substr(name.size() + 1));
  }
  return {};
}

std::string AnswerValidator(const std::vector<std::string>& headers) {
  std::string etag = AnswerHeader(headers, "etag");
  // An ETag line with an empty value counts as no ETag, so the date is used then too.
  return etag.empty() ? AnswerHeader(headers, "last-modified") : etag;
}

}  // namespace net
