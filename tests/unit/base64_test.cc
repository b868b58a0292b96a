/*
 * Checks a lenient Base64 decoder and the encoder that goes with it. Most of the decoder's rules
 * are in one table of texts with the bytes they give, or with no bytes where decoding must fail.
 * Two further tests send bytes through both directions, covering all byte values and all lengths
 * below 64.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace zephrel {
namespace {

struct Case {
  const char* name;
  std::string_view text;
  // An empty text here means success with zero bytes, which is different from failure.
  std::optional<std::string_view> bytes;  // nothing: decoding fails
};

constexpr std::optional<std::string_view> FAILS = std::nullopt;

// Data characters fill groups of four, six bits each. "QQ==" is 010000 010000: the first eight
// bits are 01000001, an A, and the last four are dropped, which is why "QR==" gives A too. A text
// that ends inside an unclosed group fails: "Pz8_" loses its underscore and leaves three open
// characters. Padding counts only once a group has two characters, and a group of two needs both
// pads.
const Case CASES[] = {
    {"empty text gives zero bytes", "", ""},
    {"only skipped characters give zero bytes", " \r\n\t-_.", ""},
    {"only padding gives zero bytes", "====", ""},
    {"full groups", "QUJDREVG", "ABCDEF"},
    {"all 64 data characters", "+/+/", "\xfb\xff\xbf"},
    {"two data characters and two pads give one byte", "QQ==", "A"},
    {"three data characters and one pad give two bytes", "QUI=", "AB"},
    {"blanks and line breaks anywhere are skipped", " Q U\r\nJ\tD ", "ABC"},
    {"skipped characters between the pads do not count", "QQ= \n=", "A"},
    {"padding completes the group and later data starts a new one", "QQ==QUI=", "AAB"},
    {"url-safe - and _ are skipped, not decoded", "-_QUJD-_", "ABC"},
    {"url-safe text loses its - and _ characters", "Pz8_", FAILS},
    {"an = before a group's second character is skipped", "Q=UI=", "AB"},
    {"an = before a group's first character is skipped", "=QUJD", "ABC"},
    {"an = after a full group is skipped", "QUJD=", "ABC"},
    {"a third = after a two-character group is skipped", "QQ===", "A"},
    {"a lone = that data follows is skipped", "QU=JD", "ABC"},
    {"low leftover bits are ignored (two characters)", "QR==", "A"},
    {"low leftover bits are ignored (three characters)", "QUJ=", "AB"},
    {"one open data character fails", "QUJDR", FAILS},
    {"two open data characters fail", "QQ", FAILS},
    {"three open data characters fail", "QUI", FAILS},
    {"a single pad does not close a two-character group", "QQ=", FAILS},
    {"a character beyond ASCII fails", "QUJD\xc3\xa9", FAILS},
    {"a character beyond ASCII fails even where it would be skipped", "\xe3\x80\x80QUJD", FAILS},
    {"control characters and NUL are skipped", std::string_view("Q\0U\x01JD", 6), "ABC"},
};

TEST(DecodeBase64Test, Cases) {
  for (const Case& c : CASES) {
    const std::optional<std::string> got = decode_base64(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(got.has_value()) << c.name;
    } else {
      // ASSERT stops the test here, since reading the value of an empty optional on the next line
      // would be undefined.
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, *c.bytes) << c.name;
    }
  }
}

TEST(DecodeBase64Test, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Written by hand once; the decoder must give back the 256 byte values in order.
  static const char* ENCODED =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
      "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
      "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
      "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  EXPECT_EQ(decode_base64(ENCODED), all);
  EXPECT_EQ(encode_base64(all), ENCODED);
}

TEST(EncodeBase64Test, EveryLengthRoundTripsWithPadding) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  std::string bytes;
  // Lengths 0 to 63 reach all three remainders by 3, and so endings with no pad, one and two. The
  // empty string is checked before the first byte is added.
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes) << n;
    // The value drops below zero from n = 37 on (255 - 259 = -4), and the cast wraps it to a byte,
    // here 0xFC.
    bytes += static_cast<char>(0xFF - n * 7);
  }
}

}  // namespace
}  // namespace zephrel
