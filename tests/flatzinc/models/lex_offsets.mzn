% all: orders of arrays of one place and of several with all places but
% one fixed equal, the open places held at fixed offsets (the order then
% decided at those places, or by the places before them), and sorted
% positions over entries at offsets.
include "lex_lesseq.mzn";
include "lex_less.mzn";
include "arg_sort.mzn";
var -3..3: a;
var -3..3: b;
var 0..2: c;
var 0..2: d;
array[1..3] of var -2..2: e;
constraint lex_lesseq([a], [b]);
constraint lex_less([c, a, 1], [d, b - 1, 1]);
constraint lex_lesseq([2, c, 0], [2, d, 0]);
constraint b = a + 1;
constraint arg_sort(e) = [3, 1, 2];
constraint e[1] = e[3] + 1;
solve satisfy;
output ["a = \(a); b = \(b); c = \(c); d = \(d); e = \(e)\n"];
