// Runs a fuzz target without libFuzzer, so every build tests it: each input of the corpus once,
// then a fixed number of byte-level mutations of them from a fixed seed (the same inputs on every
// run), stopping early when the time budget is spent.
//
//   fuzz_NAME CORPUS_DIR_OR_FILE... [--mutations=N] [--seconds=S] [--seed=N]
//
// A crash leaves the input that caused it in "replay-crash-input" in the working directory, to be
// replayed alone (fuzz_NAME replay-crash-input) or added to the corpus once fixed.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being run, for the crash handler.
const std::uint8_t* g_current = nullptr;
std::size_t g_current_size = 0;

extern "C" void on_crash(int signal_number) {
  const int fd = ::open("replay-crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < g_current_size) {
      const ssize_t n = ::write(fd, g_current + done, g_current_size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  static const char kNote[] = "replay driver: crash; the input is in replay-crash-input\n";
  [[maybe_unused]] const ssize_t ignored = ::write(2, kNote, sizeof kNote - 1);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void run(const std::string& input) {
  g_current = reinterpret_cast<const std::uint8_t*>(input.data());
  g_current_size = input.size();
  LLVMFuzzerTestOneInput(g_current, g_current_size);
}

// Pieces that tend to reach deeper into text formats than random bytes do.
constexpr std::string_view kTokens[] = {
    "{", "}", "[", "]", "\"", ":", ",", "\\", "\\u", "\\ud800", "\\udc00", "\\ud83d\\ude00", "0", "-0", "1e400",
    "1e-400", "0.5", "1E2", "NaN", "Infinity", "-Infinity", "true", "null", "\"ls\"", "\"ls\": {}", "</", " ",
    "\n", "\xEF\xBB\xBF", "\xED\xA0\x80", "\xC0\xAF", "\xE6\x97\xA5", "\xF4\x90\x80\x80", "=", "+", "/", "\x00",
    "[[[[[[[[[[[[[[[[", "{\"a\":{\"a\":{\"a\":", "<!--", "<script", "<sCrIpT>", "-->", "\\u003c",
};

std::string mutate(const std::string& base, const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  std::string s = base;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int step = 0; step < steps; ++step) {
    switch (pick(8)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // set a random byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 2:  // insert a random byte
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)), static_cast<char>(rng()));
        break;
      case 3:  // erase a range
        if (!s.empty()) {
          const std::size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<std::size_t>(16, s.size() - at)));
        }
        break;
      case 4:  // repeat a range
        if (!s.empty() && s.size() < 1 << 16) {
          const std::size_t at = pick(s.size());
          const std::string piece = s.substr(at, 1 + pick(std::min<std::size_t>(64, s.size() - at)));
          s.insert(at, piece);
        }
        break;
      case 5: {  // insert a token
        const std::string_view token = kTokens[pick(std::size(kTokens))];
        s.insert(pick(s.size() + 1), token.data(), token.size());
        break;
      }
      case 6:  // cut the tail
        if (!s.empty()) s.resize(pick(s.size()));
        break;
      default: {  // splice in a piece of another input
        const std::string& other = corpus[pick(corpus.size())];
        if (!other.empty()) {
          const std::size_t from = pick(other.size());
          s.insert(pick(s.size() + 1), other, from, 1 + pick(other.size() - from));
        }
      }
    }
  }
  return s;
}

bool read_whole(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 200000;
  double seconds = 5;
  std::uint64_t seed = 20240601;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--mutations=")) {
      mutations = std::atol(argv[i] + 12);
    } else if (arg.starts_with("--seconds=")) {
      seconds = std::atof(argv[i] + 10);
    } else if (arg.starts_with("--seed=")) {
      seed = std::strtoull(argv[i] + 7, nullptr, 10);
    } else if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE... [--mutations=N] [--seconds=S] [--seed=N]\n", argv[0]);
    return 2;
  }
  std::sort(files.begin(), files.end());  // the same order, so the same mutations, on every run

  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(signal_number, on_crash);

  std::vector<std::string> corpus;
  for (const auto& file : files) {
    std::string input;
    if (!read_whole(file, input)) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 2;
    }
    corpus.push_back(std::move(input));
  }
  for (const auto& input : corpus) run(input);

  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long done = 0;
  for (; done < mutations; ++done) {
    if (done % 256 == 0 && std::chrono::steady_clock::now() > deadline) break;
    run(mutate(corpus[static_cast<std::size_t>(rng() % corpus.size())], corpus, rng));
  }
  std::printf("replayed %zu corpus inputs and %ld of %ld mutations\n", corpus.size(), done, mutations);
  return 0;
}
