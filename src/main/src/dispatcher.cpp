/*
 * Maps a page command's name to its body and runs it. Bodies that answer before returning borrow
 * the call, while window and sign-in commands take it over by move. The result says only whether
 * the command was recognised; success or failure of the command itself reaches the page through
 * the call.
 */
#include <kv/shell/command_names.hpp>
#include <kv/shell/commands.hpp>
#include <kv/shell/shell.hpp>
#include <kv/signin/commands.hpp>
#include <utility>

namespace kv::shell {

bool invoke_handler(kv::fw::Invoke&& call) {
  auto command = match_command(call.command());
  if (!command) return false;
  switch (*command) {
    case Command::TtsStop: commands::tts_stop(call); return true;
    case Command::TtsSpeak: commands::tts_speak(call); return true;
    case Command::TtsAvailable: commands::tts_available(call); return true;
    // Two command names share one body, so a change to gate_open affects both.
    case Command::GateOpen:
    case Command::GateShow: commands::gate_open(call); return true;
    case Command::AppReady: commands::app_ready(call); return true;
    case Command::OpenAppWindow: commands::open_app_window(call); return true;
    case Command::UpdateBegin: commands::update_begin(call); return true;
    case Command::UpdateChunk: commands::update_chunk(call); return true;
    case Command::UpdateInstall: commands::update_install(call); return true;
    // From here on the call belongs to the task, which may answer after this function has
    // returned; do not touch it after the move.
    case Command::WindowCtl: commands::window_ctl(std::move(call)); return true;
    case Command::OpenWindow: commands::open_window(std::move(call)); return true;
    // The page check is passed in as a function, so the sign-in code can apply it to the calling
    // web view.
    case Command::SigninState: kv::signin::kolva_signin_state(std::move(call), is_own_panel_page); return true;
    case Command::SigninMint: kv::signin::kolva_signin_mint(std::move(call), is_own_panel_page); return true;
    case Command::SigninShare: kv::signin::kolva_signin_share(std::move(call), is_own_panel_page); return true;
    case Command::SigninForget: kv::signin::kolva_signin_forget(std::move(call)); return true;
    case Command::SigninForgetHere: kv::signin::kolva_signin_forget_here(std::move(call), is_own_panel_page); return true;
    default:
      // Every command is handled above; an unknown name never gets here.
      return false;
  }
}

}  // namespace kv::shell
