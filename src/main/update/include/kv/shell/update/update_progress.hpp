#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::shell::update {

// Payload of the event "kolva://update-progress".
struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;

    // {"received":..,"total":..,"percent":..}, keys in this order.
    [[nodiscard]] nlohmann::ordered_json to_json() const;
    [[nodiscard]] std::string to_json_text() const;
};

// received / total * 100 rounded half away from zero and capped at 100; -1 when total is 0.
[[nodiscard]] std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

}  // namespace kv::shell::update
