#include "core/record_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/env.h"
#include "core/input_file.h"
#include "core/memory_hint.h"
#include "core/seed_writer.h"
#include "core/shared_folder.h"
#include "core/utf8.h"

namespace zephrel {

namespace {

using json::Value;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The reasons below name the limits in words.
static_assert(MAX_DEPTH == 512, "update the nesting reason");
static_assert(MAX_DOCUMENT_BYTES == 256u << 20, "update the size reasons");

// Objects with more members than this find repeated names through a hash table; below it a
// linear scan is cheaper than building one.
constexpr std::size_t LINEAR_MERGE_LIMIT = 16;

constexpr std::array<bool, 256> make_white_space() {
  std::array<bool, 256> white{};
  for (const char c : {' ', '\t', '\n', '\r'}) white[static_cast<unsigned char>(c)] = true;
  return white;
}
constexpr std::array<bool, 256> WHITE_SPACE = make_white_space();
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that need a look inside a string: the closing quote, an escape, a control character, and
// the lead of a multi-byte sequence (checked there, so the text needs no pass of its own).
constexpr std::array<bool, 256> make_string_stops() {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  for (int c = 0x80; c < 0x100; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}
constexpr std::array<bool, 256> STRING_STOP = make_string_stops();
// The seed writer stops at '<' as well: "</", "<!--" and "<script" are written differently.
constexpr std::array<bool, 256> make_seed_string_stops() {
  std::array<bool, 256> stops = make_string_stops();
  stops['<'] = true;
  return stops;
}
constexpr std::array<bool, 256> SEED_STRING_STOP = make_seed_string_stops();

constexpr char HEX[] = "0123456789abcdef";

// The escapes that the seed writes as they stand (after the backslash).
constexpr std::array<bool, 256> make_kept_escapes() {
  std::array<bool, 256> kept{};
  for (const char c : std::string_view("\"\\nrtbf")) kept[static_cast<unsigned char>(c)] = true;
  return kept;
}
constexpr std::array<bool, 256> KEPT_ESCAPE = make_kept_escapes();

// Moves `p` over what in a string needs no more than a look: plain bytes, well-formed multi-byte
// sequences, and the escapes \" \\ \n \r \t \b \f (and \/ when `slash_too`), which both the check
// and the seed writer take as they stand. Works sixteen bytes at a time, handling every stop of a
// block from one comparison, and stops at the first byte that needs more (or near `end`). A ledger
// saved by the page is one long string with an escaped quote every few bytes.
template <bool kLessThan>
[[gnu::always_inline]] inline const char* skip_plain(const char* p, const char* end, bool slash_too) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i angle = _mm_set1_epi8(kLessThan ? '<' : '"');
  while (end - p >= 32) {  // room for a sequence or an escape that runs past the block
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    const auto backslashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)));
    auto mask = quotes | backslashes |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, angle))));
    if (mask == 0) {
      p += 16;
      continue;
    }
    // An escaped quote, the commonest stop in a ledger kept as one string, costs nothing more:
    // where no two backslashes stand together, each one begins an escape (a block never begins
    // inside one), so a backslash before a quote is a \" pair.
    if ((backslashes & (backslashes << 1)) == 0) {
      const unsigned escaped_quotes = backslashes & (quotes >> 1);
      mask &= ~(escaped_quotes | (escaped_quotes << 1));
      if (mask == 0) {
        p += 16;
        continue;
      }
    }
    unsigned next = 16;  // where the block's last look ended, past the block's end at times
    while (mask != 0) {
      const auto i = static_cast<unsigned>(__builtin_ctz(mask));
      const auto c = static_cast<unsigned char>(p[i]);
      if (c >= 0x80) {
        const auto length = static_cast<unsigned>(utf8::sequence_length(p + i, end));
        if (length == 0) return p + i;
        next = i + length;
      } else if (c == '\\') {
        const auto e = static_cast<unsigned char>(p[i + 1]);
        if (!KEPT_ESCAPE[e] && !(slash_too && e == '/')) return p + i;
        next = i + 2;
      } else {
        return p + i;
      }
      mask &= ~0u << next;  // the bytes the sequence or escape took
    }
    p += std::max(next, 16u);
  }
#else
  (void)end;
  (void)slash_too;
#endif
  return p;
}

// Whether any of the eight bytes of `v` may be a stop of STRING_STOP (with '<' too when
// `less_than`). It may say so wrongly, never wrongly not: the caller looks at the bytes then.
inline bool may_hold_stop(std::uint64_t v, bool less_than) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  auto zero_byte = [](std::uint64_t x) { return (x - ONES) & ~x & HIGH; };
  std::uint64_t hits = (v & HIGH) | ((v - ONES * 0x20) & ~v & HIGH) | zero_byte(v ^ (ONES * '"')) |
                       zero_byte(v ^ (ONES * '\\'));
  if (less_than) hits |= zero_byte(v ^ (ONES * '<'));
  return hits != 0;
}

// Moves `p` to the first byte in [p, end) that `stops` marks, or to `end`: sixteen bytes at a
// time where SSE2 is there (every x86-64), else eight; record files are long runs of plain text.
inline const char* find_stop(const char* p, const char* end, const std::array<bool, 256>& stops, bool less_than) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i angle = _mm_set1_epi8(less_than ? '<' : '"');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: bytes 80..FF count as below the space too, and they are stops as well.
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, quote)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, angle)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      if (may_hold_stop(v, less_than)) break;
      p += 8;
    }
    const char* const limit = end - p >= 8 ? p + 8 : end;
    while (p < limit && !stops[static_cast<unsigned char>(*p)]) ++p;
    if (p != limit || p == end) return p;
  }
}

