// The journal's record as text: each line kind and field as it is read, every format version, and
// every damage the reader refuses, with the line it names; then the record as the seal writes it.
#include "engine/apply/journal_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::JournalEntry;
using engine::JournalPlaced;
using engine::JournalRecord;
using engine::JournalState;
using engine::ParseJournalRecord;

// Sixty-four lowercase hex digits, the one form of digest the reader accepts. The damage cases are
// cut from it: kSha.substr(1) has 63 digits and kSha + "a" has 65, and both are refused. The
// parentheses matter: with braces this would be a string of the two characters '@' (code 64) and
// 'a'.
const std::string kSha(64, 'a');
const std::string kV2 = "VexaUpdate diario 2\r\n";
const std::string kV1 = "VexaUpdate diario 1\r\n";
const std::string kV3 = "VexaUpdate diario 3\r\n";
// The first phase, which closes the list of entries. Most damage cases still append it after the
// faulty line, so that the damage reported is that line's own and not the missing phase.
const std::string kSealed = "=\tsubstituindo\r\n";

// A record read back, in one line: the state, the entries ("K 000001 3:aaa… Vexa.exe"), the L lines,
// or the damage.
std::string Described(const JournalRecord& record) {
  if (record.state == JournalState::kDamaged) {
    return "damaged " + record.damage + (record.entries.empty() ? "" : " (and entries)");
  }
  // Indexed by the numeric value of the state, so the order here must follow the order of
  // JournalState. Damage has returned above and needs no name; another state added to the enum
  // needs one here, or the index would miss its name or run past the array.
  const char* states[] = {"none", "replacing", "replaced", "script"};
  std::string text = states[static_cast<int>(record.state)];
  // Entries are printed in the order they were read, so a reader that sorted or regrouped them
  // would fail the comparison.
  for (const JournalEntry& e : record.entries) {
    text += std::string(" | ") + e.kind;
    // Only a kept file and a folder kept whole have a stored copy, and so a six-digit name to
    // print.
    if (e.kind == 'K' || e.kind == 'P') text += " " + e.kept_name;
    // D and P lines have no size or digest field. What now stands where a whole folder was kept is
    // told by an N line of its own with the same path, as in "P 000004 modulos/fiscal | N 3:sha
    // modulos/fiscal".
    if (e.kind != 'D' && e.kind != 'P') {
      switch (e.placed.what) {
        // Both an explicit "?" pair and a version 1 line, which has no such fields, end up here:
        // "K\t000001\tVexa.exe" under version 1 reads as "K 000001 ? Vexa.exe".
        case JournalPlaced::kUnknown:
          text += " ?";
          break;
        // The kept file was removed and nothing put in its place. This is valid for K alone; an N
        // line with "-" is refused, since a new file cannot be one that is gone.
        case JournalPlaced::kRemoved:
          text += " -";
          break;
        // An empty file is known too and prints as "0:sha", distinct from the "-" of a removed
        // one. The size has at most 18 digits: 999999999999999999 is read and 1000000000000000000
        // is refused, which keeps each accepted size within a signed 64-bit number.
        case JournalPlaced::kKnown:
          // The usual digest is shortened to "sha" to keep the expected texts legible; a different
          // one is printed whole, so a digest read wrongly shows up in the failure.
          text += " " + std::to_string(e.placed.size) + ":" + (e.placed.sha256 == kSha ? "sha" : e.placed.sha256);
          break;
      }
    }
    // The path is printed as read, with its own separators: "novos\extra.dat" and "novos/sub" both
    // come back unchanged.
    text += " " + e.relative;
  }
  // Each pair holds the folder first and the place it leads to second, while the record's line has
  // them the other way round; the text follows the record. These come after all entries, wherever
  // the L lines stood among them.
  for (const auto& [relative, where] : record.linked_folders) text += " | L " + where + " " + relative;
  return text;
}

// One whole record and the single line it must be read as. Comparing one string covers the state,
// the entries and their order together, or the exact damage and its line number.
struct Case {
  const char* what;
  std::string text;
  std::string read;  // Described() of what the reader makes of it
};

