#include <langinfo.h>
#include <locale.h>

#include "platform/date_separators.h"

namespace platform {
namespace {

// The first literal text between two conversions of a strftime pattern ("%d.%m.%Y" gives ".");
// the composite conversions stand for their own separators.
std::string SeparatorOf(const char* pattern, const std::string& fallback) {
  const std::string text = pattern != nullptr ? pattern : "";
  bool after_conversion = false;
  std::string separator;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      std::size_t at = i + 1;
      // Modifiers (%Ey, %Od) and glibc's flags (%-d, %_d, %0d) come before the conversion letter.
      while (at < text.size() && (text[at] == 'E' || text[at] == 'O' || text[at] == '-' || text[at] == '_' ||
                                  text[at] == '0' || text[at] == '^' || text[at] == '#')) {
        ++at;
      }
      if (at >= text.size()) break;
      const char conversion = text[at];
      if (conversion == 'D') return "/";
      if (conversion == 'F') return "-";
      if (conversion == 'T' || conversion == 'R') return ":";
      if (!separator.empty()) return separator;
      after_conversion = true;
      i = at;
      continue;
    }
    if (after_conversion) separator += text[i];
  }
  return fallback;
}

class ScopedLocale {
 public:
  ScopedLocale() : locale_(newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {}
  ~ScopedLocale() {
    if (locale_ != static_cast<locale_t>(0)) freelocale(locale_);
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return locale_ != static_cast<locale_t>(0); }
  const char* Item(nl_item item) const { return nl_langinfo_l(item, locale_); }

 private:
  locale_t locale_;
};

}  // namespace

DateSeparators UserDateSeparators() {
  DateSeparators separators;
  const ScopedLocale locale;
  if (!locale.ok()) return separators;
  separators.date = SeparatorOf(locale.Item(D_FMT), separators.date);
  separators.time = SeparatorOf(locale.Item(T_FMT), separators.time);
  return separators;
}

}  // namespace platform
