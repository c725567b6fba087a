// The command channel: requests on the invoke scheme, the fallback message
// handler, and the checked routing of each call.
#include "app_core.hpp"
#include "scheme_handler.hpp"

#include <kv/fw/main_queue.hpp>
#include <kv/url/url.hpp>

#include <jsc/jsc.h>
#include <libsoup/soup.h>

namespace kv::fw {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buf[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

std::string answer_text(const CommandResult& result) {
  const Json& value = result ? *result : Json(result.error());
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A page whose address is the app's own scheme on localhost is local.
bool is_local_origin(std::string_view origin) {
  return origin == std::string(kAppScheme) + "://localhost";
}

std::string origin_of_address(const char* uri) {
  if (!uri) return "null";
  std::string_view address(uri);
  std::string local = std::string(kAppScheme) + "://localhost";
  if (address.starts_with(local + "/") || address == local) return local;
  auto parsed = kv::url::parse(address);
  return parsed ? parsed->origin() : "null";
}

class InvokeSchemeHandler final : public SchemeHandler {
 public:
  explicit InvokeSchemeHandler(AppCore& app) : app_(app) {}

  void handle(WebKitURISchemeRequest* request) override {
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::string origin = origin_header ? origin_header : "";
    std::vector<Header> cors = {{"Access-Control-Allow-Origin", origin.empty() ? "*" : origin},
                                {"Cache-Control", "no-store"}};
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
      cors.push_back({"Access-Control-Allow-Methods", "POST"});
      cors.push_back({"Access-Control-Allow-Headers", "*"});
      respond(request, 204, "text/plain", "", cors);
      return;
    }
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    auto qpos = uri.find('?');
    std::string_view query = qpos == std::string_view::npos ? std::string_view{} : uri.substr(qpos + 1);
    if (!same_key(query_value(query, "key"), app_.invoke_key)) {
      respond(request, 400, "application/json", "\"invalid invoke key\"", cors);
      return;
    }
    auto caller = window_of(webkit_uri_scheme_request_get_web_view(request));
    if (!caller) {
      respond(request, 400, "application/json", "\"unknown web view\"", cors);
      return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::unique_ptr<char, GFreeDeleter> command(g_uri_unescape_string(raw_path ? raw_path + (*raw_path == '/') : "", nullptr));
    if (!command) {
      respond(request, 400, "application/json", "\"invalid command name\"", cors);
      return;
    }
    std::string body = read_body(request);
    Payload payload;
    if (query_value(query, "bytes") == "1") {
      payload = std::vector<std::uint8_t>(body.begin(), body.end());
    } else {
      auto json = body.empty() ? Json::object() : Json::parse(body, nullptr, false);
      if (json.is_discarded()) {
        respond(request, 400, "application/json", "\"invalid JSON arguments\"", cors);
        return;
      }
      payload = std::move(json);
    }
    // WebKit sets Origin on every cross-origin request; without it, fall back
    // to the page's own address.
    if (origin.empty()) origin = origin_of_address(webkit_web_view_get_uri(caller->webview));

    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    Resolver resolver([held, cors](CommandResult result) {
      std::string text = answer_text(result);
      int status = result ? 200 : 400;
      run_on_main([held, cors, status, text = std::move(text)]() mutable {
        respond(held.get(), status, "application/json", std::move(text), cors);
      });
    });
    dispatch_call(app_, caller, command.get(), std::move(payload), std::move(origin), std::move(resolver));
  }

 private:
  AppCore& app_;
};

struct HandlerData {
  AppCore* app;
  std::weak_ptr<WindowCore> caller;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto& handler = *static_cast<HandlerData*>(data);
  auto caller = handler.caller.lock();
  std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_json(message, 0));
  Json msg = text ? Json::parse(text.get(), nullptr, false) : Json();
  auto* held_reply = webkit_script_message_reply_ref(reply);
  auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(message));
  Resolver resolver([held_reply, context](CommandResult result) {
    Json answer = result ? Json{{"ok", *result}} : Json{{"err", result.error()}};
    std::string reply_text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    bool queued = run_on_main([held_reply, context, reply_text] {
      auto* value = jsc_value_new_string(context.get(), reply_text.c_str());
      webkit_script_message_reply_return_value(held_reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(held_reply);
    });
    if (!queued) webkit_script_message_reply_unref(held_reply);
  });

  if (!caller || !caller->webview || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string() ||
      !msg.contains("key") || !msg["key"].is_string() ||
      !same_key(msg["key"].get<std::string>(), handler.app->invoke_key)) {
    resolver.resolve(std::unexpected(std::string("invalid invoke key")));
    return TRUE;
  }
  Payload payload;
  if (msg.contains("bytes") && msg["bytes"].is_array()) {
    std::vector<std::uint8_t> bytes;
    for (auto& b : msg["bytes"]) bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
    payload = std::move(bytes);
  } else {
    auto args = msg.contains("args") && msg["args"].is_string()
                    ? Json::parse(msg["args"].get<std::string>(), nullptr, false)
                    : Json::object();
    if (args.is_discarded()) {
      resolver.resolve(std::unexpected(std::string("invalid JSON arguments")));
      return TRUE;
    }
    payload = std::move(args);
  }
  // This channel carries no Origin: the caller is the page's own address.
  std::string origin = origin_of_address(webkit_web_view_get_uri(caller->webview));
  dispatch_call(*handler.app, caller, msg["cmd"].get<std::string>(), std::move(payload), std::move(origin),
                std::move(resolver));
  return TRUE;
}

std::pair<std::string_view, std::string_view> split_plugin_key(std::string_view rest) {
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {rest, {}};
  auto group = rest.substr(0, bar);
  auto command = rest.substr(bar + 1);
  return {group, command.substr(0, command.find('|'))};
}

}  // namespace

void install_command_channel(AppCore& app) {
  register_scheme(app.web_context.get(), kIpcScheme, std::make_unique<InvokeSchemeHandler>(app));
  auto* security = webkit_web_context_get_security_manager(app.web_context.get());
  std::string scheme(kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void connect_message_handler(AppCore& app, WebKitUserContentManager* manager, std::weak_ptr<WindowCore> caller) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kvipc", nullptr);
  g_signal_connect_data(manager, "script-message-with-reply-received::kvipc", G_CALLBACK(on_script_message),
                        new HandlerData{&app, std::move(caller)},
                        [](gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); },
                        GConnectFlags{});
}

void dispatch_call(AppCore& app, const std::shared_ptr<WindowCore>& caller, std::string command, Payload payload,
                   std::string origin, Resolver resolver) {
  bool local = is_local_origin(origin);
  std::optional<kv::url::Url> address;
  if (!local) address = kv::url::parse(origin);
  acl::CallerInfo info{caller->label, caller->label, local, address ? &*address : nullptr};
  // An origin that does not parse ("null", say) leaves the address empty and
  // so matches no remote grant.
  auto grants = app.context.authority.check(command, info);
  if (!grants) {
    resolver.resolve(std::unexpected(std::move(grants.error())));
    return;
  }
  auto webview = std::make_shared<Webview>(caller);
  auto handle = std::make_shared<AppHandle>(app.shared_from_this());

  std::string_view key = command;
  if (key.starts_with("plugin:")) {
    auto [group_name, group_command] = split_plugin_key(key.substr(7));
    CommandGroup* group = app.group(group_name);
    if (!group) {
      resolver.resolve(std::unexpected("plugin " + std::string(group_name) + " not found"));
      return;
    }
    std::string cmd(group_command);
    Invoke call(std::move(command), std::move(payload), std::move(webview), std::move(handle), std::move(resolver),
                *grants);
    if (!group->handle(cmd, call)) call.resolve(std::unexpected("Command " + cmd + " not found"));
    return;
  }
  Invoke call(std::move(command), std::move(payload), std::move(webview), std::move(handle), std::move(resolver),
              *grants);
  if (!app.handler || !app.handler(std::move(call)))
    call.resolve(std::unexpected("Command " + std::string(call.command()) + " not found"));
}

}  // namespace kv::fw
