// The table of the reader's, the writer's and the text built-ins.
#include "core/builtins.h"
#include "text/atom_text_builtins.h"
#include "text/list_builtins.h"
#include "text/op_table.h"
#include "text/sort_builtins.h"
#include "text/term_parser.h"
#include "text/term_writer.h"
#include "text/tokenizer_builtins.h"
#include "text/var_dict.h"
#include "text/writer_builtins.h"

namespace {

// Binds Prolog predicate names to the C++ functions that carry them out, one record for each name
// and arity. The array is private to this source and leaves it only through lv_reader_builtins,
// which hands out its start and its length. A name alone does not identify a record: $read_token
// stands twice, with arity 6 for prolog_read_token and arity 7 for prolog_read_token_at, so the
// number must be kept in step with the arguments its function takes.
const lv_builtin records[] = {
    LV_BUILTIN("$read_token", prolog_read_token, 6),
    LV_BUILTIN("$read_token", prolog_read_token_at, 7),
    LV_BUILTIN("$read_tokens", prolog_read_tokens, 5),
    LV_BUILTIN("$read_tokens_parsed", prolog_read_tokens_parsed, 7),
    LV_BUILTIN("$read_excerpt", prolog_read_excerpt, 5),
    LV_BUILTIN("$parse_tokens", prolog_parse_tokens, 3),
    LV_BUILTIN("$dict_build", prolog_dict_build, 2),
    LV_BUILTIN("$op_table_stamp", prolog_op_table_stamp, 1),
    LV_BUILTIN("$op_table_load", prolog_op_table_load, 2),
    LV_BUILTIN("$op_stamp_new", prolog_op_stamp_new, 1),
    LV_BUILTIN("$op_native", prolog_op_native, 6),
    LV_BUILTIN("$add_char_conversion", prolog_add_char_conversion, 2),
    LV_BUILTIN("$write", prolog_write, 3),
    LV_BUILTIN("$display_nonvar", prolog_display_nonvar, 2),
    LV_BUILTIN("$term_heap_offset", prolog_term_heap_offset, 2),
    LV_BUILTIN("$var_name_table", prolog_var_name_table, 2),
    LV_BUILTIN("$write_var", prolog_write_var, 3),
    LV_BUILTIN("$atom_spacing", prolog_atom_spacing, 4),
    LV_BUILTIN("$wr_atom", prolog_wr_atom, 5),
    LV_BUILTIN("$wr_native", prolog_wr_native, 3),
    LV_BUILTIN("$format_print_integer_or_fail", prolog_format_print_integer_or_fail, 4),
    LV_BUILTIN("$format_print_float", prolog_format_print_float, 4),
    LV_BUILTIN("$format_printf_float", prolog_format_printf_float, 4),
    LV_BUILTIN("$atom_codes", prolog_atom_codes, 2),
    LV_BUILTIN("$atom_elems", prolog_atom_elems, 3),
    LV_BUILTIN("$number_elems", prolog_number_elems, 3),
    LV_BUILTIN("$number_from_elems", prolog_number_from_elems, 4),
    LV_BUILTIN("$text_list_valid", prolog_text_list_valid, 2),
    LV_BUILTIN("$atom_length", prolog_atom_length, 3),
    LV_BUILTIN("$atom_concat", prolog_atom_concat, 3),
    LV_BUILTIN("$sub_atom", prolog_sub_atom, 5),
    LV_BUILTIN("$atom_split", prolog_atom_split, 4),
    LV_BUILTIN("$sub_atom_settled", prolog_sub_atom_settled, 5),
    LV_BUILTIN("$char_code", prolog_char_code, 4),
    LV_BUILTIN("$sort", prolog_sort, 2),
    LV_BUILTIN("$keysort", prolog_keysort, 2),
    LV_BUILTIN("$keyclumped", prolog_keyclumped, 2),
    LV_BUILTIN("$list_info", prolog_list_info, 3),
};

}  // namespace

// The length comes from the array itself, so a record added or removed above needs no change here.
// The division counts records only while the name denotes the array; on a pointer it would give a
// wrong number. The array has static storage, so its address stays good after the return.
lv_builtin_table lv_reader_builtins() { return {records, sizeof records / sizeof records[0]}; }
