// The memory manager's stack areas and their growth table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/mman.h>

#include "core/memory.h"
#include "core/os_memory.h"
#include "support/env.h"
#include "support/memory_fixture.h"

namespace {

TEST_F(MemoryTest, GrowthTableStartsAt64KAndGrowsByTheFactor) {
  lv_mem_growth_table(62);
  size_t n = 0;
  const uint64_t* e = lv_mem_growth_entries(&n);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(e[0], 65536u);
  EXPECT_EQ(e[1], 106176u);  // 65536 * 1.62 = 106168.32, rounded up to 64
  EXPECT_EQ(lv_mem_area_size_round(1), 65536u);
  EXPECT_EQ(lv_mem_area_size_round(65536), 65536u);
  EXPECT_EQ(lv_mem_area_size_round(65537), 106176u);
}

TEST_F(MemoryTest, GrowthTableIsIncreasingAndFiniteForEveryFactor) {
  for (uint32_t percent = 10; percent <= 5000; percent++) {
    lv_mem_growth_table(percent);
    size_t n = 0;
    const uint64_t* e = lv_mem_growth_entries(&n);
    size_t expected = static_cast<size_t>(std::ceil(48 / std::log2((percent + 100) / 100.0)));
    ASSERT_LE(n, expected) << percent;
    for (size_t i = 1; i < n; i++) {
      ASSERT_GT(e[i], e[i - 1]) << "factor " << percent << " entry " << i;
      ASSERT_EQ(e[i] % 64, 0u);
      ASSERT_LE(e[i], uint64_t{1} << 63);
    }
    // The table reaches far beyond any real stack.
    ASSERT_GE(e[n - 1], uint64_t{1} << 57) << percent;
  }
  EXPECT_EQ(lv_mem_info(1), 0);
}

TEST_F(MemoryTest, SizeBeyondTheGrowthTableIsFatal) {
  lv_mem_growth_table(62);
  int status = run_to_recovery([] { lv_mem_area_size_round(UINT64_MAX); });
  EXPECT_EQ(status, LV_UNWIND_REINIT);
  EXPECT_EQ(lv_mem_culprit(), LV_CAT_STACK);
}

TEST_F(MemoryTest, StackAreaIsChargedByItsSpan) {
  uint64_t length = 0;
  void* area = lv_mem_area_new(100000, &length, 1);
  ASSERT_NE(area, nullptr);
  EXPECT_GE(length, 100000u);
  EXPECT_EQ(reinterpret_cast<uint64_t>(area) % 16, 0u);
  EXPECT_EQ(lv_mem_category_bytes(LV_CAT_STACK), length);
  // The rest in use is the growth table.
  EXPECT_EQ(lv_mem_used_bytes(), length + lv_mem_category_bytes(LV_CAT_MISC));
  std::memset(area, 0xAB, length);  // the whole span belongs to the caller
  uint64_t tc_length = 0;
  void* tc = lv_mem_area_new(40000, &tc_length, 0);
  EXPECT_EQ(lv_mem_category_bytes(LV_CAT_STACK), length + tc_length);
  testing::internal::CaptureStderr();
  EXPECT_EQ(lv_mem_info(0), 0);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find(" heap/stack: ["), std::string::npos) << out;
  EXPECT_NE(out.find("trail/choice: ["), std::string::npos) << out;
  EXPECT_NE(out.find("Total space:"), std::string::npos) << out;
  lv_mem_area_free(tc, tc_length, 0);
  lv_mem_area_free(area, length, 1);
  EXPECT_EQ(lv_mem_category_bytes(LV_CAT_STACK), 0u);
  EXPECT_EQ(lv_mem_used_bytes(), lv_mem_category_bytes(LV_CAT_MISC));
}

TEST_F(MemoryTest, StackAreaGrowthMovesTheContents) {
  uint64_t length = 0;
  auto* area = static_cast<unsigned char*>(lv_mem_area_new(100000, &length, 1));
  for (uint64_t i = 0; i < length; i++) area[i] = static_cast<unsigned char>(i * 7);
  uint64_t grown = 0;
  auto* moved = static_cast<unsigned char*>(lv_mem_area_resize(area, length, 5 << 20, &grown, 1));
  EXPECT_GE(grown, uint64_t{5} << 20);
  for (uint64_t i = 0; i < length; i++) ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7));
  EXPECT_EQ(lv_mem_category_bytes(LV_CAT_STACK), grown);
  lv_mem_area_free(moved, grown, 1);
  EXPECT_EQ(lv_mem_category_bytes(LV_CAT_STACK), 0u);
}

