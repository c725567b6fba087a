/*
 * Writes a message to standard error as one prefixed line, built whole before a single fwrite.
 */
#include <kv/signin/log.hpp>

#include <cstdio>
#include <string>

namespace kv::signin {

void signin_log(std::string_view text) {
  std::string line = "[kolva-signin] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kv::signin
