// The sign-on calls against the harness's stand-in platform over real TLS,
// inside a private network namespace (ctest runs this under `isolated`).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include <kv/signin/sso_calls.hpp>
#include <kv/signin/sso_client.hpp>

#include <kv/testing/child.hpp>
#include <kv/testing/env_guard.hpp>
#include <kv/testing/temp_dir.hpp>

#include "support/connect_proxy.hpp"
#include "support/platform_server.hpp"

namespace {

using json = nlohmann::json;
using kv::signin::SsoError;
using kv::signin::testing::ConnectProxy;
using kv::signin::testing::PlatformServer;
using kv::testing::EnvGuard;
using Clock = std::chrono::steady_clock;

// Serves as a refresh token and also as a ticket; for a ticket, 16 bytes is accepted and 15 is a
// bad reply.
const std::string T16 = "abcdefghijklmnop";

json route(const std::string& path, int status, const json& body) {
  json r{{"method", "POST"}, {"path", path}, {"status", status}};
  if (body.is_string()) r["body"] = body;
  else r["body"] = json{{"json", body}};
  return r;
}

// Checks what every call sends, then returns the one request.
json only_request(const PlatformServer& server, const std::string& path) {
  // Uses EXPECT throughout because gtest's ASSERT macros need a function that returns void. That
  // is why the empty log is handled by hand below: `front()` on an empty vector is undefined.
  const auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  if (requests.empty()) return json::object();
  const json& r = requests.front();
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], path);
  EXPECT_EQ(r["query"], "");
  EXPECT_EQ(r["host"], "app.kolva.example");
  EXPECT_EQ(r["headers"]["content-type"], "application/json");
  EXPECT_EQ(r["headers"]["user-agent"], "KolvaDesktop-Signin/0.1.0");
  return r;
}

