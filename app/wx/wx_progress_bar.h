#pragma once

#include <wx/gauge.h>
#include <wx/timer.h>

#include "engine/progress_bar.h"

namespace app {

// A wxGauge seen through the engine's progress bar interface. The marquee style is a pulsing
// gauge, kept moving by a timer that fires whenever the window handles its messages.
class WxProgressBar final : public engine::ProgressBar {
 public:
  WxProgressBar(wxWindow* parent, wxWindowID id, int max, const wxPoint& pos, const wxSize& size);
  WxProgressBar(const WxProgressBar&) = delete;
  WxProgressBar& operator=(const WxProgressBar&) = delete;

  int Position() const override { return position_; }
  void SetPosition(int position) override;
  int Max() const override { return max_; }
  void SetMax(int max) override;
  engine::TProgressBarStyle Style() const override { return style_; }
  void SetStyle(engine::TProgressBarStyle style) override;

  wxGauge* gauge() const { return gauge_; }

 private:
  void ShowValue();

  wxGauge* gauge_;  // owned by the parent window
  wxTimer pulse_;
  int position_ = 0;
  int max_;
  engine::TProgressBarStyle style_ = engine::pbstNormal;
};

}  // namespace app