// FNV-1a, over a member name as written.
std::uint64_t name_hash(const char* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ULL;
  return h;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `p` (the caller has checked that they exist), or -1.
long hex4(const char* p) {
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The double of a JSON number with a fraction or an exponent. A magnitude beyond the range of a
// double gives an infinity or zero, with the number's sign.
double to_double(const char* first, const char* last) {
  double value = 0;
  if (std::from_chars(first, last, value).ec == std::errc()) return value;
  // from_chars reports a result out of range without a value; the decimal exponent tells which
  // end of the range was passed.
  const bool negative = *first == '-';
  const char* p = negative ? first + 1 : first;
  std::int64_t index = 0, first_nonzero = -1, integer_digits = 0;
  for (; p < last && is_digit(*p); ++p, ++index, ++integer_digits) {
    if (*p != '0' && first_nonzero < 0) first_nonzero = index;
  }
  if (p < last && *p == '.') {
    for (++p; p < last && is_digit(*p); ++p, ++index) {
      if (*p != '0' && first_nonzero < 0) first_nonzero = index;
    }
  }
  std::int64_t exponent = 0;
  if (p < last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool exponent_negative = p < last && *p == '-';
    if (p < last && (*p == '-' || *p == '+')) ++p;
    for (; p < last && is_digit(*p); ++p) {
      if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  const bool overflow = first_nonzero >= 0 && exponent + integer_digits - 1 - first_nonzero > 0;
  if (overflow) return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return negative ? -0.0 : 0.0;
}

enum class Mode { kBuild, kCheck, kSeed };

// A file read piece by piece into one buffer, for a kCheck parser (see Parser::refill).
struct StreamSource {
  std::istream* in;
  char* buffer;
  std::size_t capacity;
  std::size_t total = 0;  // bytes read so far
  bool eof = false;
  bool failed = false;      // a read error
  bool too_large = false;   // more than MAX_DOCUMENT_BYTES
  Digester* digest = nullptr;  // fed every byte read, when set

  // Reads up to `room` bytes to `at`; gives how many.
  std::size_t read(char* at, std::size_t room) {
    if (eof) return 0;
    in->read(at, static_cast<std::streamsize>(room));
    const auto got = static_cast<std::size_t>(in->gcount());
    if (digest != nullptr) digest->update(std::string_view(at, got));
    total += got;
    if (got < room) {
      eof = true;
      failed = in->bad();
    }
    if (total > MAX_DOCUMENT_BYTES) {
      eof = true;
      too_large = true;
    }
    return got;
  }
};

// Bytes a kCheck parser keeps ahead of a token's start in a streamed text: more than the longest
// word (-Infinity) and the longest name that can read as "ls" ("\u006c\u0073").
constexpr std::ptrdiff_t STREAM_MARGIN = 64;

// The JSON grammar (strict RFC 8259 plus NaN, Infinity and -Infinity) over a text, without
// recursion: open objects and arrays live on frames_, so nesting costs heap, never stack.
// It also fails on ill-formed UTF-8: outside strings the grammar admits ASCII only, and inside
// them every multi-byte sequence is checked, so a text that parses is well-formed UTF-8.
// In kBuild mode it builds the tree; in kCheck mode it only decides, and decodes nothing but the
// names of the top-level object (to find "ls"); in kSeed mode it writes the seed text as it goes,
// without a tree, and gives up (repeated_name()) on the first object that repeats a name, whose
// seed needs the tree's merge.
template <Mode MODE>
class Parser {
 public:
  explicit Parser(std::string_view text, std::string* out = nullptr)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), out_(out) {
    frames_.reserve(64);
  }

  // kCheck, kSeed: the text comes from `source` instead, read into its buffer as the parser needs
  // it. Offsets (error_offset, ls_offset) stay offsets in the whole text.
  void stream_from(StreamSource* source) {
    static_assert(STREAMS, "a tree keeps no pointers into the text, but its builder does");
    source_ = source;
    begin_ = p_ = end_ = source->buffer;
  }

  // Moves what is left of the buffer to its start and reads on behind it; false at the end of the
  // file (or when the parser does not stream).
  bool refill();

  // What the buffer holds from the parser's place on.
  std::string_view window() const { return {p_, static_cast<std::size_t>(end_ - p_)}; }

  // After a failed parse: the offset of the first ill-formed UTF-8 from the parser's place on (all
  // before it has been checked on the way), reading on to the end; npos when there is none.
  std::size_t find_invalid_utf8();

  // Rule step 3. On failure error_offset() and error_message() say where and why.
  bool parse();

  bool root_is_object() const { return root_is_object_; }
  bool ls_found() const { return ls_found_; }
  bool ls_is_object() const { return ls_is_object_; }
  std::size_t ls_offset() const { return ls_offset_; }
  std::size_t root_offset() const { return root_offset_; }
  std::size_t error_offset() const { return error_offset_; }
  const char* error_message() const { return error_message_; }
  Value take_root() { return std::move(root_); }
  bool repeated_name() const { return repeated_name_; }
  // A streamed number longer than half the buffer: the text must be read whole instead.
  bool token_too_long() const { return token_too_long_; }

 private:
  static constexpr bool BUILD = MODE == Mode::kBuild;
  static constexpr bool SEED = MODE == Mode::kSeed;
  static constexpr bool STREAMS = MODE != Mode::kBuild;

  // SEED: a member name as written in out_.
  struct Name {
    std::size_t offset;
    std::size_t length;
    std::uint64_t hash;
  };

  struct Frame {
    bool object;
    std::size_t start;  // where this container's pending members or elements begin
  };

  std::size_t offset_of(const char* at) const { return base_ + static_cast<std::size_t>(at - begin_); }

  bool fail(const char* message) { return fail_at(p_, message); }
  bool fail_at(const char* at, const char* message) { return fail_at_offset(offset_of(at), message); }
  bool fail_at_offset(std::size_t offset, const char* message) {
    error_offset_ = offset;
    error_message_ = message;
    return false;
  }

  // Skips white space; a streamed text then has a token's worth of bytes ahead, or its end.
  void skip_white_space() {
    for (;;) {
      while (p_ < end_ && WHITE_SPACE[static_cast<unsigned char>(*p_)]) ++p_;
      if constexpr (STREAMS) {
        if (end_ - p_ < STREAM_MARGIN && refill()) continue;
      }
      return;
    }
  }

  // Whether a byte stands at p_, reading on in a streamed text.
  bool more() {
    if (p_ < end_) return true;
    if constexpr (STREAMS) return refill();
    return false;
  }

  bool open_container(bool object);
  bool close_container();
  bool names_repeat(std::size_t start);
  bool same_name(const Name& a, const Name& b) const;
  bool escape_code_point(char32_t& cp);
  bool seed_string();
  void seed_code_point(char32_t cp);
  void seed_less_than();
  json::Object merge_members(std::size_t start);
  bool member_name();
  bool scalar();
  bool string(std::string* out);
  bool short_string();
  bool word(std::string_view text);
  bool number();

  // Makes a value, from `args`, in the innermost open container, or as the root. Built in its
  // place, since moving a tree node costs a visit of its alternatives.
  template <class T, class... Args>
  void put(Args&&... args) {
    if constexpr (BUILD) {
      if (frames_.empty()) {
        root_.v.template emplace<T>(std::forward<Args>(args)...);
      } else if (frames_.back().object) {
        members_.back().second.v.template emplace<T>(std::forward<Args>(args)...);
      } else {
        elements_.emplace_back().v.template emplace<T>(std::forward<Args>(args)...);
      }
    }
  }

  // The value put() made last (BUILD only).
  Value& last_put() {
    if (frames_.empty()) return root_;
    return frames_.back().object ? members_.back().second : elements_.back();
  }

  const char* begin_;  // the text, or the buffer of a streamed one
  const char* p_;
  const char* end_;
  std::size_t base_ = 0;  // streamed: the offset in the whole text of begin_
  StreamSource* source_ = nullptr;
  std::size_t refills_ = 0;
  const char* keep_from_ = nullptr;  // streamed: the start of a number being read, kept by refill
  bool token_too_long_ = false;

  std::vector<Frame> frames_;
  // Finished values of the open containers, innermost last; a container takes its own when it
  // closes. An object's member is pushed with its name before its value is read.
  std::vector<Value> elements_;
  std::vector<std::pair<std::string, Value>> members_;
  std::string name_;  // kCheck: the name being read, when it belongs to the top-level object
  Value root_;
  std::string* const out_;   // SEED: the seed text
  std::vector<Name> names_;  // SEED: names of the open objects, innermost last
  bool repeated_name_ = false;

  bool root_is_object_ = false;
  bool ls_found_ = false;
  bool ls_is_object_ = false;
  std::size_t ls_offset_ = 0;
  std::size_t root_offset_ = 0;
  std::size_t error_offset_ = 0;
  const char* error_message_ = "";
};

template <Mode MODE>
bool Parser<MODE>::parse() {
  skip_white_space();
  if (p_ == end_) return fail("no value: the text is empty or only white space");
  root_is_object_ = *p_ == '{';
  root_offset_ = offset_of(p_);
  for (;;) {
    // A value starts at p_.
    if (p_ == end_) return fail("unexpected end of the text where a value should stand");
    if (*p_ == '{' || *p_ == '[') {
      const bool object = *p_ == '{';
      if (!open_container(object)) return false;
      if (p_ < end_ && *p_ == (object ? '}' : ']')) {
        ++p_;
        if (!close_container()) return false;
      } else {
        if (object && !member_name()) return false;
        continue;
      }
    } else if (!scalar()) {
      return false;
    }
    // A value is complete: close what ends here, up to the next value.
    for (;;) {
      skip_white_space();
      if (frames_.empty()) {
        if (p_ != end_) return fail("unexpected text after the value");
        return true;
      }
      const bool object = frames_.back().object;
      if (p_ == end_) {
        return fail(object ? "unexpected end of the text inside an object" : "unexpected end of the text inside an array");
      }
      if (*p_ == ',') {
        ++p_;
        if constexpr (SEED) out_->append(", ", 2);
        skip_white_space();
        if (object && !member_name()) return false;
        break;
      }
      if (*p_ != (object ? '}' : ']')) {
        return fail(object ? "expected ',' or '}' after an object member" : "expected ',' or ']' after an array element");
      }
      ++p_;
      if (!close_container()) return false;
    }
  }
}

template <Mode MODE>
bool Parser<MODE>::refill() {
  if constexpr (!STREAMS) {
    return false;
  } else {
    if (source_ == nullptr || source_->eof) return false;
    const char* const from = keep_from_ != nullptr ? keep_from_ : p_;
    const auto keep = static_cast<std::size_t>(end_ - from);
    if (keep > source_->capacity / 2) {
      token_too_long_ = true;
      return false;
    }
    base_ += static_cast<std::size_t>(from - begin_);
    std::memmove(source_->buffer, from, keep);
    p_ = source_->buffer + (p_ - from);
    if (keep_from_ != nullptr) keep_from_ = source_->buffer;
    begin_ = source_->buffer;
    const std::size_t got = source_->read(source_->buffer + keep, source_->capacity - keep);
    end_ = source_->buffer + keep + got;
    ++refills_;
    return got > 0;
  }
}

template <Mode MODE>
std::size_t Parser<MODE>::find_invalid_utf8() {
  keep_from_ = nullptr;
  for (;;) {
    const auto n = static_cast<std::size_t>(end_ - p_);
    const std::size_t i = utf8::find_invalid(std::string_view(p_, n));
    if (i < n) {
      // A sequence cut by the buffer's end may go on in the next read.
      if (n - i >= 4 || source_ == nullptr || source_->eof) return offset_of(p_ + i);
      p_ += i;
      if (!refill()) return offset_of(p_);
      continue;
    }
    p_ = end_;
    if (!refill()) return std::string_view::npos;
  }
}

template <Mode MODE>
bool Parser<MODE>::open_container(bool object) {
  if (frames_.size() == MAX_DEPTH) return fail("objects and arrays nested deeper than 512 levels");
  if constexpr (SEED) {
    frames_.push_back({object, names_.size()});
    out_->push_back(object ? '{' : '[');
  } else {
    frames_.push_back({object, object ? members_.size() : elements_.size()});
  }
  ++p_;
  skip_white_space();
  return true;
}

template <Mode MODE>
bool Parser<MODE>::close_container() {
  const Frame frame = frames_.back();
  frames_.pop_back();
  if constexpr (SEED) {
    if (frame.object) {
      if (names_repeat(frame.start)) {
        repeated_name_ = true;
        return fail("an object repeats a member name");
      }
      names_.resize(frame.start);
    }
    out_->push_back(frame.object ? '}' : ']');
  }
  if constexpr (BUILD) {
    if (frame.object) {
      put<json::Object>(merge_members(frame.start));
    } else {
      const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(frame.start);
      json::Array array(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
      elements_.erase(first, elements_.end());
      put<json::Array>(std::move(array));
    }
  }
  return true;
}

template <Mode MODE>
bool Parser<MODE>::same_name(const Name& a, const Name& b) const {
  return a.length == b.length && std::memcmp(out_->data() + a.offset, out_->data() + b.offset, a.length) == 0;
}

// Whether two of the names from `start` on are the same. The written form of a name stands for
// it one to one, so comparing written names compares the names.
template <Mode MODE>
bool Parser<MODE>::names_repeat(std::size_t start) {
  const std::size_t count = names_.size() - start;
  if (count <= 1) return false;
  if (count <= LINEAR_MERGE_LIMIT) {
    std::uint64_t seen = 0;
    for (std::size_t i = start; i < names_.size(); ++i) {
      const std::uint64_t bit = std::uint64_t{1} << (names_[i].hash & 63);
      if ((seen & bit) != 0) {
        for (std::size_t j = start; j < i; ++j) {
          if (names_[j].hash == names_[i].hash && same_name(names_[i], names_[j])) return true;
        }
      }
      seen |= bit;
    }
    return false;
  }
  std::vector<Name> sorted(names_.begin() + static_cast<std::ptrdiff_t>(start), names_.end());
  std::sort(sorted.begin(), sorted.end(), [](const Name& a, const Name& b) { return a.hash < b.hash; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    for (std::size_t j = i; j-- > 0 && sorted[j].hash == sorted[i].hash;) {
      if (same_name(sorted[i], sorted[j])) return true;
    }
  }
  return false;
}

// The members from `start` on as one object: a repeated name keeps the place of its first
// occurrence and takes the value of its last.
template <Mode MODE>
json::Object Parser<MODE>::merge_members(std::size_t start) {
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
  const std::size_t count = members_.size() - start;
  json::Object object;
  object.reserve(count);  // never reallocates below, so views of the names stay good
  if (count <= LINEAR_MERGE_LIMIT) {
    // A name whose length and last byte no earlier name had is new without a search; in the
    // usual object of distinct names that spares nearly every comparison.
    std::uint64_t seen = 0;
    for (auto it = first; it != members_.end(); ++it) {
      const std::string& name = it->first;
      const std::uint64_t bit = std::uint64_t{1} << ((name.size() * 7 + (name.empty() ? 0 : name.back())) & 63);
      auto same = object.end();
      if ((seen & bit) != 0) {
        same = object.begin();
        while (same != object.end() && same->first != name) ++same;
      }
      seen |= bit;
      if (same == object.end()) {
        object.push_back(std::move(*it));
      } else {
        same->second = std::move(it->second);
      }
    }
  } else {
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(count);
    for (auto it = first; it != members_.end(); ++it) {
      const auto found = places.find(it->first);
      if (found == places.end()) {
        object.push_back(std::move(*it));
        places.emplace(object.back().first, object.size() - 1);
      } else {
        object[found->second].second = std::move(it->second);
      }
    }
  }
  members_.erase(first, members_.end());
  return object;
}

// A member's name, the colon and the white space before its value.
template <Mode MODE>
bool Parser<MODE>::member_name() {
  if (p_ == end_ || *p_ != '"') return fail("expected a member name in double quotes");
  const bool top_level = frames_.size() == 1;
  bool is_ls;
  if constexpr (SEED) {
    const std::size_t offset = out_->size();
    if (!seed_string()) return false;
    const std::size_t length = out_->size() - offset;
    names_.push_back({offset, length, name_hash(out_->data() + offset, length)});
    is_ls = top_level && std::string_view(*out_).substr(offset) == "\"ls\"";
  } else if constexpr (BUILD) {
    members_.emplace_back();
    std::string& name = members_.back().first;
    if (!string(&name)) return false;
    is_ls = top_level && name == "ls";
  } else {
    if (top_level) {
      name_.clear();
      if (!string(&name_)) return false;
    } else if (!short_string() && !string(nullptr)) {
      return false;
    }
    is_ls = top_level && name_ == "ls";
  }
  skip_white_space();
  if (p_ == end_ || *p_ != ':') return fail("expected ':' after a member name");
  ++p_;
  if constexpr (SEED) out_->append(": ", 2);
  skip_white_space();
  if (is_ls) {
    // The last "ls" decides; a value that turns out malformed fails the whole text anyway.
    ls_found_ = true;
    ls_is_object_ = p_ < end_ && *p_ == '{';
    ls_offset_ = offset_of(p_);
  }
  return true;
}

template <Mode MODE>
bool Parser<MODE>::scalar() {
  switch (*p_) {
    case '"':
      if constexpr (SEED) {
        return seed_string();
      } else if constexpr (BUILD) {
        put<std::string>();
        return string(&std::get<std::string>(last_put().v));
      } else {
        return short_string() || string(nullptr);
      }
    case 't':
      if (!word("true")) return false;
      put<bool>(true);
      return true;
    case 'f':
      if (!word("false")) return false;
      put<bool>(false);
      return true;
    case 'n':
      if (!word("null")) return false;
      put<json::Null>();
      return true;
    case 'N':
      if (!word("NaN")) return false;
      put<double>(std::numeric_limits<double>::quiet_NaN());
      return true;
    case 'I':
      if (!word("Infinity")) return false;
      put<double>(std::numeric_limits<double>::infinity());
      return true;
    case '-':
      if (p_ + 1 < end_ && p_[1] == 'I') {
        if (!word("-Infinity")) return false;
        put<double>(-std::numeric_limits<double>::infinity());
        return true;
      }
      return number();
    default:
      if (is_digit(*p_)) return number();
      return fail("expected a value");
  }
}

template <Mode MODE>
bool Parser<MODE>::word(std::string_view text) {
  if (static_cast<std::size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0) {
    return fail("unknown word (the words are true, false, null, NaN, Infinity and -Infinity)");
  }
  p_ += text.size();
  if constexpr (SEED) out_->append(text);
  return true;
}

template <Mode MODE>
bool Parser<MODE>::number() {
  // A streamed seed keeps the number's bytes in the buffer while it is read (keep_from_); a check
  // does not look back at them.
  const std::size_t start_offset = offset_of(p_);
  if constexpr (SEED) keep_from_ = p_;
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (!more() || !is_digit(*p_)) return fail_at_offset(start_offset, "invalid number");
  if (*p_ == '0') {
    ++p_;
    if (more() && is_digit(*p_)) return fail_at_offset(start_offset, "invalid number: leading zero");
  } else {
    while (more() && is_digit(*p_)) ++p_;
  }
  bool integer = true;
  if (more() && *p_ == '.') {
    ++p_;
    if (!more() || !is_digit(*p_)) return fail("invalid number: a digit must follow the '.'");
    while (more() && is_digit(*p_)) ++p_;
    integer = false;
  }
  if (more() && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (more() && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!more() || !is_digit(*p_)) return fail("invalid number: the exponent has no digits");
    while (more() && is_digit(*p_)) ++p_;
    integer = false;
  }
  if constexpr (SEED) {
    if (source_ != nullptr) start = keep_from_;
    keep_from_ = nullptr;
  }
  if constexpr (SEED) {
    if (!integer) {
      append_json_double(*out_, to_double(start, p_));
    } else if (p_ - start == 2 && start[0] == '-' && start[1] == '0') {
      out_->push_back('0');
    } else {
      out_->append(start, static_cast<std::size_t>(p_ - start));
    }
  }
  if constexpr (BUILD) {
    if (!integer) {
      put<double>(to_double(start, p_));
    } else if (p_ - start == 2 && start[0] == '-' && start[1] == '0') {
      put<json::Integer>(json::Integer{"0"});  // -0 is the integer 0
    } else {
      put<json::Integer>(json::Integer{std::string(start, p_)});
    }
  }
  return true;
}

// A string from its opening quote; its decoded UTF-8 goes to `out` unless that is null. The text
// is checked first, so that a decoded string is sized once: to the text's length, which decoding
// never exceeds.
template <Mode MODE>
bool Parser<MODE>::string(std::string* out) {
  const char* const quote = p_;
  const std::size_t quote_offset = offset_of(p_);
  const std::size_t refills = refills_;
  ++p_;
  bool escaped = false;
  for (;;) {
    // Decoding needs to know of every escape, so only a string that is not kept is skimmed.
    if (out == nullptr) p_ = skip_plain<false>(p_, end_, true);
    if (p_ == end_ || !STRING_STOP[static_cast<unsigned char>(*p_)]) p_ = find_stop(p_, end_, STRING_STOP, false);
    if constexpr (MODE == Mode::kCheck) {
      // An escape or a multi-byte sequence is read whole: keep that much ahead.
      if (end_ - p_ < 16 && refill()) continue;
    }
    if (p_ == end_) return fail_at_offset(quote_offset, "unterminated string");
    if (static_cast<unsigned char>(*p_) >= 0x80) {
      const std::size_t length = utf8::sequence_length(p_, end_);
      if (length == 0) return fail("not well-formed UTF-8");
      p_ += length;
      continue;
    }
    if (*p_ == '"') break;
    if (*p_ != '\\') return fail("control character in a string (it must be written as an escape)");
    char32_t cp;
    if (!escape_code_point(cp)) return false;
    escaped = true;
  }
  const char* const close = p_++;
  if (out == nullptr) return true;
  if constexpr (MODE == Mode::kCheck) {
    // kCheck decodes a name only to compare it with "ls", which no text of more than twelve
    // bytes spells; a name read across a refill is longer than that (see STREAM_MARGIN).
    if (refills_ != refills || close - quote - 1 > 12) {
      out->assign("(long)");
      return true;
    }
  }
  if (!escaped) {
    out->assign(quote + 1, close);
    return true;
  }
  out->reserve(static_cast<std::size_t>(close - quote - 1));
  const char* const after = p_;
  p_ = quote + 1;
  for (;;) {
    const char* backslash = static_cast<const char*>(std::memchr(p_, '\\', static_cast<std::size_t>(close - p_)));
    if (backslash == nullptr) backslash = close;
    out->append(p_, static_cast<std::size_t>(backslash - p_));
    p_ = backslash;
    if (p_ == close) break;
    char32_t cp;
    escape_code_point(cp);  // checked above
    utf8::append(*out, cp);
  }
  p_ = after;
  return true;
}

// kCheck: a string at p_ whose closing quote is the first byte among the next sixteen that needs
// a look (the usual name or short value), passed in one step; false, with p_ unmoved, otherwise.
template <Mode MODE>
bool Parser<MODE>::short_string() {
#if defined(__SSE2__)
  if (end_ - p_ < 17) return false;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 1));
  const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
  if (mask == 0) return false;
  const auto i = static_cast<unsigned>(__builtin_ctz(mask));
  if (p_[1 + i] != '"') return false;
  p_ += 2 + i;
  return true;
#else
  return false;
#endif
}

// The escape at p_ (a backslash): its code point, a surrogate pair made one; p_ moves past it.
template <Mode MODE>
bool Parser<MODE>::escape_code_point(char32_t& cp) {
  if (end_ - p_ < 2) return fail("unterminated string");
  switch (p_[1]) {
    case '"': cp = '"'; break;
    case '\\': cp = '\\'; break;
    case '/': cp = '/'; break;
    case 'b': cp = '\b'; break;
    case 'f': cp = '\f'; break;
    case 'n': cp = '\n'; break;
    case 'r': cp = '\r'; break;
    case 't': cp = '\t'; break;
    case 'u': {
      const long unit = end_ - p_ >= 6 ? hex4(p_ + 2) : -1;
      if (unit < 0) return fail("invalid \\u escape: four hex digits must follow");
      p_ += 6;
      cp = static_cast<char32_t>(unit);
      // A high surrogate pairs with a low one right after it; alone, either stays itself.
      if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const long low = hex4(p_ + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
          p_ += 6;
        }
      }
      return true;
    }
    default:
      return fail("invalid escape in a string");
  }
  p_ += 2;
  return true;
}

// SEED: a string from its opening quote, written straight from the text as the seed writer
// writes its decoded form (append_json_string with SeedStrings::kForScript).
template <Mode MODE>
bool Parser<MODE>::seed_string() {
  std::string& out = *out_;
  const std::size_t quote_offset = offset_of(p_);
  out.push_back('"');
  const char* run = ++p_;
  for (;;) {
    p_ = skip_plain<true>(p_, end_, false);
    if (p_ == end_ || !SEED_STRING_STOP[static_cast<unsigned char>(*p_)]) {
      p_ = find_stop(p_, end_, SEED_STRING_STOP, true);
    }
    if (source_ != nullptr && end_ - p_ < STREAM_MARGIN && !source_->eof) {
      // Keep enough ahead for an escape pair or a look behind a '<': write out the run first,
      // since the buffer moves.
      out.append(run, static_cast<std::size_t>(p_ - run));
      refill();
      run = p_;
      continue;
    }
    if (p_ == end_) return fail_at_offset(quote_offset, "unterminated string");
    const char c = *p_;
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8::sequence_length(p_, end_);
      if (length == 0) return fail("not well-formed UTF-8");
      p_ += length;
      continue;
    }
    if (c == '\\' && end_ - p_ >= 2) {
      // These escapes are written as they stand: the run goes on through them.
      const char e = p_[1];
      if (e == '"' || e == '\\' || e == 'n' || e == 'r' || e == 't' || e == 'b' || e == 'f') {
        p_ += 2;
        continue;
      }
    }
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (c == '"') {
      out.push_back('"');
      ++p_;
      return true;
    }
    if (c == '<') {
      ++p_;
      seed_less_than();
    } else if (c == '\\') {
      char32_t cp;
      if (!escape_code_point(cp)) return false;
      seed_code_point(cp);
    } else {
      return fail("control character in a string (it must be written as an escape)");
    }
    run = p_;
  }
}

// SEED: one decoded character of a string, as the seed writer writes it.
template <Mode MODE>
void Parser<MODE>::seed_code_point(char32_t cp) {
  std::string& out = *out_;
  if (cp >= 0x20 && cp < 0x80) {
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '<') {
      seed_less_than();
    } else {
      out.push_back(static_cast<char>(cp));
    }
    return;
  }
  switch (cp) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
  }
  if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF)) {
    // A control character, or a lone surrogate, which has no UTF-8 form: its escape.
    const char escape[6] = {'\\', 'u', HEX[(cp >> 12) & 0xF], HEX[(cp >> 8) & 0xF], HEX[(cp >> 4) & 0xF],
                            HEX[cp & 0xF]};
    out.append(escape, 6);
    return;
  }
  utf8::append(out, cp);
}

