// Decoding and encoding steps of the built-in coders: tables of cases for
// each coder, line ends, byte-order marks, invalid and unmappable input
// with and without replacement, steps that end inside a character, and
// round trips.
#include <gtest/gtest.h>

#include <random>

#include "coder_test_support.h"
#include "lvio/coder_steps.h"
#include "lvio/utf8.h"

namespace {

using namespace std::literals;

constexpr uint32_t END = LVIO_CONVERT_END_OF_INPUT;
constexpr uint32_t REPLACE = LVIO_CONVERT_REPLACE;
// REPLACE alone covers input such as byte 81 of windows-1252, which has no character, or the
// UTF-32 value 110000. Broken UTF-8 and lone surrogates in UTF-16 need the second flag too.
constexpr uint32_t REPLACE_ALL = LVIO_CONVERT_REPLACE | LVIO_CONVERT_REPLACE_MALFORMED;
// STRICT turns replacement off in the Unicode rows below: U+D800 with REPLACE | STRICT is an error
// for UTF-8. The ASCII encoder still writes 1A for U+00E9 with the same flags.
constexpr uint32_t STRICT = LVIO_CONVERT_STRICT;
constexpr uint32_t DECODER = LVIO_CODER_CREATE_DECODER;
constexpr uint32_t CRLF = LVIO_CODER_CREATE_CRLF;
constexpr uint32_t AUTO = LVIO_CODER_CREATE_AUTO_EOL;
// A decoder with this flag drops a mark at the very start of the text, and an encoder writes one
// before its first output. A later EF BB BF still decodes to U+FEFF.
constexpr uint32_t BOM = LVIO_CODER_CREATE_BOM;
constexpr uint32_t FFFD = 0xFFFD;

// Each test gets its own fixture object and its own pair of module calls, so a test must release
// its coders before it returns and TearDown runs.
class Coders : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lvio_coder_module(0), 0); }
  void TearDown() override { EXPECT_EQ(lvio_coder_module(1), 0); }
};

// One step of a new coder, starting at position 0. The inputs are string views made with the sv
// suffix, so zero bytes inside them count towards the length; a plain C string would end at the
// first one.
struct decode_case {
  const char* coder;
  uint32_t create;
  std::string_view input;
  uint32_t flags;
  lvio_code rc;
  std::vector<uint32_t> codes;
  uint64_t position;  // after the step
};

