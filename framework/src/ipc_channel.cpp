// The command channel: requests on the invoke scheme, the fallback message
// handler, and the checked routing of each call.
//
// Only a top frame's channel bridge can call: it alone holds the run's key
// and reaches the fallback handler, and it runs in a world that page scripts
// cannot enter. Whether a call is granted depends on the origin of the
// document that sent it, as the native side sees it.
#include "app_core.hpp"
#include "plain_args.hpp"
#include "scheme_handler.hpp"

#include <kv/fw/main_queue.hpp>
#include <kv/url/url.hpp>

#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include <algorithm>

namespace kv::fw {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// The body, read straight into its own buffer. A declared length only sizes
// the first allocation (the page sets it, so it is capped); without one the
// first read is small, as a call's arguments usually are. Past that the
// buffer grows geometrically, never cleared first, and ends at what was
// really read.
std::string read_body(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  constexpr std::size_t kFirstRead = 4 * 1024;
  constexpr goffset kMaxReserve = 8 * 1024 * 1024;
  std::string body;
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  goffset declared = headers ? soup_message_headers_get_content_length(headers) : 0;
  // One byte past the declared length, so that the read that finds the end
  // needs no further growth.
  std::size_t size = declared > 0 ? static_cast<std::size_t>(std::min(declared, kMaxReserve)) + 1 : kFirstRead;
  std::size_t used = 0;
  bool ended = false;
  while (!ended) {
    body.resize_and_overwrite(size, [&](char* data, std::size_t capacity) {
      while (used < capacity) {
        gssize n = g_input_stream_read(stream.get(), data + used, capacity - used, nullptr, nullptr);
        if (n <= 0) {
          ended = true;
          break;
        }
        used += static_cast<std::size_t>(n);
      }
      return used;
    });
    size *= 2;
  }
  return body;
}

// The path of an address on the invoke scheme (without its leading '/') and
// its query (without the '?').
std::pair<std::string_view, std::string_view> path_and_query(std::string_view uri) {
  auto authority = uri.find("://");
  auto start = authority == std::string_view::npos ? 0 : uri.find('/', authority + 3);
  if (start == std::string_view::npos) return {};
  uri.remove_prefix(start + 1);
  uri = uri.substr(0, uri.find('#'));
  auto mark = uri.find('?');
  if (mark == std::string_view::npos) return {uri, {}};
  return {uri.substr(0, mark), uri.substr(mark + 1)};
}

std::string answer_text(const CommandResult& result) {
  const Json& value = result ? *result : Json(result.error());
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The origin of the page at this address: the local origin for the app's
// own pages, "null" for what has none.
std::string origin_of_address(const AppCore& app, const char* uri) {
  if (!uri) return "null";
  std::string_view address(uri);
  const std::string& local = local_origin(app);
  if (on_local_origin(app, address) || address == local) return local;
  auto parsed = kv::url::parse(address);
  return parsed ? parsed->origin() : "null";
}

// Requests on the invoke scheme. Only the channel bridge of a top frame
// knows the run's key, which leads the body; the caller's origin is the
// Origin header that WebKit sets for the frame that sent the request.
class InvokeSchemeHandler final : public SchemeHandler {
 public:
  explicit InvokeSchemeHandler(AppCore& app) : app_(app) {}

  void handle(WebKitURISchemeRequest* request) override {
    auto* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::string origin = origin_header && *origin_header ? origin_header : "null";
    std::vector<Header> cors = {{"Access-Control-Allow-Origin", origin}, {"Cache-Control", "no-store"}};
    std::string body = read_body(request, headers);
    const std::string& key = app_.invoke_key;
    // A preflight has no body; a call's body is never empty, so only an
    // empty one needs its method looked at.
    if (body.empty()) {
      const char* method = webkit_uri_scheme_request_get_http_method(request);
      if (method && std::string_view(method) == "OPTIONS") {
        cors.push_back({"Access-Control-Allow-Methods", "POST"});
        cors.push_back({"Access-Control-Allow-Headers", "*"});
        respond(request, 204, "text/plain", "", cors);
        return;
      }
    }
    if (body.size() < key.size() || !same_key(std::string_view(body).substr(0, key.size()), key)) {
      respond(request, 400, "application/json", "\"invalid invoke key\"", cors);
      return;
    }
    auto caller = window_of(webkit_uri_scheme_request_get_web_view(request));
    if (!caller) {
      respond(request, 400, "application/json", "\"unknown web view\"", cors);
      return;
    }
    // The command is the address's path, percent-decoded when it holds an
    // escape; the query follows it.
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    auto [path, query] = path_and_query(uri);
    std::string command;
    if (path.find('%') == std::string_view::npos) {
      command = path;
    } else {
      std::unique_ptr<char, GFreeDeleter> decoded(g_uri_unescape_segment(path.data(), path.data() + path.size(), nullptr));
      if (!decoded) {
        respond(request, 400, "application/json", "\"invalid command name\"", cors);
        return;
      }
      command = decoded.get();
    }
    RawArgs args;
    if (query_value(query, "bytes") == "1")
      args = std::vector<std::uint8_t>(body.begin() + static_cast<std::ptrdiff_t>(key.size()), body.end());
    else
      args = std::move(body.erase(0, key.size()));  // in place: the body can be megabytes

    // The resolver answers on the main thread, where the request is also
    // released.
    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    Resolver resolver([held = std::move(held), cors = std::move(cors)](CommandResult result) {
      respond(held.get(), result ? 200 : 400, "application/json", answer_text(result), cors);
    });
    dispatch_call(app_, caller, std::move(command), std::move(args), std::move(origin), std::move(resolver));
  }

 private:
  AppCore& app_;
};

struct HandlerData {
  AppCore* app;
  std::weak_ptr<WindowCore> caller;
};

std::string string_field(const Json& msg, const char* name) {
  auto it = msg.find(name);
  return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback handler, registered in the bridge's world only: nothing but
// the bridge of this window's top frame can post to it. Its caller is the
// top document: the origin the bridge reports, which must also be the origin
// of the address the web view shows; a message sent across a navigation
// matches no page and is refused.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto& handler = *static_cast<HandlerData*>(data);
  auto caller = handler.caller.lock();
  std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_json(message, 0));
  Json msg = text ? Json::parse(text.get(), nullptr, false) : Json();
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(message));
  // The resolver answers on the main thread, where the reply and the context
  // are also released.
  // The reply is KIND TEXT: KIND "o" for an answer and "e" for an error,
  // TEXT the answer's JSON text as the invoke scheme sends it, which the
  // bridge hands on untouched.
  Resolver resolver([held, context](CommandResult result) {
    std::string reply_text = (result ? "o" : "e") + answer_text(result);
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), reply_text.c_str()));
    webkit_script_message_reply_return_value(held.get(), value.get());
  });

  if (!caller || !caller->webview || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string() ||
      !same_key(string_field(msg, "key"), handler.app->invoke_key)) {
    resolver.resolve(std::unexpected(std::string("invalid invoke key")));
    return TRUE;
  }
  RawArgs args;
  if (msg.contains("bytes") && msg["bytes"].is_array()) {
    std::vector<std::uint8_t> bytes;
    for (auto& b : msg["bytes"]) bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
    args = std::move(bytes);
  } else {
    args = msg.contains("args") && msg["args"].is_string() ? msg["args"].get<std::string>() : std::string();
  }
  std::string origin = origin_of_address(*handler.app, webkit_web_view_get_uri(caller->webview));
  if (string_field(msg, "origin") != origin) origin = "null";
  dispatch_call(*handler.app, caller, msg["cmd"].get<std::string>(), std::move(args), std::move(origin),
                std::move(resolver));
  return TRUE;
}

