#include <cstdio>
#include <cstdlib>

#include "kv/shell/update/publisher_key.hpp"
#include "kv_update_release_key.hpp"

namespace kv::shell::update {

const PublisherKey& release_publisher_key() {
    static const PublisherKey key = [] {
        auto parsed = parse_publisher_key(RELEASE_PUBLIC_KEY_TEXT);
        if (!parsed) {
            // The build checks the setting, so this is a broken build: stop rather than
            // accept installers against an unusable key.
            std::fprintf(stderr, "kolva update: built-in %s\n", parsed.error().c_str());
            std::abort();
        }
        return *parsed;
    }();
    return key;
}

}  // namespace kv::shell::update
