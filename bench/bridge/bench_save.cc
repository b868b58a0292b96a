// Save benchmark: what one large write_data costs the page's main thread and the host's GUI
// thread, through the program's own call path (ScriptBridge, the dispatcher's worker, Api on a
// temporary data folder), against the bare WebKit channel carrying the same text to a handler
// that only takes its bytes out and answers true. Rounds alternate between the two.
//
// Usage (needs a display): xvfb-run -a bench_save RECORD_FILE [ROUNDS]
// RECORD_FILE is the text saved, e.g. a ledger from bench/ledgers.py:
//   python3 -c 'import sys; sys.path.insert(0, "bench"); import ledgers;
//               open("/tmp/l100k.json", "wb").write(ledgers.ledger("string", items=100000))'
// Kinds: host (the text as one flat string), host_rope (the same text joined from ~400 pieces by
// +=, as the page makes a record from its kept runs), host_parts (those pieces given as a list, as
// the bridge sends a record), bare (the bare channel), stringify (the text escaped once more).
// Prints one JSON line: per kind the medians and every round's figures.
//   page_ms        the call's synchronous part on the page's main thread
//   page_block_ms  the longest the page's main thread did not turn from the call to its answer
//   round_trip_ms  from the call to its answer, on the page
//   gui_block_ms   the longest stretch the host's GUI loop did not turn (a 1 ms ticker)
//   on_message_ms  from the message's arrival at the host to the call handed to the handler
//   worker_ms      from the hand-over to the reply (the worker: queue, reading, the operation)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_host.h"
#include "core/file_uri.h"

namespace {

using namespace zephrel;
using namespace zephrel::gtk;

std::string g_record;
std::atomic<gint64> g_enter{0}, g_handed{0}, g_replied{0};
gint64 g_last_tick = 0, g_max_gap = 0;

double ms(gint64 from, gint64 to) { return from == 0 || to == 0 ? -1 : (to - from) / 1000.0; }

// The dispatcher, with the moments a call is handed over and answered noted.
class TimedCalls : public CallHandler {
 public:
  explicit TimedCalls(CallHandler& calls) : calls_(calls) {}
  void submit_message(std::string message, MessageReply reply) override {
    g_handed = g_get_monotonic_time();
    calls_.submit_message(std::move(message),
                          [reply = std::move(reply)](std::optional<std::uint64_t> id, CallOutcome outcome) {
                            g_replied = g_get_monotonic_time();
                            reply(id, std::move(outcome));
                          });
  }
  void page_leaving() override { calls_.page_leaving(); }
  void page_committed() override { calls_.page_committed(); }
  void page_lost() override { calls_.page_lost(); }
  void finish() override { calls_.finish(); }
  std::string running_call_language() const override { return calls_.running_call_language(); }

 private:
  CallHandler& calls_;
};

gboolean on_tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  if (g_last_tick != 0) g_max_gap = std::max(g_max_gap, now - g_last_tick);
  g_last_tick = now;
  return G_SOURCE_CONTINUE;
}

// Runs first among the handlers of the program's channel and lets the bridge's run after it.
gboolean on_arrival(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) {
  g_enter = g_get_monotonic_time();
  return FALSE;
}

gboolean on_bare(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  g_enter = g_get_monotonic_time();
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  g_bytes_get_data(bytes, &size);
  g_bytes_unref(bytes);
  g_handed = g_replied = g_get_monotonic_time();
  GObjectPtr<JSCValue> value(jsc_value_new_boolean(jsc_value_get_context(message), size > 0));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

gboolean on_record(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  GObjectPtr<JSCValue> value(
      jsc_value_new_string_from_bytes(jsc_value_get_context(message), g_bytes_new_static(g_record.data(), g_record.size())));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

// The figures since the last mark, then a fresh start.
gboolean on_mark(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  std::ostringstream out;
  out << "{\"gui_block_ms\":" << g_max_gap / 1000.0 << ",\"on_message_ms\":" << ms(g_enter, g_handed)
      << ",\"worker_ms\":" << ms(g_handed, g_replied) << "}";
  g_enter = g_handed = g_replied = 0;
  g_max_gap = 0;
  g_last_tick = g_get_monotonic_time();
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), out.str().c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_save RECORD_FILE [ROUNDS]\n");
    return 2;
  }
  {
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    g_record = text.str();
  }
  bench::BenchHost host;
  TimedCalls calls(host.dispatcher);
  const std::string page = file_uri(BENCH_SAVE_PAGE);
  const std::string address = page + "?rounds=" + (argc > 2 ? argv[2] : "7");
  g_timeout_add(1, on_tick, nullptr);
  host.run(calls, page, address, [](WebKitUserContentManager* content) {
    // Connected before the bridge's own handler, so that it runs first and lets the bridge's run.
    g_signal_connect(content, "script-message-with-reply-received::zephrel", G_CALLBACK(on_arrival), nullptr);
    bench::add_handler(content, "bare", G_CALLBACK(on_bare), nullptr);
    bench::add_handler(content, "record", G_CALLBACK(on_record), nullptr);
    bench::add_handler(content, "mark", G_CALLBACK(on_mark), nullptr);
  });
  return 0;
}
