/*
 * Gives sign-in errors their short text and maps failed platform calls onto them; a rejection
 * becomes a refusal, while the other failures differ only by their text.
 */
#include <kv/signin/error.hpp>

namespace kv::signin {

std::string SigninError::text() const {
  switch (code) {
    case Code::Busy: return "busy";
    case Code::Refused: return "refused";
    case Code::NoVault: return "no-vault";
    case Code::Other: break;
  }
  return other;
}

SigninError signin_error_from(SsoError error) {
  switch (error) {
    case SsoError::Rejected: return SigninError::refused();
    case SsoError::Unavailable: return SigninError::with_text("unavailable");
    case SsoError::BadReply: break;
  }
  return SigninError::with_text("bad-reply");
}

}  // namespace kv::signin
