// geost: N objects in a K-dimensional integer space that must not overlap.
// Each object has an id, a shape variable (a shape is a set of boxes, each
// an offset and a size per dimension relative to the origin) and K origin
// variables. Objects with the same id may overlap each other.
//
// The block and the services shared by the files of this directory: the
// model and its entry (model.cpp), forbidden regions and the sweep
// (regions.cpp), shape volumes (volume.cpp), rule programs (rules.cpp), the
// packing test (packing.cpp), the passes over all objects (passes.cpp)
// and the projections onto the task-filtering engine (projection.cpp).
#pragma once

#include <cstdint>

#include "kernel/dvar.h"
#include "kernel/fd_assert.h"
#include "kernel/memory.h"
#include "kernel/runtime.h"

// Flags of the state term's flags word that this propagator reads.
enum : int64_t {
  GEOST_DISJUNCTIVE = 0x2,      // disjunctive projection (K = 2)
  GEOST_CUMULATIVE = 0x10,      // cumulative projection
  GEOST_FIXED_BOXES = 0x40,     // packing test of the fixed-shape boxes
  GEOST_GAPS = 0x80,            // gap passes at the first run
  GEOST_USABLE = 0x800,         // the cumulative projection's point searches
  GEOST_TABLES = 0x1000,        // profile-bound tables at the first run
  GEOST_TABLE_ROWS = 0x2000,    // the tables with one row per slack 0..S
  GEOST_CONGRUENT = 0x8000,     // congruent rectangles: holes (K = 2)
  GEOST_OVERLAP = 0x20000,      // no implicit non-overlap between objects
  GEOST_VOLUME = 0x40000,       // total-volume variable and volume tests
  GEOST_RULES = 0x10000,        // rule programs
  GEOST_PASS_BITS = 0xfff2,     // the passes over all objects
};

// Status bits of an object.
enum : uint32_t {
  GEOST_MARKED = 1,   // to be filtered
  GEOST_TOUCHED = 2,  // pruned in this run: export its records
};

constexpr int64_t GEOST_VOLUME_LIMIT = 0x7ffffffffffffffb;  // volumes stay below
constexpr int64_t GEOST_NONE = INT64_MAX;                   // an empty accumulator

struct geost_rule;
struct fd_task;

// The row store: row 0..3 are windows; compulsory rows from GEOST_FIRST_ROW
// to comp_end, region rows of the object being filtered from comp_end to
// region_end, then scratch rows.
constexpr int32_t GEOST_FIRST_ROW = 4;

struct geost_block {
  void (*destroy)(void*);
  // The daemon of every variable: marks what changed for the next run.
  int64_t (*daemon)(lv_foreign_env* env, void* block, lv_term* attribute_cell, lv_term* propagator);
  lv_foreign_env* env;
  fd_termref_slot* refs;
  int64_t nrefs;
  int32_t k, n, nbox, nshapes;
  int64_t flags;
  int32_t active;  // the number of active objects, as the run found it
  int32_t ncodes;
  int64_t* codes;  // placement order codes
  int64_t runs;    // runs of the pass driver
  int64_t left_volume;
  int32_t work_limit;  // of the search that refines the bound tables
  int64_t free_volume, slack, active_free;
  int32_t overflow;  // a volume figure would have reached GEOST_VOLUME_LIMIT
  int32_t distinct_ids;
  int64_t stamp;  // of the state as the block last saw it

  // Shapes: sorted distinct ids, the first box of each (shape_first[nshapes]
  // = nbox); per box its shape's position, offsets, sizes (K each), volume;
  // per shape its volume (cells of the union of its boxes).
  int64_t* shape_ids;
  int32_t* shape_first;
  int64_t* shape_vol;
  int32_t* box_shape;
  int64_t* box_off;
  int64_t* box_size;
  int64_t* box_vol;
  // Per dimension over all boxes: largest size, largest offset + size,
  // smallest offset.
  int64_t* max_size;
  int64_t* max_end;
  int64_t* min_off;

  // Objects: ids, status bits, smallest and largest volume shape position,
  // rule chains; K + 1 records each (shape, then origins), two spare slots
  // after the N objects.
  int64_t* ids;
  uint32_t* status;
  int32_t* small_shape;
  int32_t* large_shape;
  geost_rule** rules;
  dvar* v;
  dvar sw, volume;
  dvar* lower;  // K lower corners
  dvar* upper;  // K upper corners (exclusive)
  int32_t* order;  // object indices, the active ones first

