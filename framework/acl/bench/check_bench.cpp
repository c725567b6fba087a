// The call check for a granted key against a plain hash-map lookup of the
// same key, in one run, with the heap allocations on the check's path.
#include <kv/fw/acl/command_authority.hpp>
#include <kv/url/url.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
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
// the ratio printed at the end: the least disturbed run of each.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      if (!times.contains(name) || t < times[name]) times[name] = t;
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto base = reporter.times.find("BM_HashMapLookup");
  const auto check = reporter.times.find("BM_CallCheck");
  if (base == reporter.times.end() || check == reporter.times.end() || base->second <= 0) return 0;
  const double ratio = check->second / base->second;
  std::printf("call check %.1f ns, hash-map lookup %.1f ns (best of five): %.2fx (target <= 3x)\n",
              check->second, base->second, ratio);
  return 0;
}
