#pragma once

namespace engine {

enum TProgressBarStyle { pbstNormal, pbstMarquee };

// The progress bar the window lends to the engine; the engine never owns it.
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual int Position() const = 0;
  virtual void SetPosition(int position) = 0;
  virtual int Max() const = 0;
  virtual void SetMax(int max) = 0;
  virtual TProgressBarStyle Style() const = 0;
  virtual void SetStyle(TProgressBarStyle style) = 0;
};

}  // namespace engine
