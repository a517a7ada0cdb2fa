// Byte buffers.
#include "lvio/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "failing_allocator.h"
#include "lvio/allocator.h"
#include "support/env.h"

namespace {

// Copies exactly the used bytes, so zero bytes inside the data survive and no terminator is needed
// behind them.
std::string contents(const lvio_buffer* b) { return std::string(reinterpret_cast<const char*>(b->data), b->used); }

TEST(Buffer, CreateRoundsCapacitiesToEight) {
  // Size 0 asks for the default capacity of 800 rather than for an empty block. Other sizes go up
  // to the next multiple of 8, so 13 becomes 16 and 8 stays 8.
  struct {
    uint64_t size;
    uint64_t capacity;
  } cases[] = {{0, 800}, {1, 8}, {8, 8}, {13, 16}};
  for (const auto& c : cases) {
    lvio_buffer* b = lvio_buffer_create(nullptr, c.size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, c.capacity) << c.size;
    EXPECT_EQ(b->used, 0u);
    EXPECT_EQ(b->flags, 0u);
    lvio_buffer_free(b);
  }
  lvio_buffer* copy = lvio_buffer_create("abc", 3, LVIO_BUFFER_CREATE_COPY);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->capacity, 8u);
  EXPECT_EQ(contents(copy), "abc");
  lvio_buffer_free(copy);
}

TEST(Buffer, AppendsGrowByTheNeedOrTheDefaultStep) {
  lvio_buffer* b = lvio_buffer_create(nullptr, 8, 0);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(lvio_buffer_append_string(b, "12345678"), 0);
  EXPECT_EQ(b->capacity, 8u);
  // Full: the next byte grows by the default step, 800 bytes.
  ASSERT_EQ(lvio_buffer_append_byte(b, '9'), 0);
  // Growth is counted from the bytes in use: 8 used + 800 = 808.
  EXPECT_EQ(b->capacity, 808u);
  // A bigger need grows by the need, rounded up.
  std::string big(1001, 'x');
  ASSERT_EQ(lvio_buffer_append(b, big.data(), big.size()), 0);
  // 9 bytes held plus 1001 needed make 1010, and 6 more reach the next multiple of 8, 1016. The
  // old capacity of 808 does not enter into the sum.
  EXPECT_EQ(b->capacity, 9u + 1001u + 6u);
  EXPECT_EQ(contents(b), "123456789" + big);
  ASSERT_EQ(lvio_buffer_append(b, nullptr, 0), 0);
  EXPECT_EQ(b->used, 1010u);
  // A buffer may append itself.
  ASSERT_EQ(lvio_buffer_append_buffer(b, b), 0);
  // The result takes 2020 bytes and the capacity was 1016, so the block has to grow in the middle
  // of the self-append. A source pointer or length read at the wrong moment would show up here.
  EXPECT_EQ(contents(b), "123456789" + big + "123456789" + big);
  lvio_buffer_free(b);
}

// A buffer appended to piece by piece grows by half of what it holds once
// that passes the step, so that the bytes are copied a bounded number of
// times: 4 MB in 4 KB pieces take a few dozen growths, not a thousand.
TEST(Buffer, AppendsGrowGeometrically) {
  lvio_buffer* b = lvio_buffer_create(nullptr, 0, 0);
  ASSERT_NE(b, nullptr);
  std::string piece(4096, 'p');
  int growths = 0;
  for (int i = 0; i < 1024; i++) {
    uint64_t before = b->capacity;
    // Read before the append, because the expected growth is measured from what the buffer held at
    // that point.
    uint64_t used = b->used;
    ASSERT_EQ(lvio_buffer_append(b, piece.data(), piece.size()), 0);
    if (b->capacity != before) {
      growths++;
      // Up to 8192 used bytes the 4096-byte piece is the larger term; beyond that half of the
      // content is. With 40960 used, the new capacity must be at least 61440.
      EXPECT_GE(b->capacity, used + std::max<uint64_t>(piece.size(), used / 2)) << i;
    }
  }
  EXPECT_EQ(b->used, 1024u * 4096u);
  // Going from one piece to 1024 pieces in steps of one half takes about 17 growths, so 40 leaves
  // room for the start and for rounding.
  EXPECT_LE(growths, 40);
  lvio_buffer_free(b);
}

