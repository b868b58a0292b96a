// Page assembly of a large record file against its floor: reading the record file and durably
// writing a file of the same size (the atomic write the assembled page goes through).
//
//   bench_page_assembly RESOURCE_DIR RECORD_FILE [ROUNDS]
//
// RESOURCE_DIR holds zephrel.html and bridge.js (the build's src/app folder). The two sides take
// turns, ROUNDS times (default 9), in a scratch data folder beside the system's temporary folder
// (ZEPHREL_BENCH_DIR chooses another, which should lie on the disk the data folder lives on).
// Prints one JSON line (see bench/run.py): the ratio of the fastest rounds, the medians' beside.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/atomic_write.h"
#include "core/locations.h"
#include "core/page_assembly.h"

namespace {

namespace fs = std::filesystem;

double seconds_of(void (*action)(const zephrel::Locations&, const fs::path&), const zephrel::Locations& l,
                  const fs::path& record) {
  const auto start = std::chrono::steady_clock::now();
  action(l, record);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a start runs: the record file read once into the seed, the page written.
void assemble(const zephrel::Locations& l, const fs::path&) {
  zephrel::build_start_page(l, [] { return std::tm{}; });
}

// The floor reads as fast as a read can: one call into a buffer of the file's size, not filled
// with zeros first.
void floor_copy(const zephrel::Locations& l, const fs::path& record) {
  const auto size = static_cast<std::size_t>(fs::file_size(record));
  std::unique_ptr<char[]> bytes(new char[size]);
  std::ifstream(record, std::ios::binary).read(bytes.get(), static_cast<std::streamsize>(size));
  zephrel::atomic_write(l.APP_DIR / "floor.html", std::string_view(bytes.get(), size));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_page_assembly RESOURCE_DIR RECORD_FILE [ROUNDS]\n");
    return 2;
  }
  const fs::path resources = argv[1];
  const fs::path source = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;

  const char* base = std::getenv("ZEPHREL_BENCH_DIR");
  std::string pattern = ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "zephrel-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  const zephrel::Locations l = zephrel::make_locations(root / "home", resources);
  fs::create_directories(l.APP_DIR);
  fs::copy_file(source, l.DATA_FILE);

  // Once each first, so that the files exist and the page cache holds what both read.
  assemble(l, l.DATA_FILE);
  floor_copy(l, l.DATA_FILE);
  std::vector<double> ours, floor;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(seconds_of(assemble, l, l.DATA_FILE));
    floor.push_back(seconds_of(floor_copy, l, l.DATA_FILE));
  }
  const double megabytes = static_cast<double>(fs::file_size(l.DATA_FILE)) / 1e6;
  const double best = *std::min_element(ours.begin(), ours.end());
  const double best_floor = *std::min_element(floor.begin(), floor.end());
  std::printf(
      "{\"row\": \"page assembly, record file %.0f MB\", \"ours\": %.6f, \"peer\": %.6f, "
      "\"peer_name\": \"read it + durable atomic write\", \"ratio\": %.4f, \"ratio_median\": %.4f, "
      "\"goal\": \"<= 1.3x\", \"met\": %s}\n",
      megabytes, best, best_floor, best / best_floor, median(ours) / median(floor),
      best / best_floor <= 1.3 ? "true" : "false");
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
