// The vector Adler-32 against zlib's adler32(), the loop this processor
// runs and the narrow one that processors without AVX2 run. Seed:
// LV_TEST_SEED.
#include "lvio/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t reference(uint32_t adler, const uint8_t* data, size_t count) {
  return static_cast<uint32_t>(adler32_z(adler, data, count));
}

using checksum_function = uint32_t (*)(uint32_t, const uint8_t*, size_t);

class Adler32 : public ::testing::TestWithParam<checksum_function> {};

TEST_P(Adler32, AgreesWithZlib) {
  checksum_function sum = GetParam();
  const char* given = std::getenv("LV_TEST_SEED");
  uint64_t seed = given != nullptr ? std::strtoull(given, nullptr, 10) : 11;
  SCOPED_TRACE("LV_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> data(1 << 20);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Every length up to a few blocks, at every alignment of a block.
  for (size_t length = 0; length <= 200; length++) {
    size_t at = rng() % 32;
    EXPECT_EQ(sum(1, data.data() + at, length), reference(1, data.data() + at, length)) << length;
  }
  // Random pieces from random sums (both halves below the modulus), chained.
  for (int i = 0; i < 300; i++) {
    size_t length = rng() % 3 == 0 ? rng() % data.size() : rng() % 70000;
    size_t at = rng() % (data.size() - length + 1);
    uint32_t start = static_cast<uint32_t>(rng() % 65521) << 16 | static_cast<uint32_t>(rng() % 65521);
    ASSERT_EQ(sum(start, data.data() + at, length), reference(start, data.data() + at, length))
        << "length " << length << " at " << at << " from " << start;
  }
  uint32_t ours = 1;
  uint32_t theirs = 1;
  for (size_t at = 0; at < data.size();) {
    size_t length = std::min(data.size() - at, static_cast<size_t>(rng() % 100000));
    ours = sum(ours, data.data() + at, length);
    theirs = reference(theirs, data.data() + at, length);
    at += length;
  }
  EXPECT_EQ(ours, theirs);
}

// The largest sums: runs of 0xFF (and of 0) long enough to pass every fold.
TEST_P(Adler32, ExtremeBytes) {
  checksum_function sum = GetParam();
  for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0}}) {
    std::vector<uint8_t> data((1 << 22) + 17, fill);
    for (uint32_t start : {1u, 0xFFF0FFF0u, 0u}) {
      EXPECT_EQ(sum(start, data.data(), data.size()), reference(start, data.data(), data.size()))
          << int{fill} << " from " << start;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, Adler32, ::testing::Values(&lvio_adler32, &lvio_adler32_narrow),
                         [](const ::testing::TestParamInfo<checksum_function>& info) {
                           return std::string(info.index == 0 ? "Best" : "Narrow");
                         });

}  // namespace