TEST(Buffer, BorrowedDataIsCopiedOnGrowthAndNeverWritten) {
  char source[] = "borrowed";
  // Data given without the copy flag is used in place. The length of 8 leaves the array's
  // terminator out of the content.
  lvio_buffer* b = lvio_buffer_create(source, 8, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->flags, LVIO_BUFFER_BORROWED);
  EXPECT_EQ(b->data, reinterpret_cast<uint8_t*>(source));
  // All 8 bytes are in use, so one more forces the move into a block of the buffer's own, which
  // also clears the borrowed flag.
  ASSERT_EQ(lvio_buffer_append_string(b, "!"), 0);
  EXPECT_EQ(b->flags, 0u);
  EXPECT_NE(b->data, reinterpret_cast<uint8_t*>(source));
  EXPECT_EQ(contents(b), "borrowed!");
  EXPECT_STREQ(source, "borrowed");
  lvio_buffer_free(b);

  // Dropping leading bytes of borrowed data moves the view, not the bytes.
  b = lvio_buffer_create(source, 8, 0);
  ASSERT_EQ(lvio_buffer_set_position(b, 3), 0);
  EXPECT_EQ(contents(b), "rowed");
  // Shifting the bytes to the front in place would have turned the array into "rowedwed".
  EXPECT_STREQ(source, "borrowed");
  lvio_buffer_free(b);
}

TEST(Buffer, FixedBorrowedBufferRefusesToGrow) {
  char source[] = "fixed";
  lvio_buffer* b = lvio_buffer_create(source, 5, LVIO_BUFFER_CREATE_FIXED);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->flags, LVIO_BUFFER_BORROWED | LVIO_BUFFER_FIXED);
  // A fixed buffer reports the refusal with the same code as a failed allocation, so callers
  // cannot tell the two apart by the code.
  EXPECT_EQ(lvio_buffer_append_byte(b, '!'), LVIO_E_OUT_OF_MEMORY);
  EXPECT_EQ(lvio_buffer_reserve(b, 1), LVIO_E_OUT_OF_MEMORY);
  EXPECT_EQ(contents(b), "fixed");
  EXPECT_EQ(b->data, reinterpret_cast<uint8_t*>(source));
  // Within its bytes it still works.
  uint8_t last;
  // Popping needs no new room, so the fixed flag does not stand in its way.
  ASSERT_EQ(lvio_buffer_pop_byte(b, &last), 0);
  EXPECT_EQ(last, 'd');
  lvio_buffer_free(b);
}

TEST(Buffer, NoCapacityCreateReallocatesOnFirstAppend) {
  char source[] = "ab";
  lvio_buffer* b = lvio_buffer_create(source, 2, LVIO_BUFFER_CREATE_NO_CAPACITY);
  ASSERT_NE(b, nullptr);
  // The capacity is 0 although two bytes are in use, so code working on buffers must not assume
  // that used is at most capacity.
  EXPECT_EQ(b->capacity, 0u);
  ASSERT_EQ(lvio_buffer_append_byte(b, 'c'), 0);
  EXPECT_EQ(contents(b), "abc");
  EXPECT_EQ(b->flags, 0u);
  lvio_buffer_free(b);
}