// Arguments read once the call is admitted: a refused call is answered as
// refused whatever its body holds.
std::expected<Payload, std::string> read_args(RawArgs args) {
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&args)) return Payload(std::move(*bytes));
  auto& text = std::get<std::string>(args);
  Json json;
  if (text.empty())
    json = Json::object();
  else if (auto plain = read_plain_string_object(text))
    json = std::move(*plain);
  else  // over plain pointers: the parser's cheapest input
    json = Json::parse(text.data(), text.data() + text.size(), nullptr, false);
  if (json.is_discarded()) return std::unexpected(std::string("invalid JSON arguments"));
  return Payload(std::move(json));
}

// What the permission set grants a call of `caller`'s page from `origin`.
// The web view's label never changes, so its last origin is the key.
const acl::CallerProfile& caller_profile(const AppCore& app, WindowCore& caller, const std::string& origin) {
  auto& last = caller.last_caller;
  if (last.origin != origin) {
    const bool local = origin == local_origin(app);
    // An origin that does not parse ("null", say) leaves the address empty
    // and so matches no remote grant.
    const std::optional<kv::url::Url> address = local ? std::nullopt : kv::url::parse(origin);
    last.profile = app.context.authority.profile(
        {caller.label, caller.label, local, address ? &*address : nullptr});
    last.origin = origin;
  }
  return last.profile;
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
  const std::string& scheme = app.context.names.ipc_scheme;
  register_scheme(app.web_context.get(), scheme, std::make_unique<InvokeSchemeHandler>(app));
  auto* security = webkit_web_context_get_security_manager(app.web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void install_page_channel(AppCore& app, WebKitUserContentManager* manager, std::weak_ptr<WindowCore> caller) {
  if (!app.context.config.global_interface) return;
  add_top_frame_script(manager, app.page_interface);
  add_top_frame_script(manager, app.channel_bridge, kChannelWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelHandler, kChannelWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kChannelHandler;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message),
                        new HandlerData{&app, std::move(caller)},
                        [](gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); },
                        GConnectFlags{});
}

void dispatch_call(AppCore& app, const std::shared_ptr<WindowCore>& caller, std::string command, RawArgs args,
                   std::string origin, Resolver resolver) {
  auto grants = app.context.authority.check(command, caller_profile(app, *caller, origin));
  if (!grants) {
    resolver.resolve(std::unexpected(grants.error().text()));
    return;
  }
  auto payload = read_args(std::move(args));
  if (!payload) {
    resolver.resolve(std::unexpected(std::move(payload.error())));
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
    Invoke call(std::move(command), std::move(*payload), std::move(webview), std::move(handle), std::move(resolver),
                *grants);
    if (!group->handle(cmd, call)) call.resolve(std::unexpected("Command " + cmd + " not found"));
    return;
  }
  Invoke call(std::move(command), std::move(*payload), std::move(webview), std::move(handle), std::move(resolver),
              *grants);
  if (!app.handler || !app.handler(std::move(call)))
    call.resolve(std::unexpected("Command " + std::string(call.command()) + " not found"));
}

}  // namespace kv::fw
