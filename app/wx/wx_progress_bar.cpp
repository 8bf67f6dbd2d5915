/*
 * Position, maximum and style are kept here and reach the gauge only in the normal style, so
 * values set while it pulses appear once SetStyle returns to normal.
 */
#include "app/wx/wx_progress_bar.h"

#include <algorithm>

namespace app {
namespace {
constexpr int kPulseMs = 100;
}

WxProgressBar::WxProgressBar(wxWindow* parent, wxWindowID id, int max, const wxPoint& pos, const wxSize& size)
    : gauge_(new wxGauge(parent, id, max, pos, size, wxGA_HORIZONTAL | wxGA_SMOOTH)), max_(max) {
  pulse_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { gauge_->Pulse(); });
}

void WxProgressBar::ShowValue() {
  if (style_ != engine::pbstNormal) return;
  // The range stays at least 1 even for a maximum of 0. Position 120 of 100 draws as 100, while
  // Position() still answers 120.
  gauge_->SetRange(std::max(max_, 1));
  gauge_->SetValue(std::clamp(position_, 0, std::max(max_, 0)));
}

void WxProgressBar::SetPosition(int position) {
  position_ = position;
  ShowValue();
}

void WxProgressBar::SetMax(int max) {
  max_ = max;
  ShowValue();
}

void WxProgressBar::SetStyle(engine::TProgressBarStyle style) {
  style_ = style;
  if (style_ == engine::pbstMarquee) {
    gauge_->Pulse();
    pulse_.Start(kPulseMs);
  } else {
    pulse_.Stop();
    ShowValue();  // a value brings the gauge back from pulsing
  }
}

}  // namespace app
