#pragma once
// The speech commands offered to the page, driving the speech-dispatcher
// command-line tool. They block briefly (one `which`, one cancel run), so
// they are meant for the thread that dispatches commands, not for hot paths.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::tts {

// "spd-say" when `which spd-say` succeeds on the command search path,
// nothing when it fails or cannot be started.
std::optional<std::string> find_tts_backend();

// Whether a backend was found; looked up on the first call only, so the
// answer stays the same for the life of the process.
bool tts_available();

// Cancels speech in progress ("spd-say -C", waited for). Never fails.
void tts_stop();

// Cancels speech in progress and starts speaking the first 400 characters of
// `text` in the background. A blank text is accepted and nothing is run.
// Errors: "no tts backend", or the system's text for a failed start, such as
// "No such file or directory (os error 2)".
std::expected<void, std::string> tts_speak(std::string_view text,
                                           std::optional<std::string_view> lang,
                                           std::optional<float> rate);

}  // namespace kv::shell::tts
