% The reader's two parsers compared. Every clause of the system's own
% sources (the files listed in parser_corpus.tmp: boot/ and library/) and
% of generated texts (random terms with operators written by writeq/2, and
% random sequences of tokens) is tokenized once, then parsed by the native
% parser ('$parse_tokens'/3) and by the Prolog parser ('$parse'/2). Where
% the Prolog parser reads a term, the native one gives the same term, the
% same variables and the same lines, or leaves the clause to it (a case it
% does not handle, counted), and asked for no lines (as read_term/2 without
% the lines option asks) reads the same term; where the Prolog parser finds
% a fault, the native one fails. Each clause is also read from two more
% streams of the same file by the read that parses the tokens as the
% tokenizer keeps them ('$read_tokens_parsed'/7, with and without lines):
% it reads what the native parser reads from the list, with the dictionary
% of '$dict_build'/2, and leaves every other clause to the list (a
% difference else). LV_PARSER_SEED sets the seed, LV_PARSER_INSTANCES the
% number of random texts of each kind (300).
%
% The writer's operator lookups the same way: each random term written by
% writeq/2 (with the native copy of the operator table) and by the layout
% code with options that carry no stamp of the copy (with the table
% itself), the two texts compared.

run :- catch(run_, E, (print_message(error, E), halt(1))).

run_ :-
    ops,
    seed(Seed), instances(N),
    format("parsers: seed ~w, ~w random texts of each kind~n", [Seed, N]),
    corpus_files(Files),
    files(Files, c(0, 0, 0, 0), C1),
    report(corpus, C1),
    random_file('parser_terms.tmp', terms, N, Seed, Seed1),
    file('parser_terms.tmp', c(0, 0, 0, 0), C2),
    report(terms, C2),
    random_file('parser_tokens.tmp', token_texts, N, Seed1, Seed2),
    file('parser_tokens.tmp', c(0, 0, 0, 0), C3),
    report(tokens, C3),
    writer(N, Seed2, B4),
    C1 = c(S1, _, _, B1), C2 = c(_, _, _, B2), C3 = c(_, _, F3, B3),
    (   B1 + B2 + B3 + B4 =:= 0, S1 > 1000, F3 > 0 -> halt(0) ; halt(1) ).

% Operators of every type beside the standard ones, some names of two
% classes.
ops :-
    op(700, xfx, in), op(200, xf, post), op(200, yf, posty), op(900, fy, pre), op(900, fx, prex),
    op(400, yfx, pre), op(100, fy, post2), op(1100, xfy, '|'), op(600, xfx, ~~), op(650, fx, $).

seed(S) :- ( getenv('LV_PARSER_SEED', A), atom_number(A, S0) -> S = S0 ; S = 4711 ).
instances(N) :- ( getenv('LV_PARSER_INSTANCES', A), atom_number(A, N0) -> N = N0 ; N = 300 ).

report(Kind, c(Same, Left, Faults, Bad)) :-
    format("~w: ~w terms read alike, ~w left to the Prolog parser, ~w faults alike, ~w differences~n",
           [Kind, Same, Left, Faults, Bad]).

corpus_files(Files) :-
    open('parser_corpus.tmp', read, S),
    read_lines(S, Files),
    close(S).

read_lines(S, Ls) :-
    read_line_codes(S, Cs),
    (   Cs == end -> Ls = []
    ;   atom_codes(L, Cs), Ls = [L|Ls1], read_lines(S, Ls1)
    ).

read_line_codes(S, Cs) :-
    get_code(S, C),
    (   C =:= -1 -> Cs = end
    ;   C =:= 0'\n -> Cs = []
    ;   read_line_codes(S, Cs1), ( Cs1 == end -> Cs = [C] ; Cs = [C|Cs1] )
    ).

files([], C, C).
files([F|Fs], C0, C) :- file(F, C0, C1), files(Fs, C1, C).

file(F, C0, C) :-
    open(F, read, S),
    open(F, read, SL),
    open(F, read, SN),
    current_input(Old),
    set_input(S),
    prolog:'$input'(A, A),
    clauses(A, SL-SN, F, C0, C),
    set_input(Old),
    close(S), close(SL), close(SN).

clauses(S, Again, F, C0, C) :-
    prolog:'$read_first_char'(S, parsers, 0, Ch),
    prolog:'$read_clause_tokens'(Ch, no, _, Toks, _, Occs, Fault),
    read_again(Again, Rs),
    (   Toks = [tk(eof, _, _)] -> left_to_list(Rs, F, C0, C)
    ;   Fault \== none -> left_to_list(Rs, F, C0, C1), clauses(S, Again, F, C1, C)
    ;   compare_parsers(Toks, Occs, Rs, F, C0, C1),
        clauses(S, Again, F, C1, C)
    ).

% The clause read again from the other two streams, parsed as the tokenizer
% keeps its tokens, with and without lines.
read_again(SL-SN, RL-RN) :-
    read_parsed(SL, lines, RL),
    read_parsed(SN, none, RN).

