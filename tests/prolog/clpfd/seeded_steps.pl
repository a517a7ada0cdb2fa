% Seeded aliasing steps over 0/1 variables, shared by aliased_clauses and
% aliased_formulas: unifications and fixings in a random order, run before
% or after the constraint is posted, and what a clause over the merged
% variables must have fixed.

% Steps: 1..MaxU unifications and 0..MaxF fixings of variables of Vs,
% shuffled, all in Pre (before posting) or all in Post (after).
random_steps(Vs, MaxU, MaxF, Pre, Post) :-
    random_between(1, MaxU, NU),
    length(Us, NU),
    maplist(random_unification(Vs), Us),
    random_between(0, MaxF, NF),
    length(Fs, NF),
    maplist(random_fix(Vs), Fs),
    append(Us, Fs, Steps0),
    shuffle(Steps0, Steps),
    (   random(2, 0) -> Pre = [], Post = Steps ; Pre = Steps, Post = [] ).

random_unification(Vs, X = Y) :- pick(Vs, X), pick(Vs, Y).
random_fix(Vs, X = V) :- pick(Vs, X), random(2, V).

shuffle([], []).
shuffle(L, [X|S]) :- L = [_|_], length(L, N), random(N, I), nth0(I, L, X, R), shuffle(R, S).

run([]).
run([G|Gs]) :- G, run(Gs).

label01([]).
label01([X|Xs]) :- ( var(X) -> member(X, [0, 1]) ; true ), label01(Xs).

% A clause (literals pos(X) and neg(X)) over the merged variables with one
% variable left open and no literal true (nor two complementary) has fixed
% that variable.
forced(Lits) :-
    (   member(L, Lits), lit_true(L) -> true
    ;   member(pos(X), Lits), member(neg(Y), Lits), X == Y -> true
    ;   open_vars(Lits, [X]) -> integer(X)
    ;   true
    ).

lit_true(pos(X)) :- X == 1.
lit_true(neg(X)) :- X == 0.

% (findall/3 would copy the variables, and two literals of one variable
% would count as two open variables.)
open_vars(Lits, Vs) :- term_variables(Lits, Vs).
