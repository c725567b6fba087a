// The call check for a granted key against a plain hash-map lookup of the
// same key, in one run, with the heap allocations on the check's path.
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
  kv::url::Url origin = *kv::url::parse("https://app.example.test");
  std::string key = "plugin:window|inner_size";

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

void BM_HashMapLookup(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto it = f.baseline.find(f.key);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_HashMapLookup)->Repetitions(5);

void BM_CallCheck(benchmark::State& state) {
  Fixture& f = fixture();
  const acl::CallerInfo caller{"main", "main", false, &f.origin};
  const std::size_t before = kv::fw::acl::testing::allocations_on_this_thread();
  for (auto _ : state) {
    auto r = f.authority.check(f.key, caller);
    if (!r || r->size() != 2) state.SkipWithError("the key was not granted to the caller");
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(kv::fw::acl::testing::allocations_on_this_thread() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CallCheck)->Repetitions(5);

// Keeps each benchmark's best time per iteration over its repetitions for
// the ratio: the least disturbed run of each; and the most heap allocations
// per call that any run of the check saw.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: no colour codes in front of the rows printed after it.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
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
  // A smoke run only shows that both benchmarks run: the shortest time each.
  std::vector<char*> args(argv, argv + argc);
  std::string smoke_time = "--benchmark_min_time=0.001";
  if (!kv::bench::full()) args.push_back(smoke_time.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::cout << std::flush;
  const auto base = reporter.times.find("BM_HashMapLookup");
  const auto check = reporter.times.find("BM_CallCheck");
  if (base == reporter.times.end() || check == reporter.times.end()) {
    std::fprintf(stderr, "a benchmark did not run to its end\n");
    return 1;
  }
  char ours[64], reference[64];
  std::snprintf(ours, sizeof ours, "%.1f ns", check->second);
  std::snprintf(reference, sizeof reference, "%.1f ns (hash-map lookup)", base->second);
  kv::bench::print_ratio_row("call check of a granted command (best of five)", ours, check->second, reference,
                             base->second, 3.0);
  char allocs[32];
  std::snprintf(allocs, sizeof allocs, "%g", reporter.allocs_per_call);
  kv::bench::print_row("heap allocations per call check", allocs, "0", "n/a", "0", reporter.allocs_per_call == 0);
  return 0;
}
