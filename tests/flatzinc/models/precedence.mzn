% all: values in order of first appearance, counted between bounds, and
% columns of matrices in lexicographic order.
include "value_precede_chain.mzn";
include "value_precede.mzn";
include "global_cardinality_low_up_closed.mzn";
include "lex_chain_less.mzn";
include "lex_chain_lesseq.mzn";
array[1..5] of var 1..4: x;
array[1..2, 1..3] of var 0..1: m;
constraint value_precede_chain([1, 3, 2], x);
constraint value_precede(2, 4, x);
constraint global_cardinality_low_up_closed(x, [1, 2, 3, 4], [1, 0, 0, 0], [2, 2, 2, 2]);
constraint lex_chain_lesseq(array2d(1..2, 1..3, [x[1], x[2], x[3], x[2], x[3], x[4]]));
constraint lex_chain_less(m);
solve satisfy;
output ["x = \(x);\nm = \(m);\n"];
