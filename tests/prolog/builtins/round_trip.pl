% Read-write round trips: each term of a generated set, written by writeq/1
% and a full stop, reads back as a variant of itself. The set: every
% operator in the table of the running system, alone, with atomic and
% operator operands on each side, nested in itself and under the
% neighbouring priorities; negative numbers; quoted atoms; curly and list
% terms; variables. The answer lists the terms that come back otherwise.

:- discontiguous x/4.

x(round_trip, Bad, (terms(Ts), round_trip(Ts, Bad)), [[]]).
x(round_trip_count, yes, (terms(Ts), length(Ts, N), N > 500), [yes]).
% Random operator terms (fixed seeds) over atoms of every writing class,
% with extra operators of each kind declared for the while.
x(round_trip_random, Seed-Bad, (member(Seed, [1, 77, 2024]), random_round_trip(Seed, 4000, Bad)),
  [1-[], 77-[], 2024-[]]).

% The native layout of writes against the Prolog one ('$wr'/7), text for
% text, on random terms (fixed seeds) with '$VAR' terms among the leaves,
% under several sets of write options (portray(true) with no portray/1
% defined among them); the names of variables without a
% given name are numbers taken from their places, left out of the
% comparison. The answer lists each term and options whose texts differ
% or that the native layout declined.
x(native_layout_random, Seed-Bad, (member(Seed, [3, 41, 2026]), native_layout(Seed, 1500, Bad)),
  [3-[], 41-[], 2026-[]]).

% Cyclic terms: written as @(Term, Equations), read back and the equations
% solved, each gives the term again.
x(round_trip_cyclic, Bad, (cyclic_terms(Ts), round_trip(Ts, cyclic_same, Bad)), [[]]).

cyclic_terms([X1, X2, X3, X4, g(X1, X1), [X5], f(X2, X3)]) :-
    X1 = f(X1), X2 = [a, - 1, (:-)|X2], X3 = f(X3, Y3), Y3 = g(X3), X4 = f(Y4), Y4 = g(-(Y4), 'A b'), X5 = - X5.

cyclic_same(T, @(T1, Eqs)) :- solve(Eqs), T1 == T.

solve([]).
solve([X = Y|Eqs]) :- X = Y, solve(Eqs).

round_trip(Ts, Bad) :- round_trip(Ts, variant, Bad).

% The terms written with writeq/2 to a file and read back, each checked
% against its original by Same; Bad the pairs that fail the check.
round_trip(Ts, Same, Bad) :-
    File = 'lv_round_trip.tmp',
    open(File, write, S, [encoding(utf8)]),
    write_all(Ts, S),
    close(S),
    open(File, read, R, [encoding(utf8)]),
    read_all(Ts, Same, R, Bad),
    close(R).

write_all([], _).
write_all([T|Ts], S) :- writeq(S, T), write(S, ' .'), nl(S), write_all(Ts, S).

read_all([], _, _, []).
read_all([T|Ts], Same, R, Bad) :-
    catch(read(R, T1), E, T1 = error(E)),
    (   call(Same, T, T1) -> Bad = Bad1 ; Bad = [T-T1|Bad1] ),
    read_all(Ts, Same, R, Bad1).

terms(Ts) :- findall(T, term(T), Ts).

operand(a).
operand(1).
operand(-1).
operand(-2.5).
operand('A b').
operand([]).
operand('{}').
operand(f(x)).
operand(_).

term(T) :- operand(T).
term(T) :- member(T, ['hello world', 'don''t', '\\', 'a\nb', '', ',', '|', '[]', '{}', ';', '!', 'éa', 'Abc', '_x',
                      [a, b|c], [[]], [-1, - 1, -(-(1))], {a, b}, {-}, '{}'(x), f(;, '|', '[]'), -(1), -(-1),
                      - a, -(-(a)), 1 - -1, 2 ^ -1, a = (\+ b), [a|_], f(X, Y, X, Y), -(1) ^ 2, (-1) ^ 2, - (1 ^ 2),
                      1 - (2 - 3), (1 - 2) - 3, (a :- b, c ; d -> e), f((a, b)), f((a :- b)), [(a :- b)],
                      -(1 ^ 2), -(1.0), -(-(1)), -(-(-(1))), -(1) + 2, -(1) ^ 2, -(1 ** 2), 2 - (-(1)), - (-(1) ^ 2),
                      [:-, -], f(;, '|', ';;'), {-}, - (-), \+ (-), (-) - (-), f(-, +), [a|-], a = (:-), {:-},
                      '$VAR'(a), '$VAR'('Foo'), '$VAR'(-1), '$VAR'(1.5), '$VAR'(f(x)), '$VAR'('$VAR'(a))]).
