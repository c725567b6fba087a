/*
 * Ties a custom scheme to a handler object and turns plain values into the WebKit response that
 * ends a request. WebKit calls the registered handler for each request, and the handler answers
 * through respond, either at once or later if it keeps the request referenced.
 */
#include "scheme_handler.hpp"

#include <libsoup/soup.h>

namespace kv::fw {

void register_scheme(WebKitWebContext* context, std::string_view scheme, std::unique_ptr<SchemeHandler> handler) {
  std::string name(scheme);
  webkit_web_context_register_uri_scheme(
      context, name.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) { static_cast<SchemeHandler*>(data)->handle(request); },
      handler.release(), [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
}

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
             const std::vector<Header>& headers) {
  auto size = static_cast<gint64>(body.size());
  // The bytes hold their own copy of the body, and the stream its own reference to them, so both
  // local references can go before WebKit reads.
  auto* bytes = g_bytes_new(body.data(), body.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  auto* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
  for (const auto& h : headers) soup_message_headers_append(soup_headers, h.name.c_str(), h.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace kv::fw
