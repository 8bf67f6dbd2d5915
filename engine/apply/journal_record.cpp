/*
 * Converts the replacement journal's record between structs and text, with no file access of its
 * own. SealedRecordText produces the whole first write, ending in the first phase, and PhaseLine
 * produces the lines appended later. ParseJournalRecord goes the other way: it picks the version
 * from the header, splits each complete line into fields and has ReadLine add them to one
 * JournalRecord, whose state doubles as the reader's position. The first refusal stops the
 * reading, so the order of lines matters as much as their form. A change to a line's layout has to
 * be made in both directions.
 */
#include "engine/apply/journal_record.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace engine {
namespace {

// These words stand in records on disk: with one changed, records already written under it would
// be refused as damaged.
constexpr const char* kHeader = "VexaUpdate diario 2";
constexpr const char* kHeaderVersion1 = "VexaUpdate diario 1";
// Written only for a record that keeps a folder whole (a P line); every other record stays version 2.
constexpr const char* kHeaderVersion3 = "VexaUpdate diario 3";
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kPhaseReplacing = "substituindo";
constexpr const char* kPhaseReplaced = "substituido";
constexpr const char* kPhaseScript = "script";

// Digits alone also mean that a name read back can hold neither a delimiter nor "..".
bool IsKeptName(const std::string& name) {
  return name.size() == 6 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The size and digest fields; "-" twice is allowed where removed_allowed.
bool ReadPlaced(const std::string& size, const std::string& sha256, bool removed_allowed, JournalPlaced& placed) {
  // `placed` keeps its default, kUnknown.
  if (size == "?" && sha256 == "?") return true;
  if (size == "-" && sha256 == "-") {
    placed.what = JournalPlaced::kRemoved;
    return removed_allowed;
  }
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&digit](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  // Eighteen digits at most, since 999999999999999999 still fits in 64 signed bits: std::stoll
  // below can neither overflow nor meet a non-digit.
  if (size.empty() || size.size() > 18 || !std::all_of(size.begin(), size.end(), digit) || sha256.size() != 64 ||
      !std::all_of(sha256.begin(), sha256.end(), hex)) {
    return false;
  }
  placed.what = JournalPlaced::kKnown;
  placed.size = std::stoll(size);
  placed.sha256 = sha256;
  return true;
}

// The counterpart of ReadPlaced. Each form ends with a tab, so the caller appends the relative
// path directly.
std::string PlacedFields(const JournalPlaced& placed) {
  switch (placed.what) {
    case JournalPlaced::kKnown:
      return std::to_string(placed.size) + "\t" + placed.sha256 + "\t";
    case JournalPlaced::kRemoved:
      return "-\t-\t";
    case JournalPlaced::kUnknown:
      break;
  }
  return "?\t?\t";
}

// Empty fields are kept, and there is always at least one, so ReadLine may take fields[0] even of
// an empty line. "D" followed by a tab gives "D" and "", and the empty path is then refused by
// JournalMayName.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = line.find('\t', begin);
    fields.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return fields;
    begin = end + 1;
  }
}

// One line of the record, read into it; the damage's words when the line is refused.
const char* ReadLine(const std::vector<std::string>& fields, int version, JournalRecord& record) {
  const std::string& kind = fields[0];
  if (kind == "=") {
    if (fields.size() != 2) return "fase ilegível";
    if (fields[1] == kPhaseReplacing && record.state == JournalState::kNone) {
      record.state = JournalState::kReplacing;
    } else if (fields[1] == kPhaseReplaced && record.state == JournalState::kReplacing) {
      record.state = JournalState::kReplaced;
    } else if (fields[1] == kPhaseScript && record.state != JournalState::kNone) {
      record.state = JournalState::kScriptStarted;
    } else {
      return "fase desconhecida ou fora de ordem";
    }
    return nullptr;
  }
  // Every entry comes before the first phase: the record is sealed with all of them.
  if (record.state != JournalState::kNone) return "entrada depois da fase";
  const std::size_t count = fields.size();
  // The path is the last field in every version: fields[2] of 3 in version 1, fields[4] of 5
  // later. In version 1 `placed` stays kUnknown.
  if (kind == "K" && count == (version == 1 ? 3u : 5u)) {
    JournalEntry e{'K', fields[count - 1], fields[1], {}};
    if (!IsKeptName(e.kept_name) || (version >= 2 && !ReadPlaced(fields[2], fields[3], true, e.placed))) {
      return "entrada ilegível";
    }
    if (!JournalMayName(e.relative)) return "caminho recusado";
    record.entries.push_back(std::move(e));
  } else if (kind == "N" && count == (version == 1 ? 2u : 4u)) {
    JournalEntry e{'N', fields[count - 1], {}, {}};
    if (version >= 2 && !ReadPlaced(fields[1], fields[2], false, e.placed)) return "entrada ilegível";
    if (!JournalMayName(e.relative)) return "caminho recusado";
    record.entries.push_back(std::move(e));
  } else if (kind == "D" && count == 2) {
    if (!JournalMayName(fields[1])) return "caminho recusado";
    record.entries.push_back({'D', fields[1], {}, {}});
  } else if (kind == "P" && version >= 3 && count == 3) {
    JournalEntry e{'P', fields[2], fields[1], {}};
    if (!IsKeptName(e.kept_name)) return "entrada ilegível";
    if (!JournalMayName(e.relative)) return "caminho recusado";
    record.entries.push_back(std::move(e));
  } else if (kind == "L" && version >= 2 && count == 3) {
    if (fields[1].empty() || !JournalMayName(fields[2])) return "caminho recusado";
    record.linked_folders[fields[2]] = fields[1];
  } else if (kind == "K" || kind == "N" || kind == "D" || kind == "L" || (kind == "P" && version >= 3)) {
    // A known kind gets here only with the wrong number of fields, or as an L line in version 1. A
    // P line before version 3 falls through to the unknown kinds.
    return "entrada ilegível";
  } else {
    return "tipo de linha desconhecido";
  }
  return nullptr;
}

}  // namespace

