// write_data against its floor: the two durable atomic writes (record file and day's backup) of
// the same bytes. What write_data adds on top is the validity check, creating the backups folder,
// reading the clock and listing the backups folder for retention, and the check that no other
// computer changed the record file (the lock file beside it, reading the file again, its digest).
// That check alone: write_data against the same steps without it (the save as it was before).
//
// Runs the pairs interleaved and repeated, then prints for each size the ratio of the medians
// (goal: at most 1.35). ZEPHREL_BENCH_DIR chooses the folder written to (default: the system's
// temporary folder), which should lie on the disk the data folder lives on.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/atomic_write.h"
#include "core/backups.h"
#include "core/constants.h"
#include "core/locations.h"
#include "core/record_keeper.h"
#include "core/record_reader.h"
#include "core/shell.h"

namespace {

namespace fs = std::filesystem;
using zephrel::Api;

// write_data never reaches the shell.
class NoShell : public zephrel::Shell {
 public:
  zephrel::Window* first_window() override { return nullptr; }
  zephrel::Window& create_window(const zephrel::WindowOptions&, zephrel::CallHandler&) override { std::abort(); }
  void run(const fs::path&, std::function<void()>) override { std::abort(); }
  void open_folder(const fs::path&) override { std::abort(); }
  void open_url(const std::string&) override { std::abort(); }
  fs::path user_home() override { std::abort(); }
  void show_info(const std::string&, const std::string&) override {}
  void show_error(const std::string&, const std::string&) override {}
};

// A ledger-like record document of about `bytes` bytes: many items with names, numbers and
// non-ASCII text, as the page sends them.
std::string record_document(std::size_t bytes) {
  std::string text = "{\"version\": 3, \"ls\": {";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ", ";
    text += "\"item-" + std::to_string(i) + "\": {\"name\": \"部品 " + std::to_string(i) +
            " \\\"special\\\"\", \"count\": " + std::to_string(i % 977) + ", \"price\": " + std::to_string(i % 89) +
            ".25, \"tags\": [\"倉庫A\", \"shelf-" + std::to_string(i % 31) +
            "\"], \"note\": \"line one\\nline two\", \"updated\": \"2025-03-14T09:30:05Z\"}";
  }
  text += "}}";
  return text;
}