read_parsed(S, Parse, R) :-
    current_input(Old),
    set_input(S),
    prolog:'$input'(A, A),
    prolog:'$read_first_char'(A, parsers, 0, Ch),
    prolog:'$op_table_ready',
    prolog:'$read_clause_tokens'(Ch, Parse, R, _, _, _, _),
    set_input(Old).

left_to_list(RL-RN, F, c(Same, Left, Faults, Bad), C) :-
    (   RL == tokens, RN == tokens -> C = c(Same, Left, Faults, Bad)
    ;   Bad1 is Bad + 1, C = c(Same, Left, Faults, Bad1),
        format("parsed from kept tokens in ~w, where the list parser was not: ~q~n", [F, RL])
    ).

compare_parsers(Toks, Occs, Rs, F, c(Same, Left, Faults, Bad), C) :-
    prolog:'$dict_build'(Occs, Dict),
    prolog:'$parse'(Toks, R1),
    (   prolog:'$op_table_ready', prolog:'$parse_tokens'(Toks, T2, Tr2) -> R2 = term(T2, Tr2) ; R2 = none ),
    (   R1 = term(_, _), same(R2, R1), same_without_lines(Toks, R2), same_kept(Rs, R2, Dict)
    ->  Same1 is Same + 1, C = c(Same1, Left, Faults, Bad)
    ;   R1 = term(_, _), R2 == none, Rs == tokens-tokens
    ->  Left1 is Left + 1, C = c(Same, Left1, Faults, Bad),
        (   getenv('LV_PARSER_VERBOSE', _)
        ->  Toks = [tk(_, Line, _)|_], format("left in ~w, line ~w: ~q~n", [F, Line, R1])
        ;   true
        )
    ;   R1 \= term(_, _), R2 == none, Rs == tokens-tokens -> Faults1 is Faults + 1, C = c(Same, Left, Faults1, Bad)
    ;   Bad1 is Bad + 1, C = c(Same, Left, Faults, Bad1),
        Toks = [tk(_, Line, _)|_],
        format("difference in ~w, line ~w:~n  tokens ~q~n  Prolog ~q~n  native ~q~n  kept ~q~n",
               [F, Line, Toks, R1, R2, Rs])
    ).

% The reads from the kept tokens give the term, lines and dictionary of
% the list's read, up to the names of variables (their own variables).
same_kept(term(TL, TrL, DL)-term(TN, TrN, DN), term(T, Tr), Dict) :-
    TrN == none,
    variant(k(TL, TrL, DL), k(T, Tr, Dict)),
    variant(k(TN, DN), k(T, Dict)).

% Each pair of variables met in turn bound to one fresh term, so that
% neither is met again with another.
variant(X, Y) :- \+ \+ variant(X, Y, 0, _).

variant(X, Y, N0, N) :- var(X), !, var(Y), X = '$kept_var'(N0), Y = X, N is N0 + 1.
variant(_, Y, _, _) :- var(Y), !, fail.
variant(X, Y, N, N) :- atomic(X), !, X == Y.
variant(X, Y, N0, N) :-
    compound(Y), functor(X, F, A), functor(Y, F, A),
    variant_args(1, A, X, Y, N0, N).

variant_args(I, A, _, _, N, N) :- I > A, !.
variant_args(I, A, X, Y, N0, N) :-
    arg(I, X, P), arg(I, Y, Q), variant(P, Q, N0, N1),
    I1 is I + 1, variant_args(I1, A, X, Y, N1, N).

% The native parser asked for no lines reads the term it reads with them.
same_without_lines(Toks, term(T, _)) :- prolog:'$parse_tokens'(Toks, T1, none), same(T1, T).

% The same term, the same variables ('$mutable'/2 terms, which equal only
% themselves, compared by their arguments).
same(X, Y) :- var(X), !, X == Y.
same(X, Y) :- atomic(X), !, X == Y.
same(X, Y) :-
    compound(Y), functor(X, F, N), functor(Y, F, N),
    same_args(N, X, Y).

same_args(0, _, _) :- !.
same_args(I, X, Y) :- arg(I, X, A), arg(I, Y, B), same(A, B), I1 is I - 1, same_args(I1, X, Y).

writer(N, S0, Bad) :-
    open('writer_native.tmp', write, W1),
    open('writer_table.tmp', write, W2),
    write_pairs(N, W1, W2, S0),
    close(W1), close(W2),
    open('writer_native.tmp', read, R1),
    open('writer_table.tmp', read, R2),
    compare_lines(R1, R2, 0, Bad),
    close(R1), close(R2),
    format("writer: ~w terms, ~w written differently~n", [N, Bad]).

