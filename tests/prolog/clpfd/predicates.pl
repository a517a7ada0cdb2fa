% transpose/2, zcompare/3, fd_var/1 and the labeling options min/1 and
% max/1: tables of cases (errors included), and each against an enumeration
% of its own on random small instances (seeded; LV_CLPFD_STRESS set to a
% number multiplies the counts).

% transpose/2.
case(transpose_square, T, transpose([[1, 2], [3, 4]], T), [[[1, 3], [2, 4]]]).
case(transpose_wide, T, transpose([[a, b, c]], T), [[[a], [b], [c]]]).
case(transpose_variables, T-M, ( M = [[A, B], [C, D]], transpose(M, T) ), [[[A, C], [B, D]]-[[A, B], [C, D]]]).
case(transpose_empty, T, transpose([], T), [[]]).
case(transpose_empty_rows, T, transpose([[], [], []], T), [[]]).
case(transpose_given, X, transpose([[1, X], [3, 4]], [[1, 3], [2, 4]]), [2]).
case(transpose_ragged, T, transpose([[1, 2], [3]], T), []).
case(transpose_unbound, x, transpose(_, _), error(instantiation_error)).
case(transpose_partial, x, transpose([[1]|_], _), error(instantiation_error)).
case(transpose_partial_row, x, transpose([[1|_]], _), error(instantiation_error)).
case(transpose_not_list, x, transpose(foo, _), error(type_error(list, foo))).
case(transpose_row_not_list, x, transpose([[1], a], _), error(type_error(list, a))).