term(T) :-
    current_op(P, Type, Name), Name \== '|', Name \== '{}', Name \== '[]',
    op_term(P, Type, Name, T).

op_term(_, Type, Name, T) :- prefix(Type), operand(X), T =.. [Name, X].
op_term(_, Type, Name, T) :- infix(Type), operand(X), operand(Y), T =.. [Name, X, Y].
op_term(_, Type, Name, T) :- postfix(Type), operand(X), T =.. [Name, X].
op_term(_, _, Name, Name).
op_term(_, Type, Name, T) :- prefix(Type), T0 =.. [Name, a], T =.. [Name, T0].
op_term(_, Type, Name, T) :- prefix(Type), T =.. [Name, Name].
op_term(_, Type, Name, T) :-
    infix(Type), T0 =.. [Name, a, b],
    ( T =.. [Name, T0, c] ; T =.. [Name, c, T0] ; T =.. [Name, Name, Name] ).
op_term(P, Type, Name, T) :-
    infix(Type),
    current_op(P2, Type2, Name2), Name2 \== '|', abs(P2 - P) =< 100,
    (   infix(Type2) -> T0 =.. [Name2, a, b] ; prefix(Type2) -> T0 =.. [Name2, a] ),
    ( T =.. [Name, T0, z] ; T =.. [Name, z, T0] ).

native_layout(Seed, N, Bad) :-
    extra_ops(Ops),
    setup_call_cleanup(declare(Ops),
                       ( random_terms(layout_leaves, N, Seed, Ts),
                         findall(T-Os, (member(T, Ts), layout_options(T, Os), \+ same_layout(T, Os)), Bad) ),
                       undeclare(Ops)).

layout_options(_, [quoted(true), numbervars(true)]).
layout_options(_, []).
layout_options(_, [quoted(true), ignore_ops(true)]).
layout_options(_, [numbervars(true), ignore_ops(true)]).
layout_options(_, [portray(true), numbervars(true)]).
layout_options(T, [quoted(true), numbervars(true), variable_names(VN)]) :-
    term_variables(T, Vs),
    given_names(Vs, ['Xa', 'Y_1', '_', 'a b', +, 'é', x], VN).

% Every third variable goes without a name.
given_names([], _, []).
given_names([_], _, []).
given_names([V, W|Vs], [N, M|Ns], [N = V, M = W|VN]) :-
    (   Vs = [_|Vs1] -> true ; Vs1 = [] ),
    append(Ns, [N, M], Ns1),
    given_names(Vs1, Ns1, VN).

same_layout(T, Os) :-
    prolog:'$write_options'(Os, c, 3, O),
    layout_text(native_layout, T, O, A),
    layout_text(prolog_layout, T, O, B),
    unnumbered(A, A1), unnumbered(B, B1),
    A1 == B1.

layout_text(How, T0, O0, Text) :-
    copy_term(T0-O0, T-O),
    prolog:'$fmt_gathered'(M, user:layout_write(How, T, O, M), atom, Text, c).

layout_write(How, T, O, M) :-
    prolog:'$stream_arg'('$stream'(M), output, text, c, 1, S),
    prolog:'$wr_ops'(O),
    (   How == native_layout -> prolog:'$wr_plain'(O, O1), prolog:'$wr_native'(S, T, O1)
    ;   prolog:'$wr_table'(T, O), prolog:'$wr'(T, 1200, 1, O, S, none, _)
    ).

% _ and digits as _ alone.
unnumbered(A, B) :- atom_codes(A, Cs), unnumbered_codes(Cs, Ds), atom_codes(B, Ds).
unnumbered_codes([], []).
unnumbered_codes([0'_, D|Cs], [0'_|Ds]) :- D >= 0'0, D =< 0'9, !, digits_skipped(Cs, Cs1), unnumbered_codes(Cs1, Ds).
unnumbered_codes([C|Cs], [C|Ds]) :- unnumbered_codes(Cs, Ds).
digits_skipped([D|Cs], Cs1) :- D >= 0'0, D =< 0'9, !, digits_skipped(Cs, Cs1).
digits_skipped(Cs, Cs).

