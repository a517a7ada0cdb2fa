% Constraints defined by indexicals whose records read their own target
% (its bounds or its domain): a record's own write changes what it read,
% so the labeled answers must be those the ground call accepts (a record
% holds for the values it ends with). Each is posted over open variables
% with a box given after, plain, after a branch that posted it and failed,
% with its first two variables unified before posting and after, and
% compared with the ground call over the same box.

:- use_module(library(lists)).

own_min(A, B) +: B in (min(B) + min(A) - 1)..sup, B in inf..8.
own_max(A, B) +: B in inf..(max(B) - min(A)).
own_dom(A, B) +: A in dom(B) /\ ((min(A) + 1)..sup).
own_both(A, B, C) +: C in (min(C) + min(A))..max(B), A in inf..(max(C) - min(A)).
own_shift(A, B) +: A in (dom(A) + 1) \/ dom(B).
own_width(A, B) +: B in (min(B) + 1 - max(A))..sup.

% A record that fixes its own target by its write, then holds no more
% for the value it fixed: the ground call fails, and so must the posting.
case(fixed_by_own_write, Y, ( Y in 5 \/ 8, own_min(X, Y), X = 3 ), []).
case(fixed_by_own_write_before, Y, ( X = 3, Y in 5 \/ 8, own_min(X, Y) ), []).
case(narrowed_by_own_write, Y, ( X #>= 3, Y in 0..8, own_min(X, Y), X = 3 ), []).
case(ground_call, A-B, ( member(A-B, [3-8, 3-0, 0-4, 0-9]), own_min(A, B) ), [0-4]).
% No bound below: the record reads inf and tells nothing.
case(open_below, D, ( own_min(3, Y), fd_dom(Y, D) ), [inf..8]).

case(labeled_as_ground, N-W-Same, ( model(N, Vs, G), member(W, [plain, failed, unified, unified_after]),
     copy_term(Vs-G, Vs1-G1), solutions(W, Vs, G, L), enumeration(W, Vs1, G1, L0),
     ( L == L0 -> Same = true ; Same = L-L0 ) ), Expected) :-
    findall(N-W-true, ( model(N, _, _), member(W, [plain, failed, unified, unified_after]) ), Expected).

model(own_min, [X, Y], own_min(X, Y)).
model(own_max, [X, Y], own_max(X, Y)).
model(own_dom, [X, Y], own_dom(X, Y)).
model(own_both, [X, Y, Z], own_both(X, Y, Z)).
model(own_both_swapped, [X, Y, Z], own_both(Z, X, Y)).
model(own_shift, [X, Y], own_shift(X, Y)).
model(own_width, [X, Y], own_width(X, Y)).

box(-3..6).

way(plain, _, _).
way(failed, Vs, G) :- ( call(G), box(B), Vs ins B, fail ; true ).
way(unified, [V, V|_], _).
way(unified_after, _, _).

late(unified_after, [V, W|_]) :- !, V = W.
late(_, _).

solutions(W, Vs, G, L) :-
    box(B),
    findall(Vs, ( way(W, Vs, G), call(G), late(W, Vs), Vs ins B, label(Vs) ), L).

% The ground call over every point of the box.
enumeration(W, Vs, G, L) :-
    box(Lo..Hi),
    findall(Vs, ( ( memberchk(W, [unified, unified_after]) -> Vs = [V, V|_] ; true ),
                  maplist(between(Lo, Hi), Vs), call(G) ), L).

% Backtracking undoes what the record told itself.
test(undone_by_backtracking, (
    Y in 0..8,
    ( own_min(X, Y), X = 3, fail ; true ),
    var(X), fd_dom(Y, 0..8) )).