// SEED: a '<' of a string, p_ just after it. It looks at the decoded characters that follow:
// "</" is written "<\/" (the '/' is taken here), and the '<' of "<!--" or "<script" (any case)
// "\u003c".
template <Mode MODE>
void Parser<MODE>::seed_less_than() {
  // The next decoded character at q when it is ASCII (q moves past it), else -1. The text has not
  // been checked this far yet: whatever does not decode simply does not match.
  auto next = [this](const char*& q) -> int {
    if (q >= end_ || *q == '"') return -1;
    if (*q != '\\') {
      const unsigned char c = static_cast<unsigned char>(*q);
      if (c >= 0x80) return -1;
      ++q;
      return c;
    }
    if (end_ - q < 2) return -1;
    const char e = q[1];
    if (e == 'u') {
      const long unit = end_ - q >= 6 ? hex4(q + 2) : -1;
      if (unit < 0 || unit >= 0x80) return -1;
      q += 6;
      return static_cast<int>(unit);
    }
    q += 2;
    return e == '/' ? '/' : 0;  // other escapes stand for characters no pattern holds
  };
  std::string& out = *out_;
  const char* q = p_;
  const int first = next(q);
  if (first == '/') {
    out += "<\\/";
    p_ = q;
    return;
  }
  bool harmful = false;
  if (first == '!') {
    harmful = next(q) == '-' && next(q) == '-';
  } else if (first == 's' || first == 'S') {
    harmful = true;
    for (const char letter : std::string_view("cript")) {
      const int c = next(q);
      if (c < 0 || (c | 0x20) != letter) {
        harmful = false;
        break;
      }
    }
  }
  out += harmful ? std::string_view("\\u003c") : std::string_view("<");
}

