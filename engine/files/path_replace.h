#pragma once

#include <string>

namespace engine {

// The first occurrence of sDe in sTexto, found without regard to case, replaced by sPara.
std::string ReplaceFirstNoCase(const std::string& sTexto, const std::string& sDe, const std::string& sPara);

}  // namespace engine
