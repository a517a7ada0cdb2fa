% Constraints defined by indexicals whose propagation would only end at
% the solver's integer limit, a bound moving by the same step a round: a
% shift of a variable onto itself (sh(X, X): X = X + 2), a cycle of three
% records each above the next, a bound below its own maximum, a shift by
% a fixed argument's value, a sum of two bounds of one variable, a shifted
% domain cut by a fixed range, a union of two shifts of one domain. Each
% is called with a variable repeated, or unified after posting. Each ends
% at once: under the flag overflow at error the overflow past the small
% integers, at fail a failure; where the domain ends first a failure under
% either. Satisfiable neighbours, posted over unbounded variables and
% given a box last, keep the solutions of enumeration, also after a
% failed branch that posted them; backtracking undoes a cycle that was
% moved on.

:- use_module(library(lists)).
:- ensure_loaded(outcomes).

sh(A, B) +: A in dom(B) + 2, B in dom(A) - 2.
lt3(A, B, C) +: A in (min(B) + 1)..sup, B in (min(C) + 1)..sup, C in (min(A) + 1)..sup.
below(A, B) +: A in inf..(max(B) - 1), B in (min(A) + 1)..sup.
by(A, B, K) +: A in (min(B) + K)..sup.
twosum(A, B, C) +: A in (min(B) + min(C) + 1)..(max(B) + max(C) + 1).
cut(A, B) +: A in (dom(B) + 1) /\ (0..sup).
reflect(A, B) +: A in 5 - dom(B).
two_below(A, B) +: A in (dom(B) - 2) \/ (dom(B) - 3).

case(climb, N-F, ( member(N-G, [
         1-( X in 0..sup, sh(X, X) ),
         2-( X in 0..sup, sh(X, Y), X = Y ),
         3-( sh(X, Y), X in 0..sup, Y = X ),
         4-( X #>= 0, lt3(X, _, _) ),
         5-( X #>= 0, lt3(X, Y, X), Y #>= 0 ),
         6-( X #>= 0, by(X, X, K), K = 3 ),
         7-( X #>= 0, by(X, X, 1) ),
         8-( X #>= 0, Y #>= 0, twosum(X, X, Y) ),
         9-( X #>= 0, cut(X, X) ),
         10-( X #>= 0, lt3(Y, X, Z), Z = Y )]), flags(G, F) ),
     [1-U, 2-U, 3-U, 4-U, 5-U, 6-U, 7-U, 8-U, 9-U, 10-U]) :- up(U).
case(descend, N-F, ( member(N-G, [
         1-( X in inf..0, sh(Y, X), Y = X ),
         2-( X #=< 0, below(X, X) ),
         3-( X #=< 0, below(X, Y), Y = X ),
         4-( X #=< 0, two_below(X, X) ),
         5-( two_below(X, Y), X #=< 0, X = Y )]), flags(G, F) ),
     [1-D, 2-D, 3-D, 4-D, 5-D]) :- down(D).

% A domain's end comes first: a failure under either flag.
case(bounded, N-F, ( K is 10^15, M is -K, member(N-G, [
         1-( X in 0..K, sh(X, X) ),
         2-( X in 0..K, lt3(X, _, _) ),
         3-( X in M..0, below(X, X) ),
         4-( X in 0..K, cut(X, X) ),
         5-( X in 0..K, by(X, Y, 2), Y = X )]), flags(G, F) ),
     [1-E, 2-E, 3-E, 4-E, 5-E]) :- E = [false, false].

% Satisfiable neighbours: posted over unbounded variables (also after a
% branch that posted them and failed), then the box -3..3, labeled,
% against enumeration.
case(satisfiable, N-W-Same, ( model(N, Vs, Cs), member(W, [plain, failed]),
     copy_term(Vs-Cs, Vs1-Cs1), solutions(Vs, Cs, W, L), enumeration(Vs1, Cs1, L0),
     ( L == L0, L \== [] -> Same = true ; Same = L-L0 ) ), Expected) :-
    findall(N-W-true, ( model(N, _, _), member(W, [plain, failed]) ), Expected).

model(shift, [X, Y], [sh(X, Y)]).
model(shift_bounded_below, [X, Y], [X #>= 0, sh(X, Y)]).
model(below, [X, Y], [below(X, Y), X #>= -1]).
model(by_value, [X, Y], [by(X, Y, 1), X #=< Y + 2]).
model(twosum, [X, Y], [twosum(X, Y, Y)]).
model(cut, [X, Y], [cut(X, Y), X #=< 1]).
model(reflect, [X, Y], [reflect(X, Y), Y #= X + 1]).
model(two_below, [X, Y], [two_below(X, Y), X #>= -1]).

post(C) :- call(C).

check(sh(A, B)) :- !, A =:= B + 2.
check(below(A, B)) :- !, A < B.
check(by(A, B, K)) :- !, A >= B + K.
check(twosum(A, B, C)) :- !, A =:= B + C + 1.
check(cut(A, B)) :- !, A =:= B + 1, A >= 0.
check(reflect(A, B)) :- !, A =:= 5 - B.
check(two_below(A, B)) :- !, ( A =:= B - 2 ; A =:= B - 3 ), !.
check(C) :- C =.. [Op, L, R], A is L, B is R, compare_op(Op, A, B).

compare_op(#=<, A, B) :- A =< B.
compare_op(#>=, A, B) :- A >= B.
compare_op(#=, A, B) :- A =:= B.

ways(plain, _, _).
ways(failed, Vs, Cs) :- ( maplist(post, Cs), Vs ins -3..3, fail ; true ).

solutions(Vs, Cs, Way, L) :-
    findall(Vs, ( ways(Way, Vs, Cs), maplist(post, Cs), Vs ins -3..3, label(Vs) ), L).

enumeration(Vs, Cs, L) :-
    findall(Vs, ( maplist(between(-3, 3), Vs), maplist(check, Cs) ), L).

% Backtracking undoes the cycle moved on: the branch that posted it is
% left with the variable as it was, and a bounded one posted after.
test(undone_by_backtracking, (
    ( X in 0..sup, catch(sh(X, X), error(representation_error(_), _), fail) ; true ),
    var(X), \+ fd_var(X), X in 0..3, by(Y, X, 1), fd_dom(Y, 1..sup) )).
test(undone_under_fail, (
    fd_flag(overflow, Old, fail),
    ( X #>= 0, lt3(X, Y, Z) -> R = yes ; R = no ),
    fd_flag(overflow, _, Old),
    R == no, var(X), var(Y), var(Z) )).
