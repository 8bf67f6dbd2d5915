/*
 * Adds up the entry sizes in a 7-Zip listing, which ExtractPackage compares with the free space
 * before extracting. No result counts there as no room needed, so an unreadable listing does not
 * stop the extraction.
 */
#include "engine/extraction/extraction_room.h"

#include <string_view>

namespace engine {
namespace {

constexpr std::uint64_t kBloco = 4096;

}  // namespace

std::optional<std::uint64_t> ExtractedSpace(const std::string& sListagem) {
  // The archive's own properties come first; its entries follow the line of dashes.
  constexpr std::string_view kEntriesStart = "\n----------";
  const std::size_t inicio = sListagem.find(kEntriesStart);
  if (inicio == std::string::npos) return std::nullopt;
  std::uint64_t total = 0;
  bool alguma = false;
  std::size_t linha = inicio + 1;
  while (linha < sListagem.size()) {
    std::size_t fim = sListagem.find('\n', linha);
    if (fim == std::string::npos) fim = sListagem.size();
    std::string_view texto(sListagem.data() + linha, fim - linha);
    if (texto.ends_with('\r')) texto.remove_suffix(1);
    constexpr std::string_view kTamanho = "Size = ";
    if (texto.starts_with(kTamanho)) {
      std::uint64_t bytes = 0;
      bool numero = texto.size() > kTamanho.size();
      for (char c : texto.substr(kTamanho.size())) {
        // Checked before the multiplication, so bytes * 10 + 9 still fits in 64 bits.
        if (c < '0' || c > '9' || bytes > (UINT64_MAX - 9) / 10) {
          numero = false;
          break;
        }
        bytes = bytes * 10 + static_cast<std::uint64_t>(c - '0');
      }
      // A size without digits is skipped, while a size of 0 still counts as an entry.
      if (numero) {
        // 1 byte takes 4096, 4097 bytes take 8192, and 0 takes nothing.
        total += (bytes + kBloco - 1) / kBloco * kBloco;
        alguma = true;
      }
    }
    linha = fim + 1;
  }
  if (!alguma) return std::nullopt;
  return total;
}

}  // namespace engine