TEST_F(Coders, Decode) {
  // A step that has delivered something before it meets bad input returns 0 and stops in front of
  // it, so the rows that want an error begin with the bad unit and expect no codes and position 0.
  // The surrogate pair D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600. In these literals a hex
  // escape takes in all the hex digits after it, so an 'A' after \xE2 has to be written as \x41.
  const decode_case cases[] = {
      {"UTF-8", DECODER, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv, 0, 0, {'A', 0xE9, 0x20AC, 0x1F600}, 10},
      // A bad lead byte is replaced alone: the valid bytes after it stay.
      {"UTF-8", DECODER, "\xE2\x41\x42"sv, REPLACE_ALL, 0, {FFFD, 'A', 'B'}, 3},
      {"UTF-8", DECODER, "\xE2\x41\x42"sv, 0, LVIO_E_ENCODING_INVALID, {}, 0},
      {"UTF-8", DECODER, "\xE2\x41\x42"sv, REPLACE, LVIO_E_ENCODING_INVALID, {}, 0},
      {"UTF-8", DECODER, "\xE2\x41\x42"sv, REPLACE_ALL | STRICT, LVIO_E_ENCODING_INVALID, {}, 0},
      {"UTF-8", DECODER, "A\xE2\x42"sv, 0, 0, {'A'}, 1},  // the error shows on the next step
      {"UTF-8", DECODER, "\xE2\x82"sv, 0, LVIO_E_NOT_ENOUGH_DATA, {}, 0},
      {"UTF-8", DECODER, "\xE2\x82"sv, END | REPLACE_ALL, 0, {FFFD}, 2},
      {"UTF-8", DECODER, "\xE2\x82"sv, END, LVIO_E_ENCODING_INVALID, {}, 0},
      {"UTF-8", DECODER, ""sv, END, LVIO_E_END_OF_FILE, {}, 0},
      {"UTF-8", DECODER, "\xED\xA0\x80"sv, REPLACE_ALL, 0, {FFFD, FFFD, FFFD}, 3},  // an encoded surrogate
      {"UTF-8", DECODER, "\xC0\x80"sv, REPLACE_ALL, 0, {FFFD, FFFD}, 2},
      {"UTF-8", DECODER, "\xE0\x80\x80"sv, REPLACE_ALL, 0, {FFFD, FFFD, FFFD}, 3},  // overlong
      {"UTF-8", DECODER, "\xFF\x41"sv, REPLACE_ALL, 0, {FFFD, 'A'}, 2},
      // Above U+10FFFF: one U+FFFD for the whole sequence, always.
      {"UTF-8", DECODER, "\xF4\x90\x80\x80\x41"sv, 0, 0, {FFFD, 'A'}, 5},
      {"UTF-8", DECODER, "\xF8\x88\x80\x80\x80"sv, 0, 0, {FFFD}, 5},
      {"UTF-8", DECODER, "\xF5\x41"sv, REPLACE_ALL, 0, {FFFD, 'A'}, 2},
      {"UTF-8", DECODER | BOM, "\xEF\xBB\xBF\x41"sv, 0, 0, {'A'}, 4},
      {"UTF-8", DECODER, "\xEF\xBB\xBF\x41"sv, 0, 0, {0xFEFF, 'A'}, 4},
      {"UTF-8", DECODER | BOM, "A\xEF\xBB\xBF"sv, 0, 0, {'A', 0xFEFF}, 4},
      {"UTF-16BE", DECODER, "\0A\xD8\x3D\xDE\x00"sv, 0, 0, {'A', 0x1F600}, 6},
      {"UTF-16LE", DECODER, "A\0\x3D\xD8\x00\xDE"sv, 0, 0, {'A', 0x1F600}, 6},
      {"UTF-16LE", DECODER | BOM, "\xFF\xFE\x41\0"sv, 0, 0, {'A'}, 4},
      {"UTF-16BE", DECODER, "\xDC\x00"sv, REPLACE_ALL, 0, {FFFD}, 2},
      {"UTF-16BE", DECODER, "\xDC\x00"sv, REPLACE, LVIO_E_ENCODING_INVALID, {}, 0},
      {"UTF-16BE", DECODER, "\xD8\x00\0A"sv, REPLACE_ALL, 0, {FFFD, 'A'}, 4},
      {"UTF-16BE", DECODER, "\0A\xD8\x3D"sv, 0, 0, {'A'}, 2},  // the high surrogate waits
      {"UTF-16BE", DECODER, "\xD8\x3D"sv, END | REPLACE_ALL, 0, {FFFD}, 2},
      {"UTF-16BE", DECODER, "\0A\0"sv, END, 0, {'A'}, 2},
      {"UTF-16BE", DECODER, "\0"sv, END, LVIO_E_ENCODING_INVALID, {}, 0},
      {"UTF-32BE", DECODER, "\0\x01\xF6\0\0\0\0A"sv, 0, 0, {0x1F600, 'A'}, 8},
      {"UTF-32LE", DECODER | BOM, "\xFF\xFE\0\0\0\xF6\x01\0"sv, 0, 0, {0x1F600}, 8},
      {"UTF-32BE", DECODER, "\x80\0\0\0"sv, REPLACE_ALL, 0, {FFFD}, 4},
      {"UTF-32BE", DECODER, "\x80\0\0\0"sv, REPLACE, LVIO_E_ENCODING_INVALID, {}, 0},
      {"UTF-32BE", DECODER, "\0\x11\0\0"sv, REPLACE, 0, {FFFD}, 4},
      {"UTF-32BE", DECODER, "\0\x11\0\0"sv, 0, LVIO_E_ENCODING_UNMAPPABLE, {}, 0},
      {"UTF-32BE", DECODER, "\0\0\xD8\0"sv, REPLACE | STRICT, LVIO_E_ENCODING_UNMAPPABLE, {}, 0},
      {"UTF-32BE", DECODER, "\0\0\0"sv, 0, LVIO_E_NOT_ENOUGH_DATA, {}, 0},
      {"windows-1252", DECODER, "\x80\x9F\x61"sv, 0, 0, {0x20AC, 0x178, 'a'}, 3},
      {"windows-1252", DECODER, "\x81"sv, 0, LVIO_E_ENCODING_INVALID, {}, 0},
      {"windows-1252", DECODER, "\x81"sv, REPLACE, 0, {FFFD}, 1},
      {"ANSI_X3.4-1968", DECODER, "a\x80"sv, 0, 0, {'a'}, 1},
      {"ISO-8859-1", DECODER, "a\xE9\xFF"sv, 0, 0, {'a', 0xE9, 0xFF}, 3},
      {"ISO-8859-15", DECODER, "\xA4\xBE"sv, 0, 0, {0x20AC, 0x178}, 2},
      {"ISO-8859-2", DECODER, "\xA1\xFF"sv, 0, 0, {0x104, 0x2D9}, 2},
  };
  for (const auto& c : cases) {
    // A coder remembers what it has seen, such as the start of the text or a CR, so the rows
    // cannot share one.
    lvio_t_coder* coder = make_coder(c.coder, c.create);
    ASSERT_NE(coder, nullptr) << c.coder;
    step_result r = convert_step(coder, c.input, 0, c.flags);
    // Many rows use the same coder, so the message adds the input size and the flags to tell them
    // apart.
    std::string where = std::string(c.coder) + " case of " + std::to_string(c.input.size()) + " bytes, flags " +
                        std::to_string(c.flags);
    EXPECT_EQ(r.rc, c.rc) << where;
    EXPECT_EQ(as_codes(r.output), c.codes) << where;
    EXPECT_EQ(r.position, c.position) << where;
    lvio_coder_release(coder);
  }
}

