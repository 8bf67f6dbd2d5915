#include <cwctype>
#include <locale>

#include "platform/text_case.h"

namespace platform {
namespace {

// A byte that starts no valid sequence is kept as it is, marked by this offset.
constexpr char32_t kLoneByte = 0xDC00;

// Decodes one UTF-8 sequence; an invalid byte stands for itself so that nothing is lost.
char32_t Next(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra == 0) {
    ++i;
    return b;
  }
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
    ++i;
    return kLoneByte + b;
  }
  char32_t c = b & (0x3Fu >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto f = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((f & 0xC0) != 0x80) {
      ++i;
      return kLoneByte + b;
    }
    c = (c << 6) | (f & 0x3Fu);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

void Put(std::string& out, char32_t c) {
  if (c >= kLoneByte + 0x80 && c <= kLoneByte + 0xFF) {
    out += static_cast<char>(c - kLoneByte);
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  bool ascii = true;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (ascii) return out;
  // Letters beyond ASCII need the Unicode tables of a UTF-8 locale; C.UTF-8 is always present.
  const std::locale utf8("C.UTF-8");
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(utf8);
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = Next(text, i);
    const bool lone = c >= kLoneByte + 0x80 && c <= kLoneByte + 0xFF;
    Put(out, lone ? c : static_cast<char32_t>(ctype.toupper(static_cast<wchar_t>(c))));
  }
  return out;
}

}  // namespace platform
