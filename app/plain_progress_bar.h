#pragma once

#include "engine/progress_bar.h"

namespace app {

// A progress bar that only holds its values: the bars of a run without a window.
class PlainProgressBar : public engine::ProgressBar {
 public:
  PlainProgressBar(int max) : max_(max) {}
  int Position() const override { return position_; }
  void SetPosition(int position) override { position_ = position; }
  int Max() const override { return max_; }
  void SetMax(int max) override { max_ = max; }
  engine::TProgressBarStyle Style() const override { return style_; }
  void SetStyle(engine::TProgressBarStyle style) override { style_ = style; }

 private:
  int position_ = 0;
  int max_;
  engine::TProgressBarStyle style_ = engine::pbstNormal;
};

}  // namespace app