TEST_F(Coders, DecodeLineEnds) {
  // In the CRLF mode a lone CR stays a CR; in the AUTO mode it becomes an LF. For "\r\r\n" in the
  // AUTO mode, each CR gives an LF and the LF after the second is dropped: two codes, yet position
  // 3, since a dropped byte still counts as used. The UTF-16LE row with three bytes has a whole CR
  // and half of the next unit, so nothing can be delivered and the position stays 0.
  const decode_case cases[] = {
      {"UTF-8", DECODER | CRLF, "a\r\nb\rc\n"sv, 0, 0, {'a', '\n', 'b', '\r', 'c', '\n'}, 7},
      {"UTF-8", DECODER | CRLF, "a\r"sv, 0, 0, {'a'}, 1},  // the CR waits for what follows
      {"UTF-8", DECODER | CRLF, "a\r"sv, END, 0, {'a', '\r'}, 2},
      {"UTF-8", DECODER | AUTO, "a\rb\r\nc\nd"sv, 0, 0, {'a', '\n', 'b', '\n', 'c', '\n', 'd'}, 8},
      {"UTF-8", DECODER | AUTO, "\r\n\n"sv, 0, 0, {'\n', '\n'}, 3},
      {"UTF-8", DECODER, "a\r\nb"sv, 0, 0, {'a', '\r', '\n', 'b'}, 4},
      {"ISO-8859-1", DECODER | CRLF, "\xE9\r\n"sv, 0, 0, {0xE9, '\n'}, 3},
      {"ISO-8859-1", DECODER | AUTO, "\r\r\n"sv, 0, 0, {'\n', '\n'}, 3},
      {"UTF-16LE", DECODER | CRLF, "\r\0\n\0"sv, 0, 0, {'\n'}, 4},
      {"UTF-16LE", DECODER | CRLF, "\r\0\n"sv, 0, LVIO_E_NOT_ENOUGH_DATA, {}, 0},
      {"UTF-32BE", DECODER | AUTO, "\0\0\0\r\0\0\0\n"sv, 0, 0, {'\n'}, 8},
  };
  for (const auto& c : cases) {
    lvio_t_coder* coder = make_coder(c.coder, c.create);
    step_result r = convert_step(coder, c.input, 0, c.flags);
    EXPECT_EQ(r.rc, c.rc) << c.coder << " " << c.input.size();
    EXPECT_EQ(as_codes(r.output), c.codes) << c.coder << " " << c.input.size();
    EXPECT_EQ(r.position, c.position) << c.coder << " " << c.input.size();
    lvio_coder_release(coder);
  }
}

