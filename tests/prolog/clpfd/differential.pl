% Random problems against brute force: 2 to 6 variables with domains
% within -6..6 (some with a hole), and a few random constraints among
% linear comparisons, their reifications, propositional combinations of
% them, X in Dom reified, all_different/1 and all_distinct/1. Labeling (with
% options that vary from problem to problem, and with the flag debug on
% for some problems) must give exactly the assignments that enumerating the
% domains and checking each constraint gives. A second series poses
% formulas nested up to depth 3 in every spelling of the connectives, over
% comparisons, 0/1 variables (some met more than once), X in Dom and the
% constants 0 and 1, posted, negated or tied to a 0/1 variable, and some
% with two of the variables unified after the posting. The
% generators are seeded, so that every run poses the same problems; the
% environment variable LV_CLPFD_STRESS set to a number multiplies the
% count of problems of both series.

problems(N) :- stress(1500, N).

nested_problems(N) :- stress(500, N).

stress(N0, N) :-
    (   getenv('LV_CLPFD_STRESS', A), atom_number(A, F), integer(F), F > 0 -> N is N0 * F ; N = N0 ).

test(differential, differential).
test(differential_nested, nested_differential).

differential :-
    problems(N),
    bb_put(seed, 20240611),
    forall(between(1, N, I), check_problem(I)).

nested_differential :-
    nested_problems(N),
    bb_put(seed, 19790301),
    forall(between(1, N, I), ( nested_problem(Vars, Doms, Cs), check_instance(I, Vars, Doms, Cs) )).

check_problem(I) :-
    problem(Vars, Doms, Cs),
    check_instance(I, Vars, Doms, Cs).

check_instance(I, Vars, Doms, Cs) :-
    label_options(I, Options),
    brute_force(Vars, Doms, Cs, Expected),
    (   I mod 5 =:= 0 -> Debug = on ; Debug = off ),
    solve(Vars, Doms, Cs, [], off, Got0),
    solve(Vars, Doms, Cs, Options, Debug, Got1),
    (   Got0 == Expected, Got1 == Expected -> true
    ;   format("problem ~d: ~q~n  domains ~q~n  options ~q (debug ~w)~n  expected ~q~n  got ~q~n  and ~q~n",
               [I, Vars-Cs, Doms, Options, Debug, Expected, Got0, Got1]),
        fail
    ).

label_options(I, Options) :-
    Sets = [[ff], [ffc, down], [min, bisect], [max, enum], [anti_first_fail, middle],
            [occurrence, median], [max_regret, step], [impact, up], [dom_w_deg, bisect, down],
            [leftmost, enum, down], [variable(select_first)]],
    length(Sets, K),
    J is I mod K + 1,
    nth1(J, Sets, Options).

select_first([X|Xs], X, Xs).

% The solutions, sorted, through the library.
solve(Vars, Doms, Cs, Options, Debug, Sols) :-
    copy_term(Vars-Cs, Vs-Cs1),
    fd_flag(debug, Old, Debug),
    findall(Vs, ( post_domains(Vs, Doms), post_all(Cs1), labeling(Options, Vs) ), Sols0),
    fd_flag(debug, _, Old),
    msort(Sols0, Sols).

