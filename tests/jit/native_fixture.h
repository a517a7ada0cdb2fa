// Test support: native code on a real engine. The assembler turns a
// predicate's instruction terms (given as text) into a code block laid out
// as native predicates are (the record's address, then the code start with
// its 14-byte prologue) and installs it; predicates' entry stubs are pointed at
// the glue that serves their call kind. The emulator fixture runs queries.
//
// The compiled-code conventions the programs follow:
//   - the code start: cmps(h, w_heap_warn_soft) (7 bytes, 48 3B ...),
//     ccall(geu, kernel(native_event)) (7 bytes), then at the C entry pop,
//     which drops the caller's return address;
//   - a call: CP set to the return point first (for a call that is not the
//     last), plcall(native_entry(P)), then align(0), word(0) and the call
//     site word;
//   - a return point: align(1), label(L), half(native_op) and the word of
//     the equivalent emulator code: a native-operation header;
//   - a choicepoint: the emulator's layout, its alternative word the TRY
//     word of a try_chain record (the record + 28).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "jit/assembler.h"
#include "jit/emitters.h"
#include "jit/glue_table.h"
#include "jit/jit_policy.h"
#include "jit/jit_stats.h"
#include "jit/native_entry.h"
#include "jit/native_stub.h"
#include "store/static_code.h"
#include "support/emulator_fixture.h"
#include "support/term_text.h"
#include "support/terms.h"

class NativeTest : public EmulatorTest {
 protected:
  void SetUp() override {
    // Ordinary memory is executable: predicate records hold the stubs
    // native code calls, and code blocks come from it.
    lv_mem_default_hooks();
    ASSERT_EQ(lv_mem_init(1), 0);
    EmulatorTest::SetUp();
    lv_jit_init_glue_refs();
    lv_native_code_on = true;
    lv_native_mode_now = LV_NATIVE_HOT;
  }
  void TearDown() override {
    lv_native_policy_init(false, LV_NATIVE_OFF);
    lv_jit_shutdown();
    EmulatorTest::TearDown();
  }

  uint64_t glue(const char* name) { return lv_glue_address(atom(name)); }

  static std::string n(int64_t v) { return std::to_string(v); }
  static std::string address(const void* p) { return n(reinterpret_cast<int64_t>(p)); }
  // The term naming a predicate of module user.
  static std::string spec(const std::string& name, int arity) {
    return ":(user, /(" + name + ", " + n(arity) + "))";
  }

  // The code start's prologue.
  static std::vector<std::string> prologue() {
    return {"cmps(h, w_heap_warn_soft)", "ccall(geu, kernel(native_event))", "pop"};
  }
  // A call of the predicate (the last one of its clause, or one returning
  // to the return point made by header(ret)).
  static std::vector<std::string> call_to(const std::string& target, int ret = -1) {
    std::vector<std::string> c;
    if (ret >= 0) c.push_back("move(label(" + n(ret) + "), cp)");
    c.insert(c.end(), {"plcall(" + target + ")", "align(0)", "word(0)", ret >= 0 ? "word(label(" + n(ret) + "))" : "word(0)"});
    return c;
  }
  // A native-operation header at label l, standing for the emulator code at
  // `emulator`.
  static std::vector<std::string> header(int l, const uint32_t* emulator = lv_proceed_code) {
    return {"align(1)", "label(" + n(l) + ")", "half(native_op)", "word(" + address(emulator) + ")"};
  }
  // Pushes a choicepoint of the emulator's layout for `arity` argument
  // registers whose alternative is the first record at label `records`.
  static std::vector<std::string> push_choicepoint(int records, int arity) {
    int size = ((48 + 8 * arity) + 15) & ~15;
    std::vector<std::string> c = {"sub(b, " + n(size) + ", b)", "move(label(" + n(records) + "), arg1)",
                                  "add(arg1, 28, arg1)",       "move(arg1, b(0))",
                                  "move(a, b(8))",             "move(h, b(16))",
                                  "move(tr, b(24))",           "move(e, b(32))",
                                  "move(cp, b(40))"};
    for (int i = 0; i < arity; i++) c.push_back("move(x(" + n(i) + "), b(" + n(48 + 8 * i) + "))");
    if (arity % 2 != 0) c.push_back("move(nil, b(" + n(48 + 8 * arity) + "))");
    return c;
  }

  // Assembles the program (after the record's word) into a block for pred
  // and installs it, as $jit_store does. `labels` counts the program's
  // labels; one more stands before the trampoline area.
  void install(lv_pred* pred, const std::vector<std::vector<std::string>>& pieces, int labels) {
    lv_term list = program(pred, pieces, labels);
    int64_t passes = 0;
    void* block = lv_jit_assemble(pred, list, labels + 1, 64, &passes);
    ASSERT_NE(block, nullptr) << "cannot assemble the program of " << lv_atom_text(pred->name);
    lv_jit_install(w, pred, block);
    link(pred);
  }

  // The instruction list of a program: the record's word, the pieces, the
  // trampolines label and the trampoline area.
  lv_term program(lv_pred* pred, const std::vector<std::vector<std::string>>& pieces, int labels) {
    std::vector<std::string> lines = {"word(" + address(pred) + ")"};
    for (const auto& piece : pieces) lines.insert(lines.end(), piece.begin(), piece.end());
    lines.push_back("label(" + n(labels) + ")");
    lines.push_back("trampolines");
    return list_of(lines);
  }

  lv_term list_of(const std::vector<std::string>& lines) {
    terms::reader r(w);
    lv_term list = LV_ATOM_NIL;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) list = terms::cons(w, r.read(*it), list);
    return list;
  }

  // Points the predicate's stub at the glue that serves its call kind.
  void link(lv_pred* p) {
    const char* target = p->kind == LV_KIND_JITTED           ? "native_shunt_link"
                         : p->kind == LV_KIND_ENTER_C        ? "native_c"
                         : p->kind == LV_KIND_BUILTIN_NODEBUG_CALL ? "native_nodebug_call"
                                                             : "native_nonjit";
    lv_write_native_jump(p->native_stub, glue(target));
  }
};
