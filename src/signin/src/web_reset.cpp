#include <kv/signin/web_reset.hpp>

#include <memory>

namespace kv::signin {

bool clear_then_load(kv::fw::Webview& webview, std::string address) {
  // The handle outlives this call; the callback runs on the main thread.
  auto target = std::make_shared<kv::fw::Webview>(webview);
  auto sent = webview.clear_all_browsing_data([target, address](bool) { (void)target->navigate(address); });
  if (sent) return true;
  // The clearing could not be asked for: still try the load on its own.
  return webview.navigate(std::move(address)).has_value();
}

}  // namespace kv::signin
