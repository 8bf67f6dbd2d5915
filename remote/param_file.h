#pragma once

#include <cstdint>
#include <string>

namespace remote {

// The client identity read from the identity file.
struct TParamRec {
  // The client code; -99 when no identity file was found, -98 when its code is 0 or no number.
  std::int32_t iControle = 0;
  std::string sCGC;
  std::string sRazaoSocial;
};

// The identity file "<base>.param", kept beside the installation and written by the product.
class TParam {
 public:
  TParam() = delete;

  static constexpr std::int32_t kNoFile = -99;
  static constexpr std::int32_t kInvalidCode = -98;

  // Reads "<base>.param" from the current folder, or else from its parent. Throws
  // std::runtime_error when the file exists but cannot be read.
  static void GetParamFile(const std::string& sBase, TParamRec& rec);

  // Mode 0 scrambles, mode 1 unscrambles a value with the key; any other mode gives "". The key
  // of the identity file's values is the file's own full path.
  static std::string Codifica(int iModo, const std::string& sTexto, const std::string& sChave);
};

}  // namespace remote
