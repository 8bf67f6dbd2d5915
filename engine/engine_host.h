#pragma once

#include <string>

namespace engine {

// The icon a message box shows.
enum class MessageIcon { kNone, kError };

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
};

}  // namespace engine
