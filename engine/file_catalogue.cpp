#include "engine/file_catalogue.h"

#include "platform/text_case.h"

namespace engine {

void TFileCatalogue::Clear() {
  records_.clear();
  upper_.clear();
}

void TFileCatalogue::Reserve(std::size_t count) {
  records_.reserve(count);
  upper_.reserve(count);
}

bool TFileCatalogue::Locate(const std::string& sOrigem) const {
  return upper_.contains(platform::UpperCase(sOrigem));
}

bool TFileCatalogue::Append(std::string sOrigem) {
  if (!upper_.insert(platform::UpperCase(sOrigem)).second) return false;
  records_.push_back(TArquivoRec{std::move(sOrigem), {}});
  return true;
}

}  // namespace engine
