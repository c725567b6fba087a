#include "kv/shell/tts/tts.hpp"

#include "child_process.hpp"
#include "kv/base/reap.hpp"
#include "kv/shell/tts/speak_arguments.hpp"

namespace kv::shell::tts {
namespace {

// The tool is always run by name, so the search path decides which one.
constexpr std::string_view kBackend = "spd-say";

// Cancels speech in progress. Whether the cancel worked does not matter:
// a fresh text is spoken either way.
void cancel_speech() {
  if (auto pid = detail::spawn(kBackend, {"-C"}, detail::Output::inherit)) {
    detail::wait_exit_status(*pid);
  }
}

}  // namespace

std::optional<std::string> find_tts_backend() {
  auto pid = detail::spawn("which", {std::string(kBackend)}, detail::Output::discard);
  if (!pid) return std::nullopt;
  if (detail::wait_exit_status(*pid) != 0) return std::nullopt;
  return std::string(kBackend);
}

bool tts_available() {
  static const bool available = find_tts_backend().has_value();
  return available;
}

void tts_stop() {
  if (find_tts_backend()) cancel_speech();
}

std::expected<void, std::string> tts_speak(std::string_view text,
                                           std::optional<std::string_view> lang,
                                           std::optional<float> rate) {
  auto backend = find_tts_backend();
  if (!backend) return std::unexpected(std::string("no tts backend"));
  const std::string_view cut = cut_text(text);
  if (is_blank(cut)) return {};
  cancel_speech();
  auto pid = detail::spawn(*backend, speak_arguments(cut, lang, rate), detail::Output::discard);
  if (!pid) return std::unexpected(detail::os_error_text(pid.error()));
  kv::base::reap_in_background(*pid);
  return {};
}

}  // namespace kv::shell::tts
