#pragma once
// What a benchmark prints for dev/bench.sh, and which kind of run it is in.
// The row format and the modes are described at the top of dev/bench.sh;
// tests/harness/kvbench.py is the same for benchmarks written in python.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kv::bench {

enum class Mode { smoke, full };

// KV_BENCH_MODE: "smoke" (also when unset or empty) or "full". Any other
// value is the caller's mistake; it is reported and the process ends with
// status 2 rather than measuring something nobody asked for.
inline Mode mode() {
  const char* v = std::getenv("KV_BENCH_MODE");
  const std::string_view m = v ? v : "";
  if (m.empty() || m == "smoke") return Mode::smoke;
  if (m == "full") return Mode::full;
  std::fprintf(stderr, "KV_BENCH_MODE must be \"smoke\" or \"full\", not \"%s\"\n", v);
  std::exit(2);
}

inline bool full() { return mode() == Mode::full; }

// "1.01x"
inline std::string ratio_text(double ratio) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fx", ratio);
  return buf;
}

namespace detail {
inline std::string field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}
}  // namespace detail

// One row of the table: BENCH<TAB>measure<TAB>ours<TAB>reference<TAB>ratio<TAB>goal<TAB>met
inline void print_row(std::string_view measure, std::string_view ours, std::string_view reference,
                      std::string_view ratio, std::string_view goal, bool met) {
  std::printf("BENCH\t%s\t%s\t%s\t%s\t%s\t%s\n", detail::field(measure).c_str(), detail::field(ours).c_str(),
              detail::field(reference).c_str(), detail::field(ratio).c_str(), detail::field(goal).c_str(),
              met ? "met" : "not met");
  std::fflush(stdout);
}

// A row whose goal is an upper bound on ours / reference, both measured in
// the same run: the ratio and "met" follow from the two values.
inline void print_ratio_row(std::string_view measure, std::string_view ours, double ours_value,
                            std::string_view reference, double reference_value, double max_ratio) {
  const double ratio = reference_value > 0 ? ours_value / reference_value : 0;
  char goal[32];
  std::snprintf(goal, sizeof goal, "<= %gx", max_ratio);
  const bool measured = reference_value > 0;
  print_row(measure, ours, reference, measured ? ratio_text(ratio) : "n/a", goal, measured && ratio <= max_ratio);
}

}  // namespace kv::bench
