/*
 * Keeps file paths in the order they were added and turns away one that differs from an earlier
 * path only by case. The set holds record numbers, and its hash and equality fetch the path behind
 * each number, so a record has to be in the list before its number enters the set. Both must
 * upper-case alike, or equal paths could be kept twice.
 */
#include "engine/file_catalogue.h"

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/text.h"
#include "platform/text_case.h"

namespace engine {
namespace {

// FNV-1a over the upper-cased bytes: the same value platform::UpperCase's result would give.
// Computed in 64 bits everywhere (the 32-bit program's size_t is narrower) and then folded.
std::size_t HashUpper(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(base::UpperAscii(c));
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

}  // namespace

TFileCatalogue::TFileCatalogue() : upper_(0, Hash{this}, Equal{this}) {}

std::size_t TFileCatalogue::Hash::operator()(std::size_t record) const {
  const std::string& path = catalogue->PathOf(record);
  return base::IsAscii(path) ? HashUpper(path) : HashUpper(platform::UpperCase(path));
}

bool TFileCatalogue::Equal::operator()(std::size_t a, std::size_t b) const {
  const std::string& x = catalogue->PathOf(a);
  const std::string& y = catalogue->PathOf(b);
  if (base::IsAscii(x) && base::IsAscii(y)) {
    // Upper-casing ASCII never changes the length, so paths of different sizes cannot match.
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (base::UpperAscii(x[i]) != base::UpperAscii(y[i])) return false;
    }
    return true;
  }
  return platform::UpperCase(x) == platform::UpperCase(y);
}

void TFileCatalogue::Clear() {
  upper_.clear();
  records_.clear();
}

void TFileCatalogue::Reserve(std::size_t count) {
  records_.reserve(count);
  upper_.reserve(count);
}

bool TFileCatalogue::Locate(const std::string& sOrigem) const {
  // Hash and equality read the sought path through this pointer, so two threads must not look up
  // in one catalogue at once.
  probe_ = &sOrigem;
  const bool found = upper_.contains(kProbe);
  probe_ = nullptr;
  return found;
}

bool TFileCatalogue::Append(std::string sOrigem) {
  records_.push_back(CatalogueRecord{std::move(sOrigem), {}});
  // With three records held, the new one is number 3; when the set refuses it, the pop frees 3
  // again.
  if (upper_.insert(records_.size() - 1).second) return true;
  records_.pop_back();
  return false;
}

}  // namespace engine