// A move copies only the first keep bytes (the old area's pages go back to
// the system as they are copied): they arrive whole, at every offset of the
// 2 MB steps and across a partial last page, and the rest of the new area
// reads as zero, whether the area grows, shrinks or keeps its size.
TEST_F(MemoryTest, StackAreaMoveCopiesTheKeptPrefix) {
  struct Case {
    uint64_t size, new_size, keep;
    bool fresh;
  };
  const Case cases[] = {
      {5 << 20, 9 << 20, (3 << 20) + 100, false},  // grows: two steps and a partial page
      {5 << 20, 9 << 20, 4 << 20, true},          // whole steps
      {6 << 20, 3 << 20, (2 << 20) + 8, false},   // shrinks
      {5 << 20, 5 << 20, 8, true},                // the same size, moved anyway
      {5 << 20, 9 << 20, 0, false},               // nothing kept
  };
  for (const Case& c : cases) {
    uint64_t length = 0;
    auto* area = static_cast<unsigned char*>(lv_mem_area_new(c.size, &length, 1));
    for (uint64_t i = 0; i < length; i++) area[i] = static_cast<unsigned char>(i * 7 + 1);
    uint64_t after = 0;
    auto* moved = static_cast<unsigned char*>(c.fresh ? lv_mem_area_move(area, length, c.new_size, &after, 1, c.keep)
                                                      : lv_mem_area_resize(area, length, c.new_size, &after, 1, c.keep));
    ASSERT_NE(moved, area) << c.keep;
    ASSERT_GE(after, c.new_size);
    for (uint64_t i = 0; i < c.keep; i++) ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7 + 1)) << c.keep << " " << i;
    for (uint64_t i = c.keep; i < after; i++) ASSERT_EQ(moved[i], 0) << c.keep << " " << i;
    EXPECT_EQ(lv_mem_category_bytes(LV_CAT_STACK), after);
    lv_mem_area_free(moved, after, 1);
  }
}

TEST_F(MemoryTest, StackAreaResizeToTheSameRoundedLengthKeepsTheOldArea) {
  // Both lengths end up in a 1 MB operating-system block (PROLOGINCSIZE).
  void* ordinary = lv_mem_alloc(100, lv_mem_flags(LV_CAT_MISC));
  uint64_t length = 0;
  auto* area = static_cast<unsigned char*>(lv_mem_area_new(100000, &length, 0));
  std::memset(area, 0x77, length);
  uint64_t after = 0;
  auto* same = static_cast<unsigned char*>(lv_mem_area_resize(area, length, 300000, &after, 0));
  EXPECT_EQ(same, area);
  EXPECT_EQ(after, length);
  for (uint64_t i = 0; i < length; i++) ASSERT_EQ(same[i], 0x77);
  EXPECT_EQ(lv_mem_category_bytes(LV_CAT_STACK), length);
  lv_mem_area_free(same, after, 0);
  lv_mem_free(ordinary, 0, lv_mem_flags(LV_CAT_MISC));
}

TEST_F(MemoryTest, StackAreaShrinkWithoutMemoryKeepsTheArea) {
  ScopedEnv env({{"PROLOGMAXSIZE", "2M"}, {"PROLOGINITSIZE", "64K"}});
  restart();
  uint64_t length = 0;
  void* area = lv_mem_area_new(100000, &length, 1);  // a 1 MB block
  void* filler = lv_mem_alloc(900000, lv_mem_flags(LV_CAT_MISC));  // the second 1 MB
  uint64_t after = 0;
  EXPECT_EQ(lv_mem_area_resize(area, length, 50000, &after, 1), area);
  EXPECT_EQ(after, length);
  // Growing with no memory left is fatal.
  int status = run_to_recovery([&] { lv_mem_area_resize(area, length, 4 << 20, &after, 1); });
  EXPECT_EQ(status, LV_UNWIND_REINIT);
  EXPECT_EQ(lv_mem_culprit(), LV_CAT_STACK);
  lv_mem_free(filler, 0, lv_mem_flags(LV_CAT_MISC));
  lv_mem_area_free(area, length, 1);
}

