#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

// One record of the file catalogue.
struct CatalogueRecord {
  std::string ORIGEM;   // full path of a catalogued file, as the listing gave it
  std::string DESTINO;  // kept for the table's layout; no step fills it
};

// The engine's file catalogue: records in the order they were added, no two with paths equal
// without regard to case. Paths are held whole, whatever their length.
class TFileCatalogue {
 public:
  TFileCatalogue();
  TFileCatalogue(const TFileCatalogue&) = delete;
  TFileCatalogue& operator=(const TFileCatalogue&) = delete;

  void Clear();

  // True when a record holds this path, compared without regard to case.
  bool Locate(const std::string& sOrigem) const;

  // Adds the path unless a record already holds it (without regard to case); true when added.
  bool Append(std::string sOrigem);

  // Makes room for this many records at once, so a long listing does not grow the table step by step.
  void Reserve(std::size_t count);

  const std::vector<CatalogueRecord>& Records() const { return records_; }
  std::size_t RecordCount() const { return records_.size(); }
  bool IsEmpty() const { return records_.empty(); }

 private:
  // The records' paths are told apart by their upper-cased form without making it: the set holds
  // record numbers, hashed and compared through the paths themselves (plain ASCII letter by
  // letter, any other text through the system's upper-casing), so that a listing of many files
  // costs no second copy of every path.
  static constexpr std::size_t kProbe = static_cast<std::size_t>(-1);  // stands for probe_
  struct Hash {
    const TFileCatalogue* catalogue;
    std::size_t operator()(std::size_t record) const;
  };
  struct Equal {
    const TFileCatalogue* catalogue;
    bool operator()(std::size_t a, std::size_t b) const;
  };
  const std::string& PathOf(std::size_t record) const { return record == kProbe ? *probe_ : records_[record].ORIGEM; }

  std::vector<CatalogueRecord> records_;
  mutable const std::string* probe_ = nullptr;  // the path a lookup is made for
  std::unordered_set<std::size_t, Hash, Equal> upper_;
};

}  // namespace engine
