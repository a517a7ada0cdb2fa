// geost: the profile-bound tables, built once on the first driver run.
// Projected onto a dimension i, window 1 is a resource as high as its
// cross-section across i and as long as its extent along i, which the
// boxes of the fixed-shape objects (tasks as long as the box along i and
// as high as its cross-section) fill but for the slack. For every level w
// the bound tables give how long a band w units high can be kept covered;
// the whole window must be covered along its whole extent, and beside
// every box the rest of the cross-section along the box's length.
#include <algorithm>

#include "geost/geost.h"
#include "sched/bound_table.h"
#include "sched/profile.h"

namespace {

// Levels and entries beyond which a dimension gets no tables (a missing
// table bounds nothing).
constexpr int64_t TABLE_LEVELS = 4096;
constexpr int64_t TABLE_ENTRIES = int64_t{1} << 20;
// Rows beyond which the tables keep one row, for the whole slack (each row
// costs a builder run and its working memory for the rest of the call).
constexpr int64_t TABLE_ROWS = 256;

}  // namespace

int64_t geost_table_at(const geost_block* b, int64_t* const* table, int32_t d, int64_t row, int64_t x) {
  if (table == nullptr || table[d] == nullptr) return GEOST_NO_BOUND;
  const int64_t stride = b->table_stride[d];
  if (x < 1 || x > stride) return GEOST_NO_BOUND;
  row = std::clamp<int64_t>(row, 0, b->table_rows - 1);
  return table[d][row * stride + x - 1];
}

void geost_tables_free(geost_block* b) {
  if (b->table_first == nullptr) return;
  for (int32_t d = 0; d < b->k; d++) {
    if (b->table_first[d] != nullptr) fd_free(b->env, b->table_first[d]);
    b->table_first[d] = b->table_second[d] = b->table_runmax[d] = nullptr;
  }
  fd_free(b->env, b->table_first);
  fd_free(b->env, b->table_stride);
  b->table_first = b->table_second = b->table_runmax = nullptr;
  b->table_stride = nullptr;
}

bool geost_profile_tables(geost_block* b, int64_t slack) {
  const int32_t k = b->k;
  const lv_foreign_env* env = b->env;
  if (slack < 0) return false;
  geost_tables_free(b);
  // One pointer array for the three kinds of table, the strides apart.
  b->table_first = static_cast<int64_t**>(fd_malloc(env, static_cast<size_t>(3 * k) * sizeof(int64_t*)));
  b->table_second = b->table_first + k;
  b->table_runmax = b->table_second + k;
  b->table_stride = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(k) * 8));
  for (int32_t d = 0; d < k; d++) {
    b->table_first[d] = b->table_second[d] = b->table_runmax[d] = nullptr;
    b->table_stride[d] = 0;
  }
  __int128 volume = 1;
  for (int32_t d = 0; d < k; d++) volume *= geost_rmax(b, 1)[d] - geost_rmin(b, 1)[d] + 1;
  int64_t widest = 0;
  for (int32_t d = 0; d < k; d++)
    widest = std::max<int64_t>(widest, static_cast<int64_t>(volume / (geost_rmax(b, 1)[d] - geost_rmin(b, 1)[d] + 1)));
  // One row per slack 0..S only while that stays small; one row for S
  // bounds no less.
  if ((b->flags & GEOST_TABLE_ROWS) &&
      (slack + 1 > TABLE_ROWS || static_cast<__int128>(slack + 1) * widest > TABLE_ENTRIES))
    b->flags &= ~GEOST_TABLE_ROWS;
  const int64_t rows = (b->flags & GEOST_TABLE_ROWS) ? slack + 1 : 1;
  const int64_t handed = (b->flags & GEOST_TABLE_ROWS) ? 0 : slack;
  b->table_rows = rows;
  // The boxes of the fixed-shape active objects.
  int32_t count = 0;
  for (int32_t p = 0; p < b->active; p++) {
    const dvar* vars = geost_vars(b, b->order[p]);
    if (!dvar_is_fixed(&vars[0])) continue;
    const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
    if (sh >= 0) count += b->shape_first[sh + 1] - b->shape_first[sh];
  }
  auto* items = static_cast<fd_bound_item*>(fd_malloc(env, static_cast<size_t>(std::max(count, 1)) * sizeof(fd_bound_item)));
  bool ok = true;
  for (int32_t d = 0; d < k && ok; d++) {
    const int64_t extent = geost_rmax(b, 1)[d] - geost_rmin(b, 1)[d] + 1;
    const int64_t cap = static_cast<int64_t>(volume / extent);
    if (cap < 1 || cap > TABLE_LEVELS || rows * cap > TABLE_ENTRIES) continue;
    int32_t n = 0;
    for (int32_t p = 0; p < b->active; p++) {
      const dvar* vars = geost_vars(b, b->order[p]);
      if (!dvar_is_fixed(&vars[0])) continue;
      const int32_t sh = geost_shape_of(b, fd_small_value(vars[0].min));
      if (sh < 0) continue;
      for (int32_t e = b->shape_first[sh]; e < b->shape_first[sh + 1]; e++) {
        const int64_t size = b->box_size[static_cast<int64_t>(e) * k + d];
        items[n++] = fd_bound_item{size, b->box_vol[e] / size, 0};
      }
    }
    const int64_t entries = rows * cap;
    auto* first = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(3 * entries) * 8));
    int64_t* second = first + entries;
    int64_t* runmax = second + entries;
    b->table_first[d] = first;
    b->table_second[d] = second;
    b->table_runmax[d] = runmax;
    b->table_stride[d] = cap;
    for (int64_t r = 0; r < rows; r++) {
      fd_profile_task_bounds(env, handed, r, extent, cap, n, items, first, second, b->work_limit, 2);
      int64_t best = INT64_MIN;
      for (int64_t w = 0; w < cap; w++) runmax[r * cap + w] = best = std::max(best, first[r * cap + w]);
    }
    // The whole window is covered along its whole extent; beside each box
    // of height h the other cap - h units along its length.
    const int64_t* last = first + (rows - 1) * cap;
    if (second[(rows - 1) * cap + cap - 1] < extent) ok = false;
    for (int32_t j = 0; j < n && ok; j++)
      if (items[j].height < cap && last[cap - items[j].height - 1] < items[j].duration) ok = false;
  }
  fd_free(env, items);
  fd_profile_init(env);
  return ok;
}
