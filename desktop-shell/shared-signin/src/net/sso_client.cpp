/*
 * Runs blocking JSON POSTs over libcurl with separate time limits for the response head and body.
 * build() checks the settings once and stores them in a template handle; post_json copies that
 * handle, drives the copy through the multi handle and collects the answer in an Exchange filled
 * by the two callbacks. A response comes back as soon as its head has arrived, even if the body
 * was cut short, and read_json_response then sorts status, completeness and syntax into one
 * SsoError or a JSON value.
 */
#include <kv/signin/sso_client.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <curl/curl.h>

#include <kv/platform_settings.hpp>

namespace kv::signin {
namespace {

using Clock = std::chrono::steady_clock;

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// The static is initialised once, even with several threads calling; a failure is remembered and
// not retried.
bool global_init_once() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// Bytes a header value may carry: no line breaks or other control bytes,
// so a token can never add a header line of its own.
bool header_value_ok(std::string_view value) {
  // Unsigned, so bytes from 0x80 up do not look like control bytes and pass.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// State of one exchange, seen by the curl callbacks.
struct Exchange {
  // Borrowed from post_json, so that on_header can ask for the status in mid-transfer.
  CURL* easy = nullptr;
  bool head_done = false;
  long status = 0;
  // Start of the body's time limit; meaningful only once head_done is set.
  Clock::time_point head_at{};
  std::string body;
};

// libcurl delivers one whole header line per call, and the blank line ends a head. After a 100 the
// exchange keeps waiting; the blank line after a 200 fixes the status and starts the body clock.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 || code < 100) {  // an interim 1xx head is not the response's head
      ex->head_done = true;
      ex->status = code;
      ex->head_at = Clock::now();
    }
  }
  // Any other count would make libcurl abort the transfer.
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // Taking 0 bytes makes libcurl abort; the status is already recorded by then.
  if (!is_success(ex->status)) return 0;  // the body of a failure is never read
  ex->body.append(data, size * count);
  return size * count;
}

}  // namespace

std::string_view sso_error_text(SsoError error) {
  switch (error) {
    case SsoError::Rejected: return "rejected";
    case SsoError::Unavailable: return "unavailable";
    case SsoError::BadReply: break;
  }
  return "bad-reply";
}

SsoClientSettings signin_client_settings() {
  return SsoClientSettings{std::string(SIGNIN_USER_AGENT), CONNECT_TIMEOUT, HEAD_TIMEOUT, BODY_TIMEOUT, std::nullopt};
}

// Sets nothing but a total time limit, so signin_http_client can fall back on it when the
// configured settings are refused.
SsoClientSettings default_client_settings() {
  return SsoClientSettings{std::nullopt, std::nullopt, std::nullopt, std::nullopt, DEFAULT_CLIENT_TIMEOUT};
}

// The multi handle that runs the calls, and a template easy handle that
// holds the client's settings; each call starts from a copy of it.
struct SsoClient::Handles {
  // The connection cache lives here, so later calls can reuse an open connection although each has
  // its own easy handle.
  MultiPtr multi;
  EasyPtr settings;
  std::optional<std::chrono::milliseconds> head_timeout;
  std::optional<std::chrono::milliseconds> body_timeout;
};

namespace {

// Sets one option of the template, remembering the first refusal.
class OptionSetter {
 public:
  // After a first error the later set() calls do nothing, so build() needs to check only once,
  // after the last option.
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  template <typename Value>
  void set(CURLoption option, const char* name, Value value) {
    if (!error_.empty()) return;
    if (const CURLcode code = curl_easy_setopt(easy_, option, value); code != CURLE_OK) {
      error_ = std::string(name) + ": " + curl_easy_strerror(code);
    }
  }
  const std::string& error() const { return error_; }

 private:
  CURL* easy_;
  std::string error_;
};

}  // namespace

SsoClient::SsoClient(std::string origin, std::unique_ptr<Handles> handles)
    : origin_(std::move(origin)), handles_(std::move(handles)) {}

std::expected<SsoClient, std::string> SsoClient::build(std::string origin, const SsoClientSettings& settings) {
  if (!global_init_once()) return std::unexpected("the HTTP library cannot be initialised");
  auto handles = std::make_unique<Handles>();
  handles->multi.reset(curl_multi_init());
  handles->settings.reset(curl_easy_init());
  if (!handles->multi || !handles->settings) return std::unexpected("the HTTP library cannot make a handle");

  for (const auto& [limit, name] : {std::pair{settings.connect_timeout, "connect timeout"},
                                     std::pair{settings.head_timeout, "head timeout"},
                                     std::pair{settings.body_timeout, "body timeout"},
                                     std::pair{settings.total_timeout, "timeout"}}) {
    // Zero is refused because libcurl reads it as its default connect limit or as no total limit,
    // not as an immediate timeout.
    if (limit && limit->count() <= 0) return std::unexpected(std::string(name) + ": not a positive time");
  }
  OptionSetter opt(handles->settings.get());
  if (settings.user_agent) opt.set(CURLOPT_USERAGENT, "user agent", settings.user_agent->c_str());
  if (settings.connect_timeout) {
    opt.set(CURLOPT_CONNECTTIMEOUT_MS, "connect timeout", static_cast<long>(settings.connect_timeout->count()));
  }
  if (settings.total_timeout) {
    opt.set(CURLOPT_TIMEOUT_MS, "timeout", static_cast<long>(settings.total_timeout->count()));
  }
  // HTTP/1.1 keeps the bearer token out of any header compression table.
  opt.set(CURLOPT_HTTP_VERSION, "HTTP version", static_cast<long>(CURL_HTTP_VERSION_1_1));
  opt.set(CURLOPT_SSL_VERIFYPEER, "peer verification", 1L);
  opt.set(CURLOPT_SSL_VERIFYHOST, "host verification", 2L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  opt.set(CURLOPT_NOSIGNAL, "no signals", 1L);
  // A proxy's reply to CONNECT ends with a blank line too; only the
  // platform's own head may end the head.
  opt.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, "proxy headers", 1L);
  if (!opt.error().empty()) return std::unexpected(opt.error());
  handles->head_timeout = settings.head_timeout;
  handles->body_timeout = settings.body_timeout;
  return SsoClient(std::move(origin), std::move(handles));
}

