// geost: rule programs. A program belongs to an object and names regions
// of its origin that are forbidden: it runs on a register machine with a
// choice stack, reading origin bounds of any object, the tested point and
// the sizes and offsets of shape boxes, and writes rows above the region
// store's rows. The sweep asks the object's programs, newest first, when no
// stored region contains a point. Programs come from outside: every
// register, box, object, dimension, divisor, jump and row is checked as it
// is used, a program that steps wrong or runs too long yields no region,
// and a region that does not contain the point is not taken.
#include <algorithm>

#include "geost/geost.h"
#include "kernel/term_helpers.h"

// Validates forbidden-region programs, copies them out of the term heap and interprets them
// against a point. geost_rules_check has to accept the list before geost_rules_read copies it,
// because the reader and the later loops use object numbers, list lengths and register counts
// without testing them again. Each program becomes one allocation on its object's chain in
// b->rules. geost_rules_run walks that chain, lends each program scratch space for registers and
// choices, and returns the first row that run accepts. geost_rules_link consults just the linked
// objects and executes no code.
struct geost_rule {
  geost_rule* next;
  int32_t object, result, nregs, nstack;
  int64_t ncode, nlinked;
  int64_t* code;
  int32_t* linked;
};

namespace {

constexpr int64_t MAX_REGS = 4096, MAX_STACK = 4096, MAX_CODE = 1 << 20;
constexpr int64_t MAX_STEPS = 1 << 20;

bool is_int(lv_term t) { return fd_is_small(fd_deref(t)); }
int64_t int_of(lv_term t) { return fd_small_value(fd_deref(t)); }

// Brings a 128-bit result back to 64 bits. The limits are the values registers 0 and 1 start with,
// so an overflowing sum ends at the same extremes a program sees as its widest bounds.
int64_t sat(__int128 v) {
  return v > INT64_MAX ? INT64_MAX : v < INT64_MIN + 1 ? INT64_MIN + 1 : static_cast<int64_t>(v);
}

// The instruction lengths by opcode (0: the length depends on K).
constexpr int LENGTH[22] = {3, 4, 4, 3, 5, 5, 4, 5, 5, 4, 4, 4, 4, 4, 4, 0, 3, 3, 4, 2, 2, 4};

// Least (greatest) over the candidate shapes of object x of the size or
// offset in dimension z of the shape's box y; false when no candidate
// shape has that box.
bool over_shapes(geost_block* b, const dvar* vars, int64_t y, int64_t z, bool offset, bool greatest, int64_t* out) {
  bool any = false;
  geost_each_shape(b, &vars[0], [&](int32_t sh) {
    // y counts boxes within a shape, so a shape with too few boxes is skipped; the test also keeps
    // the index below inside this shape's boxes.
    if (y >= b->shape_first[sh + 1] - b->shape_first[sh]) return;
    // Boxes lie k values apart: with k = 3, first box 4, y = 1 and z = 2 the index is 5 * 3 + 2 =
    // 17.
    const int64_t i = static_cast<int64_t>(b->shape_first[sh] + y) * b->k + z;
    const int64_t v = offset ? b->box_off[i] : b->box_size[i];
    *out = !any ? v : greatest ? std::max(*out, v) : std::min(*out, v);
    any = true;
  });
  return any;
}

// One program on the point: the row of its region, or -1.
int32_t run(geost_block* b, const geost_rule* g, int32_t o, const dvar* vars, int32_t sh, const int64_t* p,
            int64_t* reg, int64_t* stack) {
  const int32_t k = b->k;
  // Rows made here start at region_end, which this function does not advance itself.
  const int32_t base = b->region_end;
  const int64_t* code = g->code;
  const int64_t L = g->ncode;
  reg[0] = INT64_MIN + 1;
  reg[1] = INT64_MAX;
  for (int32_t i = 2; i < g->nregs; i++) reg[i] = 0;
  int64_t pc = 0, sp = 0;
  int32_t row = base;
  auto reg_ok = [&](int64_t r) { return r >= 0 && r < g->nregs; };
  // The object under test is read through the caller's vars, any other object through the block.
  auto object_vars = [&](int64_t x) { return x == o ? vars : geost_vars(b, static_cast<int32_t>(x)); };
  // Limits row numbers to rows this run has made and not dropped. Backtracking lowers row but
  // leaves registers alone, so a register may still name a dropped row; it is refused until a new
  // row takes that number.
  auto row_ok = [&](int64_t r) { return r >= base && r < row; };
  for (int64_t steps = 0; pc < L; steps++) {
    // Choices and opcode 20 can send pc backwards, so a program may loop; this bound ends it.
    if (steps >= MAX_STEPS) return -1;
    const int64_t op = code[pc];
    // Opcode 15 carries two register numbers per dimension, 6 words when k = 2. An unknown opcode
    // gets length 1 so that LENGTH is not indexed with it.
    const int64_t len = op < 0 || op > 21 ? 1 : op == 15 ? 2 + 2 * k : LENGTH[op];
    bool fail = op < 0 || op > 21 || pc + len > L;
    int64_t A = 0, x = 0, y = 0, z = 0;
    if (!fail) {
      A = code[pc + 1];
      // Operands beyond the instruction's length read as 0, which keeps the fetch inside the code
      // array.
      x = len > 2 ? code[pc + 2] : 0;
      y = len > 3 ? code[pc + 3] : 0;
      z = len > 4 ? code[pc + 4] : 0;
      // For opcodes 19 and 20 the first operand is a code address, so the register test does not
      // apply.
      fail = op != 19 && op != 20 && !reg_ok(A);
    }
    int64_t next = pc + len;
    if (!fail) switch (op) {
        case 0:
          reg[A] = x;
          break;
        case 1:
        case 2:
          fail = x < 0 || x >= b->n || y < 0 || y >= k;
          // Entry 0 of an object's variables is its shape; the origin coordinates follow, hence 1
          // + y.
          if (!fail) reg[A] = op == 1 ? geost_lo(&object_vars(x)[1 + y]) : geost_hi(&object_vars(x)[1 + y]);
          break;
        case 3:
          fail = x < 0 || x >= k;
          if (!fail) reg[A] = p[x];
          break;
        // Opcodes 4 and 5 take the least and greatest size over the candidate shapes, 7 and 8 the
        // same for offsets.
        case 4:
        case 5:
        case 7:
        case 8:
          fail = x < 0 || x >= b->n || y < 0 || z < 0 || z >= k ||
                 !over_shapes(b, object_vars(x), y, z, op >= 7, op == 5 || op == 8, &reg[A]);
          break;
        // Same quantities as above, but for the one shape sh passed by the caller: 6 is a size, 9
        // an offset.
        case 6:
        case 9:
          fail = x < 0 || x >= b->shape_first[sh + 1] - b->shape_first[sh] || y < 0 || y >= k;
          if (!fail) {
            const int64_t i = static_cast<int64_t>(b->shape_first[sh] + x) * k + y;
            reg[A] = op == 6 ? b->box_size[i] : b->box_off[i];
          }
          break;
        case 10:
        case 11:
          fail = !reg_ok(x) || !reg_ok(y);
          if (!fail) reg[A] = sat(op == 10 ? static_cast<__int128>(reg[x]) + reg[y] : static_cast<__int128>(reg[x]) - reg[y]);
          break;
        // Here y is a constant in the code, not a register.
        case 12:
          fail = !reg_ok(x);
          if (!fail) reg[A] = sat(static_cast<__int128>(y) * reg[x]);
          break;
        case 13:
        case 14:
          // A zero divisor must fail before the division, which would be undefined.
          fail = !reg_ok(x) || y == 0;
          if (!fail) {
            // With 7 in the register and y = 2, opcode 13 gives 7 / 2 = 3 and opcode 14 gives 6 /
            // 2 + 1 = 4.
            const __int128 v = op == 13 ? static_cast<__int128>(reg[x]) / y : (static_cast<__int128>(reg[x]) - 1) / y + 1;
            reg[A] = sat(v);
          }
          break;
        case 15: {
          // The point is tested against every interval before a row is written, so a miss costs
          // only a backtrack.
          for (int32_t d = 0; d < k && !fail; d++) {
            const int64_t lr = code[pc + 2 + 2 * d], hr = code[pc + 3 + 2 * d];
            fail = !reg_ok(lr) || !reg_ok(hr) || p[d] < reg[lr] || p[d] > reg[hr];
          }
          if (fail) break;
          geost_row_new(b, row);
          for (int32_t d = 0; d < k; d++) {
            // The row is clipped to the object's current origin bounds.
            geost_rmin(b, row)[d] = std::max(reg[code[pc + 2 + 2 * d]], geost_lo(&vars[1 + d]));
            geost_rmax(b, row)[d] = std::min(reg[code[pc + 3 + 2 * d]], geost_hi(&vars[1 + d]));
          }
          reg[A] = row++;
          break;
        }
        // A condition without coordinates: when the register is negative (16) or not positive
        // (17), the object's whole origin box becomes the region.
        case 16:
        case 17:
          fail = !reg_ok(x) || !(op == 16 ? reg[x] < 0 : reg[x] <= 0);
          if (fail) break;
          geost_row_new(b, row + 1);
          for (int32_t d = 0; d < k; d++) {
            geost_rmin(b, row)[d] = geost_lo(&vars[1 + d]);
            geost_rmax(b, row)[d] = geost_hi(&vars[1 + d]);
          }
          reg[A] = row++;
          break;
        // Intersects two earlier rows. The result may be empty, which the containment test at the
        // end rejects.
        case 18:
          fail = !reg_ok(x) || !reg_ok(y) || !row_ok(reg[x]) || !row_ok(reg[y]);
          if (fail) break;
          geost_row_new(b, row);
          for (int32_t d = 0; d < k; d++) {
            const auto rx = static_cast<int32_t>(reg[x]), ry = static_cast<int32_t>(reg[y]);
            geost_rmin(b, row)[d] = std::max(geost_rmin(b, rx)[d], geost_rmin(b, ry)[d]);
            geost_rmax(b, row)[d] = std::min(geost_rmax(b, rx)[d], geost_rmax(b, ry)[d]);
          }
          // Written after the loop because A may be the same register as x or y, which the loop
          // still reads.
          reg[A] = row++;
          break;
        case 19:
          // A may equal L: resuming there ends the program normally.
          fail = sp >= g->nstack || A < 0 || A > L;
          if (!fail) {
            stack[2 * sp] = A;
            // Saving row lets a later failure drop the rows written after this choice.
            stack[2 * sp + 1] = row;
            sp++;
          }
          break;
        case 20:
          // Commits: the newest choice is discarded without dropping rows, and control joins at A.
          // The words at A are read in the layout of opcode 21, copying from its third word, and
          // execution resumes after them.
          fail = sp == 0 || A < 0 || A + 4 > L || !reg_ok(code[A + 1]) || !reg_ok(code[A + 2]);
          if (!fail) {
            sp--;
            reg[code[A + 1]] = reg[code[A + 2]];
            next = A + 4;
          }
          break;
        case 21:
          // Reached by falling through, this copies from the fourth word; the third serves
          // arrivals by opcode 20.
          fail = !reg_ok(y);
          if (!fail) reg[A] = reg[y];
          break;
        default:
          fail = true;
      }
    // A failed step is not final: it resumes at the newest choice, and only with no choice left
    // does the program give up.
    if (fail) {
      if (sp == 0) return -1;
      sp--;
      next = stack[2 * sp];
      row = static_cast<int32_t>(stack[2 * sp + 1]);
    }
    pc = next;
  }
  // The result register can hold any number, so it must name a live row, and that row must contain
  // the point.
  const int64_t r = reg_ok(g->result) ? reg[g->result] : -1;
  if (!row_ok(r)) return -1;
  for (int32_t d = 0; d < k; d++)
    if (p[d] < geost_rmin(b, static_cast<int32_t>(r))[d] || p[d] > geost_rmax(b, static_cast<int32_t>(r))[d])
      return -1;
  return static_cast<int32_t>(r);
}

}  // namespace

