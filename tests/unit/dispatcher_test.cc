// The call dispatcher: arrival order, the rule that a replaced page's calls never run, the end of
// the run, and what a failed call tells the page. The real command object on a real data folder;
// only the window is a fake.

#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/file_uri.h"
#include "core/utf8.h"
#include "unit/api_fixture.h"
#include "unit/call_text.h"

namespace zephrel {

bool operator==(const CallOutcome& a, const CallOutcome& b) { return a.ok == b.ok && a.text == b.text; }
void PrintTo(const CallOutcome& outcome, std::ostream* out) {
  *out << (outcome.ok ? "ok " : "failed ") << outcome.text;
}

namespace {

using testing::answer_of;
using testing::ApiTest;
using testing::call_text;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Opens once, and stays open.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

std::string document(std::string_view tag) { return "{\"ls\": {}, \"tag\": \"" + std::string(tag) + "\"}"; }

class DispatcherTest : public ApiTest {
 protected:
  // The fake window tells the dispatcher when a restore replaces its page, as the real one does.
  DispatcherTest() { shell_.create_window(WindowOptions{}, calls_); }

  using MessageOutcome = std::pair<std::optional<std::uint64_t>, CallOutcome>;

  // Submits the call of `op` with `args` as its message; the future gets its outcome.
  std::future<CallOutcome> submit(std::string_view op, const std::vector<TextArg>& args) {
    return submit_text(call_text(++last_id_, op, args));
  }
  // Submits `message`, which need not be a call; the future gets the outcome.
  std::future<CallOutcome> submit_text(std::string message) {
    auto promise = std::make_shared<std::promise<CallOutcome>>();
    std::future<CallOutcome> outcome = promise->get_future();
    hand_over(std::move(message), [promise](MessageOutcome answer) { promise->set_value(std::move(answer.second)); });
    return outcome;
  }
  // The same, and the future gets the id the answer named, too.
  std::future<MessageOutcome> submit_message(std::string message) {
    auto promise = std::make_shared<std::promise<MessageOutcome>>();
    std::future<MessageOutcome> outcome = promise->get_future();
    hand_over(std::move(message), [promise](MessageOutcome answer) { promise->set_value(std::move(answer)); });
    return outcome;
  }

  // A daily backup holding "restored", which the fake window's restore dialog picks.
  fs::path backup_to_restore() {
    const fs::path chosen = locations_.BACKUP_DIR / "Zephrel_data_2025-03-01.json";
    write_file(chosen, document("restored"));
    window().answers = {chosen};
    return chosen;
  }

  // The next dialog opens `open` and stays open until `close` is opened.
  void hold_dialog(Gate& open, Gate& close) {
    window().while_open = [&open, &close] {
      open.open();
      close.wait();
    };
  }

  std::vector<std::string> finished() {
    std::lock_guard lock(order_mutex_);
    return finished_;
  }

  Dispatcher calls_{api_, records_};

 private:
  // Submits `message` as the shells do, and notes the answer's outcome in finished() before it
  // goes to `answered`.
  void hand_over(std::string message, std::function<void(MessageOutcome)> answered) {
    calls_.submit_message(std::move(message),
                          [this, answered = std::move(answered)](std::optional<std::uint64_t> id, CallOutcome result) {
                            {
                              std::lock_guard lock(order_mutex_);
                              finished_.push_back(result.text);
                            }
                            answered({id, std::move(result)});
                          });
  }

