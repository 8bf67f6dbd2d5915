#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

// The replacement journal's record (_UPDJRN/diario.txt) as text: one fact a line, each line ended
// by CR LF, its fields separated by a tab. It is written whole at the seal (beside, then renamed
// over the name), and afterwards only appended to, one phase line at a time:
//
//   VexaUpdate diario 2                      the header: the format's version
//   K <kept> <size> <sha256> <relative>      an installed file, kept before the update touches it
//   N <size> <sha256> <relative>             a file the update adds
//   D <relative>                             a folder the update makes for the files it adds
//   P <kept> <relative>                      an installed folder that gives way to a file: moved
//                                            whole into _UPDJRN/guardados/<kept> by the replacement
//   L <where> <relative>                     a destination folder reached through a link, junction
//                                            or mount when the record was sealed, and where it led
//   = substituindo                           sealed: from here on installed files may be touched
//   = substituido                            every file is in place and on the disk
//   = script                                 the post-update script has started
//
// The fields:
//   <kept>      the kept version's name in _UPDJRN/guardados/: six decimal digits (000001, ...).
//   <size> <sha256>
//               what the update places at the file: its size in decimal (at most 18 digits) and
//               its SHA-256 in 64 lower-case hexadecimal digits; "-" and "-" on a K line for a file
//               the update removes; "?" and "?" for a version the record does not describe (then a
//               rollback puts back, or removes, whatever is there).
//   <relative>  the path below the program folder, as the system writes it: not empty, not
//               starting with a delimiter, no drive (":") and no ".." component.
//   <where>     the folder as the system names it with every link followed: any text but empty.
//
// The entries (K, N, D, P) come in the order they were recorded, then the L lines, then the phases,
// in order: "substituindo" first and once, "substituido" only right after it, "script" after
// either. A rollback undoes the entries in reverse order, meeting a file before its folder.
//
// Version 3 ("VexaUpdate diario 3") is version 2 with P lines; it is written only for a record that
// holds one, so a record without is version 2 as before and an earlier updater still reads it.
//
// Version 1 ("VexaUpdate diario 1"), written by an earlier updater, is still read: its K lines are
// "K <kept> <relative>" and its N lines "N <relative>" (no size nor digest: read as "?"), and it
// has no L lines.
//
// A record is sealed whole by a rename, so one that does not read back whole was damaged (a disk,
// a hand) and nothing is undone or discarded under it. Refused, each named by its line ("linha N:
// ..." in the run log's words), as damage:
//   - another header, or none ("cabeçalho desconhecido"): not a record of this updater;
//   - a line of another kind ("tipo de linha desconhecido");
//   - a P line before version 3 ("tipo de linha desconhecido"): unknown to that version;
//   - a K, N, D, P or L line with a field too many or too few, an L line in version 1, a kept name
//     that is not six digits, or a size or digest not as above ("entrada ilegível");
//   - a path that could lead out of the program folder, or an empty <where> ("caminho recusado"):
//     a rollback must never write or delete outside it;
//   - a phase line without exactly one field ("fase ilegível"), or an unknown phase or one out of
//     order ("fase desconhecida ou fora de ordem");
//   - an entry after a phase ("entrada depois da fase"): every entry is sealed with the first one;
//   - text after the last line end that is not the start of a phase line appended after the seal
//     ("arquivo cortado"): only such a line may be cut short, by a power cut during its write, and
//     then it says nothing;
//   - no phase at all ("arquivo cortado: nenhuma fase registrada"): the seal writes the first
//     phase with the entries.

// What the record on disk says of the replacement it follows.
enum class JournalState {
  kNone,           // no journal, or one never sealed: no installed file was touched under it
  kReplacing,      // files are being replaced, or were by a run that did not finish
  kReplaced,       // every file replaced and on the disk; the post-update script not yet started
  kScriptStarted,  // the post-update script has started: the update is no longer undone by itself
  kDamaged,        // a record that cannot be read whole: nothing is undone or discarded under it
};

// The most a record may hold: a line of some hundred bytes for each file of the largest
// installation, many times over. A larger one was not written by this updater.
inline constexpr std::uint64_t kMaxJournalRecordBytes = std::uint64_t{32} << 20;

// What the update puts at a destination: a known version, nothing (a file it removes), or a
// version the record does not describe (an older record, a file written later).
struct JournalPlaced {
  enum { kUnknown, kRemoved, kKnown } what = kUnknown;
  std::int64_t size = 0;
  std::string sha256;
};

struct JournalEntry {
  char kind;              // 'K' kept version, 'N' new file, 'D' folder made, 'P' folder kept whole
  std::string relative;   // below the program folder
  std::string kept_name;  // the kept version's (or folder's) name, for 'K' and 'P'
  JournalPlaced placed;   // for 'K' and 'N'
};

// A record read back.
struct JournalRecord {
  std::vector<JournalEntry> entries;
  JournalState state = JournalState::kNone;
  std::string damage;  // why the record cannot be read whole ("linha N: ..."); empty when it can
  // Folders reached through a link, junction or mount when the files were replaced, relative,
  // with where each led then: a rollback writes through such a folder only while it leads there.
  std::map<std::string, std::string> linked_folders;
};

// True when the record may name the path: below the program folder, never above it.
bool JournalMayName(const std::string& relative);

// The six-digit name of the number-th kept version (and, with a suffix, of a file moved aside).
std::string NumberedName(int number);

// The record as the seal writes it (version 2, or 3 when an entry is a P): header, entries, the L lines of
// linked_folders (relative -> where), and the phase "substituindo".
std::string SealedRecordText(const std::vector<JournalEntry>& entries,
                             const std::map<std::string, std::string>& linked_folders);

// The line appended when the replacement reaches a later phase: kReplaced or kScriptStarted.
std::string PhaseLine(JournalState phase);

// Reads the text of a record that exists. A damaged one comes back as kDamaged, without entries,
// with why.
JournalRecord ParseJournalRecord(const std::string& text);

}  // namespace engine
