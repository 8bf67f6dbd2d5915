/*
 * Drives a native progress bar by messages and keeps its own copy of position, maximum and style.
 * The getters answer from that copy, and SetStyle uses it to restore the bar after a marquee.
 */
#include "app/win32/win32_progress_bar.h"

#include <commctrl.h>

namespace app {
namespace {
constexpr UINT kMarqueeIntervalMs = 30;
}

Win32ProgressBar::Win32ProgressBar(HWND parent, int id, int max, RECT at)
    : bar_(CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, at.left, at.top, at.right - at.left,
                           at.bottom - at.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr)),
      max_(max) {
  SendMessageW(bar_, PBM_SETRANGE32, 0, max_);
  SendMessageW(bar_, PBM_SETPOS, 0, 0);
}

void Win32ProgressBar::SetPosition(int position) {
  position_ = position;
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

void Win32ProgressBar::SetMax(int max) {
  max_ = max;
  SendMessageW(bar_, PBM_SETRANGE32, 0, max_);
}

void Win32ProgressBar::SetStyle(engine::TProgressBarStyle style) {
  style_ = style;
  LONG_PTR bits = GetWindowLongPtrW(bar_, GWL_STYLE);
  if (style_ == engine::pbstMarquee) {
    // The control animates only with the PBS_MARQUEE style, so the bit is set before the start
    // message, and cleared after the stop message below.
    SetWindowLongPtrW(bar_, GWL_STYLE, bits | PBS_MARQUEE);
    SendMessageW(bar_, PBM_SETMARQUEE, TRUE, kMarqueeIntervalMs);
  } else {
    SendMessageW(bar_, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(bar_, GWL_STYLE, bits & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    // Sends the stored values again, so a position or maximum set during the marquee shows once it
    // ends.
    SendMessageW(bar_, PBM_SETRANGE32, 0, max_);
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
  }
}

}  // namespace app
