// The call check against a plain hash-map lookup of the same key, in one run:
// for a granted call, a refused one (the caller's origin has no grant) and a
// key of a plugin nobody has, with the heap allocations on the check's path.
// The command channel works a caller's profile out once per web view and
// origin; the first call of a caller, which makes it, is timed apart.
#include <kv/fw/acl/command_authority.hpp>
#include <kv/url/url.hpp>

#include <benchmark/benchmark.h>
#include <kv/bench/rows.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "alloc_count.hpp"

namespace {

namespace acl = kv::fw::acl;

// A table shaped like an application's: 112 keys, four grants each (local
// and three remote origins), three window patterns shared by all.
struct Fixture {
  std::vector<std::string> keys;
  acl::CommandAuthority authority;
  std::unordered_map<std::string, int> baseline;
  kv::url::Url app = *kv::url::parse("https://app.example.test/app/page?x=1");
  kv::url::Url foreign = *kv::url::parse("https://elsewhere.example/");

  Fixture() {
    for (int i = 0; i < 20; ++i) keys.push_back("app_command_" + std::to_string(i));
    for (const char* group : {"app", "event", "image", "menu", "path", "window"}) {
      for (int i = 0; i < 15; ++i) keys.push_back("plugin:" + std::string(group) + "|command_" + std::to_string(i));
    }
    keys.push_back("plugin:window|inner_size");
    keys.push_back("plugin:resources|close");
    std::vector<std::shared_ptr<const acl::LabelPattern>> windows;
    for (const char* w : {"main", "battle-*", "private-*"}) {
      windows.push_back(std::make_shared<const acl::LabelPattern>(*acl::LabelPattern::compile(w)));
    }
    acl::GrantList grants{{acl::LocalOrigin{}, windows, {}, std::nullopt}};
    for (const char* o : {"https://app.example.test", "https://studio.example.test", "https://*.example.test"}) {
      grants.push_back({acl::RemoteOrigin{std::make_shared<const acl::RemotePattern>(*acl::RemotePattern::compile(o))},
                        windows, {}, std::nullopt});
    }
    acl::CommandGrants allowed;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      allowed.emplace(keys[i], grants);
      baseline.emplace(keys[i], static_cast<int>(i));
    }
    authority = acl::CommandAuthority({}, std::move(allowed), {}, {}, {}, true);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

struct Case {
  const char* name;  // as the rows name it
  std::string key;
  std::size_t grants;  // 0: refused
};

const Case kCases[] = {
    {"granted call", "plugin:window|inner_size", 2},
    {"refused call (not allowed by ACL)", "plugin:window|inner_size", 0},
    {"unknown plugin", "plugin:nosuch|command", 0},
};

// The refused call comes from an origin that no grant names.
const kv::url::Url& caller_address(std::size_t c) {
  Fixture& f = fixture();
  return c == 1 ? f.foreign : f.app;
}

void BM_HashMapLookup(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string key = kCases[state.range(0)].key;
  for (auto _ : state) {
    auto it = f.baseline.find(key);
    benchmark::DoNotOptimize(it);
  }
}

// Times `check(key, caller)` for the case's caller, counting the heap
// allocations of every call.
template <typename Caller>
void time_check(benchmark::State& state, const Case& c, const Caller& caller) {
  Fixture& f = fixture();
  const std::string key = c.key;
  const std::size_t before = acl::testing::allocations_on_this_thread();
  for (auto _ : state) {
    auto r = f.authority.check(key, caller);
    if (r.has_value() != (c.grants > 0) || (r && r->size() != c.grants)) {
      state.SkipWithError("the check did not answer as the case expects");
    }
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs_per_call"] = benchmark::Counter(
      static_cast<double>(acl::testing::allocations_on_this_thread() - before) / static_cast<double>(state.iterations()));
}

acl::CallerInfo caller_of(std::size_t c) { return {"main", "main", false, &caller_address(c)}; }

// Every call after a caller's first: its profile is made once, outside the
// loop, as the command channel keeps it.
void BM_CallCheck(benchmark::State& state) {
  const std::size_t c = static_cast<std::size_t>(state.range(0));
  const acl::CallerProfile profile = fixture().authority.profile(caller_of(c));
  time_check(state, kCases[c], profile);
}

// A caller's first call: the profile is made, then the check runs.
void BM_FirstCallCheck(benchmark::State& state) {
  const std::size_t c = static_cast<std::size_t>(state.range(0));
  time_check(state, kCases[c], caller_of(c));
}

// Keeps each benchmark's best time per iteration over its repetitions: the
// least disturbed run of each; and the most heap allocations per call that
// any run of the check saw.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: no colour codes in front of the rows printed after it.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      const double t = r.GetAdjustedRealTime();
      if (!times.contains(name) || t < times[name]) times[name] = t;
      if (const auto c = r.counters.find("allocs_per_call"); c != r.counters.end()) {
        allocs_per_call = std::max(allocs_per_call, c->second.value);
      }
    }
  }
  std::map<std::string, double> times;
  double allocs_per_call = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool full = kv::bench::full();
  const int repetitions = full ? 9 : 1;
  for (int c = 0; c < static_cast<int>(std::size(kCases)); ++c) {
    benchmark::RegisterBenchmark("BM_HashMapLookup", BM_HashMapLookup)->Arg(c)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("BM_CallCheck", BM_CallCheck)->Arg(c)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("BM_FirstCallCheck", BM_FirstCallCheck)->Arg(c)->Repetitions(repetitions);
  }
  // Repetitions of all the benchmarks run interleaved in random order, so a
  // busy moment of the machine falls on both sides of a ratio alike. A smoke
  // run only shows that each runs: the shortest time each.
  std::vector<char*> args(argv, argv + argc);
  std::string min_time = full ? "--benchmark_min_time=0.05" : "--benchmark_min_time=0.001";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(min_time.data());
  if (full) args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::cout << std::flush;
  for (int c = 0; c < static_cast<int>(std::size(kCases)); ++c) {
    const std::string arg = "/" + std::to_string(c);
    const auto base = reporter.times.find("BM_HashMapLookup" + arg);
    const auto check = reporter.times.find("BM_CallCheck" + arg);
    const auto first = reporter.times.find("BM_FirstCallCheck" + arg);
    if (base == reporter.times.end() || check == reporter.times.end() || first == reporter.times.end()) {
      std::fprintf(stderr, "a benchmark of the %s did not run to its end\n", kCases[c].name);
      return 1;
    }
    char ours[64], reference[96], measure[128];
    std::snprintf(ours, sizeof ours, "%.1f ns", check->second);
    std::snprintf(reference, sizeof reference, "%.1f ns, std::unordered_map<std::string> find", base->second);
    std::snprintf(measure, sizeof measure, "call check, %s (best of %d)", kCases[c].name, repetitions);
    kv::bench::print_ratio_row(measure, ours, check->second, reference, base->second, 2.0);
    // Not a row: no goal speaks of it.
    std::printf("a caller's first call, its profile made too, %s: %.1f ns (%s the find)\n", kCases[c].name,
                first->second, kv::bench::ratio_text(first->second / base->second).c_str());
  }
  char allocs[32];
  std::snprintf(allocs, sizeof allocs, "%g", reporter.allocs_per_call);
  kv::bench::print_row("heap allocations per call check, all three calls, first calls too", allocs, "0", "n/a", "0",
                       reporter.allocs_per_call == 0);
  return 0;
}
