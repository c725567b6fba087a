// Self-update benchmark host: the shell itself (its set-up step, window "main" on the
// panel, its dispatcher and update commands, a publisher key the benchmark can sign
// with), plus one bare custom scheme that only decodes each POSTed base64 body and
// appends it to a file: the same work without the command channel. Built only as a
// benchmark; the shell never registers this scheme.
#include <kv/bench/bare_scheme.hpp>
#include <kv/config/app_context.hpp>
#include <kv/fw/app.hpp>
#include <kv/platform_settings.hpp>
#include <kv/shell/shell.hpp>
#include <kv/shell/update/base64.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kBareScheme = "kvbenchappend";

struct BareTarget {
  std::string path;  // the file the bodies are appended to
};

// The whole request body, read on the main thread in blocking 16 KiB reads until
// the end of the stream or the first error.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char buf[16384];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

void append_bare(WebKitURISchemeRequest* request, gpointer data) {
  auto& target = *static_cast<BareTarget*>(data);
  const auto bytes = kv::shell::update::decode_base64(read_body(request));
  if (!bytes) return kv::bench::answer_json(request, 400, "\"bad base64\"");
  const int fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return kv::bench::answer_json(request, 500, "\"cannot open\"");
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0;
  ::close(fd);
  // The file's length so far, as the chunk command answers its count.
  kv::bench::answer_json(request, 200, sized ? std::to_string(st.st_size) : "null");
}

void register_bare_scheme(const char* path) {
  kv::bench::register_bare_scheme(kBareScheme, append_bare, new BareTarget{path},
                                  [](gpointer p) { delete static_cast<BareTarget*>(p); });
}

}  // namespace

int main() {
  const char* bare_file = std::getenv("KV_BENCH_BARE_FILE");
  if (bare_file == nullptr || *bare_file == '\0') {
    std::fputs("KV_BENCH_BARE_FILE must name the bare handler's file\n", stderr);
    return 2;
  }
  kv::shell::set_rendering_switches();

  auto context = kv::shell::context_thread_body(kv::config::EmbeddedAssetTable::built_in());
  auto app = kv::fw::App::build(
      std::move(context), kv::shell::invoke_handler,
      [bare_file](const kv::fw::AppHandle& handle) -> std::expected<void, std::string> {
        register_bare_scheme(bare_file);
        return kv::shell::setup_app(handle, "update benchmark", std::string(kv::settings::PANEL_ADDRESS));
      });
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  app->run();
}
