/*
 * Answers the page's speech commands by unpacking the arguments and passing them to the functions
 * in tts. An argument or speech error becomes the error answer, and success without a value is
 * answered with null.
 */
#include <kv/shell/commands.hpp>
#include <kv/shell/tts/tts.hpp>

namespace kv::shell::commands {

using kv::fw::Json;

void tts_stop(kv::fw::Invoke& call) {
  tts::tts_stop();
  call.resolve(Json(nullptr));
}

void tts_available(kv::fw::Invoke& call) { call.resolve(Json(tts::tts_available())); }

void tts_speak(kv::fw::Invoke& call) {
  auto text = call.string_arg("text");
  if (!text) return call.resolve(std::unexpected(text.error()));
  auto lang = call.optional_string("lang");
  if (!lang) return call.resolve(std::unexpected(lang.error()));
  auto rate = call.optional_number("rate");
  if (!rate) return call.resolve(std::unexpected(rate.error()));
  // A missing rate stays empty instead of becoming a number, so tts_speak can tell the two apart.
  std::optional<float> single;
  if (*rate) single = static_cast<float>(**rate);
  auto spoken = tts::tts_speak(*text, *lang ? std::optional<std::string_view>(**lang) : std::nullopt, single);
  if (!spoken) return call.resolve(std::unexpected(spoken.error()));
  call.resolve(Json(nullptr));
}

}  // namespace kv::shell::commands
