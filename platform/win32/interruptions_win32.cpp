#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/interruptions.h"
#include "platform/win32/console_code_page.h"

namespace platform {
namespace {

// How long a closed console or a log-off is held for the replacement to end. Windows ends the
// program itself after about 5 s (closed console) or 20 s (shutdown).
constexpr DWORD kHoldMs = 30000;

std::atomic<int> g_depth{0};
std::atomic<bool> g_break_pending{false};
HANDLE g_ended = nullptr;  // set when the last deferral ends

BOOL WINAPI Defer(DWORD event) {
  if (g_depth.load() == 0) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_break_pending = true;
      return TRUE;
    default:
      // Closed console, log-off, shutdown: the program ends when this returns; it returns once
      // the replacement has ended (or at the system's own limit).
      if (g_ended != nullptr) WaitForSingleObject(g_ended, kHoldMs);
      return FALSE;
  }
}

}  // namespace

InterruptionsDeferred::InterruptionsDeferred() {
  if (g_depth.fetch_add(1) > 0) return;
  if (g_ended == nullptr) g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_ended != nullptr) ResetEvent(g_ended);
  g_break_pending = false;
  SetConsoleCtrlHandler(Defer, TRUE);
}

InterruptionsDeferred::~InterruptionsDeferred() {
  if (g_depth.fetch_sub(1) > 1) return;
  if (g_ended != nullptr) SetEvent(g_ended);
  SetConsoleCtrlHandler(Defer, FALSE);
  if (!g_break_pending.exchange(false)) return;
  // The Ctrl+C held back ends the program now, as Windows' own handler would have.
  std::fflush(nullptr);
  win32::GiveBackConsoleCodePage();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace platform
