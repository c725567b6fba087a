#pragma once
#include <string>
#include <string_view>

#include <kv/signin/sso_client.hpp>

namespace kv::signin {

// The short error codes of the sign-in flows.
struct SigninError {
  enum class Code { Busy, Refused, NoVault, Other };
  Code code = Code::Other;
  std::string other;  // "unavailable", "bad-reply", "bad-token", "bad-ticket"

  static SigninError busy() { return {Code::Busy, {}}; }
  static SigninError refused() { return {Code::Refused, {}}; }
  static SigninError no_vault() { return {Code::NoVault, {}}; }
  static SigninError with_text(std::string code) { return {Code::Other, std::move(code)}; }

  // "busy", "refused", "no-vault", or the text of Other.
  std::string text() const;
  bool operator==(const SigninError&) const = default;
};

// Rejected -> "refused", Unavailable -> "unavailable", BadReply -> "bad-reply".
SigninError signin_error_from(SsoError error);

}  // namespace kv::signin