TEST_F(Coders, LineEndsAcrossSteps) {
  // "crlf": a CR at the end of one step's input joins the LF of the next.
  lvio_t_coder* crlf = make_coder("UTF-8", DECODER | CRLF);
  // The CR is left unread, so first.position is 1 and the caller has to offer that byte again.
  step_result first = convert_step(crlf, "a\r"sv, 0, 0);
  EXPECT_EQ(as_codes(first.output), (std::vector<uint32_t>{'a'}));
  // The input holds the earlier bytes once more because the position counts from the start of the
  // span: reading goes on at byte 1, the CR, and finds the LF behind it.
  step_result second = convert_step(crlf, "a\r\nb"sv, first.position, 0);
  EXPECT_EQ(as_codes(second.output), (std::vector<uint32_t>{'\n', 'b'}));
  lvio_coder_release(crlf);
  // "auto": the LF after a CR is dropped also when it comes in the next step.
  lvio_t_coder* automatic = make_coder("UTF-8", DECODER | AUTO);
  // Here the CR is used up at once and delivered as LF. The next call can therefore pass a fresh
  // span from position 0, and only the coder's own state says that its first LF is to be dropped.
  EXPECT_EQ(as_codes(convert_step(automatic, "a\r"sv, 0, 0).output), (std::vector<uint32_t>{'a', '\n'}));
  EXPECT_EQ(as_codes(convert_step(automatic, "\nb"sv, 0, 0).output), (std::vector<uint32_t>{'b'}));
  lvio_coder_release(automatic);
}

// The codes may hold values that are no characters, such as surrogates or 110000, to reach the
// unmappable paths.
struct encode_case {
  const char* coder;
  uint32_t create;
  std::vector<uint32_t> codes;
  uint32_t flags;
  lvio_code rc;
  std::string_view bytes;
  uint64_t position;  // in bytes of code items
};

