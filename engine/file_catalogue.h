#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

// One record of the file catalogue.
struct TArquivoRec {
  std::string ORIGEM;   // full path of a catalogued file, as the listing gave it
  std::string DESTINO;  // kept for the table's layout; no step fills it
};

// The engine's file catalogue: records in the order they were added, no two with paths equal
// without regard to case. Paths are held whole, whatever their length.
class TFileCatalogue {
 public:
  void Clear();

  // True when a record holds this path, compared without regard to case.
  bool Locate(const std::string& sOrigem) const;

  // Adds the path unless a record already holds it (without regard to case); true when added.
  bool Append(std::string sOrigem);

  // Makes room for this many records at once, so a long listing does not grow the table step by step.
  void Reserve(std::size_t count);

  const std::vector<TArquivoRec>& Records() const { return records_; }
  std::size_t RecordCount() const { return records_.size(); }
  bool IsEmpty() const { return records_.empty(); }

 private:
  std::vector<TArquivoRec> records_;
  // The upper-cased paths held, so that a listing of many files stays linear.
  std::unordered_set<std::string> upper_;
};

}  // namespace engine