class Workspace {
 public:
  Workspace() {
    const char* base = std::getenv("ZEPHREL_BENCH_DIR");
    std::string pattern = ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "zephrel-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    locations_ = zephrel::make_locations(root_ / "home", root_ / "res");
    // A backups folder as it stands after two weeks of use: retention lists it at every save.
    for (int day = 1; day <= 13; ++day) {
      char name[64];
      std::snprintf(name, sizeof name, "Zephrel_data_2025-02-%02d.json", day);
      zephrel::atomic_write(locations_.BACKUP_DIR / name, "{\"ls\": {}}");
    }
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const zephrel::Locations& locations() const { return locations_; }

 private:
  fs::path root_;
  zephrel::Locations locations_;
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

const std::string& document(std::size_t megabytes) {
  static std::map<std::size_t, std::string> documents;
  auto [it, added] = documents.try_emplace(megabytes);
  if (added) it->second = record_document(megabytes << 20);
  return it->second;
}

std::tm fixed_day() {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 14;
  return t;
}

void BM_WriteData(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  NoShell shell;
  zephrel::RecordKeeper records(workspace().locations(), shell);
  zephrel::Api api(workspace().locations(), shell, records, fixed_day);
  for (auto _ : state) {
    if (!api.write_data(text)) state.SkipWithError("document refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_TwoDurableWrites(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  const zephrel::Locations& l = workspace().locations();
  for (auto _ : state) {
    zephrel::atomic_write(l.DATA_FILE, text);
    zephrel::atomic_write(l.BACKUP_DIR / "Zephrel_data_2025-03-14.json", text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// write_data's steps without the check against other computers' saves.
void BM_WriteDataUnchecked(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  const zephrel::Locations& l = workspace().locations();
  for (auto _ : state) {
    if (!zephrel::is_record_document(text)) state.SkipWithError("document refused");
    zephrel::atomic_write(l.DATA_FILE, text);
    zephrel::create_folders(l.BACKUP_DIR);
    const std::string backup = zephrel::daily_backup_name(fixed_day());
    zephrel::atomic_write(l.BACKUP_DIR / backup, text);
    zephrel::prune_daily_backups(l.BACKUP_DIR, zephrel::KEEP_DAYS, backup);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Not part of the ratio: the validity check alone, to show where write_data's extra time goes.
void BM_IsRecordDocument(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zephrel::is_record_document(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The fastest repetition as well as the median: on a busy machine the fastest is the steadier.
#define ZEPHREL_BENCH(fn) \
  BENCHMARK(fn)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest)
ZEPHREL_BENCH(BM_WriteData);
ZEPHREL_BENCH(BM_TwoDurableWrites);
ZEPHREL_BENCH(BM_WriteDataUnchecked);
ZEPHREL_BENCH(BM_IsRecordDocument);

// Keeps the median real time of every run so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) aggregates[run.aggregate_name][run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  // aggregate name ("median", "min") -> run name -> real time
  std::map<std::string, std::map<std::string, double>> aggregates;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  // Interleaved repetitions by default: disk speed drifts, and both sides should see the same.
  std::string repetitions = "--benchmark_repetitions=7";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  const bool repetitions_given = std::any_of(argv + 1, argv + argc, [](const char* arg) {
    return std::string_view(arg).starts_with("--benchmark_repetitions");
  });
  if (!repetitions_given) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* aggregate : {"median", "min"}) {
    const auto& times = reporter.aggregates[aggregate];
    for (const char* size : {"2", "20"}) {
      const auto api = times.find(std::string("BM_WriteData/") + size + "/real_time");
      const auto floor = times.find(std::string("BM_TwoDurableWrites/") + size + "/real_time");
      if (api == times.end() || floor == times.end()) continue;
      std::printf("write_data %s MB / two durable atomic writes (%s): %.3f (goal <= 1.35)\n", size, aggregate,
                  api->second / floor->second);
    }
  }
  // The same as one JSON line for bench/run.py: the 20 MB save, fastest repetitions.
  auto& fastest_times = reporter.aggregates["min"];
  auto& median_times = reporter.aggregates["median"];
  const std::string api_name = "BM_WriteData/20/real_time", floor_name = "BM_TwoDurableWrites/20/real_time";
  if (fastest_times.count(api_name) != 0 && fastest_times.count(floor_name) != 0) {
    const double ratio = fastest_times[api_name] / fastest_times[floor_name];
    std::printf(
        "{\"row\": \"write_data, 20 MB\", \"ours\": %.6f, \"peer\": %.6f, "
        "\"peer_name\": \"two durable atomic writes\", \"ratio\": %.4f, \"ratio_median\": %.4f, "
        "\"goal\": \"<= 1.35x\", \"met\": %s}\n",
        fastest_times[api_name] / 1e3, fastest_times[floor_name] / 1e3, ratio,
        median_times[api_name] / median_times[floor_name], ratio <= 1.35 ? "true" : "false");
  }
  const std::string unchecked_name = "BM_WriteDataUnchecked/20/real_time";
  if (fastest_times.count(api_name) != 0 && fastest_times.count(unchecked_name) != 0) {
    const double ratio = fastest_times[api_name] / fastest_times[unchecked_name];
    std::printf(
        "{\"row\": \"write_data with the shared-folder check, 20 MB\", \"ours\": %.6f, \"peer\": %.6f, "
        "\"peer_name\": \"the same save without it\", \"ratio\": %.4f, \"ratio_median\": %.4f, "
        "\"goal\": \"<= 1.2x\", \"met\": %s}\n",
        fastest_times[api_name] / 1e3, fastest_times[unchecked_name] / 1e3, ratio,
        median_times[api_name] / median_times[unchecked_name], ratio <= 1.2 ? "true" : "false");
  }
  benchmark::Shutdown();
  return 0;
}
