// The doors between the emulator and native code: the switch that lets
// native code run, the two entries and the exit statuses they return, the
// native entry stub of predicate records, and the retirement of code blocks.
#pragma once

#include <cstdint>

struct lv_pred;
struct lv_worker;

// Whether native code runs. It stays off until the native-code compiler
// hands over code.
extern bool lv_native_code_on;

// The native-code trace level (the low byte of LV_JITTRACE).
extern int lv_jit_trace_level;

// Entries into native code that have not returned. The emulator counts
// around the two entries; a recovery point puts back the count it started
// with, so the count is never below the true depth.
extern int64_t lv_native_depth;

// Runs the installed native code of the context's called predicate from
// its C entry, with the registers taken from the context.
extern "C" __attribute__((ms_abi)) int32_t lv_enter_native_code(lv_worker* w);
// Continues native code behind the native-operation header at the saved
// instruction pointer P.
extern "C" __attribute__((ms_abi)) int32_t lv_resume_native_code(lv_worker* w);

// What native code leaves the emulator to do.
enum lv_native_exit : int32_t {
  LV_NATIVE_BACKTRACK = 0,  // H, B and TR written back: backtrack
  LV_NATIVE_CONTINUE = 1,   // every register saved: continue at P
  LV_NATIVE_CALL = 2,       // every register saved: call the called predicate, P the call site
  LV_NATIVE_EVENTS = 3,     // every register saved: take pending events, then continue at P
  LV_NATIVE_RETURN = 4,     // every register saved: continue at P, a return to emulated code
};

// Rewrites the record's native entry stub to match its call kind; while
// native code is off the stub is the trap pattern. A record that becomes
// undefined drops its code block. The result is not used.
int lv_set_native_entry(lv_pred* pred);
// The stub of a record that is not a built-in of module prolog.
int lv_set_native_entry_nonbip(lv_pred* pred, uint32_t kind);

// Drops the record's code block for good (its definition is gone or
// replaced): the block's head is made a jump that re-links through the
// stub, no frame, choicepoint or continuation of the engine is left in the
// block, the block leaves the record and every record sharing it, and its
// body is freed as soon as no native code can be running in it. The head
// stays, for direct calls compiled into other blocks.
void lv_jit_drop_block(lv_pred* pred);
// Frees the bodies of dropped blocks when no native code is running.
void lv_jit_reclaim_retired();
// The number of dropped blocks whose bodies are not yet freed.
int64_t lv_jit_retired_pending();

// Replaces every alternative, environment and continuation word of the
// engine that addresses a native alternative record or a native-operation
// header of the range by the equivalent emulator address.
void lv_jit_redirect_live_refs(lv_pred* pred);
void lv_jit_redirect_live_refs_range(const void* start, uint64_t length);

// Whether [start, start + length) lies inside a code block the assembler
// made and that is still allocated.
bool lv_jit_owns_range(uint64_t start, uint64_t length);
// Registers a block the assembler made (and forgets one it frees).
void lv_jit_register_block(void* block);
