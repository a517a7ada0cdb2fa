% A power whose base is the variable it is compared with: X #> X^Y with X
% from 0 up and Y from 1 up has no solution (X^Y >= X there), but the
% power copies X's minimum to its value (X^1) and the comparison moves X
% one above it, a step a round up to the solver's integer limit; X #< X^Y
% with X from 0 down and every Y odd from 1 (X^Y =< X) descends. Each ends
% at once: under the flag overflow at error the overflow past the small
% integers, at fail a failure; where X's domain ends first a failure under
% either. Through a product (X^Y*Y), a sum, abs, max, a nested power, the
% power named, the operand unified after posting, and a branch that failed
% and was undone. Satisfiable neighbours (one constraint relaxed), posted
% over unbounded variables and given a box last, keep the solutions of
% enumeration, also after a failed branch and with two variables unified.

:- use_module(library(lists)).
:- ensure_loaded(outcomes).

case(climb, N-F, ( member(N-G, [
         1-( X in 2..sup, Y in 1..2, X #> X^Y ),
         2-( X #>= 2, Y #>= 1, X #> X^Y*Y ),
         3-( X in 2..sup, Y in 1..2, Z #= X^Y, X #> Z ),
         4-( X #> X^Y, Y in 1..sup, X in 0..sup ),
         5-( X #>= 2, Y in 1..2, X #> Y*X^Y ),
         6-( X #>= 2, Y in 1..2, X + 1 #> X^Y + 1 ),
         7-( X #>= 2, Y in 1..2, X #> abs(X^Y) ),
         8-( X #>= 2, Y in 1..2, X #> max(X^Y, 0) ),
         9-( X #>= 2, Y in 1..2, X #> (X^Y)^Y ),
         10-( X #>= 2, Y in 1..2, 2*X #> 2*X^Y ),
         11-( X #>= 1, Y in 1..3, X #>= X^Y + 2 ),
         12-( X in 2..sup, Y in 1..2, A in 2..sup, X #> A^Y, A = X ),
         13-( X in 2..sup, Y in 1..2, X #> X*Y )]), flags(G, F) ),
     [1-U, 2-U, 3-U, 4-U, 5-U, 6-U, 7-U, 8-U, 9-U, 10-U, 11-U, 12-U, 13-U]) :- up(U).
case(descend, N-F, ( member(N-G, [
         1-( X #=< -2, Y in 1..3, Y #\= 2, X #< X^Y ),
         2-( X #=< 0, Y in 1..5, Y #\= 2, Y #\= 4, X #< X^Y ),
         3-( X #=< -2, Y in 1..3, Y #\= 2, Z #= X^Y, Z #> X ),
         4-( X #=< -2, Y in 1..3, X #< X^Y, Y #\= 2 )]), flags(G, F) ),
     [1-D, 2-D, 3-D, 4-D]) :- down(D).

% A domain's end comes first: a failure under either flag.
case(bounded, N-F, ( K is 10^15, member(N-G, [
         1-( X in 2..K, Y in 1..2, X #> X^Y ),
         2-( X in 2..K, Y #>= 1, X #> X^Y*Y ),
         3-( X in 2..sup, Y in 1..2, Z in 0..K, Z #= X^Y, X #> Z ),
         4-( M is -K, X in M .. -2, Y in 1..3, Y #\= 2, X #< X^Y )]), flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false]]).

% Undone by backtracking: after the failed branch X and Y are free again,
% and a satisfiable model posted on them keeps its answer (3 >= 3^Y leaves
% Y in 0..1).
case(undone, F, flags(( ( X #>= 2, Y in 1..2, X #> X^Y ; true ), fd_dom(X, inf..sup), fd_dom(Y, inf..sup),
     X in 0..sup, Y in 0..2, X #>= X^Y, X = 3, fd_dom(Y, 0..1) ), F),
     [[representation_error(max_clpfd_integer), true]]).

% An exponent bound after posting: Y = 1 leaves X above its own power
% (the climb), Y = 0 leaves X > 1.
case(exponent_bound, D-F, ( member(V-D, [1-any, 0-(2..sup)]), X #>= 0, Y in 0..2, X #> X^Y,
     flags(( Y = V, ( D == any -> true ; fd_dom(X, D) ) ), F) ), [any-U, (2..sup)-[true, true]]) :- up(U).

% Satisfiable neighbours: the constraints posted over unbounded variables
% (after a branch that posted them and failed, and with two variables
% unified), then the box -3..3, labeled, against enumeration.
case(satisfiable, N-W-Same, ( model(N, Vs, Cs), member(W, [plain, failed, unified]),
     copy_term(Vs-Cs, Vs1-Cs1), box_solutions(call, Vs, Cs, W, L), box_enumeration(check, Vs1, Cs1, W, L0),
     ( L == L0 -> Same = true ; Same = L-L0 ) ), Expected) :-
    findall(N-W-true, ( model(N, _, _), member(W, [plain, failed, unified]) ), Expected).

model(at_least, [X, Y], [X #>= 0, Y in 0..2, X #>= X^Y]).
model(exponent_zero, [X, Y], [X #>= 2, Y in 0..2, X #> X^Y]).
model(base_below, [X, Y], [X #=< -1, Y in 1..3, X #< X^Y]).
model(odd_below, [X, Y], [X #=< 0, Y in 1..3, Y #\= 2, X #=< X^Y]).
% Above its own power: (-2)^3 = -8 < -2, so X from -2 down with Y = 3.
model(above_below, [X, Y], [X #=< -1, Y in 1..3, X #> X^Y]).
model(any_sign, [X, Y], [X #>= X^Y]).
model(product, [X, Y], [Y in 0..2, X #>= X^Y*Y]).
model(offset, [X, Y], [X #>= 0, Y #>= 1, X + 1 #>= X^Y]).
model(three, [X, Y, Z], [Z #= X^Y, X #>= Z, Y #>= 0]).

% The value of a power as the constraint has it: a negative exponent only
% for the bases 1 and -1.
power(B, E, P) :- E >= 0, !, P is B^E.
power(1, _, 1).
power(-1, E, P) :- ( E mod 2 =:= 0 -> P = 1 ; P = -1 ).

value(X, X) :- integer(X), !.
value(A^B, V) :- !, value(A, VA), value(B, VB), power(VA, VB, V).
value(A*B, V) :- !, value(A, VA), value(B, VB), V is VA*VB.
value(A+B, V) :- !, value(A, VA), value(B, VB), V is VA+VB.

check(X in L..H) :- !, X >= L, X =< H.
check(C) :- C =.. [Op, L, R], value(L, A), value(R, B), compare_op(Op, A, B).