bool JournalMayName(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return false;
  if (relative.find(':') != std::string::npos) return false;
  std::size_t begin = 0;
  // "<=" lets a path ending in a delimiter finish with one empty component, which is accepted;
  // `begin` then passes the size and the loop ends.
  while (begin <= relative.size()) {
    std::size_t end = relative.find_first_of("\\/", begin);
    if (end == std::string::npos) end = relative.size();
    // Only a whole component counts: "dados\..\x" is refused, while "a..b" is accepted.
    if (relative.compare(begin, end - begin, "..") == 0 && end - begin == 2) return false;
    begin = end + 1;
  }
  return true;
}

// Pads with zeros, so 42 gives "000042". From 1000000 on the name has seven digits, which
// IsKeptName refuses on reading.
std::string NumberedName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%06d", number);
  return name;
}

std::string SealedRecordText(const std::vector<JournalEntry>& entries,
                             const std::map<std::string, std::string>& linked_folders) {
  const bool keeps_folder =
      std::any_of(entries.begin(), entries.end(), [](const JournalEntry& e) { return e.kind == 'P'; });
  std::string text = std::string(keeps_folder ? kHeaderVersion3 : kHeader) + kLineEnd;
  for (const JournalEntry& e : entries) {
    // A K entry of unknown version, kept as 000001, becomes K, 000001, ?, ? and the path,
    // separated by tabs: the five fields ReadLine expects.
    text += std::string(1, e.kind) + "\t" + (e.kind == 'K' || e.kind == 'P' ? e.kept_name + "\t" : "") +
            (e.kind == 'D' || e.kind == 'P' ? "" : PlacedFields(e.placed)) + e.relative + kLineEnd;
  }
  for (const auto& [relative, where] : linked_folders) text += "L\t" + where + "\t" + relative + kLineEnd;
  return text + "=\t" + kPhaseReplacing + kLineEnd;
}

std::string PhaseLine(JournalState phase) {
  return std::string("=\t") + (phase == JournalState::kReplaced ? kPhaseReplaced : kPhaseScript) + kLineEnd;
}

JournalRecord ParseJournalRecord(const std::string& text) {
  JournalRecord record;
  int line = 1;
  // Takes `line` by reference, so the message names the line reached when it is called. Entries
  // already read are dropped, leaving a caller no partial list to undo.
  const auto damage = [&record, &line](const char* why) {
    record.damage = "linha " + std::to_string(line) + ": " + why;
    record.entries.clear();
    record.state = JournalState::kDamaged;
    return record;
  };
  int version = 0;
  // The line end is part of each match, so a longer number such as "diario 10" is not taken for
  // version 1, and the find below is sure to succeed.
  if (text.starts_with(std::string(kHeaderVersion1) + kLineEnd)) version = 1;
  if (text.starts_with(std::string(kHeader) + kLineEnd)) version = 2;
  if (text.starts_with(std::string(kHeaderVersion3) + kLineEnd)) version = 3;
  if (version == 0) return damage("cabeçalho desconhecido");
  std::size_t begin = text.find(kLineEnd) + 2;
  for (std::size_t end; (end = text.find(kLineEnd, begin)) != std::string::npos; begin = end + 2) {
    ++line;
    if (const char* why = ReadLine(Fields(text.substr(begin, end - begin)), version, record)) return damage(why);
  }
  // Only a phase line appended after the seal may be cut short, by a power cut during its write:
  // it says nothing. Anything else after the last line end is a record cut or written over.
  const std::string rest = text.substr(begin);
  ++line;
  if (!rest.empty() && !(std::string("=\t") + kPhaseReplaced).starts_with(rest) &&
      !(std::string("=\t") + kPhaseScript).starts_with(rest)) {
    return damage("arquivo cortado");
  }
  if (record.state == JournalState::kNone) return damage("arquivo cortado: nenhuma fase registrada");
  return record;
}

}  // namespace engine
