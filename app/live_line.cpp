/*
 * Formats a step's progress and keeps it on one terminal line. Show takes each report, starts a
 * new line when the kind of step changes and holds back reports that come too soon. Draw writes
 * over the old text, and End draws a held report and closes the line. kind_ is set exactly while a
 * line is open.
 */
#include "app/live_line.h"

#include <cmath>
#include <cstdio>

namespace app {
namespace {

constexpr std::chrono::milliseconds kRedraw{100};

std::string MiB(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Rounds up before choosing the form: 59.2 becomes 60 and reads "1 min 00 s", and 125 reads "2 min
// 05 s".
std::string Duration(double seconds) {
  const long total = std::lround(std::ceil(seconds));
  if (total < 60) return std::to_string(total) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
  return text;
}

std::string DownloadText(const engine::StepProgress& p, double seconds, std::int64_t done_at_start) {
  // A length that the bytes outgrow is no whole to count against (a chunked answer's last chunk).
  const bool whole_known = p.total > 0 && p.done <= p.total;
  std::string text = "  " + MiB(p.done);
  if (whole_known) text += " of " + MiB(p.total);
  // With 100 MiB held at the start and 150 MiB done after 10 s, 50 MiB moved: 5.0 MiB/s. While
  // nothing has moved no speed is shown, so the time left never divides by zero.
  const std::int64_t moved = p.done - done_at_start;
  if (seconds > 0 && moved > 0) {
    const double speed = static_cast<double>(moved) / seconds;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f MiB/s", speed / (1024.0 * 1024.0));
    text += ", " + std::string(rate);
    if (whole_known) text += ", " + Duration(static_cast<double>(p.total - p.done) / speed) + " left";
  }
  // A slow download is then seen to be held back on purpose.
  if (p.cap > 0) text += " (limite " + std::to_string((p.cap + 512) / 1024) + " KiB/s)";
  return text;
}

}  // namespace

std::string LiveLineText(const engine::StepProgress& p, double seconds, std::int64_t done_at_start) {
  switch (p.kind) {
    case engine::ProgressKind::kDownload:
      return DownloadText(p, seconds, done_at_start);
    case engine::ProgressKind::kExtraction:
      return "  " + std::to_string(p.done) + (p.done == 1 ? " file" : " files") + " extracted";
    case engine::ProgressKind::kBackup:
    case engine::ProgressKind::kReplacement:
      return "  file " + std::to_string(p.done) + " of " + std::to_string(p.total);
  }
  return {};
}

void LiveLine::Show(const engine::StepProgress& progress) {
  const Clock::time_point now = Clock::now();
  if (!kind_ || *kind_ != progress.kind) {
    End();
    kind_ = progress.kind;
    started_ = now;
    done_at_start_ = progress.done;
    drawn_ = {};
  }
  pending_ = progress;
  const bool last = progress.total > 0 && progress.done >= progress.total;
  if (last || now - drawn_ >= kRedraw) Draw(progress);
}

void LiveLine::Draw(const engine::StepProgress& progress) {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const std::string text = LiveLineText(progress, seconds, done_at_start_);
  out_ << '\r' << text;
  if (text.size() < width_) out_ << std::string(width_ - text.size(), ' ');
  out_.flush();
  width_ = text.size();
  drawn_ = now;
  // Stays last: End passes *pending_ itself as `progress`, so an earlier reset would leave that
  // reference dangling.
  pending_.reset();
}

void LiveLine::End() {
  // Makes a second End, such as the destructor's, write no extra newline.
  if (!kind_) return;
  if (pending_) Draw(*pending_);
  out_ << '\n';
  out_.flush();
  kind_.reset();
  width_ = 0;
}

}  // namespace app