TEST_F(Coders, Encode) {
  // The position counts four bytes for each code taken and leaves out what the encoder adds: {'a',
  // '\n', 'b'} with CRLF gives 12, though four bytes are written, and a byte-order mark does not
  // count either. A replaced code becomes U+FFFD in the Unicode coders and byte 1A in the 8-bit
  // ones. Some literals are split in two, as in "\xBF" "abc", because the hex escape would
  // otherwise take the letters after it as digits.
  const encode_case cases[] = {
      {"UTF-8", 0, {'A', 0xE9, 0x20AC, 0x10FFFF}, 0, 0, "A\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF"sv, 16},
      {"UTF-8", 0, {0xD800}, REPLACE, 0, "\xEF\xBF\xBD"sv, 4},
      {"UTF-8", 0, {0x110000}, REPLACE, 0, "\xEF\xBF\xBD"sv, 4},
      {"UTF-8", 0, {0xD800}, 0, LVIO_E_ENCODING_UNMAPPABLE, ""sv, 0},
      {"UTF-8", 0, {0xD800}, REPLACE | STRICT, LVIO_E_ENCODING_UNMAPPABLE, ""sv, 0},
      {"UTF-8", 0, {'a', 0xDFFF}, 0, 0, "a"sv, 4},  // the error shows on the next step
      {"UTF-8", BOM, {'A'}, 0, 0, "\xEF\xBB\xBF\x41"sv, 4},
      {"UTF-8", BOM | LVIO_CODER_CREATE_NO_UTF8_BOM, {'A'}, 0, 0, "A"sv, 4},
      {"UTF-16BE", 0, {'A', 0x1F600}, 0, 0, "\0A\xD8\x3D\xDE\x00"sv, 8},
      {"UTF-16LE", BOM, {'A'}, 0, 0, "\xFF\xFE\x41\0"sv, 4},
      {"UTF-16LE", 0, {0xDC00}, REPLACE, 0, "\xFD\xFF"sv, 4},
      {"UTF-16BE", 0, {0x110000}, 0, LVIO_E_ENCODING_UNMAPPABLE, ""sv, 0},
      {"UTF-32LE", BOM, {0x1F600}, 0, 0, "\xFF\xFE\0\0\0\xF6\x01\0"sv, 4},
      {"UTF-32BE", 0, {0xD800}, REPLACE, 0, "\0\0\xFF\xFD"sv, 4},
      {"ANSI_X3.4-1968", 0, {'a', 0xE9}, 0, 0, "a"sv, 4},
      {"ANSI_X3.4-1968", 0, {0xE9}, 0, LVIO_E_ENCODING_UNMAPPABLE, ""sv, 0},
      {"ANSI_X3.4-1968", 0, {0xE9}, REPLACE, 0, "\x1A"sv, 4},
      {"ANSI_X3.4-1968", 0, {0xE9}, REPLACE | STRICT, 0, "\x1A"sv, 4},
      {"ISO-8859-15", 0, {0x20AC, 0xE9}, 0, 0, "\xA4\xE9"sv, 8},
      {"ISO-8859-15", 0, {0xA4}, 0, LVIO_E_ENCODING_UNMAPPABLE, ""sv, 0},  // byte A4 is the euro sign
      {"windows-1252", 0, {0x20AC, 0x2122}, 0, 0, "\x80\x99"sv, 8},
      {"ISO-8859-1", 0, {0x100}, 0, LVIO_E_ENCODING_UNMAPPABLE, ""sv, 0},
      // Line ends.
      {"UTF-8", CRLF, {'a', '\n', 'b'}, 0, 0, "a\r\nb"sv, 12},
      {"ISO-8859-1", CRLF, {'\n'}, 0, 0, "\r\n"sv, 4},
      {"UTF-16LE", CRLF, {'\n'}, 0, 0, "\r\0\n\0"sv, 4},
      {"UTF-8", AUTO, {'a', '\n'}, 0, 0, "a\n"sv, 8},
      // Runs of ASCII between the items that take the general path.
      {"UTF-8", CRLF, {'a', 'b', '\n', '\n', 'c', 0xE9, 'd', '\r'}, 0, 0, "ab\r\n\r\nc\xC3\xA9" "d\r"sv, 32},
      {"UTF-8", BOM, {'a', 'b', 'c'}, 0, 0, "\xEF\xBB\xBF" "abc"sv, 12},
      {"UTF-8", 0, {'a', 'b', 0xD800, 'c'}, 0, 0, "ab"sv, 8},
      {"UTF-8", 0, {'a', 'b', 0xD800, 'c'}, REPLACE, 0, "ab\xEF\xBF\xBD" "c"sv, 16},
      {"ISO-8859-1", AUTO, {'a', '\n'}, 0, 0, "a"sv, 4},
      {"ISO-8859-1", AUTO, {'\n'}, 0, LVIO_E_NOT_IMPLEMENTED, ""sv, 0},
  };
  for (const auto& c : cases) {
    lvio_t_coder* coder = make_coder(c.coder, c.create);
    ASSERT_NE(coder, nullptr) << c.coder;
    step_result r = convert_step(coder, as_bytes(c.codes), 0, c.flags);
    std::string where = std::string(c.coder) + " case of " + std::to_string(c.codes.size()) + " codes, flags " +
                        std::to_string(c.flags);
    EXPECT_EQ(r.rc, c.rc) << where;
    EXPECT_EQ(r.output, c.bytes) << where;
    EXPECT_EQ(r.position, c.position) << where;
    lvio_coder_release(coder);
  }
}