// Returns an error message, or null when every rule is well formed. Arguments 1 to 6 are tested as
// integers before int_of reads them.
const char* geost_rules_check(lv_term rules, int32_t n, int32_t k) {
  (void)k;
  if (fd_proper_length(rules) < 0) return "geost: rules: not a list";
  for (lv_term l = fd_deref(rules); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term r = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(r) || fd_functor_arity(fd_functor_of(r)) != 8) return "geost: rules: malformed rule";
    for (unsigned i = 1; i <= 6; i++)
      if (!is_int(fd_arg(r, i))) return "geost: rules: malformed rule";
    const int64_t obj = int_of(fd_arg(r, 1)), res = int_of(fd_arg(r, 2)), regs = int_of(fd_arg(r, 3));
    const int64_t stack = int_of(fd_arg(r, 4)), len = int_of(fd_arg(r, 5)), nl = int_of(fd_arg(r, 6));
    if (obj < 0 || obj >= n) return "geost: rules: no such object";
    // At least two registers are needed because run always sets registers 0 and 1.
    if (regs < 2 || regs > MAX_REGS || res < 0 || res >= regs || stack < 0 || stack > MAX_STACK)
      return "geost: rules: bad register or stack count";
    // The stated length must equal the real one, since geost_rules_read allocates by the former
    // and fills by walking the list.
    if (len < 0 || len > MAX_CODE || fd_proper_length(fd_arg(r, 7)) != len) return "geost: rules: bad code length";
    for (lv_term c = fd_deref(fd_arg(r, 7)); fd_is_list(c); c = fd_deref(fd_list_cells(c)[1]))
      if (!is_int(fd_list_cells(c)[0])) return "geost: rules: code is not integers";
    if (nl < 0 || fd_proper_length(fd_arg(r, 8)) != nl) return "geost: rules: bad linked objects";
    for (lv_term c = fd_deref(fd_arg(r, 8)); fd_is_list(c); c = fd_deref(fd_list_cells(c)[1]))
      if (!is_int(fd_list_cells(c)[0]) || int_of(fd_list_cells(c)[0]) < 0 || int_of(fd_list_cells(c)[0]) >= n)
        return "geost: rules: no such linked object";
  }
  return nullptr;
}

