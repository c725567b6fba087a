#include <kv/signin/marker.hpp>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>

#include <kv/signin/clock.hpp>

#include "dir_safety.hpp"
#include "regular_file.hpp"
#include "text.hpp"

namespace kv::signin {
namespace {

// A valid marker is a short number; anything much longer is not one.
constexpr std::size_t MAX_MARKER_BYTES = 4096;

std::int64_t read_marker_at(int dir_fd) {
  const std::string name(MARKER_FILE_NAME);
  UniqueFd fd = open_regular_at(dir_fd, name.c_str(), O_RDONLY);
  if (!fd) return 0;
  std::string content;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
    if (content.size() > MAX_MARKER_BYTES) return 0;
  }
  return parse_signed_out_at(content);
}

}  // namespace

std::int64_t parse_signed_out_at(std::string_view content) {
  if (!text::is_utf8(content)) return 0;
  return text::parse_i64(text::trim_white_space(content)).value_or(0);
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto dir_fd = open_signin_dir(dir);
  if (!dir_fd) return 0;
  return read_marker_at(dir_fd->get());
}

std::int64_t advance_signed_out_at(const std::filesystem::path& dir) {
  (void)create_signin_dir(dir);  // a failure shows in the open below
  auto dir_fd = open_signin_dir(dir);

  const std::int64_t present = dir_fd ? read_marker_at(dir_fd->get()) : 0;
  // The sum wraps, as the other shells compute it: the largest value plus
  // one is the smallest, and the clock then wins.
  const auto next = static_cast<std::int64_t>(static_cast<std::uint64_t>(present) + 1u);
  const std::int64_t value = std::max(now_ms(), next);
  if (!dir_fd) return value;

  const std::string name(MARKER_FILE_NAME);
  // Truncated only once it is known to be a regular file.
  UniqueFd fd = open_regular_at(dir_fd->get(), name.c_str(), O_WRONLY | O_CREAT, 0666);
  if (!fd || ::ftruncate(fd.get(), 0) != 0) return value;
  const std::string line = std::to_string(value) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return value;
}

}  // namespace kv::signin