TEST(SsoRefresh, SendsTheTokenAndReadsTheReply) {
  // The reply carries an extra member, which must not stop it from being read.
  PlatformServer server(json::array(
      {route("/api/auth/refresh", 200, {{"token", "sess-1"}, {"refreshToken", "rot-2"}, {"extra", 1}})}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto reply = kv::signin::post_auth_refresh(client, "rt/+=" + T16);
  ASSERT_TRUE(reply) << kv::signin::sso_error_text(reply.error());
  EXPECT_EQ(reply->token, "sess-1");
  EXPECT_EQ(reply->refresh_token, "rot-2");
  const json r = only_request(server, "/api/auth/refresh");
  // Compared as text and not as parsed JSON, so the compact form and the unescaped slash are fixed
  // too. The token travels in the body, which is why the next check wants no authorization header.
  EXPECT_EQ(r["body"], "{\"refreshToken\":\"rt/+=" + T16 + "\"}");
  EXPECT_FALSE(r["headers"].contains("authorization"));
}

// Holds the complete route and not just a status, because the redirect row also needs a `Location`
// header.
struct StatusCase {
  const char* name;
  json route;
  SsoError expected;
};

class SsoResultRule : public ::testing::TestWithParam<StatusCase> {};

// Each row makes one refresh call that has to fail, and the kind of error is what is tested:
// `Rejected` for a refusal by the platform, `Unavailable` for other failing statuses and
// `BadReply` for a success whose body cannot be used.
TEST_P(SsoResultRule, RefreshCall) {
  PlatformServer server(json::array({GetParam().route}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto reply = kv::signin::post_auth_refresh(client, T16);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), GetParam().expected) << kv::signin::sso_error_text(reply.error());
  EXPECT_EQ(server.requests().size(), 1u);  // a redirect is not followed
}

// A complete, valid reply. The 401, 403, 404 and 500 rows send it to show that the status decides
// the result: good tokens in the body do not rescue a failing call.
const json GOOD = {{"token", "s"}, {"refreshToken", "r"}};

// 401 and 403 are the statuses tested as `Rejected`; 404, 500 and the redirect count as
// `Unavailable`. The 204 row passes the status check and then fails on its empty body, hence
// `BadReply`. The tokens must both be present as strings in one JSON object with nothing but white
// space after it, so an array, a number or a trailing `x` is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SsoResultRule,
    ::testing::Values(
        StatusCase{"status_401", route("/api/auth/refresh", 401, GOOD), SsoError::Rejected},
        StatusCase{"status_403", route("/api/auth/refresh", 403, GOOD), SsoError::Rejected},
        StatusCase{"status_404", route("/api/auth/refresh", 404, GOOD), SsoError::Unavailable},
        StatusCase{"status_500", route("/api/auth/refresh", 500, GOOD), SsoError::Unavailable},
        StatusCase{"status_302",
                   json{{"path", "/api/auth/refresh"}, {"status", 302},
                        {"headers", {{"Location", "https://app.kolva.example/api/auth/refresh2"}}},
                        {"body", ""}},
                   SsoError::Unavailable},
        StatusCase{"status_204_empty", route("/api/auth/refresh", 204, ""), SsoError::BadReply},
        StatusCase{"not_json", route("/api/auth/refresh", 200, "<html>"), SsoError::BadReply},
        StatusCase{"json_then_junk", route("/api/auth/refresh", 200, "{\"token\":\"s\",\"refreshToken\":\"r\"} x"), SsoError::BadReply},
        StatusCase{"not_an_object", route("/api/auth/refresh", 200, json::array({"s", "r"})), SsoError::BadReply},
        StatusCase{"no_refresh_token", route("/api/auth/refresh", 200, {{"token", "s"}}), SsoError::BadReply},
        StatusCase{"token_a_number", route("/api/auth/refresh", 200, {{"token", 5}, {"refreshToken", "r"}}), SsoError::BadReply}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the `json_then_junk` row: the same object followed by a line feed and spaces
// is accepted, where a following ` x` is not.
TEST(SsoRefresh, JsonFollowedByWhiteSpaceIsRead) {
  PlatformServer server(json::array(
      {route("/api/auth/refresh", 200, "{\"token\":\"s\",\"refreshToken\":\"r\"}\n  ")}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  EXPECT_TRUE(kv::signin::post_auth_refresh(client, T16));
}

// Unlike the refresh call, this one carries its credential in a header, and the body holds just
// the fixed panel name.
TEST(SsoTicket, SendsBearerAndPanel) {
  PlatformServer server(json::array({route("/api/sso/ticket", 200, {{"ticket", T16}})}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto ticket = kv::signin::post_sso_ticket(client, " access-1 ");
  ASSERT_TRUE(ticket) << kv::signin::sso_error_text(ticket.error());
  EXPECT_EQ(*ticket, T16);
  const json r = only_request(server, "/api/sso/ticket");
  EXPECT_EQ(r["body"], "{\"panel\":\"ruvo-desktop\"}");
  // Sent exactly as given, white space included.
  EXPECT_EQ(r["headers"]["authorization"], "Bearer  access-1 ");
}

// The status is 200 and the ticket is a string, so its length of 15 is the one thing left to cause
// the error.
TEST(SsoTicket, FifteenByteTicketIsABadReply) {
  PlatformServer server(json::array({route("/api/sso/ticket", 200, {{"ticket", T16.substr(1)}})}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto ticket = kv::signin::post_sso_ticket(client, "a");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), SsoError::BadReply);
}

// A line feed would end the header line and let the rest of the token pass as another header; 0x7f
// is a control byte that header values may not hold. The scripted route would answer with a valid
// ticket, so a call that did go out would succeed and fail the test.
TEST(SsoTicket, AccessTokenThatCannotBeAHeaderIsNeverSent) {
  PlatformServer server(json::array({route("/api/sso/ticket", 200, {{"ticket", T16}})}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  for (const char* bad : {"a\r\nX-Injected: 1", "a\nb", "a\x7f"}) {
    const auto ticket = kv::signin::post_sso_ticket(client, bad);
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), SsoError::Unavailable);
  }
  // The error alone could also come from a failed exchange; the empty log shows that the call
  // stopped before it sent a request.
  EXPECT_TRUE(server.requests().empty());
}

// The body holds a ticket that would otherwise be accepted, so this shows that the status is
// judged first here as well.
TEST(SsoTicket, RejectedTicketCall) {
  PlatformServer server(json::array({route("/api/sso/ticket", 403, {{"ticket", T16}})}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto ticket = kv::signin::post_sso_ticket(client, "a");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), SsoError::Rejected);
}

// The reply nests the id under `user`, and the result carries it flat as `user_id`. The additional
// `name` is ignored.
TEST(SsoClientSession, RedeemsTheTicket) {
  PlatformServer server(json::array({route(
      "/api/sso/client-session", 200,
      {{"user", {{"id", "user-9"}, {"name", "N"}}}, {"token", "s"}, {"refreshToken", "r" + T16}})}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto session = kv::signin::post_client_session(client, T16);
  ASSERT_TRUE(session) << kv::signin::sso_error_text(session.error());
  EXPECT_EQ(session->user_id, "user-9");
  EXPECT_EQ(session->token, "s");
  EXPECT_EQ(session->refresh_token, "r" + T16);
  EXPECT_EQ(only_request(server, "/api/sso/client-session")["body"], "{\"ticket\":\"" + T16 + "\"}");
}

struct SessionCase {
  const char* name;
  json reply;
};

// Covers replies with status 200 that lack something the session needs. All of them must give
// `BadReply`, with no partly filled session.
class SsoClientSessionReply : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SsoClientSessionReply, IsABadReply) {
  PlatformServer server(json::array({route("/api/sso/client-session", 200, GetParam().reply)}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto session = kv::signin::post_client_session(client, T16);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), SsoError::BadReply);
}

// The id has to be a non-empty string inside a `user` object, so an empty string, the number 7 and
// a plain string for `user` are all refused. Both tokens are required too.
INSTANTIATE_TEST_SUITE_P(
    Table, SsoClientSessionReply,
    ::testing::Values(
        SessionCase{"empty_id", {{"user", {{"id", ""}}}, {"token", "s"}, {"refreshToken", "r"}}},
        SessionCase{"numeric_id", {{"user", {{"id", 7}}}, {"token", "s"}, {"refreshToken", "r"}}},
        SessionCase{"no_user", {{"token", "s"}, {"refreshToken", "r"}}},
        SessionCase{"user_not_object", {{"user", "u"}, {"token", "s"}, {"refreshToken", "r"}}},
        SessionCase{"no_token", {{"user", {{"id", "u"}}}, {"refreshToken", "r"}}},
        SessionCase{"no_refresh_token", {{"user", {{"id", "u"}}}, {"token", "s"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scripted 500 shows that a failed logout is not reported to the caller. The log is read
// straight after the call, so the call must not return before the request has reached the server.
// The body is compared as text, which fixes `everywhere` ahead of `refreshToken`.
TEST(SsoLogout, SendsEverywhereFirstAndIgnoresTheAnswer) {
  PlatformServer server(json::array({route("/api/auth/logout", 500, "down")}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  kv::signin::post_auth_logout(client, "rt-" + T16);
  EXPECT_EQ(only_request(server, "/api/auth/logout")["body"],
            "{\"everywhere\":true,\"refreshToken\":\"rt-" + T16 + "\"}");
}

// No server is started, so the connection itself fails. The bound of 2 s makes sure that this is
// noticed at once and not by running into the 8 s limit.
TEST(SsoClient, NothingListeningIsUnavailable) {
  auto client = kv::signin::signin_http_client();
  const auto start = Clock::now();
  const auto reply = kv::signin::post_auth_refresh(client, T16);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), SsoError::Unavailable);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(SsoClient, UntrustedCertificateIsUnavailable) {
  // A self-signed certificate for the platform's host, issued by no CA
  // that the system trusts: the handshake fails, nothing is sent.
  kv::testing::TempDir tmp;
  const std::string cert = (tmp.path() / "self.pem").string(), key = (tmp.path() / "self.key").string();
  // The certificate names the right host, both as common name and as alternative name, so the
  // missing trust in its issuer is what makes the handshake fail, not a wrong name.
  kv::testing::Child openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                      "-subj", "/CN=app.kolva.example", "-addext",
                                      "subjectAltName=DNS:app.kolva.example", "-days", "1", "-keyout",
                                      key, "-out", cert});
  // Waits for openssl to finish, because the server started next needs the certificate and key
  // files in place.
  ASSERT_EQ(openssl.wait(), 0);
  // The route would give a good reply, so a client that skipped verification would fail this test
  // by succeeding.
  PlatformServer server(json::array({route("/api/auth/refresh", 200, GOOD)}), cert, key);
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto reply = kv::signin::post_auth_refresh(client, T16);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), SsoError::Unavailable);
  EXPECT_TRUE(server.requests().empty());
}

// Times are in seconds. Each row's total stall outlasts `deadline_s`, so a call that ends on time
// was cut off by the client and not answered.
struct StallCase {
  const char* name;
  double stall_head_s, stall_body_s;
  SsoError expected;
  double deadline_s;
  bool configured = true;  // false: the client with the library's defaults
};

// The configured client with a setting the HTTP library refuses.
kv::signin::SsoClientSettings unbuildable_settings() {
  // Changes one setting of the real configuration to a negative connect timeout. Building with it
  // reports an error, and `signin_http_client` then falls back to a default client.
  auto settings = kv::signin::signin_client_settings();
  settings.connect_timeout = std::chrono::milliseconds(-1);
  return settings;
}

class SsoStall : public ::testing::TestWithParam<StallCase> {};

// A head that does not come within 8 s of the start, or a body that does
// not come within 8 s of the head, ends the call at that deadline; the
// client with the library's defaults has 30 s for the whole call.
TEST_P(SsoStall, EndsAtTheDeadline) {
  json r = route("/api/auth/refresh", 200, GOOD);
  r["stall_head_s"] = GetParam().stall_head_s;
  r["stall_body_s"] = GetParam().stall_body_s;
  PlatformServer server(json::array({r}));
  ASSERT_EQ(server.error(), "");
  auto client = GetParam().configured ? kv::signin::signin_http_client()
                                      : kv::signin::signin_http_client(unbuildable_settings());
  // Taken after the server and the client are set up, so their start-up time does not count
  // towards the deadline.
  const auto start = Clock::now();
  const auto reply = kv::signin::post_auth_refresh(client, T16);
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_FALSE(reply);
  // The error tells which part was late: before the head there is no status, so the call is
  // `Unavailable`; after it the call has a status but no usable body, so it is a `BadReply`.
  EXPECT_EQ(reply.error(), GetParam().expected);
  // Ending early is as wrong as ending late. For a deadline of 8 s the wait must be at least 7.9 s
  // and less than 9 s, well before the 11 s stall is over.
  EXPECT_GE(waited, GetParam().deadline_s - 0.1);
  EXPECT_LT(waited, GetParam().deadline_s + 1.0);
}

// The last row splits its delay into 20 s and 14 s. Neither part reaches 30 s but together they
// make 34 s, so a cut at 30 s shows one limit over the whole call. The configured client would
// already have stopped at 8 s in the head.
INSTANTIATE_TEST_SUITE_P(SsoClientSlow, SsoStall,
                         ::testing::Values(StallCase{"head", 11, 0, SsoError::Unavailable, 8},
                                           StallCase{"body", 0, 11, SsoError::BadReply, 8},
                                           StallCase{"default_client_head", 34, 0, SsoError::Unavailable, 30, false},
                                           StallCase{"default_client_body", 20, 14, SsoError::BadReply, 30, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the configured client cannot be built, the calls still go out, with
// the library's defaults: no User-Agent of the sign-in's own, and one 30 s
// limit instead of 8 s to the head (this head takes 10 s).
TEST(SsoClientSlow, DefaultClientServesWhenTheConfiguredOneCannotBeBuilt) {
  // Shows first that these settings really are refused, and for the expected reason. Without this,
  // the fallback below could go untested if the library came to accept them.
  const auto refused = kv::signin::SsoClient::build("https://app.kolva.example", unbuildable_settings());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("connect timeout"), std::string::npos) << refused.error();

  json r = route("/api/auth/refresh", 200, GOOD);
  // Ten seconds lies between the two limits: the configured client would give up at 8 s, the
  // default one waits up to 30 s.
  r["stall_head_s"] = 10;
  PlatformServer server(json::array({r}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client(unbuildable_settings());
  const auto reply = kv::signin::post_auth_refresh(client, T16);
  ASSERT_TRUE(reply) << kv::signin::sso_error_text(reply.error());
  EXPECT_EQ(reply->token, "s");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The missing header is the evidence that the default client made the call, since the configured
  // one sends its own User-Agent.
  EXPECT_FALSE(requests[0]["headers"].contains("user-agent")) << requests[0]["headers"].dump();
  EXPECT_EQ(requests[0]["body"], "{\"refreshToken\":\"" + T16 + "\"}");
}

// `env` lists the variables to set on top of a cleared environment; `tunnelled` says whether the
// calls must then go through the proxy.
struct ProxyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  bool tunnelled;
};

class SsoProxy : public ::testing::TestWithParam<ProxyCase> {};

// The environment's proxy settings are honoured as the HTTP library's
// defaults read them; through the proxy every call still reaches the
// platform over TLS, the proxy's own reply never passes for the
// platform's, and the proxy never sees a bearer token.
TEST_P(SsoProxy, RefreshAndTicket) {
  PlatformServer server(json::array({route("/api/auth/refresh", 200, GOOD),
                                     route("/api/sso/ticket", 200, {{"ticket", T16}})}));
  ASSERT_EQ(server.error(), "");
  ConnectProxy proxy;
  ASSERT_EQ(proxy.error(), "");
  EnvGuard env;
  // Clears both spellings of each variable first, so proxy settings of the machine running the
  // tests cannot change a row's outcome. The row's own values follow, and the client is built
  // after that, so it starts from the finished environment.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
    env.set(name, std::nullopt);
  for (const auto& [name, value] : GetParam().env) env.set(name, value);
  auto client = kv::signin::signin_http_client();
  // The call with a bearer token first, so that it opens the tunnel.
  const auto ticket = kv::signin::post_sso_ticket(client, "access");
  ASSERT_TRUE(ticket) << kv::signin::sso_error_text(ticket.error());
  EXPECT_EQ(*ticket, T16);
  const auto refreshed = kv::signin::post_auth_refresh(client, T16);
  ASSERT_TRUE(refreshed) << kv::signin::sso_error_text(refreshed.error());
  // Both requests must reach the platform whichever way they went; the proxy's log below tells the
  // two ways apart.
  EXPECT_EQ(server.requests().size(), 2u);
  const auto tunnels = proxy.tunnels();
  if (GetParam().tunnelled) {
    // Checked before the loop, which would pass without testing anything on an empty list. The
    // number of tunnels is left open, since one connection may serve both calls.
    ASSERT_FALSE(tunnels.empty());
    for (const auto& t : tunnels) {
      EXPECT_EQ(t["target"], "app.kolva.example:443");
      EXPECT_EQ(t["headers"].value("user-agent", ""), "KolvaDesktop-Signin/0.1.0");
      // The bearer token goes only inside the tunnel, never to the proxy.
      EXPECT_FALSE(t["headers"].contains("authorization")) << t["headers"].dump();
    }
  } else {
    EXPECT_TRUE(tunnels.empty()) << tunnels.size();
  }
}

// Either spelling of the proxy variable works. The exceptions can be the exact host, a parent
// domain (`kolva.example` covers `app.kolva.example`) or a star, and each one makes the calls go
// direct although a proxy is set.
INSTANTIATE_TEST_SUITE_P(
    Table, SsoProxy,
    ::testing::Values(ProxyCase{"https_proxy", {{"https_proxy", ConnectProxy::ADDRESS}}, true},
                      ProxyCase{"HTTPS_PROXY", {{"HTTPS_PROXY", ConnectProxy::ADDRESS}}, true},
                      ProxyCase{"no_proxy_names_the_host",
                                {{"https_proxy", ConnectProxy::ADDRESS}, {"no_proxy", "app.kolva.example"}}, false},
                      ProxyCase{"no_proxy_names_the_domain",
                                {{"https_proxy", ConnectProxy::ADDRESS}, {"no_proxy", "localhost,kolva.example"}},
                                false},
                      ProxyCase{"no_proxy_is_a_star", {{"https_proxy", ConnectProxy::ADDRESS}, {"no_proxy", "*"}},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// The head and the body have their own eight seconds each: a call whose
// head takes 6 s and whose body takes 6 s more still succeeds.
TEST(SsoClientSlow, HeadAndBodyAreTimedSeparately) {
  json r = route("/api/auth/refresh", 200, GOOD);
  // The stalls add up to 12 s, so a single limit of 8 s for the whole call would fail this test,
  // while each part stays 2 s inside its own limit.
  r["stall_head_s"] = 6;
  r["stall_body_s"] = 6;
  PlatformServer server(json::array({r}));
  ASSERT_EQ(server.error(), "");
  auto client = kv::signin::signin_http_client();
  const auto reply = kv::signin::post_auth_refresh(client, T16);
  ASSERT_TRUE(reply) << kv::signin::sso_error_text(reply.error());
  EXPECT_EQ(reply->token, "s");
}

}  // namespace