// Line and column (1-based; the column in bytes) of `offset` in `text`.
void locate(std::string_view text, std::size_t offset, ParseError* error) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error->line = line;
  error->column = offset - line_start + 1;
}

void report(ParseError* error, std::string message) {
  if (error == nullptr) return;
  error->line = 0;
  error->column = 0;
  error->message = std::move(message);
}

void report_at(ParseError* error, std::string_view text, std::size_t offset, std::string message) {
  if (error == nullptr) return;
  locate(text, offset, error);
  error->message = std::move(message);
}

// The rule on `text` with a parser of mode MODE; false with the reason in `error` when the text
// fails it. A SEED parser's failure through a repeated name is no verdict (see its caller).
template <Mode MODE>
bool apply_rule(Parser<MODE>& parser, std::string_view text, ParseError* error) {
  if (text.size() > MAX_DOCUMENT_BYTES) {
    report(error, "larger than the reader's limit of 256 MiB");
    return false;
  }
  // The parser finds ill-formed UTF-8 on its way; the full look at the text, which the rule
  // puts first, is needed only to name the right reason when the text fails.
  auto report_first_failure = [&](std::size_t offset, const char* message) {
    if (error == nullptr) return;
    const std::size_t bad = utf8::find_invalid(text);
    if (bad != text.size()) {
      report_at(error, text, bad, "not well-formed UTF-8");
    } else {
      report_at(error, text, offset, message);
    }
  };
  if (text.starts_with(BYTE_ORDER_MARK)) {
    report_first_failure(0, "begins with a byte-order mark (U+FEFF)");
    return false;
  }
  if (!parser.parse()) {
    report_first_failure(parser.error_offset(), parser.error_message());
    return false;
  }
  if (!parser.root_is_object()) {
    report_at(error, text, parser.root_offset(), "the value is not an object");
    return false;
  }
  if (!parser.ls_found()) {
    report(error, "member \"ls\" is missing");
    return false;
  }
  if (!parser.ls_is_object()) {
    report_at(error, text, parser.ls_offset(), "member \"ls\" is not an object");
    return false;
  }
  return true;
}

