// Launching on Windows: the shell opens the URL with the handler registered for its scheme.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include "shell/url_failure.hpp"
#include "shell/url_opener.hpp"
#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::shell {
namespace {

// The handler's command line puts the URL in place of "%1", inside quotes: a quote in the URL
// would end that argument and start others, and a control character could end the line. Both
// are written percent-encoded, as a URL writes any byte it may not hold; the rest is as sent.
std::string safe_for_command_line(const std::string& url) {
  std::string safe;
  safe.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7f) {
      constexpr char digits[] = "0123456789ABCDEF";
      safe += '%';
      safe += digits[byte >> 4];
      safe += digits[byte & 0xf];
    } else {
      safe += c;
    }
  }
  return safe;
}

// COM for the calling thread, as ShellExecuteExW wants it, for as long as the call.
struct ComForThisThread {
  HRESULT status = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComForThisThread() {
    if (SUCCEEDED(status)) ::CoUninitialize();
  }
};

}  // namespace

util::Result<> UrlOpener::launch(const std::string& url) const {
  const auto wide = util::widen(safe_for_command_line(url));
  if (!wide) return util::Error{std::string(failure_prefix) + "the URL is not UTF-8"};
  const ComForThisThread com;
  SHELLEXECUTEINFOW call{};
  call.cbSize = sizeof call;
  // Waits until the handler has the URL, and shows no error dialogs: the failure is answered.
  call.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  call.lpVerb = L"open";
  call.lpFile = wide->c_str();
  call.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&call)) {
    return util::Error{std::string(failure_prefix) +
                       "Scoped shell IO error: " + util::windows_error(::GetLastError()).text};
  }
  return {};
}

}  // namespace app_agent::shell