  // Per dimension, per run: the smallest and largest origin over the
  // active objects.
  int64_t* omin_all;
  int64_t* omax_all;

  // The row store.
  int32_t cap, comp_end, region_end, last_hit;
  int64_t* row_tag;
  int64_t* row_min;  // K per row
  int64_t* row_max;

  // Sweep vectors and pending bits.
  int64_t* point;
  int64_t* next;
  uint8_t* min_pending;
  uint8_t* max_pending;

  // Working arrays of the passes, grown on demand.
  fd_scratch scratch[3];

  // Per dimension, built on the first driver run with GEOST_TABLES: the
  // cross-section of window 1 across it (the tables' stride), the rows,
  // and three tables of rows * stride entries (null when missing): the
  // two tables of the bound-table builder and the running maximum of the
  // first by ascending level.
  int64_t* table_stride;
  int64_t table_rows;
  int64_t** table_first;
  int64_t** table_second;
  int64_t** table_runmax;

  // The projections' memory of point searches: per dimension a keyed
  // table and its entry count (null until first used).
  void** memo;
  int64_t* memo_count;

  // Congruent rectangles (GEOST_CONGRUENT): the sizes a <= b of the one
  // box, window 1 as the first run saw it (null until then), the lengths
  // that are sums of box sizes (cr_reach[x] for x < cr_reach_len), and the
  // cells that can still be holes: the first `holes` pairs (x along
  // dimension 0, y along 1, relative to cr_min) of cr_cells, of which
  // `needed` are holes in every packing (-1: none listed). The hole count
  // follows backtracking through the state term; the checks only permute
  // the counted part of the list.
  int64_t cr_a, cr_b;
  int64_t* cr_min;
  int64_t* cr_max;
  uint8_t* cr_reach;
  int64_t cr_reach_len;
  int64_t* cr_cells;
  int32_t holes, needed, listed;  // listed: the length of cr_cells
};

// Records of object o (o < n + 2): [0] the shape, [1 + d] origin d.
inline dvar* geost_vars(geost_block* b, int32_t o) { return &b->v[static_cast<int64_t>(o) * (b->k + 1)]; }

// Plain bounds: an infinite bound as the end of the small integers.
constexpr int64_t GEOST_LOW = -(int64_t{1} << 60);
constexpr int64_t GEOST_HIGH = (int64_t{1} << 60) - 1;
int64_t geost_lo(const dvar* d);
int64_t geost_hi(const dvar* d);
lv_term geost_tag(int64_t v);  // a plain value clamped to the small integers

// Shapes.
int32_t geost_shape_of(const geost_block* b, int64_t id);  // position, -1 for none
// Calls f(position) for each candidate shape of the record, ascending.
template <typename F>
void geost_each_shape(geost_block* b, const dvar* s, F f) {
  for (int32_t p = 0; p < b->nshapes; p++)
    if (dvar_contains(s, fd_make_small(b->shape_ids[p]))) f(p);
}
inline bool geost_shape_fixed(const dvar* s) { return dvar_is_fixed(s); }

// Volumes (volume.cpp): the cells covered by the union of the shape's
// boxes, or of their parts inside window row w with the origin at the
// object's minima (w < 0: no window).
int64_t geost_shape_volume(geost_block* b, int32_t shape, int32_t w, const dvar* vars);
int64_t geost_min_over_shapes(geost_block* b, int32_t w, const dvar* vars);
void geost_volume_shapes(geost_block* b, int32_t o);  // smallest and largest volume shape

// The row store (regions.cpp).
void geost_rows_reset(geost_block* b);
int32_t geost_row_new(geost_block* b, int32_t at);  // room for row at; returns at
inline int64_t* geost_rmin(geost_block* b, int32_t r) { return &b->row_min[static_cast<int64_t>(r) * b->k]; }
inline int64_t* geost_rmax(geost_block* b, int32_t r) { return &b->row_max[static_cast<int64_t>(r) * b->k]; }
bool geost_reaches(geost_block* b, int32_t w, const dvar* vars);
void geost_compulsory_rows(geost_block* b, int32_t o);
int geost_filter_object(geost_block* b, int32_t o);  // bit 0 pruned, bit 1 failure
bool geost_placement(geost_block* b);

// Rule programs (rules.cpp).
const char* geost_rules_check(lv_term rules, int32_t n, int32_t k);  // null when well formed
void geost_rules_read(geost_block* b, lv_term rules);
void geost_rules_free(geost_block* b);
bool geost_rules_link(geost_block* b, int32_t o, uint32_t bit);  // a rule of o names an object with the bit
// The first region a rule of o forbids at the point, as a row (at or above
// the first free row); -1 for none.
int32_t geost_rules_run(geost_block* b, int32_t o, const dvar* vars, int32_t shape, const int64_t* point);