layout_leaves(L) :-
    leaves(L0),
    append(L0, ['$VAR'(0), '$VAR'(25), '$VAR'(27), '$VAR'(-3), '$VAR'(123456789012345678901234567890),
                '$VAR'(x), '$VAR'(_), - '$VAR'(1), 1.0e10, -0.0, 'hello'(world)], L).

% The random terms: a linear congruential generator threads the seed.
random_round_trip(Seed, N, Bad) :-
    extra_ops(Ops),
    setup_call_cleanup(declare(Ops), (random_terms(N, Seed, Ts), round_trip(Ts, Bad)), undeclare(Ops)).

extra_ops([op(700, xfx, ===>), op(200, xf, '!!'), op(900, fy, pre), op(100, yfx, 'x y'), op(100, fx, '#'),
           op(700, xfy, Latin), op(200, xfx, '\xAC\'), op(300, fy, Other)]) :-
    atom_codes(Latin, [0'e, 233]),
    atom_codes(Other, [349]).

declare([]).
declare([op(P, T, N)|Os]) :- op(P, T, N), declare(Os).
undeclare([]).
undeclare([op(_, T, N)|Os]) :- op(0, T, N), undeclare(Os).

random_terms(N, S0, Ts) :- random_terms(leaves, N, S0, Ts).

random_terms(_, 0, _, []) :- !.
random_terms(Leaves, N, S0, [T|Ts]) :- random_term(Leaves, 4, T, S0, S1), N1 is N - 1, random_terms(Leaves, N1, S1, Ts).

random(K, X, S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648, X is (S >> 8) mod K.

pick(L, X, S0, S) :- length(L, N), random(N, I, S0, S), nth0(I, L, X).

nth0(0, [X|_], X) :- !.
nth0(I, [_|Xs], X) :- I1 is I - 1, nth0(I1, Xs, X).

% Atoms of each writing class: words (with Latin-1 letters), symbol
% characters (with Latin-1 ones), solo atoms, atoms to quote (capitals,
% blanks, quotes, layout, a code point above 255, the comment opener, the
% end dot, commas and bars), and numbers of both signs.
leaves(L) :-
    atom_codes(E, [233]), atom_codes(Ea, [233, 0'a]), atom_codes(CapE, [201, 0'a]),
    atom_codes(Not, [172]), atom_codes(Hat, [349]), atom_codes(NotEq, [172, 0'=]),
    L = [a, xY_1, E, Ea, '+', '-', '\\', '#', '+.', '=..', Not, NotEq, '!', ';', '[]', '{}',
         'A', '_x', CapE, Hat, '', 'a b', 'don''t', 'a\nb', '/*', '.', ',', '|',
         0, 7, -1, 2.5, -2.5, 123456789012345678901234567890, -123456789012345678901234567890, _].

op_names(Ns) :-
    extra_ops(Es),
    findall(N, member(op(_, _, N), Es), Ns0),
    append(Ns0, [':-', '-->', '?-', dynamic, ';', '|', '->', ',', '\\+', '=', '\\=', '@<', '=..', is, '<', ':', '+',
                 '-', '/\\', xor, '*', '/', '//', mod, '**', '^', '\\'], Ns).

random_term(Leaves, D, T, S0, S) :-
    random(10, K, S0, S1),
    (   ( D =< 0 ; K < 3 ) -> call(Leaves, L), pick(L, T, S1, S)
    ;   K < 4 -> op_names(Ns), pick(Ns, T, S1, S)
    ;   K < 9
    ->  op_names(Ns), pick(Ns, Name, S1, S2),
        findall(Ty, current_op(_, Ty, Name), Tys), pick(Tys, Type, S2, S3),
        D1 is D - 1,
        (   infix(Type) -> random_term(Leaves, D1, X, S3, S4), random_term(Leaves, D1, Y, S4, S), T =.. [Name, X, Y]
        ;   random_term(Leaves, D1, X, S3, S), T =.. [Name, X]
        )
    ;   D1 is D - 1, random_term(Leaves, D1, X, S1, S2), random_term(Leaves, D1, Y, S2, S3), random(3, J, S3, S),
        ( J =:= 0 -> T = [X|Y] ; J =:= 1 -> T = {X} ; T = f(X, Y) )
    ).

append([], L, L).
append([H|T], L, [H|R]) :- append(T, L, R).

prefix(fy).
prefix(fx).
infix(xfx).
infix(xfy).
infix(yfx).
postfix(xf).
postfix(yf).


member(X, [X|_]).
member(X, [_|T]) :- member(X, T).