write_pairs(0, _, _, _) :- !.
write_pairs(N, W1, W2, S0) :-
    next(S0, 5, S1, D),
    term(D, [_, _], T, S1, S2),
    \+ \+ ( numbervars(T, 0, _),
            writeq(W1, T), nl(W1),
            prolog:'$stream_arg'(W2, output, text, writer, 1, A),
            O = '$wopts'(true, false, true, false, 0, _, _, _, _, _),
            prolog:'$wr'(T, 1200, 1, O, A, none, _), nl(W2)
          ),
    N1 is N - 1,
    write_pairs(N1, W1, W2, S2).

compare_lines(R1, R2, B0, B) :-
    read_line_codes(R1, L1), read_line_codes(R2, L2),
    (   L1 == end, L2 == end -> B = B0
    ;   L1 == L2 -> compare_lines(R1, R2, B0, B)
    ;   format("written differently:~n  ~s~n  ~s~n", [L1, L2]),
        B1 is B0 + 1,
        (   ( L1 == end ; L2 == end ) -> B = B1 ; compare_lines(R1, R2, B1, B) )
    ).

% A linear congruential generator: next(S0, S, X), X in 0..N-1.
next(S0, N, S, X) :- S is (S0 * 1103515245 + 12345) mod 2147483648, X is (S >> 8) mod N.

pick(L, S0, S, X) :- length(L, N), next(S0, N, S, I), nth0_(I, L, X).
nth0_(0, [X|_], X) :- !.
nth0_(I, [_|Xs], X) :- I1 is I - 1, nth0_(I1, Xs, X).

% A file of N random texts, each written by Kind(N, W, S0, S).
random_file(F, Kind, N, S0, S) :-
    open(F, write, W),
    call(Kind, N, W, S0, S),
    close(W).

terms(0, _, S, S) :- !.
terms(N, W, S0, S) :-
    next(S0, 5, S1, D),
    term(D, [_, _], T, S1, S2),
    writeq(W, T), write(W, ' .'), nl(W),
    N1 is N - 1,
    terms(N1, W, S2, S).

% A random term of depth at most D: atoms (operators among them), numbers
% near the limits, the variables Vs and fresh ones, strings, operator
% terms, compound terms, lists and curly terms.
term(D, Vs, T, S0, S) :-
    (   D =:= 0 -> next(S0, 4, S1, K) ; next(S0, 10, S1, K) ),
    term(K, D, Vs, T, S1, S).

term(0, _, _, T, S0, S) :-
    pick([a, b, -, +, \+, (','), ('|'), [], {}, ;, (->), (:-), pre, post, in, $, 'A b', ~~], S0, S, T).
term(1, _, _, T, S0, S) :-
    pick([0, 1, -1, 7, -7, 1152921504606846975, -1152921504606846976, 1152921504606846976,
          -1152921504606846977, 2.5, -2.5, 0.0, -0.0, 1.0e300], S0, S, T).
term(2, _, [V1, V2], T, S0, S) :- pick([V1, V2, _, V1], S0, S, T).
term(3, _, _, "ab", S, S).
term(K, D, Vs, T, S0, S) :-
    K >= 4, K =< 6,
    pick([-, +, \+, pre, prex, post, posty, post2, $, (:-), f], S0, S1, F),
    D1 is D - 1, term(D1, Vs, X, S1, S2),
    T =.. [F, X], S = S2.
term(K, D, Vs, T, S0, S) :-
    K >= 7, K =< 8,
    pick([+, -, *, ^, (','), ('|'), ;, (->), (:-), =, in, pre, ~~, :, g], S0, S1, F),
    D1 is D - 1, term(D1, Vs, X, S1, S2), term(D1, Vs, Y, S2, S3),
    T =.. [F, X, Y], S = S3.
term(9, D, Vs, T, S0, S) :-
    next(S0, 3, S1, K),
    D1 is D - 1, term(D1, Vs, X, S1, S2), term(D1, Vs, Y, S2, S3),
    (   K =:= 0 -> T = [X, Y|Y]
    ;   K =:= 1 -> T = {X}
    ;   T = h(X, Y, [X])
    ),
    S = S3.

token_texts(0, _, S, S) :- !.
token_texts(N, W, S0, S) :-
    next(S0, 12, S1, K), K1 is K + 1,
    tokens(K1, W, S1, S2),
    write(W, ' .'), nl(W),
    N1 is N - 1,
    token_texts(N1, W, S2, S).

tokens(0, _, S, S) :- !.
tokens(K, W, S0, S) :-
    pick(['a', '-', '+', '1', '-1', '- 1', '2.5', '-(1)', '(', ')', ' (', '[', ']', '{', '}', ',', '|', 'X', 'Y', '_',
          'pre', 'post', 'posty', 'in', '\\+', ':-', 'f(', 'g(', '"s"', '*', '^', ';', '->', '[]', '{}', '$', '~~',
          '1152921504606846976', 'post2', 'prex', '=', ' '],
         S0, S1, T),
    write(W, T),
    next(S1, 2, S2, Sp), ( Sp =:= 0 -> write(W, ' ') ; true ),
    K1 is K - 1,
    tokens(K1, W, S2, S).