// The packing test (packing.cpp): 1 when the n items (sizes and windows
// per dimension, entry i of dimension d at d * stride + i) cannot be placed
// without overlap, else 0.
int geost_packing_infeasible(const lv_foreign_env* env, int32_t k, int64_t n, int refine, const int64_t* size,
                             const int64_t* lo, const int64_t* hi, int64_t stride);

// Passes over all objects (passes.cpp).
void geost_window_update(geost_block* b, int32_t w, int32_t o);
bool geost_pass_driver(geost_block* b, bool revisit);
// The projections onto the task-filtering engine (projection.cpp): 0
// nothing pruned, 1 pruned, 2 or more failure.
int geost_projection_pass(geost_block* b);

// The profile-bound tables (tables.cpp), built once from the boxes of the
// fixed-shape objects for the slack: false when they show that window 1
// cannot be filled. A lookup of the entry for level x (1 .. stride) in row
// r of a table of dimension d: GEOST_NO_BOUND when the table is missing or
// x is out of range.
constexpr int64_t GEOST_NO_BOUND = 0x3fffffffffffffff;
bool geost_profile_tables(geost_block* b, int64_t slack);
int64_t geost_table_at(const geost_block* b, int64_t* const* table, int32_t d, int64_t row, int64_t x);
void geost_tables_free(geost_block* b);

// The box scan (box_scan.cpp) over the boxes of the fixed-shape objects
// other than the excluded one (object skip_o, box skip_e) against a probe:
// a box of sizes probe[] placed anywhere within [lo[d], hi[d]], whose extent
// in dimension c is exactly that interval. Boxes longer than the probe in
// c, or that cannot lie wholly within it in c, or that cannot meet it,
// count for nothing. forced: what the boxes cover of the probe wherever
// they and the probe lie; possible: the most they can cover, summed until
// the sum reaches budget.
struct geost_scan_result {
  int64_t count;
  int64_t forced;
  int64_t possible;
};
geost_scan_result geost_box_scan(geost_block* b, const int64_t* lo, const int64_t* hi, const int64_t* probe, int32_t c,
                                 int32_t skip_o, int32_t skip_e, bool all_objects, int64_t budget);

// The memory of the cumulative projection's point searches (memo.cpp),
// as the engine's memo operation for dimension d: mode 1 looks the
// statuses up (1 and the stored statuses copied back when found), mode 2
// stores them; the key holds the statuses' upper bytes, the tasks' heights,
// the capacity and the three idle bounds.
int64_t geost_memo(geost_block* b, int32_t d, int64_t mode, int32_t* status, int32_t n, const fd_task* tasks,
                   int64_t cap, int64_t bl, int64_t br, int64_t bt);
void geost_memo_free(geost_block* b);
extern bool geost_memo_off;     // for tests: the projections without their memory
extern int64_t geost_memo_hits;  // for tests: outcomes found again

// Congruent rectangles (congruent.cpp). The pass at the first driver run
// (false: no packing exists), the check at every fixpoint iteration (false
// likewise), and what the block owns.
bool geost_congruent_rectangles(geost_block* b);
bool geost_hole_recheck(geost_block* b);
void geost_congruent_free(geost_block* b);
// The cells of a w x h window (w >= h) that can be empty when n rectangles
// a x b (a <= b) are packed into it, reach[x] telling the lengths x <
// reach_len that are sums of a and b: -1 when no packing exists, 0 when
// there is nothing to list (no empty cell, too many cells, or as many empty
// cells as one rectangle covers), else their number, with the cells as
// (x, y) pairs in *out (fd_malloc; the caller frees it) when out is given.
int64_t geost_hole_candidates(const lv_foreign_env* env, int64_t n, int64_t w, int64_t h, int64_t b, int64_t a,
                              const uint8_t* reach, int64_t reach_len, int64_t** out);
// Whether counting and the holes leave room for n rectangles d x e in a
// w x h window (false: they cannot be packed there).
bool geost_rectangles_fit(const lv_foreign_env* env, int64_t n, int64_t w, int64_t h, int64_t d, int64_t e,
                          const uint8_t* reach, int64_t reach_len);

// The gap passes (gaps.cpp), run once at the first driver run: -1 on
// failure, else 1 when an origin value went, 0 when nothing did.
int geost_gap_pass(geost_block* b);
