// Writes the instruction set as Prolog facts for the Prolog-level compiler:
//   instruction(Number, Name, Format, FlowClass).
//   instruction_named(Name, Number, Format): the same, led by the name that
//     the compiler looks instructions up by (first-argument indexing).
//   instruction_q_named(Name, QNumber): QNumber is the instruction named
//     Name followed by Q (the form with an alignment word), when there is one.
//   format_operands(Format, Letters).
//   format_letter_codes(Format, Codes): the letters as a list of codes.
//   call_kind(Number, Name).
//   heap_reserve(Cells): the free heap cells every call checks for.
//   local_reserve(Cells): the free local-stack cells every call keeps, which
//     an environment frame must fit.
// Usage: insn_facts OUTPUT-FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "core/worker.h"
#include "machine/instructions.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-file\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "%% Generated from the runtime's instruction table; do not edit.\n\n");
  for (uint32_t n = 0; n < LV_INSN_COUNT; n++)
    std::fprintf(out, "instruction(%u, '%s', %d, %d).\n", n, lv_instruction_name_table[n], lv_instruction_format_table[n],
                 lv_instruction_class_table[n]);
  std::fprintf(out, "\n");
  for (uint32_t n = 0; n < LV_INSN_COUNT; n++)
    std::fprintf(out, "instruction_named('%s', %u, %d).\n", lv_instruction_name_table[n], n, lv_instruction_format_table[n]);
  std::fprintf(out, "\n");
  for (uint32_t n = 0; n < LV_INSN_COUNT; n++) {
    std::string q = std::string(lv_instruction_name_table[n]) + "Q";
    for (uint32_t k = 0; k < LV_INSN_COUNT; k++)
      if (std::strcmp(lv_instruction_name_table[k], q.c_str()) == 0) {
        std::fprintf(out, "instruction_q_named('%s', %u).\n", lv_instruction_name_table[n], k);
        break;
      }
  }
  std::fprintf(out, "\n");
  for (uint32_t f = 0; f < LV_FORMAT_COUNT; f++)
    if (lv_format_operands[f] != nullptr) std::fprintf(out, "format_operands(%u, '%s').\n", f, lv_format_operands[f]);
  std::fprintf(out, "\n");
  for (uint32_t f = 0; f < LV_FORMAT_COUNT; f++) {
    const char* letters = lv_format_operands[f];
    if (letters == nullptr) continue;
    std::fprintf(out, "format_letter_codes(%u, [", f);
    for (const char* c = letters; *c != '\0'; c++)
      std::fprintf(out, "%s%d", c == letters ? "" : ",", static_cast<unsigned char>(*c));
    std::fprintf(out, "]).\n");
  }
  std::fprintf(out, "\n");
  for (uint32_t k = 0; k < LV_CALL_KIND_COUNT; k++) std::fprintf(out, "call_kind(%u, '%s').\n", k, lv_call_kind_name_table[k]);
  std::fprintf(out, "\nheap_reserve(%lld).\n", static_cast<long long>(LV_HEAP_RESERVE_CELLS));
  std::fprintf(out, "local_reserve(%lld).\n", static_cast<long long>(LV_LOCAL_RESERVE_CELLS));
  return std::fclose(out) == 0 ? 0 : 1;
}