TEST(Buffer, PositionsAndPops) {
  lvio_buffer* b = lvio_buffer_create("hello world", 11, LVIO_BUFFER_CREATE_COPY);
  ASSERT_NE(b, nullptr);
  // A positive position drops that many leading bytes and a negative one that many trailing bytes.
  // Both are limited by the 11 bytes in use.
  EXPECT_EQ(lvio_buffer_set_position(b, 12), LVIO_E_PARAMETER_ERROR);
  EXPECT_EQ(lvio_buffer_set_position(b, -12), LVIO_E_PARAMETER_ERROR);
  EXPECT_EQ(contents(b), "hello world");
  ASSERT_EQ(lvio_buffer_set_position(b, 6), 0);
  EXPECT_EQ(contents(b), "world");
  ASSERT_EQ(lvio_buffer_set_position(b, -3), 0);
  EXPECT_EQ(contents(b), "wo");
  ASSERT_EQ(lvio_buffer_set_position(b, 0), 0);
  // Dropping the last 3 bytes of 2 fails and leaves the buffer as it was.
  EXPECT_EQ(lvio_buffer_set_position(b, -3), LVIO_E_PARAMETER_ERROR);
  EXPECT_EQ(contents(b), "wo");
  uint8_t byte;
  ASSERT_EQ(lvio_buffer_pop_byte(b, &byte), 0);
  ASSERT_EQ(lvio_buffer_pop_byte(b, &byte), 0);
  EXPECT_EQ(byte, 'w');
  // The two pops took 'o' and then 'w'. Popping an empty buffer is a plain error, not a parameter
  // error.
  EXPECT_EQ(lvio_buffer_pop_byte(b, &byte), LVIO_E_ERROR);
  lvio_buffer_free(b);
}

TEST(Buffer, CapacityResetAndTrim) {
  lvio_buffer* b = lvio_buffer_create("0123456789", 10, LVIO_BUFFER_CREATE_COPY);
  ASSERT_NE(b, nullptr);
  // The requested 4 is rounded up to 8 first, and the content is then cut to 8 bytes, not to 4.
  ASSERT_EQ(lvio_buffer_set_capacity(b, 4), 0);
  EXPECT_EQ(b->capacity, 8u);
  EXPECT_EQ(contents(b), "01234567");
  ASSERT_EQ(lvio_buffer_set_capacity(b, 0), 0);
  EXPECT_EQ(b->capacity, 8u);
  ASSERT_EQ(lvio_buffer_reserve(b, 100), 0);
  // 100 bytes are fewer than the default step, so the result is 8 used + 800.
  EXPECT_EQ(b->capacity, 808u);
  ASSERT_EQ(lvio_buffer_trim(b), 0);
  EXPECT_EQ(b->capacity, 8u);
  ASSERT_EQ(lvio_buffer_reset_reserve(b, 2000), 0);
  EXPECT_EQ(b->used, 0u);
  EXPECT_GE(b->capacity, 2000u);
  ASSERT_EQ(lvio_buffer_trim(b), 0);
  // Trimming an empty buffer still leaves the smallest block of 8 bytes.
  EXPECT_EQ(b->capacity, 8u);
  lvio_buffer_free(b);
}

TEST(Buffer, FailedGrowthLeavesTheBufferUnchanged) {
  lvio_buffer* b = lvio_buffer_create("abcdefgh", 8, LVIO_BUFFER_CREATE_COPY);
  ASSERT_NE(b, nullptr);
  uint8_t* data = b->data;
  {
    // Allocations are refused until this block ends. The buffer is made before it, so that there
    // is existing content a failed call could damage.
    FailingAllocator refuse;
    EXPECT_EQ(lvio_buffer_append_string(b, "i"), LVIO_E_OUT_OF_MEMORY);
    EXPECT_EQ(lvio_buffer_reserve(b, 1), LVIO_E_OUT_OF_MEMORY);
    // This call empties the buffer when it succeeds; the content check below shows that a failure
    // comes before the emptying.
    EXPECT_EQ(lvio_buffer_reset_reserve(b, 100), LVIO_E_OUT_OF_MEMORY);
    EXPECT_EQ(lvio_buffer_create(nullptr, 0, 0), nullptr);
    EXPECT_EQ(lvio_buffer_create("x", 1, LVIO_BUFFER_CREATE_COPY), nullptr);
  }
  EXPECT_EQ(b->data, data);
  EXPECT_EQ(b->capacity, 8u);
  EXPECT_EQ(contents(b), "abcdefgh");
  lvio_buffer_free(b);
}