TEST_F(Coders, EncoderStopsAtAnUnmappableCodeInsteadOfLooping) {
  lvio_t_coder* coder = make_coder("ANSI_X3.4-1968", 0);
  std::string input = as_bytes({'a', 'b', 0x20AC, 'c'});
  step_result first = convert_step(coder, input, 0, 0);
  EXPECT_EQ(first.rc, 0);
  EXPECT_EQ(first.output, "ab");
  // Two codes of four bytes are used, and the position now points at U+20AC.
  EXPECT_EQ(first.position, 8u);
  // Every further step stops at once, with the position unmoved.
  for (int i = 0; i < 3; i++) {
    step_result again = convert_step(coder, input, first.position, 0);
    EXPECT_EQ(again.rc, LVIO_E_ENCODING_UNMAPPABLE);
    EXPECT_EQ(again.position, first.position);
  }
  // The refusals leave the coder usable: with REPLACE the same step gets past the code and goes on
  // to 'c'. The 'c' is written as \x63 because it would be read as a digit of the escape before
  // it.
  EXPECT_EQ(convert_step(coder, input, first.position, REPLACE).output, "\x1A\x63");
  lvio_coder_release(coder);
}

TEST_F(Coders, PartialCodeItems) {
  lvio_t_coder* coder = make_coder("UTF-8", 0);
  // Seven bytes: one whole code item and three bytes of a second.
  std::string input = as_bytes({'a'}) + "xyz";
  step_result r = convert_step(coder, input, 4, 0);
  EXPECT_EQ(r.rc, LVIO_E_NOT_ENOUGH_DATA);
  // With the end flag no fourth byte can come, so the same three bytes turn from a wait into an
  // error.
  EXPECT_EQ(convert_step(coder, input, 4, END).rc, LVIO_E_ENCODING_INVALID);
  EXPECT_EQ(convert_step(coder, input, 8, 0).rc, LVIO_E_PARAMETER_ERROR);  // beyond the input
  lvio_coder_release(coder);
}

TEST_F(Coders, OutputThatCannotGrowEndsTheStep) {
  lvio_t_coder* coder = make_coder("UTF-8", DECODER);
  uint8_t room[8];
  // The storage is the array above and the buffer is marked as fixed, so the coder has to end its
  // step when the eight bytes are full.
  lvio_buffer out = {room, 0, sizeof room, LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
  lvio_span in = {reinterpret_cast<const uint8_t*>("abc"), 3};
  uint64_t position = 0;
  EXPECT_EQ(lvio_coder_convert(coder, &in, &position, &out, 0), 0);
  // Decoded codes take four bytes each, so the eight bytes hold 'a' and 'b', and 'c' stays in the
  // input. The step still returns 0 because it delivered something; only the next one, which can
  // write nothing, reports the lack of room.
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(out.used, 8u);
  EXPECT_EQ(lvio_coder_convert(coder, &in, &position, &out, 0), LVIO_E_OUT_OF_MEMORY);
  lvio_coder_release(coder);
  // So does encoding: the bytes that fit are written, the rest wait.
  coder = make_coder("UTF-8", 0);
  // Output is appended after the used bytes, so 5 of 8 leaves room for three. The step writes
  // "abc" from offset 5 and stops at position 12, three code items on.
  out.used = 5;
  position = 0;
  std::string codes = as_bytes({'a', 'b', 'c', 'd', 0xE9});
  in = {reinterpret_cast<const uint8_t*>(codes.data()), codes.size()};
  EXPECT_EQ(lvio_coder_convert(coder, &in, &position, &out, 0), 0);
  EXPECT_EQ(position, 12u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(room) + 5, 3), "abc");
  EXPECT_EQ(lvio_coder_convert(coder, &in, &position, &out, 0), LVIO_E_OUT_OF_MEMORY);
  EXPECT_EQ(position, 12u);
  lvio_coder_release(coder);
  // The ISO-8859-1 widening copy obeys the same rule.
  coder = make_coder("ISO-8859-1", DECODER);
  // The input is still the 20 bytes of code items, read here as ISO-8859-1. The four free bytes
  // hold one code, so a single input byte is used.
  out.used = 4;
  position = 0;
  EXPECT_EQ(lvio_coder_convert(coder, &in, &position, &out, 0), 0);
  EXPECT_EQ(position, 1u);
  lvio_coder_release(coder);
}

