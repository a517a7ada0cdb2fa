% all: circuit, inverse, arg_sort, bin_packing_load, bin_packing_capa, table
% and nvalue narrow their variables' domains while compiling, as MiniZinc's
% standard decompositions do, so that the cumulative after them, which asks
% for durations of zero or more, takes those variables as durations.
% gecode: -G std
include "globals.mzn";
array[1..3] of var -1..3: c;
array[1..2] of var -2..2: f;
array[1..2] of var -2..2: g;
array[1..2] of var -2..2: p;
array[1..2] of var -3..3: b;
array[1..2] of var -3..3: k;
array[1..2] of var -2..2: t;
var -3..3: n;
constraint circuit(c);
constraint inverse(f, g);
constraint arg_sort([g[1], f[1]], p);
constraint bin_packing_load([2, 0], b, [1, 1]);
constraint bin_packing_capa([1, 1], k, [1, 1]);
constraint table(t, [|1, 2|2, 0|]);
constraint nvalue(n, f);
constraint cumulative([c[1], f[1], p[1], b[1], k[1], t[1], n], [c[2], g[2], p[2], b[2], k[2], t[2], n],
                      [1, 1, 1, 1, 1, 1, 1], 7);
solve satisfy;
output ["c = \(c); f = \(f); g = \(g); p = \(p); b = \(b); k = \(k); t = \(t); n = \(n);\n"];
