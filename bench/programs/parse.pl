% A parser: arithmetic expressions as texts are split into tokens, parsed by
% a grammar (the usual priorities, left associativity; rules taking the
% tokens and leaving the rest) into trees and evaluated over a table of
% names, 2000 times. The sum of the values is checked.
bench :-
    texts(Ts),
    codes_of(Ts, Cs),
    loop(2000, Cs, 0, S),
    S =:= 2000 * 2100.

loop(0, _, S, S) :- !.
loop(N, Cs, S0, S) :- sum_values(Cs, S0, S1), N1 is N - 1, loop(N1, Cs, S1, S).

codes_of([], []).
codes_of([T|Ts], [C|Cs]) :- atom_codes(T, C), codes_of(Ts, Cs).

sum_values([], S, S).
sum_values([C|Cs], S0, S) :-
    tokens(C, Ts),
    expr(E, Ts, []),
    value(E, V),
    S1 is S0 + V,
    sum_values(Cs, S1, S).

% ---- Tokens: n(Integer), v(Name), and the punctuation characters ----------

tokens([], []).
tokens([C|Cs], Ts) :- space(C), !, tokens(Cs, Ts).
tokens([C|Cs], [n(N)|Ts]) :- digit(C), !, digits(Cs, Ds, Rest), number_codes(N, [C|Ds]), tokens(Rest, Ts).
tokens([C|Cs], [v(A)|Ts]) :- letter(C), !, alnums(Cs, As, Rest), atom_codes(A, [C|As]), tokens(Rest, Ts).
tokens([0'/, 0'/|Cs], [//|Ts]) :- !, tokens(Cs, Ts).
tokens([C|Cs], [P|Ts]) :- punct(C, P), tokens(Cs, Ts).

digits([C|Cs], [C|Ds], Rest) :- digit(C), !, digits(Cs, Ds, Rest).
digits(Cs, [], Cs).

alnums([C|Cs], [C|As], Rest) :- ( letter(C) ; digit(C) ), !, alnums(Cs, As, Rest).
alnums(Cs, [], Cs).

space(0' ).
digit(C) :- C >= 0'0, C =< 0'9.
letter(C) :- C >= 0'a, C =< 0'z.

punct(0'+, +).
punct(0'-, -).
punct(0'*, *).
punct(0'(, '(').
punct(0'), ')').

% ---- The grammar: each rule takes the tokens and leaves the rest ---------

expr(E, S0, S) :- term(T, S0, S1), expr_rest(T, E, S1, S).

expr_rest(L, E, [+|S0], S) :- !, term(R, S0, S1), expr_rest(L + R, E, S1, S).
expr_rest(L, E, [-|S0], S) :- !, term(R, S0, S1), expr_rest(L - R, E, S1, S).
expr_rest(E, E, S, S).

term(T, S0, S) :- factor(F, S0, S1), term_rest(F, T, S1, S).

term_rest(L, T, [*|S0], S) :- !, factor(R, S0, S1), term_rest(L * R, T, S1, S).
term_rest(L, T, [//|S0], S) :- !, factor(R, S0, S1), term_rest(L // R, T, S1, S).
term_rest(T, T, S, S).

factor(n(N), [n(N)|S], S) :- !.
factor(v(A), [v(A)|S], S) :- !.
factor(neg(F), [-|S0], S) :- !, factor(F, S0, S).
factor(E, ['('|S0], S) :- expr(E, S0, [')'|S]).

% ---- Values ------------------------------------------------------------------

value(n(N), N).
value(v(A), V) :- binding(A, V).
value(neg(E), V) :- value(E, V0), V is -V0.
value(L + R, V) :- value(L, A), value(R, B), V is A + B.
value(L - R, V) :- value(L, A), value(R, B), V is A - B.
value(L * R, V) :- value(L, A), value(R, B), V is A * B.
value(L // R, V) :- value(L, A), value(R, B), V is A // B.

binding(x, 3).
binding(y, 7).
binding(z, -2).
binding(width, 12).
binding(height, 5).
binding(depth, 9).

% Their values: 29, 978, -13, 540, 80, 20, 312, 187 and -33.
texts(['x * (y + 2) + 2',
       '(width + height) * (depth + y + x) * 3 - 3 * (0 - 3)',
       'z - 11',
       'width * height * depth',
       '100 // (x + 3) * (height - depth + 7) * 5 // 3 + 2 * (-z - 2) * 4',
       '- (x - y) * (height + 5) // 2',
       '((x + y) * (height - z) - depth * z) * 4 - 8 * 7 + width * (height - 1) // 3',
       'depth * depth - width * width + (x - z) * (y - z) * (height + 1) - 1000 // (y * y + 1)',
       '(((x))) + (((y))) * ((z)) - ((width - (height - (depth - (x - (y - z))))))']).
