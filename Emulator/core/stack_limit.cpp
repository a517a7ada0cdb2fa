// The memory limit and its check at the event handlers.
#include "core/stack_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include "core/atoms.h"
#include "core/errors.h"
#include "core/error_codes.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/settings.h"
#include "core/unify.h"

namespace {

constexpr uint64_t DEFAULT_FLOOR = uint64_t{256} << 20;

// Zero can stand for unread because a limit that was read or set is never below
// LV_STACK_LIMIT_MIN.
uint64_t limit = 0;  // 0: not read from the setting yet
bool passed = false;
int64_t holds = 0;
uint64_t charged = 0;  // bytes held outside the stacks

// Gives 0 when sysconf cannot tell either figure, which leaves default_limit with DEFAULT_FLOOR.
uint64_t physical_memory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

uint64_t default_limit() {
  uint64_t sixteenth = physical_memory() / 16;
  // With 16 GiB of memory this gives 1 GiB; with 2 GiB the sixteenth is 128 MiB, so the floor of
  // 256 MiB is taken.
  uint64_t bytes = sixteenth > DEFAULT_FLOOR ? sixteenth : DEFAULT_FLOOR;
  rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    uint64_t quarter = static_cast<uint64_t>(space.rlim_cur) / 4;
    // An address space of 512 MiB brings the limit down to 128 MiB: the quarter may undercut
    // DEFAULT_FLOOR, but not LV_STACK_LIMIT_MIN.
    if (quarter < bytes) bytes = quarter > LV_STACK_LIMIT_MIN ? quarter : LV_STACK_LIMIT_MIN;
  }
  return bytes;
}

uint64_t stack_words_in_use(const lv_worker* w) {
  // The choice stack grows down from choice_base, hence the reversed difference.
  return static_cast<uint64_t>((w->H - w->area_start) + (w->local_top - w->local_base) + (w->TR - w->trail_base) +
                               (w->choice_base - w->B));
}

}  // namespace

uint64_t lv_stack_limit() {
  if (limit == 0) limit = lv_getenv_int_suffixed("LV_STACK_LIMIT", default_limit(), LV_STACK_LIMIT_MIN);
  return limit;
}

bool lv_set_stack_limit(uint64_t bytes) {
  if (bytes < LV_STACK_LIMIT_MIN) return false;
  limit = bytes;
  return true;
}

bool lv_stack_limit_allows(lv_worker* w, uint64_t heap_cells, uint64_t local_cells, uint64_t extra_words) {
  uint64_t second = static_cast<uint64_t>((w->TR - w->trail_base) + (w->choice_base - w->B));
  return heap_cells + local_cells + second + extra_words + charged / 8 <= lv_stack_limit() / 8;
}

void lv_memory_limit_charge(uint64_t bytes) { charged += bytes; }

// Stops at 0, since an unsigned count that wrapped would make every later check fail.
void lv_memory_limit_release(uint64_t bytes) { charged = bytes < charged ? charged - bytes : 0; }

bool lv_memory_limit_allows(lv_worker* w, uint64_t bytes) {
  uint64_t held = stack_words_in_use(w) * 8 + charged;
  uint64_t most = lv_stack_limit();
  // Testing held first keeps the subtraction from wrapping, and comparing bytes with the remainder
  // avoids a sum that could overflow.
  return held <= most && bytes <= most - held;
}

void lv_set_memory_limit_error() { lv_set_pending_error(LV_ERROR_RESOURCE, "memory", LV_ATOM_UNINIT); }

void lv_stack_limit_note(lv_worker* w, uint64_t heap_cells, uint64_t local_cells, uint64_t extra_words) {
  if (lv_stack_limit_allows(w, heap_cells, local_cells, extra_words)) return;
  passed = true;
  lv_set_soft_limit(w, nullptr);
}

bool lv_stack_limit_take(lv_worker*) {
  // The mark is left set while held, so that the last release still finds it.
  if (holds > 0) return false;
  bool was = passed;
  passed = false;
  return was;
}

bool lv_stack_limit_reached(lv_worker* w) { return passed || !lv_memory_limit_allows(w, 0); }

void lv_stack_limit_hold(int change) {
  holds += change;
  if (holds < 0) holds = 0;
  // Requests the event check again, as the soft limit may have been reset since the mark was made.
  if (holds == 0 && passed) lv_set_soft_limit(get_current_worker(), nullptr);
}

int prolog_stack_limit(lv_worker* w) {
  if (!cunify(w, w->X[0], lv_make_integer(w, static_cast<int64_t>(lv_stack_limit())))) return 0;
  // Read after the unification, so a variable given for both arguments is by now the limit itself.
  lv_term fresh = lv_deref(w->X[1]);
  if (lv_is_ref(fresh)) return 1;
  // Negative values must go before the cast below, which would turn them into huge limits.
  if (!lv_is_small(fresh) || lv_small_value(fresh) <= 0) return 0;
  return lv_set_stack_limit(static_cast<uint64_t>(lv_small_value(fresh))) ? 1 : 0;
}

int prolog_stack_limit_check(lv_worker* w) {
  // Taking the mark clears it, so one passing of the limit raises one error.
  if (!lv_stack_limit_take(w)) return 1;
  lv_set_memory_limit_error();
  return lv_raise_builtin_error(w, LV_ATOM_PROLOG, lv_atom_from_text("$stack_limit_check", LV_ATOM_FIND_OR_CREATE),
                                0, 0);
}