// Defaulted here, where Handles is a complete type, as its unique_ptr needs for deletion.
SsoClient::SsoClient(SsoClient&&) noexcept = default;
SsoClient& SsoClient::operator=(SsoClient&&) noexcept = default;
SsoClient::~SsoClient() = default;

std::expected<HttpResponse, SsoError> SsoClient::post_json(std::string_view path,
                                                           const nlohmann::json& body,
                                                           std::optional<std::string_view> bearer) {
  std::string authorization;
  if (bearer) {
    authorization = "Authorization: Bearer ";
    authorization += *bearer;
    // A bearer that cannot form a header ends the call before anything is sent.
    if (!header_value_ok(*bearer)) return std::unexpected(SsoError::Unavailable);
  }
  const std::string url = origin_ + std::string(path);
  // Invalid UTF-8 is replaced by U+FFFD; the default handler would throw instead.
  const std::string payload = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  EasyPtr easy(curl_easy_duphandle(handles_->settings.get()));
  if (!easy) return std::unexpected(SsoError::Unavailable);
  curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json");
  // Owns the list from its first node. Later appends return that same node, or null on failure
  // with the list intact, so it is freed exactly once either way.
  SlistPtr headers(raw);
  // No "Expect: 100-continue" round trip for larger bodies.
  if (raw) raw = curl_slist_append(raw, "Expect:");
  if (raw && bearer) raw = curl_slist_append(raw, authorization.c_str());
  if (!raw) return std::unexpected(SsoError::Unavailable);

  Exchange ex;
  ex.easy = easy.get();
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so payload must outlive the transfer.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, payload.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
  // Never CURLOPT_VERBOSE: it would print the Authorization header.

  CURLM* multi = handles_->multi.get();
  if (curl_multi_add_handle(multi, e) != CURLM_OK) return std::unexpected(SsoError::Unavailable);

  // The head has its deadline from the start of the call, the body its own
  // from the moment the head arrived; a single curl timeout cannot say so.
  const auto head_timeout = handles_->head_timeout;
  const auto body_timeout = handles_->body_timeout;
  const Clock::time_point start = Clock::now();
  int running = 1;
  // Ends when the transfer is done, a limit has passed or a failing status is known. With a head
  // limit of 10 s and a body limit of 20 s, a head arriving at 9 s leaves the body until 29 s.
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) break;
    const Clock::time_point now = Clock::now();
    if (!ex.head_done && head_timeout && now - start >= *head_timeout) break;
    if (ex.head_done && !is_success(ex.status)) break;
    if (ex.head_done && body_timeout && now - ex.head_at >= *body_timeout) break;
    // Wakes on socket activity or after 50 ms, so a silent server overruns a limit by little more
    // than that.
    curl_multi_poll(multi, nullptr, 0, 50, nullptr);
  }

  // Stays in place when the loop gave up before libcurl reported a result.
  CURLcode result = CURLE_OPERATION_TIMEDOUT;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
  }
  const bool finished = running == 0;
  // Must come after the messages are read, since removal invalidates them, and before easy is
  // destroyed on return.
  curl_multi_remove_handle(multi, e);

  if (!ex.head_done) return std::unexpected(SsoError::Unavailable);
  HttpResponse response;
  response.status = ex.status;
  // A 200 whose body ran out of time is still returned, but marked incomplete, and becomes
  // BadReply in read_json_response.
  response.body_complete = finished && result == CURLE_OK && is_success(ex.status);
  response.body = std::move(ex.body);
  return response;
}

// Tries the configured settings, then the plain defaults; if both fail the process aborts, so
// callers always get a working client object.
SsoClient signin_http_client(const SsoClientSettings& configured) {
  const std::string origin(kv::settings::PLATFORM_ORIGIN);
  if (auto client = SsoClient::build(origin, configured)) return std::move(*client);
  if (auto client = SsoClient::build(origin, default_client_settings())) return std::move(*client);
  std::fputs("fatal error: the sign-on HTTP client cannot be built\n", stderr);
  std::abort();
}

// The order decides the error: 403 is Rejected whatever its body, 500 is Unavailable, and a 204
// with an empty body is BadReply because nothing parses.
std::expected<nlohmann::json, SsoError> read_json_response(const HttpResponse& response) {
  if (response.status == 401 || response.status == 403) return std::unexpected(SsoError::Rejected);
  if (!is_success(response.status)) return std::unexpected(SsoError::Unavailable);
  if (!response.body_complete) return std::unexpected(SsoError::BadReply);
  // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
  nlohmann::json value = nlohmann::json::parse(response.body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(SsoError::BadReply);
  return value;
}

}  // namespace kv::signin
