// The record reader and the seed writer in-process on a generated ledger of about 20 MB, for
// profiling their parts (bench/run.py times the tool as whole processes against CPython).
//
// The document is also written to ZEPHREL_BENCH_DOC when set (else to the temporary folder), so
// that the file reader has a file to read.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/record_reader.h"
#include "core/seed_writer.h"

namespace {

constexpr std::size_t TARGET_BYTES = 20u << 20;

// A ledger as the page would send it (JSON.stringify: no spaces), with Japanese and ASCII item
// names, exact integers, prices with fractions, nested objects and a few escapes.
std::string make_ledger() {
  static const char* const WORDS[] = {"ボールペン", "ノート", "消しゴム", "定規", "ホチキス", "クリップ",
                                       "封筒", "付箋", "Pencil", "Marker", "Stapler", "Binder",
                                       "黒", "赤", "青", "A4", "B5", "詰め替え"};
  static const char* const PLACES[] = {"倉庫A", "倉庫B", "店頭", "Shelf 3", "事務所"};
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s = R"({"ls":{"items":[)";
  for (int i = 0; s.size() < TARGET_BYTES; ++i) {
    if (i != 0) s += ',';
    std::string name;
    for (int w = 0, words = 1 + pick(3); w < words; ++w) {
      if (w != 0) name += ' ';
      name += WORDS[pick(18)];
    }
    char price[32];
    std::snprintf(price, sizeof price, "%d.%02d", pick(5000), pick(100));
    s += R"({"id":)" + std::to_string(100000 + i) + R"(,"name":")" + name + R"(","cost":)" +
         std::to_string(pick(100000)) + R"(,"price":)" + price + R"(,"qty":)" + std::to_string(pick(500)) +
         R"(,"place":")" + PLACES[pick(5)] + R"(","tags":[")" + WORDS[pick(18)] + R"(",")" + WORDS[pick(18)] +
         R"("],"meta":{"added":"2025-0)" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10)) +
         R"(","by":null,"checked":)" + (pick(2) ? "true" : "false") + R"(,"note":"line\n\"quoted\" \u00e9"}})";
  }
  s += R"(],"next":)" + std::to_string(rng()) + R"(,"filter":{"q":"","sort":"name"}},"ver":"0.3.0"})";
  return s;
}

const std::string& ledger() {
  static const std::string text = make_ledger();
  return text;
}

const std::filesystem::path& ledger_file() {
  static const std::filesystem::path path = [] {
    const char* wanted = std::getenv("ZEPHREL_BENCH_DOC");
    std::filesystem::path p = wanted != nullptr && *wanted != '\0'
                                  ? std::filesystem::path(wanted)
                                  : std::filesystem::temp_directory_path() / "zephrel-bench-ledger.json";
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(ledger().data(), static_cast<std::streamsize>(ledger().size()));
    return p;
  }();
  return path;
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Text to tree and away again (CPython's json.loads is timed with its result freed, too).
void BM_ParseRecordDocument(benchmark::State& state) {
  for (auto _ : state) {
    auto document = zephrel::parse_record_document(ledger());
    if (!document) state.SkipWithError("the ledger is not a record document");
    benchmark::DoNotOptimize(document);
  }
  set_bytes(state, ledger().size());
}
BENCHMARK(BM_ParseRecordDocument)->Unit(benchmark::kMillisecond);

void BM_IsRecordDocument(benchmark::State& state) {
  for (auto _ : state) {
    if (!zephrel::is_record_document(ledger())) state.SkipWithError("the ledger is not a record document");
  }
  set_bytes(state, ledger().size());
}
BENCHMARK(BM_IsRecordDocument)->Unit(benchmark::kMillisecond);

void BM_ReadJsonText(benchmark::State& state) {
  const auto& path = ledger_file();
  for (auto _ : state) {
    auto document = zephrel::read_json_text(path);
    if (!document) state.SkipWithError("the ledger file does not read");
    benchmark::DoNotOptimize(document);
  }
  set_bytes(state, ledger().size());
}
BENCHMARK(BM_ReadJsonText)->Unit(benchmark::kMillisecond);

void BM_ToJsonText(benchmark::State& state) {
  const auto document = zephrel::parse_record_document(ledger());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = zephrel::to_json_text(*document);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  set_bytes(state, bytes);
}
BENCHMARK(BM_ToJsonText)->Unit(benchmark::kMillisecond);

void BM_SeedText(benchmark::State& state) {
  const auto document = zephrel::parse_record_document(ledger());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = zephrel::seed_text(document);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  set_bytes(state, bytes);
}
BENCHMARK(BM_SeedText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ledger_file();  // written before any timing, for the Python side as well
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
