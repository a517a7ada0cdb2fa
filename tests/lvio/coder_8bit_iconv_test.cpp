// The 8-bit tables against an independent conversion: glibc's iconv.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <random>

#include "coder_test_support.h"

namespace {

// gtest runs SetUp and TearDown around each test, so the module call with 0 comes before each body
// and the call with 1 after it. A failed start is fatal in SetUp, and the test body is then
// skipped.
class EightBitTables : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lvio_coder_module(0), 0); }
  void TearDown() override { EXPECT_EQ(lvio_coder_module(1), 0); }
};

// Converts one unit with iconv; false when iconv has no conversion for it.
bool iconv_one(const char* to, const char* from, const void* in, size_t in_size, void* out, size_t out_size) {
  // A new descriptor for each unit keeps the shift state or error of an earlier unit from reaching
  // this one.
  iconv_t cd = iconv_open(to, from);
  // To the callers a missing iconv table looks like a unit without a character, as both give
  // false; the recorded failure tells the two apart.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no " << from << " to " << to;
    return false;
  }
  char* ip = static_cast<char*>(const_cast<void*>(in));
  char* op = static_cast<char*>(out);
  size_t il = in_size;
  size_t ol = out_size;
  size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Success needs all the input taken and the output filled to its last byte. For byte E9 of
  // ISO-8859-1, iconv writes E9 00 00 00, so il goes from 1 to 0 and ol from 4 to 0. The byte
  // order in the name "UTF-32LE" matters: for plain "UTF-32" glibc writes a byte-order mark first,
  // which would use up the four bytes.
  return rc != static_cast<size_t>(-1) && il == 0 && ol == 0;
}

// The two counts are compared with what iconv reports, so a row pins down the table itself and not
// just the agreement of two converters.
struct table_case {
  const char* coder;
  const char* iconv_name;
  int bytes_without_character;
  int bytes_not_themselves;  // bytes with a character other than their own value
};

// The counts of windows-1252 add up to 32, the bytes 80 to 9F: 5 have no character and 27 have one
// elsewhere, such as U+20AC for byte 80.
const table_case tables[] = {
    {"ANSI_X3.4-1968", "ANSI_X3.4-1968", 128, 0},
    {"ISO-8859-1", "ISO-8859-1", 0, 0},
    {"ISO-8859-2", "ISO-8859-2", 0, 57},
    {"ISO-8859-15", "ISO-8859-15", 0, 8},
    {"windows-1252", "CP1252", 5, 27},
};

TEST_F(EightBitTables, EveryByteDecodesAsIconvSays) {
  for (const auto& t : tables) {
    lvio_t_coder* decoder = make_coder(t.coder, LVIO_CODER_CREATE_DECODER);
    int without = 0;
    int moved = 0;
    for (int b = 0; b < 256; b++) {
      char byte = static_cast<char>(b);
      uint32_t expected;
      bool mapped = iconv_one("UTF-32LE", t.iconv_name, &byte, 1, &expected, 4);
      // The string gets its length explicitly, so byte 00 is tested like the rest.
      step_result r = convert_step(decoder, std::string(1, byte), 0, 0);
      if (mapped) {
        EXPECT_EQ(r.rc, 0) << t.coder << " byte " << b;
        EXPECT_EQ(as_codes(r.output), std::vector<uint32_t>{expected}) << t.coder << " byte " << b;
        moved += expected != static_cast<uint32_t>(b) ? 1 : 0;
      } else {
        EXPECT_EQ(r.rc, LVIO_E_ENCODING_INVALID) << t.coder << " byte " << b;
        without++;
      }
    }
    EXPECT_EQ(without, t.bytes_without_character) << t.coder;
    EXPECT_EQ(moved, t.bytes_not_themselves) << t.coder;
    lvio_coder_release(decoder);
  }
}

