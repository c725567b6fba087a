/*
 * Turns a download's byte counts into a whole percentage and a JSON report.
 */
#include "kv/shell/update/update_progress.hpp"

#include <algorithm>
#include <cmath>

namespace kv::shell::update {

nlohmann::ordered_json UpdateProgress::to_json() const {
    // The ordered type keeps the keys in the order they are inserted here.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["received"] = received;
    out["total"] = total;
    out["percent"] = percent;
    return out;
}

std::string UpdateProgress::to_json_text() const { return to_json().dump(); }

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
    // A total of 0 has no ratio, so -1 stands in for the percentage.
    if (total == 0) return -1;
    // 1 of 8 gives 12.5 and rounds to 13; 300 of 200 gives 150 and is capped at 100 before the
    // cast.
    const double ratio = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    // std::round rounds halves away from zero.
    return static_cast<std::int32_t>(std::min(std::round(ratio), 100.0));
}

}  // namespace kv::shell::update