// Code points that every Unicode coder maps: a spread over all planes.
std::vector<uint32_t> unicode_sample() {
  std::vector<uint32_t> v;
  // Each code point below U+0800 is taken, which covers the one-byte and two-byte forms of UTF-8,
  // then every 97th, an odd step that varies the low bits. Surrogates are left out because the
  // encoders refuse them.
  for (uint32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x800 ? 1 : 97)
    if (cp < 0xD800 || cp > 0xDFFF) v.push_back(cp);
  // These are the last code point of one UTF-16 unit, the first that needs a pair, and the highest
  // one; the step of 97 need not land on them.
  v.push_back(0xFFFF);
  v.push_back(0x10000);
  v.push_back(0x10FFFF);
  return v;
}

TEST_F(Coders, RoundTrips) {
  const std::vector<uint32_t> sample = unicode_sample();
  for (const char* name : {"UTF-8", "UTF-16BE", "UTF-16LE", "UTF-32BE", "UTF-32LE"}) {
    // The encoder writes a mark and the decoder drops it, so the codes can be compared with the
    // sample directly. If just one of the two had the flag, the texts would differ by a U+FEFF or
    // the mark would go untested.
    lvio_t_coder* encoder = make_coder(name, BOM);
    lvio_t_coder* decoder = make_coder(name, DECODER | BOM);
    step_result bytes = convert_step(encoder, as_bytes(sample), 0, 0);
    ASSERT_EQ(bytes.rc, 0) << name;
    step_result codes = convert_step(decoder, bytes.output, 0, END);
    ASSERT_EQ(codes.rc, 0) << name;
    EXPECT_EQ(codes.position, bytes.output.size()) << name;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the thousands of codes.
    EXPECT_TRUE(as_codes(codes.output) == sample) << name;
    lvio_coder_release(encoder);
    lvio_coder_release(decoder);
  }
  for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-2", "ISO-8859-15", "windows-1252"}) {
    lvio_t_coder* encoder = make_coder(name, 0);
    lvio_t_coder* decoder = make_coder(name, DECODER);
    std::string all;
    for (int b = 0; b < 256; b++) all += static_cast<char>(b);
    std::string codes = convert_step(decoder, all, 0, REPLACE).output;
    // Each byte must give exactly one code item, with a character or replaced; otherwise the
    // comparison by index below would not line up.
    ASSERT_EQ(codes.size(), 256u * 4) << name;
    std::string back = convert_step(encoder, codes, 0, REPLACE).output;
    ASSERT_EQ(back.size(), 256u) << name;
    for (int b = 0; b < 256; b++) {
      bool has_character = as_codes(codes)[b] != 0xFFFD;
      // U+FFFD marks a byte without a character, and none of these tables can encode it. In
      // windows-1252, byte 80 goes to U+20AC and back to 80, while byte 81 goes to U+FFFD and
      // comes back as 1A.
      EXPECT_EQ(back[b], has_character ? all[b] : '\x1A') << name << " byte " << b;
    }
    lvio_coder_release(encoder);
    lvio_coder_release(decoder);
  }
}

// The general loop's reading of one UTF-8 sequence, as the coder's rules
// say: a malformed or truncated-at-the-end sequence gives U+FFFD for its
// longest well-formed beginning when replacing malformed input.
lvio_decoded general_utf8(const lvio_t_coder*, const uint8_t* bytes, uint64_t available, uint32_t flags) {
  lvio_utf8_sequence s = lvio_utf8_scan(bytes, available, 0);
  if (s.rc == 0) return {0, s.length, s.code_point};
  // Sequences above U+10FFFF become one U+FFFD whatever the flags say, so this check stands before
  // those that look at the flags.
  if (s.rc == LVIO_E_ENCODING_UNMAPPABLE) return {0, s.length, FFFD};
  // A cut sequence waits with length 0 as long as more may come. With END it falls through and
  // counts as malformed: E2 82 then gives one U+FFFD of length 2 when replacing, or an error.
  if (s.rc == LVIO_E_NOT_ENOUGH_DATA && (flags & END) == 0) return {LVIO_E_NOT_ENOUGH_DATA, 0, 0};
  if (lvio_replace_malformed(flags)) return {0, s.length, FFFD};
  return {LVIO_E_ENCODING_INVALID, 0, 0};
}