void geost_rules_read(geost_block* b, lv_term rules) {
  for (lv_term l = fd_deref(rules); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term r = fd_deref(fd_list_cells(l)[0]);
    const int64_t len = int_of(fd_arg(r, 5)), nl = int_of(fd_arg(r, 6));
    // Eight bytes per linked object is more than its int32_t needs: 10 code words and 3 links
    // reserve 104 bytes and use 92.
    auto* g = static_cast<geost_rule*>(fd_malloc(b->env, sizeof(geost_rule) + 8 * (len + nl)));
    g->object = static_cast<int32_t>(int_of(fd_arg(r, 1)));
    g->result = static_cast<int32_t>(int_of(fd_arg(r, 2)));
    g->nregs = static_cast<int32_t>(int_of(fd_arg(r, 3)));
    g->nstack = static_cast<int32_t>(int_of(fd_arg(r, 4)));
    g->ncode = len;
    g->nlinked = nl;
    g->code = reinterpret_cast<int64_t*>(g + 1);
    g->linked = reinterpret_cast<int32_t*>(g->code + len);
    int64_t i = 0;
    for (lv_term c = fd_deref(fd_arg(r, 7)); fd_is_list(c); c = fd_deref(fd_list_cells(c)[1])) g->code[i++] = int_of(fd_list_cells(c)[0]);
    i = 0;
    for (lv_term c = fd_deref(fd_arg(r, 8)); fd_is_list(c); c = fd_deref(fd_list_cells(c)[1]))
      g->linked[i++] = static_cast<int32_t>(int_of(fd_list_cells(c)[0]));
    // Prepending is what makes the newest program run first.
    g->next = b->rules[g->object];
    b->rules[g->object] = g;
  }
}