  std::uint64_t last_id_ = 0;
  std::mutex order_mutex_;
  std::vector<std::string> finished_;  // the outcomes' texts, in the order they were replied
};

TEST_F(DispatcherTest, RunsCallsOneAtATimeInArrivalOrder) {
  calls_.page_committed();
  // The first save waits (at its clock read, after data.json is written) until every other call
  // is queued behind it; a dispatcher that ran calls side by side or out of order would store
  // another document last, or reply in another order.
  Gate queued;
  bool first = true;
  on_clock_read_ = [&] {
    if (std::exchange(first, false)) queued.wait();
  };
  std::vector<std::future<CallOutcome>> outcomes;
  std::vector<std::string> expected;
  for (int n = 0; n < 20; ++n) {
    outcomes.push_back(submit("write_data", {document(std::to_string(n))}));
    expected.push_back("true");
    if (n % 5 == 4) {
      outcomes.push_back(submit("open_url", {"https://example.org/" + std::to_string(n)}));
      expected.push_back("true");
    }
  }
  queued.open();
  for (auto& outcome : outcomes) EXPECT_TRUE(answer_of(outcome).ok);
  EXPECT_EQ(finished(), expected);
  EXPECT_EQ(read_file(locations_.DATA_FILE), document("19"));
  EXPECT_EQ(read_file(locations_.BACKUP_DIR / "Zephrel_data_2025-03-14.json"), document("19"));
  EXPECT_EQ(shell_.opened_urls, (std::vector<std::string>{"https://example.org/4", "https://example.org/9",
                                                          "https://example.org/14", "https://example.org/19"}));
}

TEST_F(DispatcherTest, ASaveQueuedBeforeARestoreIsRefusedAndNeverUndoesIt) {
  write_file(locations_.DATA_FILE, document("current"));
  backup_to_restore();
  calls_.page_committed();

  // While the restore's dialog is open, the page (still the old one) sends a save of its state.
  Gate dialog_open, save_sent;
  hold_dialog(dialog_open, save_sent);
  std::future<CallOutcome> restore = submit("pick_backup", {});
  dialog_open.wait();
  std::future<CallOutcome> stale = submit("write_data", {document("stale, from the replaced page")});
  save_sent.open();

  EXPECT_EQ(answer_of(restore).text, "\"ok\"");
  const CallOutcome refused = answer_of(stale);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "the page is being reloaded");
  // Calls that arrive before the new page commits come from the page being replaced, too.
  const CallOutcome late = answer_of(submit("write_data", {document("late, from the replaced page")}));
  EXPECT_EQ(late.text, "the page is being reloaded");
  EXPECT_EQ(read_file(locations_.DATA_FILE), document("restored"));
  EXPECT_FALSE(fs::exists(locations_.BACKUP_DIR / "Zephrel_data_2025-03-14.json"));

