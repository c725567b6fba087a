// Run by the build's configuration on the publisher key setting: prints why the key
// cannot be used and exits 1, or exits 0 for a usable key.
#include <cstdio>

#include "kv/shell/update/publisher_key.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: publisher_key_check KEY\n", stderr);
        return 2;
    }
    const auto key = kv::shell::update::parse_publisher_key(argv[1]);
    if (!key) {
        std::fputs(key.error().c_str(), stdout);
        return 1;
    }
    return 0;
}
