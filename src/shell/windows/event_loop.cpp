// The main thread keeps a hidden top-level window, the way Windows asks a program without a
// console to quit: WM_CLOSE (taskkill without /F, an installer) and WM_ENDSESSION (log-off,
// shut-down). A message-only window would not receive the session's end.
#include <windows.h>

#include "shell/event_loop.hpp"

namespace app_agent::shell {
namespace {

// Set once, before the window exists; the window procedure runs on this same thread.
const std::function<void()>* quit_handler = nullptr;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      (*quit_handler)();
      // The stop ends the process; the window stays until then.
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (w != FALSE) {
        (*quit_handler)();
        // The session may end as soon as this returns: the stop, bounded, ends the process
        // first.
        for (;;) ::Sleep(INFINITE);
      }
      return 0;
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

void run_event_loop(const std::function<void()>& on_ready, const std::function<void()>& on_quit) {
  quit_handler = &on_quit;
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"BrelkoAppAgent";
  ::RegisterClassW(&window_class);
  // Never shown: no WS_VISIBLE, and no taskbar button for a window that is not shown.
  ::CreateWindowExW(0, window_class.lpszClassName, L"BrelkoAppAgent", WS_OVERLAPPED, 0, 0, 0, 0,
                    nullptr, nullptr, instance, nullptr);
  on_ready();
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The loop ends only when the window cannot be had; the process still ends from the server.
  for (;;) ::Sleep(INFINITE);
}

}  // namespace app_agent::shell
