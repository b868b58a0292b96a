#include "core/record_reader.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"

namespace zephrel {

namespace {

using json::Value;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The reasons below name the limits in words.
static_assert(kMaxDepth == 512, "update the nesting reason");
static_assert(kMaxDocumentBytes == 256u << 20, "update the size reasons");

// Objects with more members than this find repeated names through a hash table; below it a
// linear scan is cheaper than building one.
constexpr std::size_t kLinearMergeLimit = 16;

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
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
constexpr std::array<bool, 256> kStringStop = make_string_stops();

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

enum class Mode { kBuild, kCheck };

// The JSON grammar (strict RFC 8259 plus NaN, Infinity and -Infinity) over a text, without
// recursion: open objects and arrays live on frames_, so nesting costs heap, never stack.
// It also fails on ill-formed UTF-8: outside strings the grammar admits ASCII only, and inside
// them every multi-byte sequence is checked, so a text that parses is well-formed UTF-8.
// In kBuild mode it builds the tree; in kCheck mode it only decides, and decodes nothing but the
// names of the top-level object (to find "ls").
template <Mode kMode>
class Parser {
 public:
  explicit Parser(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {
    frames_.reserve(64);
  }

  // Rule step 3. On failure error_offset() and error_message() say where and why.
  bool parse();

  bool root_is_object() const { return root_is_object_; }
  bool ls_found() const { return ls_found_; }
  bool ls_is_object() const { return ls_is_object_; }
  std::size_t ls_offset() const { return ls_offset_; }
  std::size_t error_offset() const { return error_offset_; }
  const char* error_message() const { return error_message_; }
  Value take_root() { return std::move(root_); }

 private:
  static constexpr bool kBuild = kMode == Mode::kBuild;

  struct Frame {
    bool object;
    std::size_t start;  // where this container's pending members or elements begin
  };

  bool fail(const char* message) { return fail_at(p_, message); }
  bool fail_at(const char* at, const char* message) {
    error_offset_ = static_cast<std::size_t>(at - begin_);
    error_message_ = message;
    return false;
  }

  void skip_white_space() {
    while (p_ < end_ && is_white_space(*p_)) ++p_;
  }

  bool open_container(bool object);
  void close_container();
  json::Object merge_members(std::size_t start);
  bool member_name();
  bool scalar();
  bool string(std::string* out);
  bool escape(std::string* out);
  bool word(std::string_view text);
  bool number();

  // Makes a value, from `args`, in the innermost open container, or as the root. Built in its
  // place, since moving a tree node costs a visit of its alternatives.
  template <class T, class... Args>
  void put(Args&&... args) {
    if constexpr (kBuild) {
      if (frames_.empty()) {
        root_.v.template emplace<T>(std::forward<Args>(args)...);
      } else if (frames_.back().object) {
        members_.back().second.v.template emplace<T>(std::forward<Args>(args)...);
      } else {
        elements_.emplace_back().v.template emplace<T>(std::forward<Args>(args)...);
      }
    }
  }

  // The value put() made last (kBuild only).
  Value& last_put() {
    if (frames_.empty()) return root_;
    return frames_.back().object ? members_.back().second : elements_.back();
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;

  std::vector<Frame> frames_;
  // Finished values of the open containers, innermost last; a container takes its own when it
  // closes. An object's member is pushed with its name before its value is read.
  std::vector<Value> elements_;
  std::vector<std::pair<std::string, Value>> members_;
  std::string name_;  // kCheck: the name being read, when it belongs to the top-level object
  Value root_;

  bool root_is_object_ = false;
  bool ls_found_ = false;
  bool ls_is_object_ = false;
  std::size_t ls_offset_ = 0;
  std::size_t error_offset_ = 0;
  const char* error_message_ = "";
};

template <Mode kMode>
bool Parser<kMode>::parse() {
  skip_white_space();
  if (p_ == end_) return fail("no value: the text is empty or only white space");
  root_is_object_ = *p_ == '{';
  for (;;) {
    // A value starts at p_.
    if (p_ == end_) return fail("unexpected end of the text where a value should stand");
    if (*p_ == '{' || *p_ == '[') {
      const bool object = *p_ == '{';
      if (!open_container(object)) return false;
      if (p_ < end_ && *p_ == (object ? '}' : ']')) {
        ++p_;
        close_container();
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
        skip_white_space();
        if (object && !member_name()) return false;
        break;
      }
      if (*p_ != (object ? '}' : ']')) {
        return fail(object ? "expected ',' or '}' after an object member" : "expected ',' or ']' after an array element");
      }
      ++p_;
      close_container();
    }
  }
}

template <Mode kMode>
bool Parser<kMode>::open_container(bool object) {
  if (frames_.size() == kMaxDepth) return fail("objects and arrays nested deeper than 512 levels");
  frames_.push_back({object, object ? members_.size() : elements_.size()});
  ++p_;
  skip_white_space();
  return true;
}

template <Mode kMode>
void Parser<kMode>::close_container() {
  const Frame frame = frames_.back();
  frames_.pop_back();
  if constexpr (kBuild) {
    if (frame.object) {
      put<json::Object>(merge_members(frame.start));
    } else {
      const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(frame.start);
      json::Array array(std::make_move_iterator(first), std::make_move_iterator(elements_.end()));
      elements_.erase(first, elements_.end());
      put<json::Array>(std::move(array));
    }
  }
}

// The members from `start` on as one object: a repeated name keeps the place of its first
// occurrence and takes the value of its last.
template <Mode kMode>
json::Object Parser<kMode>::merge_members(std::size_t start) {
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
  const std::size_t count = members_.size() - start;
  json::Object object;
  object.reserve(count);  // never reallocates below, so views of the names stay good
  if (count <= kLinearMergeLimit) {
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
template <Mode kMode>
bool Parser<kMode>::member_name() {
  if (p_ == end_ || *p_ != '"') return fail("expected a member name in double quotes");
  const bool top_level = frames_.size() == 1;
  bool is_ls;
  if constexpr (kBuild) {
    members_.emplace_back();
    std::string& name = members_.back().first;
    if (!string(&name)) return false;
    is_ls = top_level && name == "ls";
  } else {
    name_.clear();
    if (!string(top_level ? &name_ : nullptr)) return false;
    is_ls = top_level && name_ == "ls";
  }
  skip_white_space();
  if (p_ == end_ || *p_ != ':') return fail("expected ':' after a member name");
  ++p_;
  skip_white_space();
  if (is_ls) {
    // The last "ls" decides; a value that turns out malformed fails the whole text anyway.
    ls_found_ = true;
    ls_is_object_ = p_ < end_ && *p_ == '{';
    ls_offset_ = static_cast<std::size_t>(p_ - begin_);
  }
  return true;
}

template <Mode kMode>
bool Parser<kMode>::scalar() {
  switch (*p_) {
    case '"':
      if constexpr (kBuild) {
        put<std::string>();
        return string(&std::get<std::string>(last_put().v));
      } else {
        return string(nullptr);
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

template <Mode kMode>
bool Parser<kMode>::word(std::string_view text) {
  if (static_cast<std::size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0) {
    return fail("unknown word (the words are true, false, null, NaN, Infinity and -Infinity)");
  }
  p_ += text.size();
  return true;
}

template <Mode kMode>
bool Parser<kMode>::number() {
  const char* const start = p_;
  if (*p_ == '-') ++p_;
  if (p_ == end_ || !is_digit(*p_)) return fail_at(start, "invalid number");
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && is_digit(*p_)) return fail_at(start, "invalid number: leading zero");
  } else {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  bool integer = true;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail("invalid number: a digit must follow the '.'");
    while (p_ < end_ && is_digit(*p_)) ++p_;
    integer = false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail("invalid number: the exponent has no digits");
    while (p_ < end_ && is_digit(*p_)) ++p_;
    integer = false;
  }
  if constexpr (kBuild) {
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

// A string from its opening quote; its decoded UTF-8 goes to `out` unless that is null.
template <Mode kMode>
bool Parser<kMode>::string(std::string* out) {
  const char* const quote = p_;
  const char* run = ++p_;
  for (;;) {
    while (p_ < end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) return fail_at(quote, "unterminated string");
    if (static_cast<unsigned char>(*p_) >= 0x80) {
      const std::size_t length = utf8::sequence_length(p_, end_);
      if (length == 0) return fail("not well-formed UTF-8");
      p_ += length;
      continue;
    }
    if (*p_ == '"') {
      if (out != nullptr) out->append(run, p_);
      ++p_;
      return true;
    }
    if (*p_ != '\\') return fail("control character in a string (it must be written as an escape)");
    if (out != nullptr) out->append(run, p_);
    if (!escape(out)) return false;
    run = p_;
  }
}

template <Mode kMode>
bool Parser<kMode>::escape(std::string* out) {
  if (end_ - p_ < 2) return fail("unterminated string");
  char plain;
  switch (p_[1]) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      const long unit = end_ - p_ >= 6 ? hex4(p_ + 2) : -1;
      if (unit < 0) return fail("invalid \\u escape: four hex digits must follow");
      p_ += 6;
      char32_t cp = static_cast<char32_t>(unit);
      // A high surrogate pairs with a low one right after it; alone, either stays itself.
      if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const long low = hex4(p_ + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
          p_ += 6;
        }
      }
      if (out != nullptr) utf8::append(*out, cp);
      return true;
    }
    default:
      return fail("invalid escape in a string");
  }
  if (out != nullptr) out->push_back(plain);
  p_ += 2;
  return true;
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

std::optional<Value> parse_document(std::string_view text, ParseError* error) {
  if (text.size() > kMaxDocumentBytes) {
    report(error, "larger than the reader's limit of 256 MiB");
    return std::nullopt;
  }
  // The parser finds ill-formed UTF-8 on its way; the full look at the text, which the rule
  // puts first, is needed only to name the right reason when the text fails.
  auto report_first_failure = [&](std::size_t offset, const char* message) {
    const std::size_t bad = utf8::find_invalid(text);
    if (bad != text.size()) {
      report_at(error, text, bad, "not well-formed UTF-8");
    } else {
      report_at(error, text, offset, message);
    }
  };
  if (text.starts_with(kByteOrderMark)) {
    report_first_failure(0, "begins with a byte-order mark (U+FEFF)");
    return std::nullopt;
  }
  Parser<Mode::kBuild> parser(text);
  if (!parser.parse()) {
    report_first_failure(parser.error_offset(), parser.error_message());
    return std::nullopt;
  }
  if (!parser.root_is_object()) {
    const std::size_t start = text.find_first_not_of(" \t\n\r");
    report_at(error, text, start, "the value is not an object");
    return std::nullopt;
  }
  if (!parser.ls_found()) {
    report(error, "member \"ls\" is missing");
    return std::nullopt;
  }
  if (!parser.ls_is_object()) {
    report_at(error, text, parser.ls_offset(), "member \"ls\" is not an object");
    return std::nullopt;
  }
  return parser.take_root();
}

// The whole file, or false with the reason in `error`.
bool read_file(const std::filesystem::path& path, std::string& bytes, ParseError* error) {
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (code) {
    report(error, "cannot read the file: " + code.message());
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    report(error, "a folder, not a file");
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    // A pipe or a device could block the reader or never end.
    report(error, "not a regular file");
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    report(error, "cannot open the file: " + std::generic_category().message(errno != 0 ? errno : EIO));
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  if (!code && size > kMaxDocumentBytes) {
    report(error, "larger than the reader's limit of 256 MiB");
    return false;
  }
  bytes.resize(code ? 0 : static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // The file may have grown since its size was taken: read on to its end, within the limit.
  char chunk[65536];
  while (in && bytes.size() <= kMaxDocumentBytes) {
    in.read(chunk, sizeof chunk);
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    report(error, "cannot read the file");
    return false;
  }
  if (bytes.size() > kMaxDocumentBytes) {
    report(error, "larger than the reader's limit of 256 MiB");
    return false;
  }
  return true;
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

bool is_record_document(std::string_view text) {
  if (text.size() > kMaxDocumentBytes || text.starts_with(kByteOrderMark)) return false;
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
    std::string bytes;
    if (!read_file(path, bytes, error)) return std::nullopt;
    return parse_record_document(bytes, error);
  } catch (const std::exception& e) {
    report(error, std::string("cannot read the file: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace zephrel
