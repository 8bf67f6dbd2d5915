#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// What the session reads from the head of an answer, as plain text: no libcurl, no connection.

// A head line as received, without its line end (any run of CR and LF at its end).
std::string WithoutLineEnd(std::string_view received);

// True for the line that starts an answer ("HTTP/..."), an interim one included.
bool IsStatusLine(std::string_view line);

struct StatusLine {
  // The number between the first blank and the next one; 0 when that is not a whole number.
  int code = 0;
  // Everything after the blank that ends the code; empty when no blank follows it.
  std::string reason;
};

// "HTTP/1.1 200 OK" gives 200 and "OK". A line without a blank gives 0 and no reason; a code that
// is not a number still leaves its reason.
StatusLine ParseStatusLine(const std::string& line);

// True when the header line carries the named header: the name, in any letter case, right at the
// start of the line and followed by ":" without a blank between.
bool HeaderNamed(std::string_view line, std::string_view name);

// True for a Transfer-Encoding line that names "chunked" anywhere in it, in any letter case.
bool AnnouncesChunked(std::string_view line);

// The announced length a chunked answer has: none until its chunks have arrived.
inline constexpr std::int64_t kLengthNotAnnounced = -1;

// True when the first Content-Range line among the headers reads "bytes FIRST-LAST/TOTAL" and the
// answer is exactly the rest of a body of which `held` bytes (0 or more) are held: FIRST is
// `held`, LAST is TOTAL - 1 and TOTAL - FIRST is the `announced` length (0 or more;
// kLengthNotAnnounced, for a chunked answer, leaves that comparison out). "bytes " may stand
// anywhere in the value; nothing after TOTAL is read. False without such a line, for "*/TOTAL"
// and for numbers that do not fit 64 bits.
bool ContinuesHeldBytes(const std::vector<std::string>& headers, std::int64_t held, std::int64_t announced);

// The value of the first header line of that name (any letter case), trimmed; empty without one.
std::string AnswerHeader(const std::vector<std::string>& headers, std::string_view name);

// The answer's validator as a resumable transfer records it: its ETag, or without one its
// Last-Modified date, as sent; empty when it has neither.
std::string AnswerValidator(const std::vector<std::string>& headers);

}  // namespace net
