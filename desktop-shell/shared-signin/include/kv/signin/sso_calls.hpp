#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <kv/signin/sso_client.hpp>

namespace kv::signin {

struct RefreshReply {
  std::string token;          // session token, the access token of a ticket call
  std::string refresh_token;  // the rotated refresh token
};

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

// POST /api/auth/refresh {"refreshToken"}.
std::expected<RefreshReply, SsoError> post_auth_refresh(SsoClient& client,
                                                        std::string_view refresh_token);
// POST /api/sso/ticket {"panel":"ruvo-desktop"} with "Authorization: Bearer <access>";
// the ticket has at least 16 bytes.
std::expected<std::string, SsoError> post_sso_ticket(SsoClient& client,
                                                     std::string_view access_token);
// POST /api/sso/client-session {"ticket"}.
std::expected<ClientSession, SsoError> post_client_session(SsoClient& client,
                                                           std::string_view ticket);
// POST /api/auth/logout {"everywhere":true,"refreshToken"}; the outcome is dropped.
void post_auth_logout(SsoClient& client, std::string_view refresh_token);

}  // namespace kv::signin