// A last line without its CRLF is forgiven only as the beginning of a later phase line after the
// seal, as an interrupted append leaves it: "=\tsubst" is ignored and the state stays "replacing",
// and so is a full "=\tscript". Anything else cut is damage: "=\tscriptx" begins no phase line,
// "=\tscript\r" has half a line end, and a seal cut short leaves the list of entries unclosed.
TEST(JournalRecordTest, EachLineKindFieldAndVersionIsReadAndEveryDamageRefused) {
  const std::string k2 = "K\t000001\t3\t" + kSha + "\tVexa.exe\r\n";
  // The phase cases fix the order allowed: the seal comes first and once, "substituido" may follow
  // it once, and "script" may follow either and be repeated. "substituido" after "script" is
  // refused, as is any entry or L line after a phase.
  const std::vector<Case> cases = {
      // Version 2, each line kind and each form of its fields.
      {"a kept version, its placed size and digest", kV2 + k2 + kSealed, "replacing | K 000001 3:sha Vexa.exe"},
      {"a kept version the update removes", kV2 + "K\t000002\t-\t-\tvelho.dll\r\n" + kSealed,
       "replacing | K 000002 - velho.dll"},
      {"a kept version not described", kV2 + "K\t000003\t?\t?\tVexa.exe\r\n" + kSealed,
       "replacing | K 000003 ? Vexa.exe"},
      {"a kept name and a digest of every digit",
       kV2 + "K\t987654\t3\t0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\ta\r\n" + kSealed,
       "replacing | K 987654 3:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef a"},
      {"the largest size", kV2 + "K\t000001\t999999999999999999\t" + kSha + "\ta\r\n" + kSealed,
       "replacing | K 000001 999999999999999999:sha a"},
      {"a new file", kV2 + "N\t0\t" + kSha + "\tnovos\\extra.dat\r\n" + kSealed,
       "replacing | N 0:sha novos\\extra.dat"},
      {"a new file not described", kV2 + "N\t?\t?\tnovo.txt\r\n" + kSealed, "replacing | N ? novo.txt"},
      {"a folder made", kV2 + "D\tnovos\r\nD\tnovos/sub\r\n" + kSealed, "replacing | D novos | D novos/sub"},
      {"a linked folder", kV2 + k2 + "L\t/mnt/other place\tmodulos\\\r\n" + kSealed,
       "replacing | K 000001 3:sha Vexa.exe | L /mnt/other place modulos\\"},
      {"a name with dots that is no way up", kV2 + "N\t?\t?\t..a\\b..\\...\r\n" + kSealed,
       "replacing | N ? ..a\\b..\\..."},
      {"entries in their order", kV2 + k2 + "D\tnovos\r\nN\t?\t?\tnovos/x\r\n" + kSealed,
       "replacing | K 000001 3:sha Vexa.exe | D novos | N ? novos/x"},
      // The phases.
      {"every file in place", kV2 + k2 + kSealed + "=\tsubstituido\r\n", "replaced | K 000001 3:sha Vexa.exe"},
      {"the script started", kV2 + k2 + kSealed + "=\tsubstituido\r\n=\tscript\r\n",
       "script | K 000001 3:sha Vexa.exe"},
      {"the script started right after the seal", kV2 + k2 + kSealed + "=\tscript\r\n",
       "script | K 000001 3:sha Vexa.exe"},
      {"the script started twice", kV2 + k2 + kSealed + "=\tscript\r\n=\tscript\r\n",
       "script | K 000001 3:sha Vexa.exe"},
      {"a sealed record of no entry", kV2 + kSealed, "replacing"},
      {"a phase line cut short", kV2 + k2 + kSealed + "=\tsubst", "replacing | K 000001 3:sha Vexa.exe"},
      {"a phase line cut at its start", kV2 + k2 + kSealed + "=", "replacing | K 000001 3:sha Vexa.exe"},
      {"a whole phase line but its end", kV2 + k2 + kSealed + "=\tscript", "replacing | K 000001 3:sha Vexa.exe"},
      // Version 1: no size nor digest, no L lines.
      {"version 1", kV1 + "K\t000001\tVexa.exe\r\nD\tnovos\r\nN\tnovos\\x\r\n" + kSealed + "=\tsubstituido\r\n",
       "replaced | K 000001 ? Vexa.exe | D novos | N ? novos\\x"},
      // Version 3: version 2 with the folders kept whole.
      {"a folder kept whole, and the file in its place",
       kV3 + "P\t000004\tmodulos/fiscal\r\nN\t3\t" + kSha + "\tmodulos/fiscal\r\n" + kSealed,
       "replacing | P 000004 modulos/fiscal | N 3:sha modulos/fiscal"},
      {"every line of version 2 in version 3", kV3 + k2 + "D\tnovos\r\nL\t/mnt/x\tmodulos\\\r\n" + kSealed,
       "replacing | K 000001 3:sha Vexa.exe | D novos | L /mnt/x modulos\\"},
      {"a kept folder in version 2", kV2 + "P\t000001\tmodulos\r\n" + kSealed,
       "damaged linha 2: tipo de linha desconhecido"},
      {"a kept folder in version 1", kV1 + "P\t000001\tmodulos\r\n" + kSealed,
       "damaged linha 2: tipo de linha desconhecido"},
      {"a kept folder with a field too many", kV3 + "P\t000001\t?\tmodulos\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept folder's name of letters", kV3 + "P\tabcdef\tmodulos\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept folder that leads up", kV3 + "P\t000001\tmodulos/../..\r\n" + kSealed,
       "damaged linha 2: caminho recusado"},
      {"a kept folder after the seal", kV3 + kSealed + "P\t000001\tmodulos\r\n",
       "damaged linha 3: entrada depois da fase"},
      // Damage: the header.
      {"no header", "", "damaged linha 1: cabeçalho desconhecido"},
      {"another version", "VexaUpdate diario 4\r\n" + kSealed, "damaged linha 1: cabeçalho desconhecido"},
      {"a header without its line end", "VexaUpdate diario 2", "damaged linha 1: cabeçalho desconhecido"},
      {"a header ended by LF alone", "VexaUpdate diario 2\n" + kSealed, "damaged linha 1: cabeçalho desconhecido"},
      // Damage: the line kinds and their field counts.
      {"an unknown kind", kV2 + k2 + "X\tVexa.exe\r\n" + kSealed, "damaged linha 3: tipo de linha desconhecido"},
      {"an empty line", kV2 + "\r\n" + kSealed, "damaged linha 2: tipo de linha desconhecido"},
      {"a K line of version 1 in version 2", kV2 + "K\t000001\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a K line of version 2 in version 1", kV1 + k2 + kSealed, "damaged linha 2: entrada ilegível"},
      {"an N line of version 1 in version 2", kV2 + "N\tnovo.txt\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"an N line of version 2 in version 1", kV1 + "N\t?\t?\tnovo.txt\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"an N line with a field too few", kV2 + "N\t?\tnovo.txt\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"an entry before damage", kV2 + k2 + "D\tnovos\r\nX\r\n" + kSealed,
       "damaged linha 4: tipo de linha desconhecido"},
      {"a D line with a field too many", kV2 + "D\tnovos\tx\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"an L line in version 1", kV1 + "L\t/mnt/x\tmodulos\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"an L line with a field too few", kV2 + "L\tmodulos\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      // Damage: the kept name.
      {"a kept name of letters", kV2 + "K\tabc\t3\t" + kSha + "\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept name of five digits", kV2 + "K\t00001\t?\t?\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept name of seven digits", kV2 + "K\t0000001\t?\t?\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept name with a character below the digits", kV2 + "K\t00000/\t?\t?\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept name with a character above the digits", kV2 + "K\t00000:\t?\t?\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept name that leads up in version 1", kV1 + "K\t..\\x\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      // Damage: the size and digest.
      {"a removed new file", kV2 + "N\t-\t-\tnovo.txt\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"a size without digest", kV2 + "K\t000001\t3\t?\tVexa.exe\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"half removed", kV2 + "K\t000001\t-\t?\tVexa.exe\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"an empty size", kV2 + "N\t\t" + kSha + "\tnovo.txt\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"a negative size", kV2 + "N\t-3\t" + kSha + "\tnovo.txt\r\n" + kSealed, "damaged linha 2: entrada ilegível"},
      {"a size of 19 digits", kV2 + "N\t1000000000000000000\t" + kSha + "\tnovo.txt\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a digest of 63 digits", kV2 + "N\t3\t" + kSha.substr(1) + "\tnovo.txt\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a digest of 65 digits", kV2 + "N\t3\t" + kSha + "a\tnovo.txt\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a digest in upper case", kV2 + "N\t3\t" + std::string(64, 'A') + "\tnovo.txt\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a digest beyond f", kV2 + "N\t3\t" + std::string(63, 'a') + "g\tnovo.txt\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      {"a kept digest with a sign", kV2 + "K\t000001\t3\t" + std::string(63, '0') + "-\tVexa.exe\r\n" + kSealed,
       "damaged linha 2: entrada ilegível"},
      // Damage: a path that could lead out of the program folder.
      {"a way up", kV2 + k2 + "N\t?\t?\t..\\fora.txt\r\n" + kSealed, "damaged linha 3: caminho recusado"},
      {"a way up at the end", kV2 + "D\tnovos/..\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"a way up in the middle", kV2 + "K\t000001\t?\t?\ta/../../b\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"a rooted path", kV2 + "N\t?\t?\t/etc/passwd\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"a path rooted by a backslash", kV2 + "D\t\\Windows\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"a drive", kV2 + "N\t?\t?\tC:Windows\\x\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"an empty path", kV2 + "D\t\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"an empty path in version 1", kV1 + "N\t\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"a linked folder that leads up", kV2 + "L\t/mnt/x\t..\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      {"a linked folder leading nowhere", kV2 + "L\t\tmodulos\r\n" + kSealed, "damaged linha 2: caminho recusado"},
      // Damage: the phases.
      {"a phase with two fields", kV2 + kSealed + "=\tscript\tx\r\n", "damaged linha 3: fase ilegível"},
      {"a phase without field", kV2 + "=\r\n", "damaged linha 2: fase ilegível"},
      {"an unknown phase", kV2 + "=\tfeito\r\n", "damaged linha 2: fase desconhecida ou fora de ordem"},
      {"in place before the seal", kV2 + "=\tsubstituido\r\n", "damaged linha 2: fase desconhecida ou fora de ordem"},
      {"the script before the seal", kV2 + "=\tscript\r\n", "damaged linha 2: fase desconhecida ou fora de ordem"},
      {"sealed twice", kV2 + kSealed + kSealed, "damaged linha 3: fase desconhecida ou fora de ordem"},
      {"in place twice", kV2 + kSealed + "=\tsubstituido\r\n=\tsubstituido\r\n",
       "damaged linha 4: fase desconhecida ou fora de ordem"},
      {"in place after the script", kV2 + kSealed + "=\tscript\r\n=\tsubstituido\r\n",
       "damaged linha 4: fase desconhecida ou fora de ordem"},
      {"an entry after the seal", kV2 + kSealed + k2, "damaged linha 3: entrada depois da fase"},
      {"a linked folder after the seal", kV2 + kSealed + "L\t/mnt/x\tmodulos\r\n",
       "damaged linha 3: entrada depois da fase"},
      // Damage: a record cut or written over.
      {"an entry cut short", kV2 + k2.substr(0, 20), "damaged linha 2: arquivo cortado"},
      {"a line end cut in two", kV2 + k2 + kSealed + "=\tscript\r", "damaged linha 4: arquivo cortado"},
      {"a phase line and more", kV2 + k2 + kSealed + "=\tscriptx", "damaged linha 4: arquivo cortado"},
      {"the seal cut short", kV2 + k2 + "=\tsubstituind", "damaged linha 3: arquivo cortado"},
      {"an entry without its line end", kV2 + k2 + kSealed + "K", "damaged linha 4: arquivo cortado"},
      {"no phase", kV2 + k2, "damaged linha 3: arquivo cortado: nenhuma fase registrada"},
      {"the header alone", kV2, "damaged linha 2: arquivo cortado: nenhuma fase registrada"},
  };
  // The reader returns damage as a state and does not throw, so good and bad records go through
  // the same comparison. EXPECT lets the remaining cases run after a failure, and the label tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(Described(ParseJournalRecord(c.text)), c.read) << c.what;
}

// A record that keeps a folder whole is version 3; one that does not stays version 2, which an
// earlier updater reads.
TEST(JournalRecordTest, TheSealWritesVersionThreeOnlyForAKeptFolder) {
  // Two changes of kind at one path: the file "dados\relatorios" becomes a folder, and the folder
  // "modulos\fiscal" becomes a file. Each path therefore occurs twice, and the entries must be
  // written in the order given.
  const std::vector<JournalEntry> entries = {
      {'K', "dados\\relatorios", engine::NumberedName(1), {JournalPlaced::kRemoved, 0, ""}},
      {'D', "dados\\relatorios", {}, {}},
      {'N', "dados\\relatorios\\modelo.fr3", {}, {JournalPlaced::kKnown, 3, kSha}},
      {'P', "modulos\\fiscal", engine::NumberedName(2), {}},
      {'N', "modulos\\fiscal", {}, {JournalPlaced::kKnown, 0, kSha}},
  };
  // With no linked folders the record has no L lines.
  const std::string text = engine::SealedRecordText(entries, {});
  // The single P entry changes the header, while the K, D and N lines keep their version 2 form.
  // The new file of size 0 is written as "0" with its digest, not as "-".
  EXPECT_EQ(text, kV3 + "K\t000001\t-\t-\tdados\\relatorios\r\nD\tdados\\relatorios\r\nN\t3\t" + kSha +
                      "\tdados\\relatorios\\modelo.fr3\r\nP\t000002\tmodulos\\fiscal\r\nN\t0\t" + kSha +
                      "\tmodulos\\fiscal\r\n" + kSealed);
  // The text is also read back, so that writer and reader cannot drift apart on version 3.
  EXPECT_EQ(Described(ParseJournalRecord(text)),
            "replacing | K 000001 - dados\\relatorios | D dados\\relatorios | N 3:sha dados\\relatorios\\modelo.fr3 | "
            "P 000002 modulos\\fiscal | N 0:sha modulos\\fiscal");
  // The first three entries, K, D and N, without the P entry and the file that replaced its
  // folder.
  const std::vector<JournalEntry> without(entries.begin(), entries.begin() + 3);
  // These same entries stood under a version 3 header above, so the P entry alone decides the
  // version.
  EXPECT_TRUE(engine::SealedRecordText(without, {}).starts_with(kV2));
}

// The seal writes version 2 whole, with the first phase; the later phases are appended a line each.
TEST(JournalRecordTest, TheSealWritesVersionTwoThatReadsBackAsWritten) {
  // The three K entries cover the three forms of what was placed: known, removed, and not
  // described, which is what an empty initializer gives and is written as "?\t?". The number 12
  // shows the zero padding, and that the numbers need not be consecutive.
  const std::vector<JournalEntry> entries = {
      {'K', "Vexa.exe", engine::NumberedName(1), {JournalPlaced::kKnown, 3, kSha}},
      {'K', "velho.dll", engine::NumberedName(2), {JournalPlaced::kRemoved, 0, ""}},
      {'K', "SALVA.exe", engine::NumberedName(12), {}},
      {'D', "novos", {}, {}},
      {'N', "novos\\extra.dat", {}, {JournalPlaced::kKnown, 0, kSha}},
      {'N', "solto.txt", {}, {}},
  };
  // The linked folders are passed with "modulos\" first and expected with "a\" first: the L lines
  // come out sorted, not in the order given here.
  const std::string text = engine::SealedRecordText(entries, {{"modulos\\", "/mnt/b"}, {"a\\", "/mnt/a"}});
  // The L lines stand after the entries and before the seal, because the reader refuses them once
  // a phase is recorded.
  EXPECT_EQ(text, kV2 + "K\t000001\t3\t" + kSha + "\tVexa.exe\r\nK\t000002\t-\t-\tvelho.dll\r\n" +
                      "K\t000012\t?\t?\tSALVA.exe\r\nD\tnovos\r\nN\t0\t" + kSha + "\tnovos\\extra.dat\r\n" +
                      "N\t?\t?\tsolto.txt\r\nL\t/mnt/a\ta\\\r\nL\t/mnt/b\tmodulos\\\r\n" + kSealed);
  // The line end belongs to the phase line: without it the reader takes the phase as not yet
  // recorded.
  EXPECT_EQ(engine::PhaseLine(JournalState::kReplaced), "=\tsubstituido\r\n");
  EXPECT_EQ(engine::PhaseLine(JournalState::kScriptStarted), "=\tscript\r\n");
  // Appending the phase to the sealed text is enough to move the state from "replacing" to
  // "replaced"; the entries and linked folders read the same as before.
  EXPECT_EQ(Described(ParseJournalRecord(text + engine::PhaseLine(JournalState::kReplaced))),
            "replaced | K 000001 3:sha Vexa.exe | K 000002 - velho.dll | K 000012 ? SALVA.exe | D novos | "
            "N 0:sha novos\\extra.dat | N ? solto.txt | L /mnt/a a\\ | L /mnt/b modulos\\");
  // The largest number that fills the six digits without padding. The reader refuses a kept name
  // of five or seven digits, so no higher number can stand in a record.
  EXPECT_EQ(engine::NumberedName(999999), "999999");
}

}  // namespace
