% unsatisfiable: bin_packing over a bin variable whose domain the toolchain
% empties while flattening (x2 cannot equal x3 div x1).
include "bin_packing.mzn";
var 2..4: x1;
var {-4, 3, 4}: x2;
var {-2, 0, 2}: x3;
var 2..5: x4;
constraint x3 div x1 = x2;
constraint bin_packing(5, [x4, x2, x1], [3, 0, 3]);
solve satisfy;
output ["x1 = \(x1);\n"];
