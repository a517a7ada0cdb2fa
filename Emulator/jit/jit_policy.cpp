// The native-code policy. Predicates whose compiled clauses native code can
// take are candidates; while the policy is on, a candidate's calls are
// counted (call kind JITTABLE) and at the limit the call goes to the native
// compiler's entry, which compiles the predicate or leaves it to the
// emulator for good.
#include "jit/jit_policy.h"

#include <cstring>

#include "core/atoms.h"
#include "core/hashtab.h"
#include "core/unify.h"
#include "core/worker.h"
#include "jit/native_entry.h"
#include "store/predicates.h"

lv_native_mode lv_native_mode_now = LV_NATIVE_OFF;

namespace {

const char* const MODE_NAMES[] = {"off", "hot", "all"};

// A record native compilation may take: compiled clauses of its own that
// no other file adds to.
bool may_count(const lv_pred* p) {
  uint32_t type = lv_definition_type(p);
  return (type == LV_DEF_COMPACTCODE || type == LV_DEF_COMPACTCODE_INDEXED) && p->definition != nullptr &&
         (p->flags & (LV_PRED_MULTIFILE | LV_PRED_VOLATILE | LV_PRED_DYNAMIC | LV_PRED_JITTED)) == 0;
}

void recount_module(lv_module* m, void* arg) {
  bool on = *static_cast<bool*>(arg);
  if (m->pred_table == nullptr) return;
  lv_hash_entry* e = lv_keytab_entries(m->pred_table);
  for (uint64_t i = 0; i < lv_keytab_capacity(m->pred_table); i++) {
    if (e[i].key == 0 || e[i].value == 0) continue;
    auto* p = reinterpret_cast<lv_pred*>(e[i].value);
    if (on && may_count(p)) p->flags |= LV_PRED_JIT_CANDIDATE;
    lv_select_entry(p, lv_debugging_condition(p));
  }
}

}  // namespace

bool lv_native_set_mode(lv_native_mode mode) {
  if (mode != LV_NATIVE_OFF && !lv_native_code_on) return false;
  lv_native_mode_now = mode;
  bool on = mode != LV_NATIVE_OFF;
  if (on != lv_jit_switch) {
    lv_jit_switch = on;
    lv_for_each_module(recount_module, &on);
  }
  return true;
}

void lv_native_policy_init(bool can_run, lv_native_mode mode) {
  lv_native_code_on = can_run;
  lv_native_mode_now = can_run ? mode : LV_NATIVE_OFF;
  lv_jit_switch = lv_native_mode_now != LV_NATIVE_OFF;
}

lv_native_mode lv_native_mode_of_setting(const char* text) {
  if (std::strcmp(text, "no") == 0 || std::strcmp(text, "off") == 0 || std::strcmp(text, "disabled") == 0)
    return LV_NATIVE_OFF;
  if (std::strcmp(text, "all") == 0) return LV_NATIVE_ALL;
  return LV_NATIVE_HOT;
}

int prolog_native_code(lv_worker* w) {
  lv_term name = lv_atom_from_text(MODE_NAMES[lv_native_mode_now], LV_ATOM_FIND_OR_CREATE);
  if (!cunify(w, w->X[0], name)) return 0;
  lv_term next = lv_deref(w->X[1]);
  if (lv_is_ref(next)) return 1;
  if (!lv_is_atom(next)) return 0;
  for (int m = LV_NATIVE_OFF; m <= LV_NATIVE_ALL; m++)
    if (std::strcmp(lv_atom_text(next), MODE_NAMES[m]) == 0) return lv_native_set_mode(static_cast<lv_native_mode>(m));
  return 0;
}
