#!/usr/bin/env python3
"""mzn-lorvika on a table of small FlatZinc models: what it prints on
standard output (exactly), its message on standard error (a pattern) and its
exit code. The models are those where a model answer (a solution,
UNSATISFIABLE, UNKNOWN) is easy to get wrong: variables the output leaves
out, integers beyond 32 bits and near the solver's limits, only the best
solution of an optimisation, time limits; and malformed input, which is an
error naming the line and the reason.
Usage: answers.py MZN-LORVIKA"""
import os
import re
import subprocess
import sys
import tempfile

ERROR = "=====ERROR=====\n"


def queens(n):
    """n queens in the FlatZinc the toolchain makes of the usual model: the
    columns, their sums and differences with the rows, all different."""
    x = lambda i: "X_INTRODUCED_%d_" % i
    lines = ["var 1..%d: %s;" % (n, x(i)) for i in range(n)]
    lines += ["var %d..%d: %s ::var_is_introduced :: is_defined_var;" % (i + 2, n + i + 1, x(n + 1 + i)) for i in range(n)]
    lines += ["var %d..%d: %s ::var_is_introduced :: is_defined_var;" % (-i, n - 1 - i, x(2 * n + 2 + i)) for i in range(n)]
    lines.append("array [1..%d] of var int: q :: output_array([1..%d]) = [%s];" % (n, n, ",".join(x(i) for i in range(n))))
    for first, last in ((n + 1, 2 * n + 1), (2 * n + 2, 3 * n + 2)):
        lines.append("array [1..%d] of var int: %s ::var_is_introduced  = [%s];" % (
            n, x(last), ",".join(x(first + i) for i in range(n))))
    lines += ["constraint lorvika_all_different(%s);" % a for a in ("q", x(2 * n + 1), x(3 * n + 2))]
    lines += ["constraint int_lin_eq([1,-1],[%s,%s],%d):: defines_var(%s);" % (x(i), x(n + 1 + i), -(i + 1), x(n + 1 + i))
              for i in range(n)]
    lines += ["constraint int_lin_eq([1,-1],[%s,%s],%d):: defines_var(%s);" % (x(i), x(2 * n + 2 + i), i + 1, x(2 * n + 2 + i))
              for i in range(n)]
    lines.append("solve  satisfy;")
    return "\n".join(lines) + "\n"


def many_names(n, tail):
    """n variables v1 .. vn and the array a of them, declared before tail,
    which starts on line n + 2: enough names for the name table to grow
    several times."""
    lines = ["var 0..%d: v%d;" % (n, i) for i in range(1, n + 1)]
    lines.append("array [1..%d] of var int: a = [%s];" % (n, ",".join("v%d" % i for i in range(1, n + 1))))
    return "\n".join(lines + tail) + "\n"


