/*
 * Turns the name of a page command into an enum value, or into nothing when the name is unknown.
 * The match is constexpr and works on the caller's string_view without allocating, so it can also
 * run at compile time.
 */
#pragma once
// The shell's page commands and the matching of a name to one of them.
#include <optional>
#include <string_view>

namespace kv::shell {

// The enumerators carry no text of their own; the spelling of each name lives only in
// match_command, so a new command needs an entry in both places.
enum class Command {
  TtsStop,
  TtsSpeak,
  TtsAvailable,
  GateOpen,
  GateShow,
  AppReady,
  OpenAppWindow,
  UpdateBegin,
  UpdateChunk,
  UpdateInstall,
  WindowCtl,
  OpenWindow,
  SigninState,
  SigninMint,
  SigninShare,
  SigninForget,
  SigninForgetHere,
};

// Exact, case-sensitive; switches on the length first so that most names
// that are not commands are refused without comparing a byte.
constexpr std::optional<Command> match_command(std::string_view name) {
  // A name must stand under the case of its exact length, or it can never match: "tts_stop" has 8
  // characters and belongs to case 8.
  switch (name.size()) {
    case 8:
      if (name == "tts_stop") return Command::TtsStop;
      break;
    case 9:
      if (name == "tts_speak") return Command::TtsSpeak;
      break;
    case 13:
      if (name == "tts_available") return Command::TtsAvailable;
      break;
    case 15:
      // Names of equal length share a case and are compared in turn; being distinct, their order
      // does not change the result.
      if (name == "kolva_gate_open") return Command::GateOpen;
      if (name == "kolva_gate_show") return Command::GateShow;
      if (name == "kolva_app_ready") return Command::AppReady;
      break;
    case 16:
      if (name == "kolva_window_ctl") return Command::WindowCtl;
      break;
    case 17:
      if (name == "kolva_open_window") return Command::OpenWindow;
      if (name == "kolva_signin_mint") return Command::SigninMint;
      break;
    case 18:
      if (name == "kolva_update_begin") return Command::UpdateBegin;
      if (name == "kolva_update_chunk") return Command::UpdateChunk;
      if (name == "kolva_signin_state") return Command::SigninState;
      if (name == "kolva_signin_share") return Command::SigninShare;
      break;
    case 19:
      if (name == "kolva_signin_forget") return Command::SigninForget;
      break;
    case 20:
      if (name == "kolva_update_install") return Command::UpdateInstall;
      break;
    case 21:
      if (name == "kolva_open_app_window") return Command::OpenAppWindow;
      break;
    case 24:
      if (name == "kolva_signin_forget_here") return Command::SigninForgetHere;
      break;
    default:
      break;
  }
  // Reached by unlisted lengths and by names of a listed length that equal none of its entries.
  return std::nullopt;
}

}  // namespace kv::shell
