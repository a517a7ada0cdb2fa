% all: globals over arrays a comprehension leaves empty, beside the tasks
% that are there: no rectangles, boxes or tasks are apart, and the empty
% tuple is in a table of one row of no columns.
% gecode: -G std
include "globals.mzn";
array[1..3] of var 0..2: s;
array[int] of var int: none = [s[i] | i in index_set(s) where i > 5];
array[int] of int: sizes = [i | i in 1..3 where i > 5];
constraint diffn(none, none, none, none);
constraint diffn_nonstrict(none, none, sizes, sizes);
constraint disjunctive_strict(none, sizes);
constraint diffn_k(array2d(1..0, 1..2, none), array2d(1..0, 1..2, sizes));
constraint diffn_nonstrict_k(array2d(1..0, 1..2, none), array2d(1..0, 1..2, sizes));
constraint table(none, array2d(1..1, 1..0, sizes));
constraint disjunctive_strict(s, [1, 1, 0]);
solve satisfy;
output ["s = \(s);\n"];
