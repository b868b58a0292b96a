#include "app/selftest.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/locations.h"
#include "core/shell.h"

namespace zephrel::selftest {

// Both scripts end in a plain value: the web view cannot hand back the promise that the async
// procedure would otherwise leave as the last value.
const char* const JS_WRITE = R"js(window.__res = null;
(async () => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const res = { native: !!window.__NATIVE, seeded: !!window.__SEED };
  document.querySelector('#btnAdd').click();
  await sleep(300);
  const name = document.querySelector('#iName');
  name.value = 'Exe test item';
  document.querySelector('#iCost').value = '100';
  name.closest('form').requestSubmit();
  await sleep(1800);
  res.count = document.querySelector('#sCount').textContent;
  res.infoBlock = !!document.querySelector('.appinfo');
  res.dlGone = !document.getElementById('dlMain') && !document.querySelector('a[download]');
  window.__res = JSON.stringify(res);
})();
null;)js";

const char* const JS_READ = R"js(window.__res = null;
(async () => {
  await new Promise((resolve) => setTimeout(resolve, 800));
  const res = { native: !!window.__NATIVE, seeded: !!window.__SEED };
  res.count = document.querySelector('#sCount').textContent;
  const stored = localStorage.getItem('korvena-zaiko-v1') || '[]';
  res.names = JSON.parse(stored).map((item) => item.name);
  window.__res = JSON.stringify(res);
})();
null;)js";

namespace {

constexpr char NO_RESULT[] = "{\"error\": \"no result\"}";
constexpr int POLLS = 40;
// Up to two more minutes for a page that is still loading after the first wait.
constexpr int LOAD_POLLS = 240;
constexpr char LOADED[] = "document.readyState === 'complete'";

void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void run(Window& window) {
  const std::string mode = process_env("ZEPHREL_SELFTEST").value_or("write");

  // The page is given time to load. A large ledger on a busy machine takes longer than that to
  // parse, and a script run into a half-loaded page finds no form and reports nothing: so the
  // self-test also waits, within a limit, for the document to have loaded whole.
  wait_ms(3500);
  for (int wait = 0; wait < LOAD_POLLS && !window.evaluate(LOADED).truthy; ++wait) wait_ms(500);
  window.evaluate(mode == "read" ? JS_READ : JS_WRITE);

  std::optional<std::string> result;
  for (int poll = 0; poll < POLLS && !result; ++poll) {
    wait_ms(500);
    ScriptValue value = window.evaluate("window.__res");
    if (value.truthy) result = value.text.value_or(NO_RESULT);
  }

  if (auto home = process_env("ZEPHREL_HOME")) {
    const std::filesystem::path file = std::filesystem::path(*home) / ("selftest_" + mode + ".json");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + file.string());
    out << result.value_or(NO_RESULT);
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  window.close();
}

}  // namespace zephrel::selftest