std::optional<Value> parse_document(std::string_view text, ParseError* error) {
  Parser<Mode::kBuild> parser(text);
  if (!apply_rule(parser, text, error)) return std::nullopt;
  return parser.take_root();
}

// A file's bytes, in a buffer that is never filled with zeros first (for a large file that would
// cost a pass over fresh memory before the read writes it again).
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// Opens a record file for reading, after the guards: a regular file (a pipe or a device could
// block the reader or never end) within the size limit. `size` is its size, or 0 when unknown.
// `cannot_open`, when given, is set when the file is there but could not be opened: that is no
// file that reads as nothing, and its caller must not act as if it were.
bool open_file(const std::filesystem::path& path, InputFile& in, std::size_t& size, ParseError* error,
               std::error_code* cannot_open = nullptr) {
  in.open(path, OpenAs::kRegularFile);
  if (!in) {
    const std::error_code code = in.error();
    if (code == std::errc::is_a_directory) {
      report(error, "a folder, not a file");
      return false;
    }
    if (code == std::errc::invalid_argument) {
      report(error, "not a regular file");
      return false;
    }
    // Nothing there is no file; a file that is there and refuses to open is one that cannot be read.
    FileStatus status;
    if (const std::error_code missing = env().status(path, status)) {
      report(error, "cannot read the file: " + missing.message());
      return false;
    }
    if (cannot_open != nullptr) *cannot_open = code ? code : std::make_error_code(std::errc::io_error);
    report(error, "cannot open the file: " + code.message());
    return false;
  }
  if (in.size() > MAX_DOCUMENT_BYTES) {
    report(error, "larger than the reader's limit of 256 MiB");
    return false;
  }
  size = static_cast<std::size_t>(in.size());
  return true;
}