holds(L #= R) :- L =:= R.
holds(L #\= R) :- L =\= R.
holds(L #< R) :- L < R.
holds(L #> R) :- L > R.
holds(L #=< R) :- L =< R.
holds(L #>= R) :- L >= R.
holds(A #<==> B) :- truth(A, T), truth(B, T).
holds(A #<=> B) :- truth(A, T), truth(B, T).
holds(A #==> B) :- truth(A, TA), truth(B, TB), TA =< TB.
holds(A #=> B) :- truth(A, TA), truth(B, TB), TA =< TB.
holds(A #<== B) :- truth(A, TA), truth(B, TB), TB =< TA.
holds(A #<= B) :- truth(A, TA), truth(B, TB), TB =< TA.
holds(A #\/ B) :- truth(A, TA), truth(B, TB), TA + TB >= 1.
holds(A #/\ B) :- truth(A, 1), truth(B, 1).
holds(A #\ B) :- truth(A, TA), truth(B, TB), TA =\= TB.
holds(#\ A) :- truth(A, 0).
holds(X in D) :- dom_value(D, X), !.
holds(X = Y) :- X =:= Y.
holds(all_different(Xs)) :- msort(Xs, S), length(Xs, N), sort(S, U), length(U, N).
holds(all_distinct(Xs)) :- holds(all_different(Xs)).

truth(F, T) :- integer(F), !, T = F.
truth(F, T) :- ( holds(F) -> T = 1 ; T = 0 ).

% ---------------------------------------------------------------------------
% The generator.

problem(Vars, Doms, Cs) :-
    random_between(2, 6, NV),
    length(Vars0, NV),
    domains(NV, 1, Doms0),
    random_between(1, 4, NC),
    constraints(NC, Vars0, Doms0, Vars, Doms, Cs).

% Domains whose sizes multiply to at most 5000.
domains(0, _, []) :- !.
domains(N, P0, [D|Ds]) :-
    random_between(-6, 6, L),
    random_between(0, 4, W),
    H is min(6, L + W),
    (   H - L >= 2, random(3, 0) -> M0 is L, M1 is L + 2, D0 = (L..M0) \/ (M1..H)
    ;   D0 = L..H
    ),
    dom_size(D0, S0),
    (   P0 * S0 > 5000 -> D = L..L, S = 1 ; D = D0, S = S0 ),
    P is P0 * S,
    N1 is N - 1,
    domains(N1, P, Ds).

dom_size(D, S) :- findall(V, dom_value(D, V), Vs), length(Vs, S).

% Constraints; a reification adds a 0/1 variable to the problem.
constraints(0, Vs, Ds, Vs, Ds, []) :- !.
constraints(N, Vs0, Ds0, Vs, Ds, [C|Cs]) :-
    random(10, K),
    constraint(K, Vs0, Ds0, Vs1, Ds1, C),
    N1 is N - 1,
    constraints(N1, Vs1, Ds1, Vs, Ds, Cs).

constraint(K, Vs, Ds, Vs, Ds, C) :- K =< 3, !, comparison(Vs, C).
constraint(4, Vs, Ds, [B|Vs], [0..1|Ds], B #<==> C) :- !, comparison(Vs, C).
constraint(5, Vs, Ds, Vs, Ds, C) :- !,
    comparison(Vs, A), comparison(Vs, B),
    pick([A #\/ B, A #==> B, A #<==> B, A #\ B, A #/\ B, #\ A, #\ (A #/\ B)], C).
constraint(6, Vs, Ds, [B|Vs], [0..1|Ds], B #<==> F) :- !,
    comparison(Vs, A), comparison(Vs, C),
    pick([A #\/ C, A #==> C, A #<==> C, A #\ C, A #/\ C, #\ A], F).
constraint(7, Vs, Ds, [B|Vs], [0..1|Ds], B #<==> (X in D)) :- !,
    pick(Vs, X),
    random_between(-6, 6, L), random_between(0, 5, W), H is L + W,
    pick([L..H, (L..L) \/ (H..H), L..L], D).
constraint(8, Vs, Ds, Vs, Ds, all_different(Xs)) :- !, subset2(Vs, Xs).
constraint(_, Vs, Ds, Vs, Ds, all_distinct(Xs)) :- subset2(Vs, Xs).

% At least two of the variables, kept in order (each kept with chance 2/3).
subset2(Vs, Xs) :-
    some_of(Vs, Xs0),
    (   Xs0 = [_, _|_] -> Xs = Xs0 ; Vs = [A, B|_], Xs = [A, B] ).

some_of([], []).
some_of([V|Vs], Xs) :-
    random(3, R),
    (   R > 0 -> Xs = [V|Xs1] ; Xs = Xs1 ),
    some_of(Vs, Xs1).

% A comparison of two sums of terms of 1 or 2 variables (or none: a
% constant) with small coefficients.
comparison(Vs, C) :-
    side(Vs, L), side(Vs, R),
    pick([#=, #\=, #<, #>, #=<, #>=], Op),
    C =.. [Op, L, R].

side(Vs, S) :-
    random(4, N),
    (   N =:= 0 -> random_between(-8, 8, S)
    ;   N =:= 3 -> term(Vs, T1), term(Vs, T2), random_between(-4, 4, K), S = T1 + T2 + K
    ;   term(Vs, S)
    ).

term(Vs, T) :-
    pick(Vs, X),
    pick([1, 1, -1, 2, -2, 3], A),
    (   A =:= 1 -> T = X ; T = A * X ).

% ---------------------------------------------------------------------------
% The generator of nested formulas: 2 or 3 variables with domains within
% -3..3, one or two formulas; each 0/1 variable a formula names is a
% variable of the problem too.

nested_problem(Vars, Doms, Cs) :-
    random_between(2, 3, NV),
    length(Vars0, NV),
    small_domains(NV, Doms0),
    random_between(1, 2, NC),
    nested_constraints(NC, p(Vars0, Doms0, []), p(Vars, Doms, _), Cs0),
    (   random(4, 0), Vars = [X, Y|_] -> append(Cs0, [X = Y], Cs) ; Cs = Cs0 ).

small_domains(0, []) :- !.
small_domains(N, [D|Ds]) :-
    random_between(-3, 3, L),
    random_between(0, 3, W),
    H is min(3, L + W),
    (   H - L >= 2, random(3, 0) -> M is L + 2, D = (L..L) \/ (M..H) ; D = L..H ),
    N1 is N - 1,
    small_domains(N1, Ds).

nested_constraints(0, P, P, []) :- !.
nested_constraints(N, P0, P, [C|Cs]) :-
    formula(3, P0, P1, F),
    random(4, K),
    (   K =:= 0 -> C = (#\ F), P2 = P1
    ;   K =:= 1 -> new_boolean(P1, P2, B), pick([#<==>, #<=>, #==>, #=>, #<==, #<=], Op), C =.. [Op, B, F]
    ;   ( var(F) ; integer(F) ) -> C = (F #<==> 1), P2 = P1
    ;   C = F, P2 = P1
    ),
    N1 is N - 1,
    nested_constraints(N1, P2, P, Cs).

% P is p(Vars, Doms, Booleans): the problem's variables and domains, and
% the 0/1 variables among them.
formula(D, P0, P, F) :-
    random(3, K),
    (   ( D =:= 0 ; K =:= 0 ) -> atom_formula(P0, P, F)
    ;   D1 is D - 1,
        pick([#<==>, #<=>, #==>, #=>, #<==, #<=, #\/, #/\, #\, not], Op),
        (   Op == not -> formula(D1, P0, P, A), F = (#\ A)
        ;   formula(D1, P0, P1, A), formula(D1, P1, P, B), F =.. [Op, A, B]
        )
    ).

atom_formula(P0, P, F) :-
    P0 = p(Vs0, _, Bs0),
    random(6, K),
    (   K =< 2 -> P = P0, comparison(Vs0, F)
    ;   K =:= 3, Bs0 \== [] -> P = P0, pick(Bs0, F)
    ;   K =< 3 -> new_boolean(P0, P, F)
    ;   K =:= 4 -> P = P0, pick(Vs0, X), random_between(-3, 3, L), random_between(0, 3, W), H is L + W,
        pick([L..H, (L..L) \/ (H..H), L..L], Dom), F = (X in Dom)
    ;   P = P0, random(2, F)
    ).

new_boolean(p(Vs, Ds, Bs), p([B|Vs], [0..1|Ds], [B|Bs]), B).
