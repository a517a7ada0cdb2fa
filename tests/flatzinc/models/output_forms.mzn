% all: output over an enum index set and a 2-d one not from 1 (show2d), a
% set, Booleans, fix() and show() of expressions, an enum successor, and
% variables left out of the output.
enum E = {Ra, Gb, Bc};
var E: e;
array[E] of var 0..1: a;
array[0..1, 2..3] of var bool: q;
var set of 1..2: s;
var -1..1: hidden;
constraint sum(a) = card(s);
constraint q[0, 2] \/ q[1, 3] -> a[e] = 1;
constraint forall(i in 0..1, j in 2..3 where i + j != 3)(q[i, j] = (hidden > 0));
constraint e != max(E) /\ hidden != 0;
output ["e=\(e) next=", show(enum_next(E, e)), " a=", show(a), " s=", show(s), "\n",
        show2d(q), "\n", "twice=\(fix(a[Ra]) * 2) sum=", show(a[Ra] + a[Gb] + a[Bc]), "\n"];
