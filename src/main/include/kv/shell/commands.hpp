#pragma once
// The bodies of the shell's page commands, each answering through the call.
#include <kv/fw/invoke.hpp>

namespace kv::shell::commands {

void tts_stop(kv::fw::Invoke& call);
void tts_speak(kv::fw::Invoke& call);
void tts_available(kv::fw::Invoke& call);

void gate_open(kv::fw::Invoke& call);
void app_ready(kv::fw::Invoke& call);
void open_app_window(kv::fw::Invoke& call);

void update_begin(kv::fw::Invoke& call);
void update_chunk(kv::fw::Invoke& call);
void update_install(kv::fw::Invoke& call);

// Task-run: each takes the call into its own task and answers from there.
void window_ctl(kv::fw::Invoke&& call);
void open_window(kv::fw::Invoke&& call);

}  // namespace kv::shell::commands
