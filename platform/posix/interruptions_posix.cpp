#include <signal.h>

#include <array>
#include <cstdio>

#include "platform/interruptions.h"

namespace platform {
namespace {

constexpr std::array<int, 3> kDeferred = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_pending = 0;
int g_depth = 0;
std::array<struct sigaction, kDeferred.size()> g_previous{};

extern "C" void NoteSignal(int number) { g_pending = number; }

}  // namespace

InterruptionsDeferred::InterruptionsDeferred() {
  if (g_depth++ > 0) return;
  g_pending = 0;
  struct sigaction noting {};
  noting.sa_handler = NoteSignal;
  sigemptyset(&noting.sa_mask);
  noting.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kDeferred.size(); ++i) {
    sigaction(kDeferred[i], nullptr, &g_previous[i]);
    // A signal the program was told to ignore (nohup) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    sigaction(kDeferred[i], &noting, nullptr);
  }
}

InterruptionsDeferred::~InterruptionsDeferred() {
  if (--g_depth > 0) return;
  for (std::size_t i = 0; i < kDeferred.size(); ++i) sigaction(kDeferred[i], &g_previous[i], nullptr);
  const int pending = g_pending;
  g_pending = 0;
  if (pending == 0) return;
  // Carried out now, as it would have been: the program ends by that signal.
  std::fflush(nullptr);
  raise(pending);
}

}  // namespace platform