% zcompare/3.
case(zcompare_integers, O, zcompare(O, 3, 5), [<]).
case(zcompare_decided, O, ( X in 5..9, zcompare(O, X, 3) ), [>]).
case(zcompare_decided_later, O, ( zcompare(O, X, 3), X in 0..9, X #\= 3, X #> 2 ), [>]).
case(zcompare_equal_later, O, ( zcompare(O, X, Y), X = 2, Y = 2 ), [=]).
case(zcompare_same_variable, O, ( X in 0..3, zcompare(O, X, X) ), [=]).
case(zcompare_residual, Gs, ( X in 0..3, zcompare(O, X, 2), copy_term(O, _, Gs0), member(Gs, Gs0), Gs = _:zcompare(_, _, _) ),
     [clpfd:zcompare(_P, _, 2)]).
case(zcompare_open, D, ( X in 0..9, zcompare(O, X, 3), fd_dom(X, D), var(O) ), [0..9]).
case(zcompare_order_posts, D, ( X in 0..9, zcompare(<, X, 3), fd_dom(X, D) ), [0..2]).
case(zcompare_order_later, D, ( X in 0..9, zcompare(O, X, 3), O = (>), fd_dom(X, D) ), [4..9]).
case(zcompare_not_an_order, x, zcompare(foo, 1, 2), error(domain_error(order, foo))).
case(zcompare_order_not_atom, x, zcompare(1, 1, 2), error(type_error(atom, 1))).
case(zcompare_not_integer, x, zcompare(_, a, 2), error(type_error(integer, a))).
case(zcompare_expression, x, zcompare(_, 1 + 1, 2), error(type_error(integer, 1 + 1))).
case(zcompare_too_large, x, zcompare(_, 1152921504606846976, _), error(representation_error(max_clpfd_integer))).

% fd_var/1.
case(fd_var_domain, x, ( X in 1..3, fd_var(X) ), [x]).
case(fd_var_plain, x, fd_var(_), []).
case(fd_var_integer, x, fd_var(3), []).
case(fd_var_constrained, x, ( X #= Y + 1, fd_var(X), fd_var(Y) ), [x]).
case(fd_var_bound, x, ( X in 1..3, X = 2, fd_var(X) ), []).
case(fd_var_term, x, fd_var(f(_)), []).

% labeling/2 with min/1 and max/1.
case(label_min, X, ( X in 1..3, labeling([min(X)], [X]) ), [1, 2, 3]).
case(label_max, X, ( X in 1..3, labeling([max(X)], [X]) ), [3, 2, 1]).
case(label_min_sum_then_max, X-Y, ( [X, Y] ins 0..2, labeling([min(X + Y), max(X)], [X, Y]) ),
     [0-0, 1-0, 0-1, 2-0, 1-1, 0-2, 2-1, 1-2, 2-2]).
case(label_min_nonlinear, X, ( X in 0..3, labeling([min(X*X - 3*X)], [X]) ), [1, 2, 0, 3]).
case(label_minimize_then_max, X-Y, ( [X, Y] ins 0..3, X + Y #>= 3, labeling([minimize(X + Y), max(X)], [X, Y]) ),
     [3-0, 2-1, 1-2, 0-3]).
case(label_min_none, X, ( X in 0..3, labeling([min(X)], [X]), X > 5 ), []).
case(label_min_unbounded, x, labeling([min(_)], []), error(instantiation_error)).
case(label_min_bad_expression, x, ( X in 1..3, labeling([min(foo)], [X]) ), error(type_error(integer, foo))).
case(label_median_down, x, ( X in 0..3, labeling([median, down], [X]) ),
     error(domain_error(consistent_labeling_options, [median, down]))).
case(label_middle_down, x, ( X in 0..3, labeling([down, middle], [X]) ),
     error(domain_error(consistent_labeling_options, [down, middle]))).
case(label_median_up, X, ( X in 0..3, labeling([median, up], [X]) ), [1, 2, 0, 3]).

test(transpose_against_enumeration, transposes).
test(zcompare_against_enumeration, zcompares).
test(label_order_against_enumeration, label_orders).

stress(N0, N) :-
    (   getenv('LV_CLPFD_STRESS', A), atom_number(A, F), integer(F), F > 0 -> N is N0 * F ; N = N0 ).

% ---------------------------------------------------------------------------
% transpose/2: R x C matrices of integers and variables (a variable now and
% then in two places), their transposes built element by element with
% nth1/3; and a row made shorter or longer, which has none.

transposes :-
    stress(300, N),
    bb_put(seed, 5150),
    forall(between(1, N, I), transpose_instance(I)).

transpose_instance(I) :-
    random_between(0, 4, R), random_between(0, 4, C),
    length(Vs, 3),
    matrix(R, C, Vs, M),
    (   R =:= 0 -> Want = [] ; columns(1, C, M, Want) ),
    copy_term(M-Want, M1-Want1),
    (   transpose(M1, T), variant(T, Want1), transpose(T, M2), ( R > 0, C > 0 -> variant(M2, M1) ; true ) -> true
    ;   format("transpose ~d: ~q: expected ~q~n", [I, M, Want]), fail
    ),
    (   R >= 2, random_between(1, R, K), ragged(M, K, Bad)
    ->  (   \+ transpose(Bad, _) -> true
        ;   format("transpose ~d: ~q has no transpose~n", [I, Bad]), fail
        )
    ;   true
    ).

% Columns J..C of the matrix, each made with nth1/3.
columns(J, C, _, []) :- J > C, !.
columns(J, C, M, [Col|Cols]) :-
    column(M, J, Col),
    J1 is J + 1,
    columns(J1, C, M, Cols).

column([], _, []).
column([Row|Rows], J, [X|Xs]) :- nth1(J, Row, X), column(Rows, J, Xs).

matrix(0, _, _, []) :- !.
matrix(R, C, Vs, [Row|Rows]) :-
    length(Row, C),
    elements(Row, Vs),
    R1 is R - 1,
    matrix(R1, C, Vs, Rows).

elements([], _).
elements([X|Xs], Vs) :-
    (   random(3, 0) -> pick(Vs, X) ; random_between(-9, 9, X) ),
    elements(Xs, Vs).

% Row K one element shorter (when it has one) or longer.
ragged(M, K, Bad) :-
    nth1(K, M, Row),
    (   Row = [_|Short], random(2, 0) -> New = Short ; New = [x|Row] ),
    replace_nth(M, K, New, Bad).

replace_nth([_|Xs], 1, Y, [Y|Xs]) :- !.
replace_nth([X|Xs], K, Y, [X|Ys]) :- K1 is K - 1, replace_nth(Xs, K1, Y, Ys).

% ---------------------------------------------------------------------------
% zcompare/3: A and B with small domains (some with a hole, some fixed),
% the order given, left open, or given after posting. Labeling must give
% exactly the triples that enumeration and compare/3 give, and an open
% order must be known at once when every pair of values decides it alike.

zcompares :-
    stress(300, N),
    bb_put(seed, 1812),
    forall(between(1, N, I), zcompare_instance(I)).

zcompare_instance(I) :-
    small_domain(DA), small_domain(DB),
    findall(O-A-B, ( dom_value(DA, A), dom_value(DB, B), compare(O, A, B) ), Want0),
    msort(Want0, Want),
    random(3, Mode),
    findall(O-A-B, zcompare_solution(Mode, DA, DB, O, A, B), Got0),
    msort(Got0, Got),
    (   Mode =:= 0 -> findall(O-A-B, ( member(O-A-B, Want), member(O, [<, =, >]) ), Want1) ; Want1 = Want ),
    (   Got == Want1 -> true
    ;   format("zcompare ~d (mode ~d): ~q, ~q: expected ~q, got ~q~n", [I, Mode, DA, DB, Want1, Got]), fail
    ),
    findall(O, member(O-_-_, Want), Os0), sort(Os0, Os),
    (   ( A in DA, B in DB, zcompare(O, A, B) ),
        ( Os = [One] -> O == One ; var(O) )
    ->  true
    ;   format("zcompare ~d: ~q, ~q: orders ~q, not decided as they say~n", [I, DA, DB, Os]), fail
    ).

% Mode 0: each order given first; 1: left open; 2: given after posting.
zcompare_solution(0, DA, DB, O, A, B) :- member(O, [<, =, >]), A in DA, B in DB, zcompare(O, A, B), label([A, B]).
zcompare_solution(1, DA, DB, O, A, B) :- A in DA, B in DB, zcompare(O, A, B), label([A, B]), nonvar(O).
zcompare_solution(2, DA, DB, O, A, B) :- A in DA, B in DB, zcompare(O, A, B), member(O, [<, =, >]), label([A, B]).

small_domain(D) :-
    random_between(-3, 3, L), random_between(0, 4, W), H is L + W,
    (   H - L >= 2, random(3, 0) -> M is L + 2, D = (L..L) \/ (M..H) ; D = L..H ).

% ---------------------------------------------------------------------------
% min/1 and max/1: two or three variables with small domains, perhaps a
% constraint among them, one or two criteria over abs, min, max, sums and
% products of the variables, with the options of a variable choice and an
% order. Every assignment must come once, the criteria's values in order;
% with the leftmost variable first, ties keep the order of the domains
% (reversed for down), as a stable sort of the enumeration by the criteria
% gives.

label_orders :-
    stress(300, N),
    bb_put(seed, 2718),
    forall(between(1, N, I), label_order_instance(I)).

label_order_instance(I) :-
    random_between(2, 3, NV),
    length(Vars, NV),
    findall(D, ( member(_, Vars), small_domain(D) ), Doms),
    random_between(1, 2, NK),
    criteria(NK, Vars, Ks),
    pick([[], [leftmost], [leftmost, down], [ff], [min, down], [max_regret], [dom_w_deg], [bisect]], Opts0),
    (   random(3, 0) -> comparison(Vars, C) ; C = true ),
    append(Ks, Opts0, Opts),
    findall(Vars, ( assign(Vars, Doms), call(C) ), Sols0),
    (   Opts0 = [leftmost, down] -> reverse(Sols0, Sols) ; Sols = Sols0 ),
    findall(Key-S, ( member(S, Sols), copy_term(Vars-Ks, S-Ks1), keys(Ks1, Key) ), Keyed),
    keysort(Keyed, SortedKeyed),
    pairs_values(SortedKeyed, Want),
    copy_term(Vars-Opts-C, Vs-Opts2-C2),
    findall(Vs, ( post_domains(Vs, Doms), post_constraint(C2), labeling(Opts2, Vs) ), Got),
    (   in_order(Opts0, Got, Want, Vars, Ks) -> true
    ;   format("label order ~d: ~q over ~q, options ~q~n  expected ~q~n  got ~q~n", [I, Vars-C, Doms, Opts, Want, Got]),
        fail
    ).

% The exact order, or the same assignments with their keys in order.
in_order(Opts, Got, Want, Vars, Ks) :-
    (   exact(Opts) -> Got == Want
    ;   msort(Got, G1), msort(Want, W1), G1 == W1,
        findall(Key, ( member(Vs1, Got), copy_term(Vars-Ks, Vs1-Ks2), keys(Ks2, Key) ), GotKeys),
        msort(GotKeys, GotKeys)
    ).

exact([]).
exact([leftmost]).
exact([leftmost, down]).

post_constraint(true) :- !.
post_constraint(C) :- call(C).

criteria(0, _, []) :- !.
criteria(N, Vars, [K|Ks]) :- criterion(Vars, K), N1 is N - 1, criteria(N1, Vars, Ks).

% A criterion: min(E) or max(E); its key orders ascending.
criterion(Vars, K) :-
    expression(Vars, E),
    pick([min(E), max(E)], K).

keys([], []).
keys([K|Ks], [V|Vs]) :-
    (   K = min(E) -> V is E ; K = max(E), V is -(E) ),
    keys(Ks, Vs).

expression(Vars, E) :-
    random(6, K),
    pick(Vars, X), pick(Vars, Y),
    (   K =:= 0 -> E = X
    ;   K =:= 1 -> E = X + Y
    ;   K =:= 2 -> E = abs(X - Y)
    ;   K =:= 3 -> E = min(X, Y) * 2
    ;   K =:= 4 -> E = max(X, Y) - X
    ;   E = X * Y
    ).

comparison(Vars, C) :-
    pick(Vars, X), pick(Vars, Y), random_between(-2, 2, K),
    pick([X #\= Y + K, X #=< Y + K, X + Y #>= K], C).

pairs_values([], []).
pairs_values([_-V|Ps], [V|Vs]) :- pairs_values(Ps, Vs).