// The whole file, or false with the reason in `error`. `failed_read`, when given, is set when the
// file is there but its bytes could not be had.
bool read_file(const std::filesystem::path& path, FileBytes& bytes, ParseError* error, bool* failed_read = nullptr) {
  InputFile in;
  std::size_t size = 0;
  std::error_code cannot_open;
  if (!open_file(path, in, size, error, &cannot_open)) {
    if (failed_read != nullptr && cannot_open) *failed_read = true;
    return false;
  }
  // Room beyond the size taken, so that a file that has grown since shows it: it is then read on
  // to its end, within the limit.
  constexpr std::size_t SLACK = 4096;
  std::size_t capacity = size + SLACK;
  bytes.data.reset(new char[capacity]);
  os::advise_large_pages(bytes.data.get(), capacity);
  bytes.size = 0;
  for (;;) {
    in.read(bytes.data.get() + bytes.size, static_cast<std::streamsize>(capacity - bytes.size));
    bytes.size += static_cast<std::size_t>(in.gcount());
    if (!in || bytes.size > MAX_DOCUMENT_BYTES) break;
    capacity = std::min(capacity * 2, MAX_DOCUMENT_BYTES + SLACK);
    std::unique_ptr<char[]> larger(new char[capacity]);
    std::memcpy(larger.get(), bytes.data.get(), bytes.size);
    bytes.data = std::move(larger);
  }
  if (in.bad()) {
    if (failed_read != nullptr) *failed_read = true;
    report(error, "cannot read the file");
    return false;
  }
  if (bytes.size > MAX_DOCUMENT_BYTES) {
    report(error, "larger than the reader's limit of 256 MiB");
    return false;
  }
  return true;
}

