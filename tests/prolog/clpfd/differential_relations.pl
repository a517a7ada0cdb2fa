% Extrema and Boolean relations of library(clpfd/relations) through the
% library against enumeration (see library_differential.pl).

:- use_module(library_differential).

test(minimum, differential(constraint(minimum, gen_extremum, post_extremum(minimum), holds_extremum(min),
                                      [consistency(bounds), limits]))).
test(maximum, differential(constraint(maximum, gen_extremum, post_extremum(maximum), holds_extremum(max),
                                      [consistency(bounds), limits]))).
test(minimum_arg, differential(constraint(minimum_arg, gen_arg, post_arg(minimum_arg), holds_arg(min), [limits]))).
test(maximum_arg, differential(constraint(maximum_arg, gen_arg, post_arg(maximum_arg), holds_arg(max), [limits]))).
test(bool_and, differential(constraint(bool_and, gen_bool, post_bool(bool_and), holds_bool(and),
                                       [consistency(domain)]))).
test(bool_or, differential(constraint(bool_or, gen_bool, post_bool(bool_or), holds_bool(or),
                                      [consistency(domain)]))).
test(bool_xor, differential(constraint(bool_xor, gen_bool, post_bool(bool_xor), holds_bool(xor),
                                       [consistency(domain)]))).
test(bool_channel, differential(constraint(bool_channel, gen_channel, post_channel, holds_channel, []))).
test(if_then_else, differential(constraint(if_then_else, gen_ite, post_ite, holds_ite, [limits]))).

gen_extremum(S, M-Xs) :-
    ld_value(S, M),
    ld_between(1, 4, N),
    ld_values(S, N, Xs).
post_extremum(Name, M-Xs) :- G =.. [Name, M, Xs], call(G).
holds_extremum(min, M-Xs) :- min_list(Xs, V), M =:= V.
holds_extremum(max, M-Xs) :- max_list(Xs, V), M =:= V.

gen_arg(S, Xs-I) :-
    ld_between(1, 4, N),
    ld_values(S, N, Xs),
    H is N + 1,
    ld_var(S, I, 0..H).
post_arg(Name, Xs-I) :- G =.. [Name, Xs, I], call(G).
holds_arg(Which, Xs-I) :-
    (   Which == min -> min_list(Xs, V) ; max_list(Xs, V) ),
    nth1(I0, Xs, V), !,
    I =:= I0.

% Literals: 0/1 variables (now and then one of -1..2, which posting makes
% 0/1), integers 0 and 1, each negated now and then.
gen_bool(S, Ls-R) :-
    ld_between(0, 4, N),
    length(Ls, N),
    literals(Ls, S),
    bool_item(S, R).

literals([], _).
literals([L|Ls], S) :-
    bool_item(S, B),
    ld_random(3, K),
    (   K =:= 0 -> L = (#\ B) ; L = B ),
    literals(Ls, S).

bool_item(S, B) :-
    ld_random(8, K),
    (   K =:= 0 -> ld_between(0, 1, B)
    ;   K =:= 1 -> ld_var(S, B, -1..2)
    ;   ld_var(S, B, 0..1)
    ).

post_bool(Name, Ls-R) :- G =.. [Name, Ls, R], call(G).

holds_bool(Op, Ls-R) :-
    bit(R),
    literal_values(Ls, Vs),
    bool_value(Op, Vs, V),
    R =:= V.

bit(B) :- ( B =:= 0 ; B =:= 1 ), !.

literal_values([], []).
literal_values([L|Ls], [V|Vs]) :-
    (   L = (#\ B) -> bit(B), V is 1 - B ; bit(L), V = L ),
    literal_values(Ls, Vs).

bool_value(and, Vs, V) :- ( memberchk(0, Vs) -> V = 0 ; V = 1 ).
bool_value(or, Vs, V) :- ( memberchk(1, Vs) -> V = 1 ; V = 0 ).
bool_value(xor, Vs, V) :- sum_list(Vs, S), V is S mod 2.

% bool_channel(Ls, Y, Rel, Offset).
% The literals' values Offset+1.. Offset+N about Y's range.
gen_channel(S, c(Ls, Y, Rel, Offset)) :-
    ld_between(0, 4, N),
    length(Ls, N),
    literals(Ls, S),
    ld_var(S, Y),
    ld_pick([#=, #\=, #<, #=<, #>, #>=], Rel),
    ld_int(S, A),
    ld_between(-2, 1, D),
    Offset is A + D - 1.
post_channel(c(Ls, Y, Rel, Offset)) :- bool_channel(Ls, Y, Rel, Offset).
holds_channel(c(Ls, Y, Rel, Offset)) :-
    literal_values(Ls, Vs),
    forall(nth1(I, Vs, V), ( C is I + Offset, compare_holds(Rel, Y, C, T), V =:= T )).

compare_holds(Rel, Y, C, T) :-
    rel_op(Rel, Op),
    G =.. [Op, Y, C],
    (   call(G) -> T = 1 ; T = 0 ).

rel_op(#=, =:=).
rel_op(#\=, =\=).
rel_op(#<, <).
rel_op(#=<, =<).
rel_op(#>, >).
rel_op(#>=, >=).

% if_then_else(C, T, E, R).
gen_ite(S, ite(C, T, E, R)) :-
    bool_item(S, C),
    ld_value(S, T), ld_value(S, E), ld_value(S, R).
post_ite(ite(C, T, E, R)) :- if_then_else(C, T, E, R).
holds_ite(ite(C, T, E, R)) :- ( C =:= 1 -> R =:= T ; C =:= 0 -> R =:= E ).
