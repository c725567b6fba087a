#pragma once
// One custom URL scheme, served by one small handler object.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fw {

class SchemeHandler {
 public:
  virtual ~SchemeHandler() = default;
  virtual void handle(WebKitURISchemeRequest* request) = 0;
};

// The context owns the handler from now on.
void register_scheme(WebKitWebContext* context, std::string_view scheme, std::unique_ptr<SchemeHandler> handler);

struct Header {
  std::string name;
  std::string value;
};
// Finishes the request with a complete response.
void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
             const std::vector<Header>& headers = {});

}  // namespace kv::fw
