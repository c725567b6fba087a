#include "group_args.hpp"

namespace kv::fw::groups {

std::expected<std::vector<std::string>, std::string> string_list_arg(const Invoke& call, std::string_view key) {
  auto value = call.optional_json(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) {
    const auto* json = std::get_if<Json>(&call.payload());
    if (json && json->is_object() && json->contains(key))
      return std::unexpected(invalid_args_text(key, call.command(), "invalid type: null, expected a sequence"));
    return std::unexpected(invalid_args_text(key, call.command(), missing_key_reason(call.command(), key)));
  }
  const Json& list = **value;
  if (!list.is_array())
    return std::unexpected(
        invalid_args_text(key, call.command(), type_mismatch_reason(list, "a sequence")));
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& item : list) {
    if (!item.is_string())
      return std::unexpected(
          invalid_args_text(key, call.command(), type_mismatch_reason(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<std::shared_ptr<WindowCore>, std::string> target_window(const Invoke& call) {
  auto label = call.optional_string("label");
  if (!label) return std::unexpected(label.error());
  if (!*label) {
    auto window = call.window();
    if (!window) return std::unexpected(window.error());
    if (!(*window)->core()->window) return std::unexpected(std::string("window is gone"));
    return (*window)->core();
  }
  auto window = call.app()->get_window(**label);
  if (!window || !window->core()->window) return std::unexpected("window not found: " + **label);
  return window->core();
}

}  // namespace kv::fw::groups