TEST(Buffer, TakeHandsOverOwnedDataAndCopiesBorrowedData) {
  lvio_buffer* b = lvio_buffer_create("owned", 5, LVIO_BUFFER_CREATE_COPY);
  ASSERT_NE(b, nullptr);
  uint8_t* block = b->data;
  uint8_t* data;
  uint64_t length;
  ASSERT_EQ(lvio_buffer_take(b, &data, &length), 0);
  EXPECT_EQ(data, block);
  EXPECT_EQ(length, 5u);
  // The block now belongs to the caller, so the buffer must forget it, or it would be freed twice.
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(b->used, 0u);
  EXPECT_EQ(b->capacity, 0u);
  lvio_free(data);
  // The emptied buffer is usable again.
  ASSERT_EQ(lvio_buffer_append_string(b, "again"), 0);
  EXPECT_EQ(contents(b), "again");
  lvio_buffer_free(b);

  char source[] = "lent";
  b = lvio_buffer_create(source, 4, 0);
  ASSERT_EQ(lvio_buffer_take(b, &data, &length), 0);
  // The caller releases the result with lvio_free, which would be wrong for an array on the stack,
  // so borrowed data has to be copied.
  EXPECT_NE(data, reinterpret_cast<uint8_t*>(source));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "lent");
  // Unlike the owned case, the buffer keeps its content, since nothing was taken from it.
  EXPECT_EQ(b->used, 4u);
  lvio_free(data);
  lvio_buffer_free(b);
}

TEST(Buffer, CallerOwnedRecord) {
  lvio_buffer b;
  lvio_buffer_init(&b);
  EXPECT_EQ(b.flags, LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD);
  ASSERT_EQ(lvio_buffer_append_string(&b, "on the stack"), 0);
  // The first append replaces the borrowed state with an own block. The caller-record flag stays,
  // because the record itself is on the stack.
  EXPECT_EQ(b.flags, LVIO_BUFFER_CALLER_RECORD);
  lvio_buffer_free(&b);
  EXPECT_EQ(b.flags & LVIO_BUFFER_FREED, LVIO_BUFFER_FREED);
  EXPECT_EQ(b.data, nullptr);
  lvio_buffer_free(nullptr);
}

TEST(Buffer, DefaultItemsSetting) {
  // The setting counts items of 8 bytes and follows C number prefixes: "0x20" is 32 items or 256
  // bytes, "010" is octal 8 or 64 bytes. Trailing characters, zero and negative numbers fall back
  // to 800.
  struct {
    const char* text;
    uint64_t bytes;
  } cases[] = {{"0x20", 256}, {"32", 256}, {"010", 64}, {"12x", 800}, {"0", 800}, {"-1", 800}, {"", 800}};
  for (const auto& c : cases) {
    // The variable has to be set before the module call, which is what picks up the new value.
    ScopedEnv env({{"LVIO_DEFAULT_BUFITEMS", c.text}});
    ASSERT_EQ(lvio_buffer_module(0), 0);
    EXPECT_EQ(lvio_buffer_default_bytes(), c.bytes) << '"' << c.text << '"';
    lvio_buffer* b = lvio_buffer_create(nullptr, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, c.bytes);
    lvio_buffer_free(b);
  }
  // Ends the test with the default at 800, the value other tests in this file count on.
  ScopedEnv env({{"LVIO_DEFAULT_BUFITEMS", nullptr}});
  ASSERT_EQ(lvio_buffer_module(0), 0);
  EXPECT_EQ(lvio_buffer_default_bytes(), 800u);
}

}  // namespace
