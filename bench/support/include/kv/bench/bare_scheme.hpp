#pragma once
// A bare custom scheme for benchmarks: the same request from the same page,
// answered with nothing of the shell's command channel in between.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace kv::bench {

// Answers the request with a JSON text and the headers a cross-origin fetch needs.
inline void answer_json(WebKitURISchemeRequest* request, int status, std::string_view text) {
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  auto* bytes = g_bytes_new(text.data(), text.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  auto* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Content-Type", "application/json");
  soup_message_headers_append(out, "Access-Control-Allow-Origin", origin ? origin : "*");
  soup_message_headers_append(out, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Registers the scheme on the default web context, secure and open to CORS.
inline void register_bare_scheme(const char* scheme, WebKitURISchemeRequestCallback handler, gpointer data,
                                 GDestroyNotify drop) {
  auto* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, scheme, handler, data, drop);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace kv::bench
