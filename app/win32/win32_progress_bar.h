#pragma once

#include <windows.h>

#include "engine/progress_bar.h"

namespace app {

// A common-controls progress bar seen through the engine's progress bar interface.
class Win32ProgressBar final : public engine::ProgressBar {
 public:
  Win32ProgressBar(HWND parent, int id, int max, RECT at);

  int Position() const override { return position_; }
  void SetPosition(int position) override;
  int Max() const override { return max_; }
  void SetMax(int max) override;
  engine::TProgressBarStyle Style() const override { return style_; }
  void SetStyle(engine::TProgressBarStyle style) override;

  HWND hwnd() const { return bar_; }

 private:
  HWND bar_;  // a child window: destroyed with its parent
  int position_ = 0;
  int max_;
  engine::TProgressBarStyle style_ = engine::pbstNormal;
};

}  // namespace app
