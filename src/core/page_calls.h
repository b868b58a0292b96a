#pragma once

// The page's calls as text: one protocol for every window shell. The core makes the page's host
// object (window.zephrelHost) from the operations table, and reads and writes the messages; a
// shell only carries them (GTK: a relay in an isolated script world; WebView2: web messages).
//
//   call  (page -> host):  {"id":7,"op":"save_file","lengths":[5,null],"lang":"ja"}\na.csv
//   reply (host -> page):  {"zephrelReply":7,"ok":true,"value":<the result's JSON>}
//                       or {"zephrelReply":7,"ok":false,"error":"<message>"}
//
// A call is its head, a JSON object on the first line, then the texts of its arguments back to
// back, as they are: a record of megabytes is neither escaped by the page nor unescaped here. The
// head's "lengths" has one entry per argument the caller passed: the text's length in UTF-16 code
// units (JavaScript's String length; a character beyond U+FFFF counts two), or null for an
// argument that is no string, which carries no text. An argument that is a list of strings is the
// text they join into (a record of megabytes is sent in the parts it was made of). The host object writes the head with
// JSON.stringify, which never writes a line break, so the first one ends the head. "lang" is the
// page's <html lang> as the call left it, added to the head by the transport (the page's own code
// never sets it); the host speaks that language in the call's dialogs and messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/call_handler.h"

namespace zephrel {

struct CallMessage {
  std::uint64_t id = 0;
  // Nothing when the message had an id but no operation name or argument list (a malformed call,
  // which is answered as one).
  std::optional<PageCall> call;
};

// The call in `text`, or nothing when it carries no usable id (then nobody could be answered).
// Arguments that are not strings come as nothing; the argument count is kept as sent. A call
// whose texts are no well-formed UTF-8, or do not fill the rest of the message exactly as the
// lengths say, is malformed. A lone surrogate escaped in the head becomes U+FFFD.
std::optional<CallMessage> parse_call_message(std::string_view text);

// The reply to call `id`. `outcome.text` is the result's JSON text when ok (spliced in as it is),
// else the error message.
std::string reply_message(std::uint64_t id, const CallOutcome& outcome);

// The page's host object: the script that gives the top page window.zephrelHost with one method
// per operation of the table (each method's length its arity), whose calls go out and replies
// come in through `transport`. `transport` is a script expression: a function that takes
// receive(reply object) and gives null (no host object here) or {send(head, texts) -> false when
// not connected, expose(show) -> calls show() when the host object is to appear}. send() gets the
// call's head without "lang" and its texts as an array, a text given in parts as those parts in
// turn (the head's lengths then count more than one of them); the transport delivers the message
// above, joined where it suits it (a join of megabytes costs the page a copy). Every built-in the
// host object uses is taken before any page script runs, so a page that patches its globals cannot
// reach into the calls of others.
std::string host_object_script(std::string_view transport);

// `text` as a JSON string literal that is also safe inside a script: quotes included, "<" and the
// line separators U+2028 and U+2029 escaped besides what JSON needs.
std::string script_quote(std::string_view text);

}  // namespace zephrel