TEST_F(MemoryTest, PlainMallocStackAreas) {
  ScopedEnv env({{"LV_CHECKALLOC_MALLOCS", "YES"}});
  restart();
  uint64_t length = 0;
  auto* area = static_cast<unsigned char*>(lv_mem_area_new(70000, &length, 1));
  EXPECT_EQ(length, 106176u);
  std::memset(area, 0x42, length);
  uint64_t grown = 0;
  auto* moved = static_cast<unsigned char*>(lv_mem_area_resize(area, length, 200000, &grown, 1));
  EXPECT_GE(grown, 200000u);
  for (uint64_t i = 0; i < length; i++) ASSERT_EQ(moved[i], 0x42);
  lv_mem_area_free(moved, grown, 1);
}

// A new stack area reads as zero in both modes, also where it reuses the
// memory of an area that was written and freed.
TEST_F(MemoryTest, NewStackAreasReadAsZero) {
  for (const char* plain : {"no", "yes"}) {
    ScopedEnv env({{"LV_CHECKALLOC_MALLOCS", plain}});
    restart();
    for (int round = 0; round < 2; round++) {
      for (int heap_stack = 0; heap_stack < 2; heap_stack++) {
        uint64_t length = 0;
        auto* area = static_cast<unsigned char*>(lv_mem_area_new(70000, &length, heap_stack));
        ASSERT_GE(length, 70000u);
        for (uint64_t i = 0; i < length; i++) ASSERT_EQ(area[i], 0) << plain << " byte " << i;
        std::memset(area, 0x42, length);
        lv_mem_area_free(area, length, heap_stack);
      }
    }
  }
}

// Operating-system blocks of 2 MB and more start on a 2 MB boundary, so that
// huge pages can back all of them; smaller ones on a page boundary. A stack
// area between 1 MB and 2 MB is made one huge page.
TEST(OsMemory, LargeBlocksStartOnAHugePageBoundary) {
  lv_os_init_alloc_unit(16);
  constexpr uint64_t MB = uint64_t{1} << 20;
  for (uint64_t size : {64 * 1024 + 1 + uint64_t{0}, MB, MB + 1, 3 * MB / 2, 2 * MB - 1, 2 * MB, 3 * MB + 5, 8 * MB}) {
    for (uint64_t kind : {uint64_t{LV_AREA_ORDINARY}, uint64_t{LV_AREA_ORDINARY | LV_AREA_EXECUTABLE},
                          uint64_t{LV_AREA_HEAP_STACK}, uint64_t{LV_AREA_TRAIL_CHOICE}}) {
      lv_mem_hook_record record = {32, kind, {0, 0}};
      uint64_t actual = 0;
      auto* p = static_cast<unsigned char*>(lv_os_virtual_alloc(size, &actual, &record));
      ASSERT_NE(p, nullptr) << size;
      uint64_t expected = (size + lv_os_alloc_unit() - 1) / lv_os_alloc_unit() * lv_os_alloc_unit();
      bool stack = kind == LV_AREA_HEAP_STACK || kind == LV_AREA_TRAIL_CHOICE;
      if (stack && expected > MB && expected < 2 * MB) expected = 2 * MB;
      EXPECT_EQ(actual, expected) << size << " kind " << kind;
      EXPECT_EQ(reinterpret_cast<uint64_t>(p) % (expected >= 2 * MB ? 2 * MB : 4096), 0u) << size;
      p[0] = 1;
      p[actual - 1] = 2;
      EXPECT_EQ(lv_os_virtual_free(p, actual), 0);
    }
  }
}