// Random UTF-8 texts (ASCII runs, CRs and LFs, sequences of 2 to 4 bytes,
// malformed and truncated ones, a byte-order mark first) decoded as the
// bytes arrive in random steps, in each line-end mode: the codes, the end
// position and the error are those of the general loop over the whole
// text. LV_CODER_SEED sets the seed.
TEST_F(Coders, Utf8TextsDecodeInStepsAsTheGeneralLoopDoes) {
  const char* seed_text = std::getenv("LV_CODER_SEED");
  std::mt19937_64 rng(seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10) : 5171);
  // No piece starts with a continuation byte, so a cut piece such as E2 82 is never completed by
  // the next one: it is malformed inside the text and truncated at its end. The pieces "\r" and
  // "\n" can also meet and form a pair.
  const char* pieces[] = {"a", "bcdefgh", "\r", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                          "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "~"};
  for (uint32_t mode : {0u, CRLF, AUTO}) {
    for (int round = 0; round < 400; round++) {
      std::string text = rng() % 4 == 0 ? "\xEF\xBB\xBF" : "";
      for (size_t n = rng() % 24; n > 0; n--) text += pieces[rng() % std::size(pieces)];
      const uint32_t policy = rng() % 2 == 0 ? REPLACE_ALL : 0;
      // The flag is drawn apart from the mark in the text, so marks are met both with and without
      // it.
      const uint32_t create = DECODER | mode | (rng() % 2 == 0 ? BOM : 0);
      // The general loop over the whole text.
      lvio_t_coder* reference = make_coder("UTF-8", create);
      lvio_buffer* want = lvio_buffer_create(nullptr, 0, 0);
      lvio_span whole = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
      uint64_t want_position = 0;
      lvio_code want_rc = 0;
      while (want_position < text.size()) {
        // The whole text is there from the beginning, so END is set on each call. A call that
        // stops in front of a bad sequence returns 0 with the position short of the end, and the
        // loop calls again to get the error.
        want_rc = lvio_decode_run(reference, &whole, &want_position, want, policy | END, general_utf8);
        if (want_rc != 0) break;
      }
      // The coder, as the bytes arrive.
      lvio_t_coder* coder = make_coder("UTF-8", create);
      std::string got;
      uint64_t position = 0, arrived = 0;
      lvio_code rc = 0;
      while (position < text.size()) {
        // Between 0 and 11 bytes arrive, so steps can end inside a sequence, between CR and LF or
        // inside the mark, and some steps see nothing new. The minimum keeps arrived within the
        // text.
        if (arrived < text.size()) arrived = std::min<uint64_t>(text.size(), arrived + rng() % 12);
        const uint32_t flags = policy | (arrived == text.size() ? END : 0);
        // The view always begins at the start of the text, so unread bytes are offered again and
        // position stays valid.
        step_result r = convert_step(coder, std::string_view(text).substr(0, arrived), position, flags);
        got += r.output;
        position = r.position;
        rc = r.rc;
        // A lack of data ends the loop only when everything has arrived; before that it means that
        // the next step has to bring more.
        if (rc != 0 && (rc != LVIO_E_NOT_ENOUGH_DATA || arrived == text.size())) break;
        rc = 0;
      }
      const std::string where = "mode " + std::to_string(mode) + " round " + std::to_string(round);
      EXPECT_EQ(as_codes(got), as_codes(std::string(reinterpret_cast<char*>(want->data), want->used))) << where;
      // Equal codes are not enough: the position shows that both stopped at the same byte, and the
      // result below that they did so for the same reason.
      EXPECT_EQ(position, want_position) << where;
      EXPECT_EQ(rc, want_rc) << where;
      lvio_buffer_free(want);
      lvio_coder_release(reference);
      lvio_coder_release(coder);
    }
  }
}

}  // namespace