// The buffer a check streams a file through: one per thread, kept for the next file.
constexpr std::size_t STREAM_BUFFER = std::size_t{256} << 10;

char* stream_buffer() {
  thread_local std::unique_ptr<char[]> buffer(new char[STREAM_BUFFER]);
  return buffer.get();
}

// Line and column of `offset` in the file at `path`, read again (only a failed check asks).
void locate_in_file(const std::filesystem::path& path, std::size_t offset, ParseError* error) {
  InputFile in;
  in.open(path);
  char* const buffer = stream_buffer();
  std::size_t line = 1, line_start = 0, done = 0;
  while (done < offset && in) {
    in.read(buffer, static_cast<std::streamsize>(std::min(STREAM_BUFFER, offset - done)));
    const auto got = static_cast<std::size_t>(in.gcount());
    for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', got - (p - buffer)))) != nullptr; ++p) {
      ++line;
      line_start = done + static_cast<std::size_t>(p - buffer) + 1;
    }
    done += got;
  }
  error->line = line;
  error->column = offset - line_start + 1;
}

void report_in_file(ParseError* error, const std::filesystem::path& path, std::size_t offset, std::string message) {
  if (error == nullptr) return;
  locate_in_file(path, offset, error);
  error->message = std::move(message);
}

// The rule on a file, streamed through a fixed buffer: no tree, and no copy of the whole file.
// Gives the same verdict and reason as apply_rule on the file's bytes.
bool check_file(const std::filesystem::path& path, ParseError* error) {
  InputFile in;
  std::size_t size = 0;
  if (!open_file(path, in, size, error)) return false;
  StreamSource source{&in, stream_buffer(), STREAM_BUFFER};
  Parser<Mode::kCheck> parser(std::string_view{});
  parser.stream_from(&source);
  parser.refill();
  const bool bom = parser.window().starts_with(BYTE_ORDER_MARK);
  const bool parsed = !bom && parser.parse();
  std::size_t invalid_utf8 = std::string_view::npos;
  if (!parsed) invalid_utf8 = parser.find_invalid_utf8();  // reads on to the end
  if (source.failed) {
    report(error, "cannot read the file");
    return false;
  }
  if (source.too_large) {
    report(error, "larger than the reader's limit of 256 MiB");
    return false;
  }
  if (!parsed) {
    if (invalid_utf8 != std::string_view::npos) {
      report_in_file(error, path, invalid_utf8, "not well-formed UTF-8");
    } else if (bom) {
      report_in_file(error, path, 0, "begins with a byte-order mark (U+FEFF)");
    } else {
      report_in_file(error, path, parser.error_offset(), parser.error_message());
    }
    return false;
  }
  if (!parser.root_is_object()) {
    report_in_file(error, path, parser.root_offset(), "the value is not an object");
    return false;
  }
  if (!parser.ls_found()) {
    report(error, "member \"ls\" is missing");
    return false;
  }
  if (!parser.ls_is_object()) {
    report_in_file(error, path, parser.ls_offset(), "member \"ls\" is not an object");
    return false;
  }
  return true;
}