TEST_F(EightBitTables, EveryCodePointEncodesAsIconvSays) {
  for (const auto& t : tables) {
    lvio_t_coder* encoder = make_coder(t.coder, 0);
    // The range ends at U+21FF, which takes in characters far above the byte values, such as
    // U+20AC and U+2122.
    for (uint32_t cp = 0; cp < 0x2200; cp++) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      char expected;
      bool mapped = iconv_one(t.iconv_name, "UTF-32LE", &cp, 4, &expected, 1);
      step_result r = convert_step(encoder, as_bytes({cp}), 0, 0);
      if (mapped) {
        EXPECT_EQ(r.output, std::string(1, expected)) << t.coder << " U+" << std::hex << cp;
      } else {
        EXPECT_EQ(r.rc, LVIO_E_ENCODING_UNMAPPABLE) << t.coder << " U+" << std::hex << cp;
      }
    }
    lvio_coder_release(encoder);
  }
}

// Random texts (runs of characters, CRs and LFs, bytes or code points the
// table has not) decoded and encoded in steps, as the input arrives and
// into outputs of little room, in each line-end mode, against iconv's
// mapping and the line-end rules written here. LV_CODER_SEED sets the seed.
TEST_F(EightBitTables, TextsConvertInStepsAsTheRulesSay) {
  const char* seed_text = std::getenv("LV_CODER_SEED");
  // The seed is printed with each failure, so setting it in the environment repeats the run.
  const uint64_t seed = seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10) : 8317;
  std::mt19937_64 rng(seed);
  // These values index eol_flags, so both lists must keep the same order.
  constexpr int NONE = 0, CRLF = 1, AUTO = 2;
  const uint32_t eol_flags[] = {0, LVIO_CODER_CREATE_CRLF, LVIO_CODER_CREATE_AUTO_EOL};
  for (const auto& t : tables) {
    uint32_t map[256];
    bool has[256];
    for (int b = 0; b < 256; b++) {
      char byte = static_cast<char>(b);
      // map[b] has a value only where has[b] is true, so the reads of map below look at has first.
      has[b] = iconv_one("UTF-32LE", t.iconv_name, &byte, 1, &map[b], 4);
    }
    for (int mode = NONE; mode <= AUTO; mode++) {
      for (int round = 0; round < 60; round++) {
        const bool decoding = round % 2 == 0;
        const bool replace = decoding && rng() % 2 == 0;
        std::string input;
        std::vector<uint32_t> want;  // the code points decoded, or those to encode
        std::string want_bytes;
        lvio_code want_rc = 0;
        uint64_t want_position;
        size_t length = rng() % 48;
        if (decoding) {
          for (size_t i = 0; i < length; i++) {
            uint64_t kind = rng() % 8;
            // Half of the draws are CR or LF, so pairs, repeated CRs and lone ones are common even
            // in texts of at most 47 bytes.
            input += kind < 2 ? '\r' : kind < 4 ? '\n' : kind == 4 ? static_cast<char>(rng() % 256)
                                                                   : static_cast<char>('a' + rng() % 26);
          }
          int64_t state = LVIO_CODER_STATE_START;
          size_t i = 0;
          while (i < length) {
            auto b = static_cast<uint8_t>(input[i]);
            // Without replacement the text ends here: i stays on the bad byte and becomes the
            // expected position.
            if (!has[b] && !replace) {
              want_rc = LVIO_E_ENCODING_INVALID;
              break;
            }
            uint32_t raw = has[b] ? map[b] : 0xFFFD;
            uint32_t delivered = raw;
            size_t taken = 1;
            if (mode == CRLF && raw == '\r' && i + 1 < length && has[static_cast<uint8_t>(input[i + 1])] &&
                map[static_cast<uint8_t>(input[i + 1])] == '\n') {
              taken = 2;
              raw = delivered = '\n';
            } else if (mode == AUTO && raw == '\r') {
              // raw keeps the CR while an LF is delivered, so state can tell the next byte that an
              // LF belongs to the same line end.
              delivered = '\n';
            } else if (mode == AUTO && raw == '\n' && state == '\r') {
              i++;
              // Only one LF is dropped for each CR. In "\r\n\n" the CR gives an LF, the first LF
              // is skipped and sets state to LF, and the second LF is then delivered: two line
              // ends.
              state = '\n';
              continue;
            }
            want.push_back(delivered);
            state = raw;
            i += taken;
          }
          want_position = i;
        } else {
          for (size_t i = 0; i < length; i++) {
            uint64_t kind = rng() % 8;
            uint32_t cp = kind == 0 ? '\r' : kind == 1 ? '\n' : kind == 2 ? static_cast<uint32_t>(rng() % 0x2200)
                                                                          : static_cast<uint32_t>('a' + rng() % 26);
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'z';
            want.push_back(cp);
          }
          input = as_bytes(want);
          size_t i = 0;
          for (; i < length; i++) {
            uint32_t cp = want[i];
            char byte;
            if (mode == AUTO && cp == '\n') {
              want_rc = LVIO_E_NOT_IMPLEMENTED;
              break;
            }
            if (!iconv_one(t.iconv_name, "UTF-32LE", &cp, 4, &byte, 1)) {
              want_rc = LVIO_E_ENCODING_UNMAPPABLE;
              break;
            }
            if (mode == CRLF && cp == '\n') want_bytes += '\r';
            want_bytes += byte;
          }
          // The position counts input bytes, four for each code point: a stop at i = 3 gives 12.
          want_position = 4 * i;
        }
        // The steps: input arriving in pieces, the end flag with the last.
        lvio_t_coder* coder = make_coder(t.coder, (decoding ? LVIO_CODER_CREATE_DECODER : 0) | eol_flags[mode]);
        ASSERT_NE(coder, nullptr);
        std::string got;
        uint64_t position = 0;
        uint64_t arrived = 0;
        lvio_code rc = 0;
        // The limit makes a coder that never advances fail the checks below instead of hanging the
        // test.
        for (int steps = 0; steps < 1000; steps++) {
          // More input must arrive once all of it is used, and sometimes arrives earlier. With 4
          // of 10 bytes there, 1 to 6 more come, so arrived never passes the end.
          if (arrived < input.size() && (arrived == position || rng() % 3 == 0))
            arrived += 1 + rng() % (input.size() - arrived);
          uint32_t flags = (arrived == input.size() ? LVIO_CONVERT_END_OF_INPUT : 0) |
                           (replace ? LVIO_CONVERT_REPLACE | LVIO_CONVERT_REPLACE_MALFORMED : 0);
          uint8_t room[64];
          uint64_t size = rng() % 2 == 0 ? 8 + rng() % 56 : sizeof room;
          lvio_buffer out = {room, 0, size, LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
          // The span starts at the first byte of the text in each step and only its length grows,
          // so position keeps its meaning from step to step.
          lvio_span span = {reinterpret_cast<const uint8_t*>(input.data()), arrived};
          uint64_t before = position;
          rc = lvio_coder_convert(coder, &span, &position, &out, flags);
          got.append(reinterpret_cast<char*>(room), out.used);
          // A lack of data is no failure while more is to come, as when a CR in CRLF mode waits
          // for the byte after it. Once all the input has arrived, it ends the loop like other
          // errors.
          if (rc < 0 && !(rc == LVIO_E_NOT_ENOUGH_DATA && arrived < input.size())) break;
          if (rc == 0) {
            EXPECT_GT(position, before);
          }
          if (position == input.size()) break;
        }
        std::string context = std::string(t.coder) + " mode " + std::to_string(mode) + " round " +
                              std::to_string(round) + " seed " + std::to_string(seed);
        if (decoding) {
          EXPECT_EQ(as_codes(got), want) << context;
        } else {
          EXPECT_EQ(got, want_bytes) << context;
        }
        EXPECT_EQ(position, want_position) << context;
        if (want_rc != 0) {
          EXPECT_EQ(rc, want_rc) << context;
        }
        lvio_coder_release(coder);
      }
    }
  }
}

}  // namespace
