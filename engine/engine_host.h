#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The icon a message box shows.
enum class MessageIcon { kNone, kError };

// How far a long step has come, for a host that shows it without a window.
enum class ProgressKind { kDownload, kExtraction, kBackup, kReplacement };
struct StepProgress {
  ProgressKind kind;
  std::int64_t done;     // bytes (download) or files
  std::int64_t total;    // 0 when not known (the extraction's files, a download without a length)
  std::int64_t cap = 0;  // a download's most bytes a second ([Remote] MaxKiBPerSecond); 0: none
};

// What the engine needs from the program hosting it: letting the window handle its pending
// messages during long operations, and a modal message box.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  virtual void ProcessMessages() = 0;
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
  // A one-line remark on how a step went that is no failure (the run log is only for failures):
  // a run without a window prints it, the window keeps quiet.
  virtual void Note(const std::string& /*text*/) {}
  // Whether the host shows the steps' progress (a run without a window on a terminal); only then
  // do the steps tell it, so that no other run pays for counting.
  virtual bool FollowsProgress() const { return false; }
  virtual void Progress(const StepProgress& /*progress*/) {}
};

}  // namespace engine
