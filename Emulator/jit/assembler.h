// The instruction-term assembler: a list of instruction terms to a code
// block of a predicate, over as many passes as the labels take to settle,
// and the installation of the block in the predicate record.
//
// Code block layout (16-byte aligned):
//   word 0       the block's size in bytes (what it is freed with)
//   bytes 8-23   the first 16 bytes of the native code start as assembled
//   bytes 24-31  the predicate record's address (the first assembled word)
//   byte 32      the native code start; the C entry is 14 bytes further
//   ...          the code, then the trampoline area (16 bytes each)
#pragma once

#include <cstdint>

#include "core/term.h"

struct lv_pred;
struct lv_worker;

constexpr uint64_t LV_JIT_BLOCK_MIN = 48;       // a block never shrinks below this
constexpr uint64_t LV_JIT_CODE_START = 32;      // the native code start's offset in a block
constexpr int64_t LV_JIT_MAX_PASSES = 64;       // an assembly that has not settled by then fails
constexpr int64_t LV_JIT_MAX_LABELS = 1 << 24;  // bounds on the declared counts
constexpr int64_t LV_JIT_MAX_TRAMPOLINES = 1 << 20;

inline uint64_t lv_jit_block_size(const void* block) { return *static_cast<const uint64_t*>(block); }
inline uint8_t* lv_jit_block_code_start(void* block) { return static_cast<uint8_t*>(block) + LV_JIT_CODE_START; }

// Assembles the proper list `insns` for pred with `labels` labels (0 counts
// as 1) and room for `trampolines` trampolines. The new block, or null when
// a term cannot be assembled (nothing is installed then). *passes receives
// the number of passes run.
void* lv_jit_assemble(lv_pred* pred, lv_term insns, int64_t labels, int64_t trampolines, int64_t* passes);

// Makes the block pred's native code: the record (or the record the
// predicate's definition lives in) takes the block and the JITTED state, and
// a block it had before is dropped.
void lv_jit_install(lv_worker* w, lv_pred* pred, void* block);

// $jit_store(PredSpec, Insns, Labels, Real, Trampolines, _).
int prolog_jit_store(lv_worker* w);
