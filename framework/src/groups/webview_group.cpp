// Web-view queries and the inspector toggle. Every window holds one web view
// under the window's own label.
#include "group_args.hpp"

namespace kv::fw {
namespace {

using groups::answer;

class WebviewGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "webview"; }

  bool handle(std::string_view command, Invoke& call) override {
    if (command == "get_all_webviews") return all_webviews(call);
    if (command == "webview_position") return geometry(call, true);
    if (command == "webview_size") return geometry(call, false);
    if (command == "internal_toggle_devtools") return toggle_devtools(call);
    return false;
  }

 private:
  static bool all_webviews(Invoke& call) {
    Json list = Json::array();
    for (const auto& w : call.app()->windows())
      list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
    return answer(call, list);
  }

  // Where the web view sits inside its window, and its size, in physical pixels.
  static bool geometry(Invoke& call, bool position) {
    auto core = groups::target_window(call);
    if (!core) return answer(call, std::unexpected(core.error()));
    auto* widget = GTK_WIDGET((*core)->webview);
    if (!widget) return answer(call, std::unexpected(std::string("window is gone")));
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int scale = gtk_widget_get_scale_factor(widget);
    if (position) return answer(call, Json{{"x", a.x * scale}, {"y", a.y * scale}});
    return answer(call, Json{{"width", a.width * scale}, {"height", a.height * scale}});
  }

  // Opens the inspector of the caller's web view, or closes it when it is open.
  static bool toggle_devtools(Invoke& call) {
    auto core = groups::target_window(call);
    if (!core) return answer(call, std::unexpected(core.error()));
    auto* view = (*core)->webview;
    if (!view) return answer(call, std::unexpected(std::string("window is gone")));
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    auto* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return answer(call, Json(nullptr));
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_webview_group() { return std::make_unique<WebviewGroup>(); }

}  // namespace kv::fw
