#pragma once
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv::signin {

// How a sign-on call failed.
enum class SsoError {
  Rejected = 0,     // status 401 or 403
  Unavailable = 1,  // not sent, no head in time, or another non-2xx status
  BadReply = 2,     // 2xx, but the body was not read in time, not JSON or lacks a field
};

std::string_view sso_error_text(SsoError error);

inline constexpr std::string_view SIGNIN_USER_AGENT = "KolvaDesktop-Signin/0.1.0";
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{4000};
inline constexpr std::chrono::milliseconds HEAD_TIMEOUT{8000};
inline constexpr std::chrono::milliseconds BODY_TIMEOUT{8000};
inline constexpr std::chrono::milliseconds DEFAULT_CLIENT_TIMEOUT{30000};

// What a client is built with. A client either times the response's head
// (from the start of the call) and its body (from the head) separately, or
// puts one limit on the whole call.
struct SsoClientSettings {
  std::optional<std::string> user_agent;                // none: the HTTP library sends none
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> head_timeout;
  std::optional<std::chrono::milliseconds> body_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
};

// The sign-in client's settings: the User-Agent above, 4 s to connect, 8 s
// to the head and 8 s more for the body.
SsoClientSettings signin_client_settings();
// The HTTP library's defaults with a 30 s limit on each call, for when the
// configured client cannot be built.
SsoClientSettings default_client_settings();

// A response whose head arrived.
struct HttpResponse {
  long status = 0;
  std::string body;
  bool body_complete = false;  // false when the body was cut off or not read
};

// Blocking HTTPS client for the platform's sign-on endpoints. Certificate
// and host verification are always on; proxies come from the environment
// (https_proxy, no_proxy), as the HTTP library does by default. One thread
// uses a client at a time.
class SsoClient {
 public:
  // Builds a client, or says why the HTTP library would not take one of
  // the settings.
  static std::expected<SsoClient, std::string> build(std::string origin, const SsoClientSettings& settings);
  SsoClient(SsoClient&&) noexcept;
  SsoClient& operator=(SsoClient&&) noexcept;
  ~SsoClient();

  const std::string& origin() const { return origin_; }

  // POSTs `body` (compact JSON, members sorted by name) to origin + path.
  // `bearer` goes into a sensitive Authorization header. A failure to send
  // or a missing head is Unavailable; the body is only read for 2xx.
  std::expected<HttpResponse, SsoError> post_json(
      std::string_view path, const nlohmann::json& body,
      std::optional<std::string_view> bearer = std::nullopt);

 private:
  struct Handles;
  SsoClient(std::string origin, std::unique_ptr<Handles> handles);
  std::string origin_;
  std::unique_ptr<Handles> handles_;
};

// The client every flow uses: PLATFORM_ORIGIN with `configured`, else with
// the library's defaults; stops the process if neither can be built.
SsoClient signin_http_client(const SsoClientSettings& configured = signin_client_settings());

// The status rule shared by all calls, then the body parsed as JSON.
std::expected<nlohmann::json, SsoError> read_json_response(const HttpResponse& response);

}  // namespace kv::signin
