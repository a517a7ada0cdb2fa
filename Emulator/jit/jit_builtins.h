// The built-ins of native code besides $jit_store (jit/assembler.h).
#pragma once

struct lv_worker;

int prolog_jit_key_raw(lv_worker* w);
// $jit_fail_code(+Address): the code at Address is one of the shared fail
// codes, which backtrack (no goal of their own, no events taken).
int prolog_jit_fail_code(lv_worker* w);
int prolog_jit_above_threshold(lv_worker* w);
int prolog_jit_lvti_begin(lv_worker* w);
int prolog_jit_lvti_end(lv_worker* w);
// $jit_hold_events(on/off): holds and releases events, the stacks' limit
// and the pending error while the native compiler runs.
int prolog_jit_hold_events(lv_worker* w);
// Drops the holds of a compilation that a fatal abort ended (the engine
// made afresh has none).
void lv_jit_forget_holds();
int prolog_jit_caller(lv_worker* w);
int prolog_jit_print_stats(lv_worker* w);
int prolog_jit_stats(lv_worker* w);
int prolog_jit_pred_profile(lv_worker* w);
int prolog_jit_disassemble_native(lv_worker* w);
int prolog_jit_disassemble_native_address(lv_worker* w);
