#pragma once

// What the saving tests and the save-loop helper share: the documents saved and the day they
// are saved on.

#include <ctime>
#include <string>
#include <vector>

namespace zephrel::testing {

// Documents of very different sizes, so that a kill often lands inside a long write; Japanese
// text in each, so a broken conversion would show as a mismatch.
inline std::vector<std::string> saved_documents() {
  std::vector<std::string> docs;
  for (int n = 0; n < 6; ++n) {
    std::string items;
    for (int i = 0; i < (n % 3 == 0 ? 20000 : 3); ++i) {
      items += (i ? ", " : "") + std::string("{\"name\": \"\xe5\x9c\xa8\xe5\xba\xab ") + std::to_string(n) + "-" +
               std::to_string(i) + "\"}";
    }
    docs.push_back("{\"ls\": {\"korvena-zaiko-v1\": [" + items + "]}, \"n\": " + std::to_string(n) + "}");
  }
  return docs;
}

inline std::tm save_day() {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 9;
  return t;
}

}  // namespace zephrel::testing