void geost_rules_free(geost_block* b) {
  if (b->rules == nullptr) return;
  for (int32_t o = 0; o < b->n; o++)
    for (geost_rule* g = b->rules[o]; g != nullptr;) {
      // The successor is read before its holder is freed.
      geost_rule* next = g->next;
      fd_free(b->env, g);
      g = next;
    }
}

// Tells whether any object linked to one of o's programs has the given status bit set.
bool geost_rules_link(geost_block* b, int32_t o, uint32_t bit) {
  for (const geost_rule* g = b->rules[o]; g != nullptr; g = g->next)
    for (int64_t i = 0; i < g->nlinked; i++)
      if (b->status[g->linked[i]] & bit) return true;
  return false;
}

int32_t geost_rules_run(geost_block* b, int32_t o, const dvar* vars, int32_t sh, const int64_t* p) {
  for (const geost_rule* g = b->rules[o]; g != nullptr; g = g->next) {
    // Registers come first, then two words per choice (address and row count): 5 registers and 3
    // choices take 5 + 6 + 2 = 13 words.
    const int64_t words = g->nregs + 2 * static_cast<int64_t>(g->nstack) + 2;
    auto* reg = static_cast<int64_t*>(fd_scratch_reserve(b->env, 8 * words, &b->scratch[2]));
    const int32_t r = run(b, g, o, vars, sh, p, reg, reg + g->nregs);
    // The scratch can go before r is used, since the row itself lives in the block's region store.
    fd_scratch_release(b->env, reg, &b->scratch[2]);
    if (r >= 0) return r;
  }
  return -1;
}