  // The new page's calls run.
  calls_.page_committed();
  EXPECT_EQ(answer_of(submit("write_data", {document("new page")})).text, "true");
  EXPECT_EQ(read_file(locations_.DATA_FILE), document("new page"));
}

TEST_F(DispatcherTest, ALostPageIsLoadedAnewAfterTheCallsItSentHaveRun) {
  write_file(locations_.DATA_FILE, document("current"));
  calls_.page_committed();

  // The page's last change is queued behind a dialog when its web process dies.
  Gate dialog_open, lost;
  window().answers = {std::nullopt};
  hold_dialog(dialog_open, lost);
  std::future<CallOutcome> dialog = submit("pick_backup", {});
  dialog_open.wait();
  std::future<CallOutcome> last = submit("write_data", {document("last change")});
  calls_.page_lost();
  // Nothing can come from the dead page; what does come before the new page commits is refused,
  // in its turn behind the calls the dead page sent.
  std::future<CallOutcome> after_loss = submit("write_data", {document("after the loss")});
  lost.open();

  EXPECT_EQ(answer_of(dialog).text, "\"\"");
  EXPECT_EQ(answer_of(last).text, "true");
  EXPECT_EQ(answer_of(after_loss).text, "the page is being reloaded");
  calls_.finish();
  EXPECT_EQ(finished(), (std::vector<std::string>{"\"\"", "true", "the page is being reloaded"}));
  EXPECT_EQ(read_file(locations_.DATA_FILE), document("last change"));
  const fs::path index = locations_.APP_DIR / "index.html";
  ASSERT_EQ(window().loaded_pages.size(), 1u);
  EXPECT_EQ(window().loaded_pages[0].uri, file_uri(index));
  EXPECT_NE(window().loaded_pages[0].page.find("\"tag\": \"last change\""), std::string::npos)
      << "the new page's seed";
}

TEST_F(DispatcherTest, ALostPageThatARestoreReplacedIsNotLoadedAgain) {
  backup_to_restore();
  calls_.page_committed();
  Gate dialog_open, lost;
  hold_dialog(dialog_open, lost);
  std::future<CallOutcome> restore = submit("pick_backup", {});
  dialog_open.wait();
  calls_.page_lost();
  lost.open();
  EXPECT_EQ(answer_of(restore).text, "\"ok\"");
  calls_.finish();
  EXPECT_EQ(window().loaded_pages.size(), 1u) << "the restore's page only";
}

TEST_F(DispatcherTest, CallsAreRefusedUntilTheFirstPageCommits) {
  const CallOutcome early = answer_of(submit("write_data", {document("early")}));
  EXPECT_EQ(early.text, "the page is being reloaded");
  EXPECT_FALSE(fs::exists(locations_.DATA_FILE));
  calls_.page_committed();
  EXPECT_EQ(answer_of(submit("write_data", {document("committed")})).text, "true");
}

TEST_F(DispatcherTest, FinishRunsEveryCallTakenBeforeItReturns) {
  calls_.page_committed();
  Gate closing;
  bool first = true;
  on_clock_read_ = [&] {
    if (std::exchange(first, false)) closing.wait();
  };
  std::vector<std::future<CallOutcome>> taken;
  for (int n = 0; n < 5; ++n) taken.push_back(submit("write_data", {document(std::to_string(n))}));

  // The window closes while the first save is still running; finish() is under way once a call
  // is turned away. Every call before that one was taken and must still run.
  std::thread finisher([&] { calls_.finish(); });
  for (;;) {
    std::future<CallOutcome> outcome = submit("info", {});
    if (outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      EXPECT_EQ(outcome.get().text, "the window is closed");
      break;
    }
    taken.push_back(std::move(outcome));
    std::this_thread::yield();
  }
  closing.open();
  finisher.join();

  // All replied by the time finish() returned, and the last save taken is what the disk holds.
  for (auto& outcome : taken) {
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(outcome.get().ok);
  }
  EXPECT_EQ(read_file(locations_.DATA_FILE), document("4"));
}

// The shell hands over messages unread; the worker reads each in its turn, so one that is no call
// is answered in its place among the others, not at its arrival.
TEST_F(DispatcherTest, MessagesAreReadOnTheWorkerInArrivalOrder) {
  calls_.page_committed();
  Gate queued;
  bool first = true;
  on_clock_read_ = [&] {
    if (std::exchange(first, false)) queued.wait();
  };
  std::future<MessageOutcome> save = submit_message(call_text(1, "write_data", {document("first")}));
  std::future<MessageOutcome> no_id = submit_message("no call at all");
  std::future<MessageOutcome> malformed = submit_message(call_text(3, "info", {}).replace(0, 1, "["));
  std::future<MessageOutcome> bad_argument = submit_message(R"({"id":4,"op":"info","lengths":[true]})"
                                                            "\n");
  std::future<MessageOutcome> read_call = submit_message(call_text(5, "write_data", {document("read")}));
  std::future<MessageOutcome> last = submit_message(call_text(6, "write_data", {document("last")}));
  EXPECT_EQ(finished(), std::vector<std::string>{}) << "nothing answered before the first save ends";
  queued.open();

  EXPECT_EQ(answer_of(save), (MessageOutcome{1, {true, "true"}}));
  EXPECT_EQ(answer_of(no_id), (MessageOutcome{std::nullopt, {false, "malformed call"}}));
  EXPECT_EQ(answer_of(malformed), (MessageOutcome{std::nullopt, {false, "malformed call"}}));
  EXPECT_EQ(answer_of(bad_argument), (MessageOutcome{4, {false, "malformed call"}}));
  EXPECT_EQ(answer_of(read_call), (MessageOutcome{5, {true, "true"}}));
  EXPECT_EQ(answer_of(last), (MessageOutcome{6, {true, "true"}}));
  EXPECT_EQ(finished(),
            (std::vector<std::string>{"true", "malformed call", "malformed call", "malformed call", "true", "true"}));
  EXPECT_EQ(read_file(locations_.DATA_FILE), document("last"));
}

// Whether a message's page may still call is decided at its arrival, though it is read later.
TEST_F(DispatcherTest, AMessageIsRefusedByTheRulesAtItsArrival) {
  write_file(locations_.DATA_FILE, document("current"));
  backup_to_restore();
  EXPECT_EQ(answer_of(submit_message(call_text(1, "write_data", {document("before the page")}))),
            (MessageOutcome{1, {false, "the page is being reloaded"}}));
  calls_.page_committed();

  Gate dialog_open, save_sent;
  hold_dialog(dialog_open, save_sent);
  std::future<MessageOutcome> restore = submit_message(call_text(2, "pick_backup", {}));
  dialog_open.wait();
  std::future<MessageOutcome> stale = submit_message(call_text(3, "write_data", {document("stale")}));
  save_sent.open();
  EXPECT_EQ(answer_of(restore), (MessageOutcome{2, {true, "\"ok\""}}));
  EXPECT_EQ(answer_of(stale), (MessageOutcome{3, {false, "the page is being reloaded"}}));
  calls_.page_committed();

  // The next page is on its way while a save runs: a message sent in between is refused, though
  // it is read only after that page has committed.
  Gate started, saving;
  bool first = true;
  on_clock_read_ = [&] {
    if (!std::exchange(first, false)) return;
    started.open();
    saving.wait();
  };
  std::future<MessageOutcome> running = submit_message(call_text(4, "write_data", {document("running")}));
  started.wait();
  calls_.page_leaving();
  std::future<MessageOutcome> late = submit_message(call_text(5, "write_data", {document("late")}));
  calls_.page_committed();
  std::future<MessageOutcome> fresh = submit_message(call_text(6, "write_data", {document("new page")}));
  saving.open();
  EXPECT_EQ(answer_of(running), (MessageOutcome{4, {true, "true"}}));
  EXPECT_EQ(answer_of(late), (MessageOutcome{5, {false, "the page is being reloaded"}}));
  EXPECT_EQ(answer_of(fresh), (MessageOutcome{6, {true, "true"}}));
  EXPECT_EQ(read_file(locations_.DATA_FILE), document("new page"));

  calls_.finish();
  EXPECT_EQ(answer_of(submit_message(call_text(7, "info", {}))), (MessageOutcome{7, {false, "the window is closed"}}));
  EXPECT_EQ(answer_of(submit_message("{")), (MessageOutcome{std::nullopt, {false, "the window is closed"}}));
}

TEST_F(DispatcherTest, FailedCallsSayWhy) {
  calls_.page_committed();
  // A save dialog that picks a file inside a plain file whose name is not UTF-8.
  write_file(dir_ / "plain \xFF file", "");
  const fs::path unwritable = dir_ / "plain \xFF file" / "out.csv";

  struct Case {
    std::string name;
    std::string call;  // its message
    std::function<void()> arrange;
    std::string message;  // the whole text, or with `contains` a part of it
    bool contains = false;
  } cases[] = {
      {"unknown operation", call_text(1, "format_disk", {}), nullptr, "unknown operation: format_disk"},
      {"names are case-sensitive", call_text(2, "Info", {}), nullptr, "unknown operation: Info"},
      {"extra argument", call_text(3, "info", {"x"}), nullptr, "info takes 0 argument(s), got 1"},
      {"missing argument", call_text(4, "save_file", {"a.csv"}), nullptr, "save_file takes 2 argument(s), got 1"},
      {"not a call (no name, no arguments)", "{\"id\":5}\n", nullptr, "malformed call"},
      {"no window", call_text(6, "pick_backup", {}), [this] { shell_.window.reset(); }, "no window is open"},
      {"desktop refuses", call_text(7, "open_folder", {}), [this] { shell_.refuse_open_folder = true; },
       "FakeShell: the desktop refused"},
      {"file-system error naming a file that is not UTF-8", call_text(8, "save_file", {"out.csv", "QUJD"}),
       [&] {
         shell_.window = std::make_unique<testing::FakeWindow>();
         shell_.window->answers = {unwritable};
       },
       "plain \xEF\xBF\xBD file", true},
  };
  for (auto& c : cases) {
    if (c.arrange) c.arrange();
    const CallOutcome outcome = answer_of(submit_text(std::move(c.call)));
    EXPECT_FALSE(outcome.ok) << c.name;
    if (c.contains) {
      EXPECT_NE(outcome.text.find(c.message), std::string::npos) << c.name << ": " << outcome.text;
    } else {
      EXPECT_EQ(outcome.text, c.message) << c.name;
    }
  }
}

TEST(ValidUtf8, ReplacesEachIllFormedByteAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::repaired(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zephrel