// Appends the seed text of `text`, made without a tree while no object repeats a name. True when
// `text` is a record document, false when "null" was written.
bool append_seed(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  try {
    {
      Parser<Mode::kSeed> parser(text, &out);
      if (apply_rule(parser, text, nullptr)) return true;
      out.resize(mark);
      if (!parser.repeated_name()) {
        out += "null";
        return false;
      }
    }
    // A repeated name keeps its first place and takes its last value: the tree's merge does that.
    const std::optional<json::Value> document = parse_document(text, nullptr);
    out += seed_text(document);
    return document.has_value();
  } catch (const std::bad_alloc&) {
    out.resize(mark);
    out += "null";
  } catch (const std::length_error&) {
    out.resize(mark);
    out += "null";
  }
  return false;
}

}  // namespace

std::optional<json::Value> parse_record_document(std::string_view text, ParseError* error) {
  try {
    return parse_document(text, error);
  } catch (const std::bad_alloc&) {
    report(error, "out of memory");
  } catch (const std::length_error&) {
    report(error, "out of memory");
  }
  return std::nullopt;
}

std::optional<json::Value> parse_json_value(std::string_view text) {
  // The parser refuses ill-formed UTF-8 on its way.
  if (text.size() > MAX_DOCUMENT_BYTES) return std::nullopt;
  try {
    Parser<Mode::kBuild> parser(text);
    if (!parser.parse()) return std::nullopt;
    return parser.take_root();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::nullopt;
}

bool is_record_document(std::string_view text) {
  if (text.size() > MAX_DOCUMENT_BYTES || text.starts_with(BYTE_ORDER_MARK)) return false;
  const std::size_t start = text.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos || text[start] != '{') return false;
  try {
    Parser<Mode::kCheck> parser(text);
    return parser.parse() && parser.ls_found() && parser.ls_is_object();
  } catch (const std::bad_alloc&) {
    return false;  // the frame stack and one top-level name are all this allocates
  }
}

std::optional<json::Value> read_json_text(const std::filesystem::path& path, ParseError* error) {
  try {
    FileBytes bytes;
    if (!read_file(path, bytes, error)) return std::nullopt;
    return parse_record_document(bytes.view(), error);
  } catch (const std::exception& e) {
    report(error, std::string("cannot read the file: ") + e.what());
  }
  return std::nullopt;
}

bool check_record_file(const std::filesystem::path& path, ParseError* error) {
  try {
    return check_file(path, error);
  } catch (const std::exception& e) {
    report(error, std::string("cannot read the file: ") + e.what());
  }
  return false;
}

bool append_seed_text(std::string& out, std::string_view text) { return append_seed(out, text); }

SeedSource append_seed_of_file(std::string& out, const std::filesystem::path& path, ContentDigest* read_digest) {
  const std::size_t mark = out.size();
  Digester digester;
  // The file streams through the check's buffer and the seed is written as it goes; only an
  // object that repeats a name (or a number longer than half the buffer) has it read whole.
  bool read_whole = false;
  bool opened = false;
  // A file that is there but cannot be read is not a file that reads as nothing: its seed would
  // be "null", and the page's first save would replace every record the file still holds.
  std::error_code cannot_read;
  const auto fail_unread = [&] {
    out.resize(mark);
    throw std::filesystem::filesystem_error("cannot read the record file", path, cannot_read);
  };
  try {
    InputFile in;
    std::size_t size = 0;
    if (!open_file(path, in, size, nullptr, &cannot_read)) {
      // Nothing more to do here: missing, a folder, a pipe, too large, or unreadable (below).
    } else {
      opened = true;
      // Room for the seed, which is about as long as the text: growing a string of many
      // megabytes by doubling would copy it.
      out.reserve(out.size() + size + size / 4 + 64);
      os::advise_large_pages(out.data() + out.size(), out.capacity() - out.size());
      StreamSource source{&in, stream_buffer(), STREAM_BUFFER};
      source.digest = &digester;
      Parser<Mode::kSeed> parser(std::string_view{}, &out);
      parser.stream_from(&source);
      parser.refill();
      if (!parser.window().starts_with(BYTE_ORDER_MARK) && parser.parse() && !source.failed && !source.too_large &&
          parser.root_is_object() && parser.ls_found() && parser.ls_is_object()) {
        // A document is read to its end (only white space may follow the object), so the digest
        // is of the very bytes the seed was made from.
        while (!source.eof) source.read(stream_buffer(), STREAM_BUFFER);
        if (read_digest != nullptr) *read_digest = digester.finish();
        return SeedSource::kDocument;
      }
      if (source.failed) cannot_read = in.error() ? in.error() : std::make_error_code(std::errc::io_error);
      read_whole = !source.failed && !source.too_large && (parser.repeated_name() || parser.token_too_long());
    }
  } catch (const std::exception&) {
    // Memory exhausted: the seed is "null", as from the reader.
  }
  if (cannot_read) fail_unread();
  out.resize(mark);
  // A regular file that did not read as a document (too large for the reader among them) holds
  // something a save would replace; anything else at the path holds nothing.
  FileStatus status;
  const SeedSource nothing = opened || (!env().status(path, status) && status.type == FileStatus::Type::kRegular)
                                 ? SeedSource::kNotADocument
                                 : SeedSource::kNoFile;
  if (!read_whole) {
    out += "null";
    if (nothing == SeedSource::kNoFile && read_digest != nullptr) *read_digest = no_file_digest();
    return nothing;
  }
  FileBytes bytes;
  bool read = false;
  bool failed_read = false;
  try {
    read = read_file(path, bytes, nullptr, &failed_read);
  } catch (const std::exception&) {
  }
  if (failed_read) {
    cannot_read = std::make_error_code(std::errc::io_error);
    fail_unread();
  }
  if (!read) {
    out += "null";
    return nothing;
  }
  if (read_digest != nullptr) *read_digest = digest_of(bytes.view());
  return append_seed(out, bytes.view()) ? SeedSource::kDocument : SeedSource::kNotADocument;
}

}  // namespace zephrel