// lv_os_virtual_move carries the first n bytes of one block over to the
// start of another, remapping whole pages (whole huge pages into a block on
// a huge-page boundary) and copying the rest: every byte arrives, at partial
// pages and partial huge pages, from a source that an earlier move left as
// several mappings too or whose pages differ in protection (which cannot be
// remapped as one: such a part is copied), and the destination beyond n
// reads as zero.
TEST(OsMemory, MoveCarriesThePrefixOver) {
  lv_os_init_alloc_unit(16);
  constexpr uint64_t KB = 1024, MB = KB * KB;
  struct Case {
    uint64_t first, from, to, n;  // first: the size of a block moved into from first (0: none)
    uint64_t split = 0;           // a page of from made executable at this offset (0: none)
  };
  const Case cases[] = {
      {0, 512 * KB, 900 * KB, 300 * KB + 100},   // small pages into small pages
      {0, 1 * MB, 6 * MB, MB - 4 * KB + 8},      // less than a huge page into huge pages
      {0, 6 * MB, 10 * MB, 5 * MB + 100},        // two huge pages and a partial one
      {0, 4 * MB, 4 * MB, 4 * MB},               // whole huge pages
      {0, 4 * MB, 6 * MB, 0},                    // nothing
      {0, 6 * MB, 2 * MB, 2 * MB - 4 * KB},      // into a smaller block
      {900 * KB, 4 * MB, 8 * MB, 3 * MB + 12},   // the source is its moved part and the rest
      {3 * MB, 6 * MB, 10 * MB, 5 * MB},         // ... with a huge page moved into it
      {700 * KB, 900 * KB, 1 * MB, 800 * KB},    // ... in small pages
      {0, 6 * MB, 10 * MB, 5 * MB + 100, 3 * MB + 4 * KB},  // a huge-page step that is copied
      {0, 900 * KB, 1 * MB, 800 * KB, 400 * KB},            // small pages copied
  };
  lv_mem_hook_record record = {32, LV_AREA_HEAP_STACK, {0, 0}};
  auto byte = [](uint64_t i) { return static_cast<unsigned char>(i * 7 + i / 4096 + 1); };
  for (const Case& c : cases) {
    uint64_t from_length = 0, to_length = 0;
    auto* from = static_cast<unsigned char*>(lv_os_virtual_alloc(c.from, &from_length, &record));
    ASSERT_NE(from, nullptr);
    uint64_t head = 0;
    if (c.first != 0) {
      uint64_t first_length = 0;
      auto* first = static_cast<unsigned char*>(lv_os_virtual_alloc(c.first, &first_length, &record));
      ASSERT_NE(first, nullptr);
      head = std::min(first_length, c.n);
      for (uint64_t i = 0; i < head; i++) first[i] = byte(i);
      lv_os_virtual_move(from, first, head);
      lv_os_virtual_free(first, first_length);
    }
    for (uint64_t i = head; i < c.n; i++) from[i] = byte(i);
    if (c.split != 0) {
      ASSERT_EQ(mprotect(from + c.split, 4 * KB, PROT_READ | PROT_WRITE | PROT_EXEC), 0);
    }
    auto* to = static_cast<unsigned char*>(lv_os_virtual_alloc(c.to, &to_length, &record));
    ASSERT_NE(to, nullptr);
    ASSERT_GE(to_length, c.n);
    lv_os_virtual_move(to, from, c.n);
    lv_os_virtual_free(from, from_length);
    for (uint64_t i = 0; i < c.n; i++) ASSERT_EQ(to[i], byte(i)) << c.from << " -> " << c.to << " byte " << i;
    for (uint64_t i = c.n; i < to_length; i++) ASSERT_EQ(to[i], 0) << c.from << " -> " << c.to << " byte " << i;
    lv_os_virtual_free(to, to_length);
  }
}

TEST_F(MemoryTest, TrimRunsTheInstalledSteps) {
  static int calls[LV_TRIM_STEP_COUNT];
  lv_mem_set_trim_step(LV_TRIM_STACKS, [](lv_worker*, int) { calls[LV_TRIM_STACKS]++; });
  lv_mem_set_trim_step(LV_TRIM_NUMSTACK, [](lv_worker*, int) { calls[LV_TRIM_NUMSTACK]++; });
  lv_trim_memory(nullptr, 1);
  EXPECT_EQ(calls[LV_TRIM_STACKS], 0);
  EXPECT_EQ(calls[LV_TRIM_NUMSTACK], 1);
  lv_trim_memory(nullptr, 2);
  EXPECT_EQ(calls[LV_TRIM_STACKS], 1);
  EXPECT_EQ(calls[LV_TRIM_NUMSTACK], 2);
  lv_mem_set_trim_step(LV_TRIM_STACKS, nullptr);
  lv_mem_set_trim_step(LV_TRIM_NUMSTACK, nullptr);
}

}  // namespace