# A chain v(i+1) = v(i) + 1 from v1 = 0 over those names, the array's
# elements by index in the output.
def chain(n):
    return (["constraint int_eq(a[1], 0);"] +
            ["constraint int_lin_eq([1,-1],[v%d,a[%d]],1);" % (i + 1, i) for i in range(1, n)] +
            ["array [1..3] of var int: shown :: output_array([1..3]) = [a[1],v%d,a[%d]];" % (n // 2, n),
             "solve satisfy;"])


# (name, arguments, model, standard output, standard error pattern, exit code)
CASES = [
    # Names after the name table has grown: found, each declared once, and
    # the errors of a name declared twice, unknown or not an array.
    ("many_names", [], many_names(3000, chain(3000)), "shown = array1d(1..3, [0,1499,2999]);\n----------\n",
     None, 0),
    ("many_names_twice", [], many_names(3000, ["var 0..1: v2999;", "solve satisfy;"]),
     ERROR, r"line 3002: v2999 is declared twice", 1),
    ("many_names_unknown", [], many_names(3000, ["constraint int_le(v17, v3001);", "solve satisfy;"]),
     ERROR, r"line 3002: unknown name v3001", 1),
    ("many_names_not_array", [], many_names(3000, ["constraint int_le(v2000[1], 2);", "solve satisfy;"]),
     ERROR, r"line 3002: v2000 is not an array", 1),
    ("many_names_index", [], many_names(3000, ["constraint int_le(a[3001], 2);", "solve satisfy;"]),
     ERROR, r"line 3002: index 3001 out of range in a", 1),
    # Every variable is labeled, not only the printed ones: h cannot take
    # four different values of 1..3.
    ("unprinted_variables", [], """
var 1..3: x :: output_var;
array [1..4] of var 1..3: h;
constraint int_ne(h[1], h[2]); constraint int_ne(h[1], h[3]); constraint int_ne(h[1], h[4]);
constraint int_ne(h[2], h[3]); constraint int_ne(h[2], h[4]); constraint int_ne(h[3], h[4]);
constraint int_le(2, x);
solve satisfy;
""", "=====UNSATISFIABLE=====\n", None, 0),
    # The same with a solution: the unprinted variables fix the printed one.
    ("unprinted_variables_decide", ["-a"], """
var 1..3: x :: output_var;
var 1..3: y;
var 1..3: z;
constraint int_lt(x, y); constraint int_lt(y, z);
solve satisfy;
""", "x = 1;\n----------\n==========\n", None, 0),
    # A declaration with several output annotations is printed once, as
    # the last of them says: a repeated assignment is no answer minizinc
    # reads.
    ("output_annotations_repeated", [], """
var 1..2: x :: output_var :: output_var;
array [1..2] of var int: a :: output_array([1..2]) :: output_array([0..1]) = [x, 3];
solve satisfy;
""", "x = 1;\na = array1d(0..1, [1,3]);\n----------\n", None, 0),
    # An optimisation printing only its objective: the decision variables
    # are still labeled, before the objective.
    ("objective_only", [], """
array [1..3] of var 0..10: s;
var 0..30: mk :: output_var;
array [1..3] of var bool: b;
constraint int_lin_le_reif([1, -1], [s[1], s[2]], -3, b[1]);
constraint int_lin_le_reif([1, -1], [s[2], s[1]], -3, b[2]);
constraint bool_clause([b[1], b[2]], []);
constraint int_lin_le([1, -1], [s[1], mk], -3); constraint int_lin_le([1, -1], [s[2], mk], -3);
constraint int_lin_le([1, -1], [s[3], mk], -2); constraint int_lin_le([1, -1], [s[1], s[3]], -3);
solve minimize mk;
""", "mk = 6;\n----------\n==========\n", None, 0),
    # Without -a or -i an optimisation prints its best solution only; with
    # -i every improving one.
    ("best_only", [], """
var 1..9: x :: output_var;
var 1..9: y;
constraint int_lin_le([1, 1], [x, y], 12);
solve :: int_search([x], input_order, indomain_min, complete) maximize x;
""", "x = 9;\n----------\n==========\n", None, 0),
    ("intermediate", ["-i"], """
var 1..3: x :: output_var;
solve :: int_search([x], input_order, indomain_min, complete) maximize x;
""", "x = 1;\n----------\nx = 2;\n----------\nx = 3;\n----------\n==========\n", None, 0),
    # -n stops an optimisation after as many solutions.
    ("solutions_limit_optimisation", ["-n", "2", "-i"], """
var 1..5: x :: output_var;
solve :: int_search([x], input_order, indomain_min, complete) maximize x;
""", "x = 1;\n----------\nx = 2;\n----------\n", None, 0),
    # -n 0 sets no limit, as the toolchain reads it: every solution, and
    # the end marker.
    ("solutions_limit_zero", ["-n", "0"], """
var 1..3: x :: output_var;
solve :: int_search([x], input_order, indomain_min, complete) satisfy;
""", "x = 1;\n----------\nx = 2;\n----------\nx = 3;\n----------\n==========\n", None, 0),
    # Integers without bounds take the solver's range: beyond 32 bits, and
    # at its limits.
    ("beyond_32_bits", [], """
var int: y :: output_var;
constraint int_le(3000000000, y);
solve satisfy;
""", "y = 3000000000;\n----------\n", None, 0),
    ("square_beyond_32_bits", [], """
var int: x :: output_var;
var int: y :: output_var;
constraint int_times(x, x, y);
constraint int_le(4611686018427387, y);
constraint int_le(0, x);
solve satisfy;
""", "x = 67909396;\ny = 4611686065084816;\n----------\n", None, 0),
    # The same with x of either sign: the square keeps x within 2^30.
    ("square_of_either_sign", [], """
var int: x :: output_var;
var int: y :: output_var :: is_defined_var;
constraint int_le(4611686018427387, y);
constraint int_times(x, x, y) :: defines_var(y);
solve satisfy;
""", "x = -1073741823;\ny = 1152921502459363329;\n----------\n", None, 0),
    ("largest_integers", ["-a"], """
var int: x :: output_var;
var int: y :: output_var;
constraint int_le(1152921504606846974, x);
constraint int_le(y, -1152921504606846975);
constraint int_lin_eq([1, 1], [x, y], 0);
solve satisfy;
""", "x = 1152921504606846975;\ny = -1152921504606846975;\n----------\n==========\n", None, 0),
    ("minimising_at_the_limit", [], """
var -1152921504606846976..-1152921504606846970: x :: output_var;
solve minimize x;
""", "x = -1152921504606846976;\n----------\n==========\n", None, 0),
    # An overflow is an error, never an answer: y would be 10^21.
    ("linear_overflow", [], """
var 0..1000000000000: x :: output_var;
var int: y :: output_var;
constraint int_le(1000000000000, x);
constraint int_lin_eq([1000000000, -1], [x, y], 0);
solve satisfy;
""", ERROR, r"line 4: constraint int_lin_eq: an integer beyond the solver's range", 1),
    ("product_overflow", [], """
var 1099511627776..1099511627777: x :: output_var;
var int: y :: output_var;
constraint int_times(x, x, y);
solve satisfy;
""", ERROR, r"line 3: constraint int_times: an integer beyond the solver's range", 1),
    # The search keeps every variable in the solver's range: the largest
    # x with the largest y whose product fits.
    ("product_at_the_limit_in_search", [], """
var 1..1099511627776: x :: output_var;
var 1..1099511627776: y :: output_var;
var int: z :: output_var :: is_defined_var;
constraint int_times(x, y, z) :: defines_var(z);
solve :: int_search([x, y], input_order, indomain_max, complete) satisfy;
""", "x = 1099511627776;\ny = 1048575;\nz = 1152920405095219200;\n----------\n", None, 0),
    # Solutions only beyond the range (four different values from 2^60 - 3
    # on): an error, not UNSATISFIABLE.
    ("solutions_beyond_the_range", ["-a"], """
array [1..4] of var int: x :: output_array([1..4]);
constraint int_ne(x[1], x[2]); constraint int_ne(x[1], x[3]); constraint int_ne(x[1], x[4]);
constraint int_ne(x[2], x[3]); constraint int_ne(x[2], x[4]); constraint int_ne(x[3], x[4]);
constraint int_le(1152921504606846973, x[1]); constraint int_le(1152921504606846973, x[2]);
constraint int_le(1152921504606846973, x[3]); constraint int_le(1152921504606846973, x[4]);
solve satisfy;
""", ERROR, r"no solution with the variables declared without bounds in the solver's range \(-2\^60 \.\. 2\^60-1\)", 1),
    ("integer_literal_too_large", [], """
var 1..3: x :: output_var;
constraint int_le(x, 1152921504606846976);
solve satisfy;
""", ERROR, r"line 2: integer 1152921504606846976 beyond the solver's range", 1),
    # A model that has no solution by its declarations.
    ("empty_domain", [], "var 1..0: x :: output_var;\nsolve satisfy;\n", "=====UNSATISFIABLE=====\n", None, 0),
    ("failed_posting_then_malformed", [], """
var 1..3: x :: output_var;
constraint int_le(5, x);
constraint int_lin_eq([1, 2], [x], 3);
solve satisfy;
""", ERROR, r"line 3: constraint int_lin_eq: the coefficients and the variables differ in number", 1),
    # Counting values among variables without bounds: the values outside
    # the counted ones are not enumerated.
    ("counts_without_bounds", [], """
var int: x :: output_var;
var 0..1000000: y :: output_var;
var 0..5: c :: output_var;
constraint lorvika_global_cardinality([x, y], [1], [c]);
constraint int_le(x, 7);
constraint int_le(3, x);
solve satisfy;
""", "x = 3;\ny = 0;\nc = 0;\n----------\n", None, 0),
    # A capacity below 0 holds no task, even one of no resource.
    ("negative_capacity", ["-a"], """
var 0..1: s;
var -2..1: b :: output_var;
constraint lorvika_cumulative([s], [1], [0], b);
solve :: int_search([b, s], input_order, indomain_min, complete) satisfy;
""", "b = 0;\n----------\nb = 0;\n----------\nb = 1;\n----------\nb = 1;\n----------\n==========\n", None, 0),
    # Inverse prunes as all-different on both arrays: no search node.
    ("inverse_all_different", ["-s"], """
array [1..4] of var 1..4: f :: output_array([1..4]);
array [1..4] of var 1..4: g;
constraint lorvika_inverse(f, 1, g, 1);
constraint int_le(g[1], 2); constraint int_le(g[2], 2); constraint int_le(g[3], 2);
solve satisfy;
""", re.compile(r"%%%mzn-stat: nSolutions=0\n%%%mzn-stat: nodes=0\n(.*\n)*=====UNSATISFIABLE=====\n"), None, 0),
    # The time limit counts from start-up and ends a search that cannot
    # finish: 14 pigeons in 13 holes.
    ("time_limit", ["-t", "300"], "array [1..14] of var 1..13: p;\n" + "".join(
        "constraint int_ne(p[%d], p[%d]);\n" % (i, j) for i in range(1, 15) for j in range(i + 1, 15)) +
     "solve satisfy;\n", "=====UNKNOWN=====\n", None, 0),
    # A time limit that falls while solutions of 3,000 values each are
    # being written: whole solutions only, each with its separator (or
    # none, on a machine too slow to reach the first).
    ("time_limit_while_writing", ["-a", "-t", "500"],
     "array [1..3000] of var 0..1: xs :: output_array([1..3000]);\n"
     "solve :: int_search(xs, input_order, indomain_min, complete) satisfy;\n",
     re.compile(r"(xs = array1d\(1\.\.3000, \[[01](,[01]){2999}\]\);\n----------\n)+|=====UNKNOWN=====\n"), None, 0),
    # Two hundred queens, as the toolchain writes them: posting the first
    # all-different constraint moves the heap while the variables'
    # attributes are being collected.
    ("queens_200", [], queens(200), re.compile(r"q = array1d\(1\.\.200, \[[0-9,]+\]\);\n----------\n"), None, 0),
    # Malformed input: an error naming the line and the reason.
    ("maximise_array", [], "var 1..3: x :: output_var;\nsolve maximize [x];\n",
     ERROR, r"line 2: the objective must be an integer variable", 1),
    ("duplicate_declaration", [], "var 1..3: x :: output_var;\nvar 1..3: x :: output_var;\nsolve satisfy;\n",
     ERROR, r"line 2: x is declared twice", 1),
    ("second_solve", [], "var 1..3: x :: output_var;\nsolve satisfy;\nsolve satisfy;\n",
     ERROR, r"line 3: an item after the solve item of line 2", 1),
    ("no_solve", [], "var 1..3: x :: output_var;\n", ERROR, r"the model has no solve item", 1),
    ("table_rows", [], """
array [1..3] of var 1..3: x :: output_array([1..3]);
constraint lorvika_table(x, [1, 2, 3, 1]);
solve satisfy;
""", ERROR, r"line 2: constraint lorvika_table: the table is not made of rows", 1),
    ("cumulative_lengths", [], """
array [1..2] of var 0..5: s :: output_array([1..2]);
constraint lorvika_cumulative(s, [1, 2], [1], 1);
solve satisfy;
""", ERROR, r"line 2: constraint lorvika_cumulative: the start times, durations and resources differ", 1),
    ("diffn_lengths", [], """
array [1..4] of var 0..5: o :: output_array([1..4]);
constraint lorvika_diffn(o, [1, 1, 1], 2, true);
solve satisfy;
""", ERROR, r"line 2: constraint lorvika_diffn: the origins and the sizes differ", 1),
    ("diffn_dimensions", [], """
array [1..3] of var 0..5: o :: output_array([1..3]);
constraint lorvika_diffn(o, [1, 1, 1], 2, true);
solve satisfy;
""", ERROR, r"line 2: constraint lorvika_diffn: the origins are not made of boxes", 1),
    ("inverse_lengths", [], """
array [1..2] of var 1..2: f :: output_array([1..2]);
array [1..3] of var 1..2: g;
constraint lorvika_inverse(f, 1, g, 1);
solve satisfy;
""", ERROR, r"line 3: constraint lorvika_inverse: the two arrays differ in length", 1),
    ("bin_packing_lengths", [], """
array [1..2] of var 0..9: load :: output_array([1..2]);
array [1..3] of var 1..2: bin;
constraint lorvika_bin_packing_load(load, 1, bin, [1, 2]);
solve satisfy;
""", ERROR, r"line 3: constraint lorvika_bin_packing_load: the items and their weights differ", 1),
    ("lex_chain_columns", [], """
array [1..5] of var 1..2: a :: output_array([1..5]);
constraint lorvika_lex_chain(a, 2, false);
solve satisfy;
""", ERROR, r"line 2: constraint lorvika_lex_chain: the array is not made of rows", 1),
    ("argument_type", [], "var 1..3: x :: output_var;\nconstraint int_lin_le([1], [x], {1, 2});\nsolve satisfy;\n",
     ERROR, r"line 2: constraint int_lin_le: argument 3 must be an integer", 1),
    ("argument_count", [], "var 1..3: x :: output_var;\nconstraint int_le(x, 2, 3);\nsolve satisfy;\n",
     ERROR, r"line 2: constraint int_le takes 2 arguments, not 3", 1),
    # A parameter whose value is a variable, alone or among an array's
    # entries: refused at its line, as any value not an integer.
    ("parameter_variable", [], "var 1..3: x :: output_var;\nint: k = x;\nsolve satisfy;\n",
     ERROR, r"^% error: line 2: the value of k is not an integer\n$", 1),
    ("parameter_array_variable", [], "var 1..3: x :: output_var;\narray [1..2] of int: p = [1, x];\n"
     "constraint array_int_element(x, p, x);\nsolve satisfy;\n",
     ERROR, r"^% error: line 2: the value of p is not an integer\n$", 1),
    ("parameter_bool_variable", [], "var bool: b :: output_var;\narray [1..2] of bool: p = [b, true];\nsolve satisfy;\n",
     ERROR, r"^% error: line 2: the value of p is not an integer\n$", 1),
] + [
    # The solver's global cardinality takes each value once (the toolchain's
    # library decomposes a value covered twice): a value given twice is an
    # error at its line.
    ("cardinality_value_twice_%d" % i, [], "var 1..3: x :: output_var;\nvar 0..3: y :: output_var;\n"
     "constraint %s;\nsolve satisfy;\n" % c,
     ERROR, r"^% error: line 3: constraint lorvika_global_cardinality\w*: a value is covered twice\n$", 1)
    for i, c in enumerate(["lorvika_global_cardinality([x, y], [1, 2, 1], [y, x, y])",
                           "lorvika_global_cardinality_closed([x, y], [2, 1, 2], [y, y, x])",
                           "lorvika_global_cardinality_low_up([x, y], [3, 3], [0, 0], [1, 1], false)",
                           "lorvika_global_cardinality_low_up([x, y], [1, 3, 1], [0, 0, 0], [2, 2, 2], true)"])
] + [
    ("unknown_name", [], "var 1..3: x :: output_var;\nconstraint int_le(x, y);\nsolve satisfy;\n",
     ERROR, r"line 2: unknown name y", 1),
    ("index_out_of_range", [], "array [1..2] of var 1..3: a :: output_array([1..2]);\n"
     "constraint int_le(a[3], 2);\nsolve satisfy;\n", ERROR, r"line 2: index 3 out of range in a", 1),
    ("output_dimensions", [], "array [1..3] of var 1..3: a :: output_array([1..2, 1..2]);\nsolve satisfy;\n",
     ERROR, r"line 1: the output dimensions of a do not fit its length", 1),
    # Output arrays indexed from other than 1, of two dimensions, empty,
    # of constants and Booleans; variables defined and introduced printed.
    ("output_forms", ["-a"], """
var 1..2: x :: output_var :: is_defined_var;
var 1..2: y :: var_is_introduced :: output_var;
array [1..2] of var int: a :: output_array([-1..0]) = [x, y];
array [1..4] of var int: g :: output_array([2..3, -1..0]) = [x, y, 3, x];
array [1..0] of var int: e :: output_array([1..0, 1..3]) = [];
array [1..2] of var bool: bs :: output_array([5..6]) = [true, false];
constraint int_lt(x, y) :: defines_var(x);
solve satisfy;
""", "x = 1;\ny = 2;\na = array1d(-1..0, [1,2]);\ng = array2d(2..3, -1..0, [1,2,3,1]);\n"
     "e = array2d(1..0, 1..3, []);\nbs = array1d(5..6, [true,false]);\n----------\n==========\n", None, 0),
    # output_array takes one list of index ranges: another form is an
    # error, not an array left out of the output.
    ("output_array_range", [], "var 1..2: x;\narray [1..2] of var int: a :: output_array(1..2) = [x, 2];\nsolve satisfy;\n",
     ERROR, r"line 2: the output_array annotation of a takes a list of index ranges", 1),
    ("output_array_bare", [], "var 1..2: x;\narray [1..2] of var int: a :: output_array = [x, 2];\nsolve satisfy;\n",
     ERROR, r"line 2: the output_array annotation of a takes a list of index ranges", 1),
    ("output_array_two_lists", [], "var 1..2: x;\narray [1..2] of var int: a :: output_array([1..2], [1..2]) = [x, 2];\n"
     "solve satisfy;\n", ERROR, r"line 2: the output_array annotation of a takes a list of index ranges", 1),
    ("missing_semicolon", [], "var 1..3: x :: output_var\nsolve satisfy;\n", ERROR, r'line 2: ";" expected', 1),
    ("syntax", [], "var 1..3: x :: output_var;\nconstraint int_le(x 2);\nsolve satisfy;\n",
     ERROR, r"line 2: syntax error at 2", 1),
    ("bad_character", [], "var 1..3: x :: output_var;\nconstraint int_le(x, $);\nsolve satisfy;\n",
     ERROR, r"line 2: unexpected character \"\$\"", 1),
    # A sign without digits is no integer (it was read as 0).
    ("lone_minus", [], "var 1..3: x :: output_var;\nconstraint int_eq(x, -);\nsolve satisfy;\n",
     ERROR, r"line 2: unexpected character \"-\"", 1),
    ("lone_plus_bound", [], "var 1..3: x :: output_var;\nvar 0..+: y;\nsolve satisfy;\n",
     ERROR, r"line 2: unexpected character \"\+\"", 1),
    ("lone_sign_in_set", [], "var 1..3: x :: output_var;\nconstraint set_in(x, {1, -});\nsolve satisfy;\n",
     ERROR, r"line 2: unexpected character \"-\"", 1),
    ("signed_integers", [], "var -3..+3: x :: output_var;\nconstraint int_eq(x, -2);\nsolve satisfy;\n",
     "x = -2;\n----------\n", None, 0),
    ("long_name", [], "var 1..3: " + "a" * (1 << 20 | 1) + ";\nsolve satisfy;\n",
     ERROR, r"line 1: a name or string longer than the reader takes", 1),
    # Names up to the longest the reader takes are read whole, the longest
    # among them (those 7 bytes or less below it were refused).
    ("longest_name", [], "var 1..3: " + "a" * (1 << 20) + " :: output_var;\nconstraint int_eq(" + "a" * (1 << 20)
     + ", 2);\nsolve satisfy;\n", "a" * (1 << 20) + " = 2;\n----------\n", None, 0),
    ("long_name_less_4", [], "var 1..3: " + "b" * ((1 << 20) - 4) + ";\nsolve satisfy;\n", "----------\n", None, 0),
    ("long_quoted_name", [], "var 1..3: '" + "c" * ((1 << 20) - 1) + "' :: output_var;\nconstraint int_eq('"
     + "c" * ((1 << 20) - 1) + "', 3);\nsolve satisfy;\n", "c" * ((1 << 20) - 1) + " = 3;\n----------\n", None, 0),
    # Floats are refused by the name the output gives the variable, else
    # by the name in the model.
    ("float_output_name", [], """
var float: X_INTRODUCED_0_;
var float: X_INTRODUCED_1_;
array [1..2] of var float: fs :: output_array([1..2]) = [X_INTRODUCED_0_, X_INTRODUCED_1_];
constraint float_lin_le([1.0, 1.0], [X_INTRODUCED_0_, X_INTRODUCED_1_], 2.5);
solve satisfy;
""", ERROR, r"^% error: fs: float variables are not supported\n$", 1),
    ("float_introduced_name", [], """
var float: X_INTRODUCED_0_;
var 1..3: x :: output_var;
constraint float_lin_le([1.0], [X_INTRODUCED_0_], 2.5);
solve satisfy;
""", ERROR, r"^% error: X_INTRODUCED_0_: float variables are not supported\n$", 1),
    ("float_parameter", [], "float: f = 1.5;\nvar 1..3: x :: output_var;\nsolve satisfy;\n",
     ERROR, r"line 1: f: float parameters are not supported", 1),
    ("set_variable", [], "var set of 1..3: s :: output_var;\nsolve satisfy;\n",
     ERROR, r"line 1: s: set variables are not supported", 1),
]


def main():
    program = sys.argv[1]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, args, model, out, err, code in CASES:
            path = os.path.join(tmp, name + ".fzn")
            with open(path, "w") as f:
                f.write(model.lstrip("\n"))
            done = subprocess.run([program] + args + [path], capture_output=True, text=True, timeout=120)
            problems = []
            if isinstance(out, str):
                if done.stdout != out:
                    problems.append("standard output %r, expected %r" % (done.stdout, out))
            elif not out.fullmatch(done.stdout):
                problems.append("standard output %r does not match %r" % (done.stdout, out.pattern))
            if err is None and done.stderr:
                problems.append("standard error %r" % done.stderr)
            if err is not None and not re.search(err, done.stderr):
                problems.append("standard error %r does not match %r" % (done.stderr, err))
            if done.returncode != code:
                problems.append("exit code %d, expected %d" % (done.returncode, code))
            if problems:
                failed = 1
                print("FAILED %s: %s" % (name, "; ".join(problems)))
    print("%d cases, %s" % (len(CASES), "failures above" if failed else "all passed"))
    return failed


sys.exit(main())
