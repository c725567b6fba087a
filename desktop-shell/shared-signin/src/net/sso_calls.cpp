/*
 * Sends the sign-on requests to the platform and turns the JSON replies into typed results.
 * Requests that yield a value go through call(), so a transport failure, an error status and
 * unreadable JSON all reach the caller as an SsoError. The fields are then checked one by one, and
 * a missing or mistyped one makes the whole reply BadReply.
 */
#include <kv/signin/sso_calls.hpp>

namespace kv::signin {
namespace {

using json = nlohmann::json;

// Sends one call and applies the shared result rule.
std::expected<json, SsoError> call(SsoClient& client, std::string_view path, const json& body,
                                   std::optional<std::string_view> bearer = std::nullopt) {
  // An error status still counts as a response here; read_json_response turns it into an error.
  auto response = client.post_json(path, body, bearer);
  if (!response) return std::unexpected(response.error());
  return read_json_response(*response);
}

// A string member of an object reply; a reply that is not an object has none.
std::optional<std::string> string_field(const json& value, const char* name) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<RefreshReply, SsoError> post_auth_refresh(SsoClient& client,
                                                        std::string_view refresh_token) {
  auto reply = call(client, "/api/auth/refresh", json{{"refreshToken", refresh_token}});
  if (!reply) return std::unexpected(reply.error());
  auto token = string_field(*reply, "token");
  if (!token) return std::unexpected(SsoError::BadReply);
  // Both tokens are required, so a caller never gets an access token without the refresh token
  // that came with it.
  auto rotated = string_field(*reply, "refreshToken");
  if (!rotated) return std::unexpected(SsoError::BadReply);
  return RefreshReply{std::move(*token), std::move(*rotated)};
}

std::expected<std::string, SsoError> post_sso_ticket(SsoClient& client,
                                                     std::string_view access_token) {
  auto reply = call(client, "/api/sso/ticket", json{{"panel", "ruvo-desktop"}}, access_token);
  if (!reply) return std::unexpected(reply.error());
  auto ticket = string_field(*reply, "ticket");
  // A ticket of 15 bytes is a bad reply, one of 16 passes.
  if (!ticket || ticket->size() < 16) return std::unexpected(SsoError::BadReply);
  return std::move(*ticket);
}

std::expected<ClientSession, SsoError> post_client_session(SsoClient& client,
                                                           std::string_view ticket) {
  // No bearer is passed: the ticket in the body is the credential.
  auto reply = call(client, "/api/sso/client-session", json{{"ticket", ticket}});
  if (!reply) return std::unexpected(reply.error());
  if (!reply->is_object()) return std::unexpected(SsoError::BadReply);
  const auto user = reply->find("user");
  if (user == reply->end() || !user->is_object()) return std::unexpected(SsoError::BadReply);
  auto id = string_field(*user, "id");
  // An empty id is refused, while the two tokens need only be strings.
  if (!id || id->empty()) return std::unexpected(SsoError::BadReply);
  auto token = string_field(*reply, "token");
  if (!token) return std::unexpected(SsoError::BadReply);
  auto refresh = string_field(*reply, "refreshToken");
  if (!refresh) return std::unexpected(SsoError::BadReply);
  return ClientSession{std::move(*id), std::move(*token), std::move(*refresh)};
}

// Returns only once the exchange has ended or been given up, so forget_everywhere deletes the
// vault entry after it.
void post_auth_logout(SsoClient& client, std::string_view refresh_token) {
  // Whatever the platform answers, the sign-out goes on locally.
  (void)client.post_json("/api/auth/logout",
                         json{{"everywhere", true}, {"refreshToken", refresh_token}});
}

}  // namespace kv::signin
