#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <future>

#include "platform/win32/utf16.h"

namespace platform {
namespace {

// WinHTTP is not among the system's known DLLs: imported by name it would be looked for in the
// program's folder first, where users may write, and loaded into an elevated program. It is loaded
// by its full path in the system folder instead, once per lookup.
class WinHttp {
 public:
  WinHttp() {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    module_ = LoadLibraryW((std::wstring(folder, n) + L"\\winhttp.dll").c_str());
    if (module_ == nullptr) return;
    Open = Load<decltype(&WinHttpOpen)>("WinHttpOpen");
    Close = Load<decltype(&WinHttpCloseHandle)>("WinHttpCloseHandle");
    ProxyForUrl = Load<decltype(&WinHttpGetProxyForUrl)>("WinHttpGetProxyForUrl");
    UserSettings = Load<decltype(&WinHttpGetIEProxyConfigForCurrentUser)>("WinHttpGetIEProxyConfigForCurrentUser");
    MachineSetting = Load<decltype(&WinHttpGetDefaultProxyConfiguration)>("WinHttpGetDefaultProxyConfiguration");
  }
  ~WinHttp() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  WinHttp(const WinHttp&) = delete;
  WinHttp& operator=(const WinHttp&) = delete;
  bool ok() const { return Open != nullptr && Close != nullptr && ProxyForUrl != nullptr && UserSettings != nullptr; }

  decltype(&WinHttpOpen) Open = nullptr;
  decltype(&WinHttpCloseHandle) Close = nullptr;
  decltype(&WinHttpGetProxyForUrl) ProxyForUrl = nullptr;
  decltype(&WinHttpGetIEProxyConfigForCurrentUser) UserSettings = nullptr;
  decltype(&WinHttpGetDefaultProxyConfiguration) MachineSetting = nullptr;

 private:
  template <typename Function>
  Function Load(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_ = nullptr;
};

// WinHTTP hands out strings the caller frees with GlobalFree.
class GlobalText {
 public:
  GlobalText() = default;
  ~GlobalText() {
    if (text_ != nullptr) GlobalFree(text_);
  }
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  LPWSTR* out() { return &text_; }
  std::string Utf8() const { return text_ != nullptr ? win32::Narrow(text_) : std::string(); }
  bool empty() const { return text_ == nullptr || text_[0] == L'\0'; }

 private:
  LPWSTR text_ = nullptr;
};

class InternetSession {
 public:
  explicit InternetSession(const WinHttp& api)
      : api_(api),
        h_(api.Open(L"VexaUpdate", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {}
  ~InternetSession() {
    if (h_ != nullptr) api_.Close(h_);
  }
  InternetSession(const InternetSession&) = delete;
  InternetSession& operator=(const InternetSession&) = delete;
  HINTERNET get() const { return h_; }

 private:
  const WinHttp& api_;
  HINTERNET h_;
};

// The script's answer (automatic detection or a configuration address); false when there is none.
bool AskScript(const WinHttp& api, const std::wstring& url, bool detect, const GlobalText& script_url,
               SystemProxy& answer) {
  InternetSession session(api);
  if (session.get() == nullptr) return false;
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  if (detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  std::wstring script = win32::Widen(script_url.Utf8());
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  if (!api.ProxyForUrl(session.get(), url.c_str(), &options, &info)) return false;
  GlobalText proxy, bypass;
  *proxy.out() = info.lpszProxy;
  *bypass.out() = info.lpszProxyBypass;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !proxy.empty()) {
    answer.kind = SystemProxy::Kind::kNamed;
    answer.proxies = proxy.Utf8();
  } else {
    answer.kind = SystemProxy::Kind::kDirect;
  }
  return true;
}

// The machine's own WinHTTP proxy (`netsh winhttp set proxy`): what services are meant to use.
bool AskMachine(const WinHttp& api, SystemProxy& answer) {
  WINHTTP_PROXY_INFO info = {};
  if (api.MachineSetting == nullptr || !api.MachineSetting(&info)) return false;
  GlobalText proxy, bypass;
  *proxy.out() = info.lpszProxy;
  *bypass.out() = info.lpszProxyBypass;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.empty()) return false;
  answer.kind = SystemProxy::Kind::kNamed;
  answer.proxies = proxy.Utf8();
  answer.bypass = bypass.Utf8();
  answer.source = "machine's WinHTTP setting";
  return true;
}

SystemProxy Lookup(const std::string& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  SystemProxy answer;
  const WinHttp api;
  if (!api.ok()) return answer;
  if (!api.UserSettings(&config)) {
    AskMachine(api, answer);
    return answer;
  }
  GlobalText script_url, proxy, bypass;
  *script_url.out() = config.lpszAutoConfigUrl;
  *proxy.out() = config.lpszProxy;
  *bypass.out() = config.lpszProxyBypass;
  // As browsers do: a script (detected or named) first, then the named proxy when the script gives
  // no answer.
  if ((config.fAutoDetect || !script_url.empty()) &&
      AskScript(api, win32::Widen(url), config.fAutoDetect != FALSE, script_url, answer)) {
    answer.source = script_url.empty() ? "user's Internet settings (automatic detection)"
                                       : "user's Internet settings (configuration script)";
    return answer;
  }
  if (!proxy.empty()) {
    answer.kind = SystemProxy::Kind::kNamed;
    answer.proxies = proxy.Utf8();
    answer.bypass = bypass.Utf8();
    answer.source = "user's Internet settings";
    return answer;
  }
  // A run as SYSTEM (the scheduled task) reads that account's Internet settings, which usually
  // name nothing: the machine's WinHTTP setting is the administrator's word for such runs.
  if (AskMachine(api, answer)) return answer;
  // Settings that exist but name nothing usable (a script that cannot be fetched, say) mean direct.
  if (config.fAutoDetect || !script_url.empty()) {
    answer.kind = SystemProxy::Kind::kDirect;
    answer.source = "user's Internet settings";
  }
  return answer;
}

}  // namespace

SystemProxy SystemProxyFor(const std::string& url, const std::function<void()>& while_waiting) {
  // Detection and scripts may take seconds: asked on a thread of its own while the caller's window
  // goes on answering.
  std::future<SystemProxy> answer = std::async(std::launch::async, [url] { return Lookup(url); });
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (while_waiting) while_waiting();
  }
  return answer.get();
}

}  // namespace platform
