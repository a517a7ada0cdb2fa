% unsatisfiable: one variable in two places of arg_sort's positions, and a
% cardinality that no value of its domain can count, beside reified circuit,
% subcircuit, value_precede and a table over six variables: the toolchain
% compiles it all, and the solver finds no solution.
include "globals.mzn";
array[1..3] of var 1..3: x;
var 1..3: p;
var 1..3: q;
constraint arg_sort(x, [p, q, p]);
array[1..3] of var 1..3: c;
array[1..6] of var 0..1: t;
var bool: b1;
var bool: b2;
var bool: b3;
var bool: b4;
constraint b1 <-> circuit(c);
constraint b2 <-> subcircuit(c);
constraint b3 <-> value_precede(1, 2, c);
constraint b4 <-> table(t, [|0,1,0,1,0,1|1,1,1,0,0,0|]);
