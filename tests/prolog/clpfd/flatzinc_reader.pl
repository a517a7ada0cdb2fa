% The plug-in's FlatZinc reader (tokens, items, syntax errors) and its
% solution buffers; and the reader fed damaged and hostile text: every
% input is read or refused, never a crash, a hang or an exception.

:- use_module(library(clpfd/domsolve)).

% Text read from a stream over its codes, made current input as the
% reader expects.
with_text(Text, Goal) :-
    atom_codes(Text, Cs),
    prolog:'$stream_from_codes'(Cs, M, 40),
    S = '$stream'(M),
    current_input(Old),
    set_input(S),
    call_cleanup(Goal, ( set_input(Old), close(S) )).

% The items of Text; refused(Reason) (or no_semicolon(Item)) ends the list.
items(Text, Items) :- with_text(Text, read_items(Items)).

read_items(Items) :-
    fzn_read_item(0, Item, Ok),
    (   Ok =:= -1 -> Items = [refused(Item)]
    ;   Ok =:= 0 -> Items = [no_semicolon(Item)]
    ;   Item == -1 -> Items = []
    ;   Items = [Item|Rest], read_items(Rest)
    ).

% The tokens of Text as Code or Code-Value, up to end of file or an error.
tokens(Text, Tokens) :- with_text(Text, read_tokens(-2, Tokens)).

read_tokens(L0, Tokens) :-
    fzn_read_token(0, L0, V, L, Code),
    (   Code =:= 17 -> Tokens = []
    ;   Code =:= 16 -> Tokens = [16]
    ;   ( Code =:= 1 ; Code =:= 2 ; Code =:= 18 ) -> Tokens = [Code-V|Ts], read_tokens(L, Ts)
    ;   Tokens = [Code|Ts], read_tokens(L, Ts)
    ).

case(tokens_range, T, tokens('1..10', T), [[2-1, 15, 2-10]]).
case(tokens_floats, T, tokens('1.5 1e3 2.5E-3', T), [[3, 3, 3]]).
case(tokens_lone_sign, T, tokens('- x', T), [[2-0, 1-x]]).
case(tokens_colons, T, tokens(':: : x', T), [[13, 14, 1-x]]).
case(tokens_lone_dot, T, tokens('. x', T), [[16]]).
case(tokens_comment_at_end, T, tokens('a % no newline', T), [[1-a]]).
case(tokens_punctuation, T, tokens(';,=(){}[]', T), [[4, 5, 6, 7, 8, 9, 10, 11, 12]]).
case(tokens_quoted, T, tokens('\'a b\' "s t"', T), [[1-'a b', 18-'s t']]).
case(tokens_unterminated, T, tokens('"abc', T), [[16]]).
case(tokens_bad_character, T, tokens('x @', T), [[1-x, 16]]).
case(tokens_small_limits, T, tokens('1152921504606846975 -1152921504606846976', T),
     [[2-1152921504606846975, 2-(-1152921504606846976)]]).
case(tokens_too_large, T, tokens('1152921504606846976', T), [[16]]).
case(tokens_too_small, T, tokens('-1152921504606846977', T), [[16]]).
case(tokens_huge, T, tokens('123456789012345678901234567890', T), [[16]]).

case(item_array_decl, I,
     items('array [1..3] of var int: xs :: output_array([1..3]) = [a, b, c];', I),
     [[decl(vararray(1, 3), int, xs, [output_array([[range(1, 3)]])], [[[a, b, c]]])]]).
case(item_solve_satisfy, I, items('solve satisfy;', I), [[solve([], satisfy)]]).
case(item_solve_minimize, I, items('solve minimize obj;', I), [[solve([], minimize(obj))]]).
case(item_set_type, I, items('var {1,3,5}: x;', I), [[decl(var, {}([1, 3, 5]), x, [], [])]]).
case(item_par, I, items('int: n = -4; bool: b = true; set of int: s = {}; var 0..1: v :: output_var;', I),
     [[decl(par, int, n, [], [-4]), decl(par, bool, b, [], [true]), decl(par, set(int), s, [], [{}([])]),
       decl(var, range(0, 1), v, [output_var], [])]]).
case(item_predicates_skipped, I, items('predicate p(var int: x);\npredicate q(array [int] of var int: y);', I),
     [[]]).
case(item_predicate_between, I, items('var bool: b;\npredicate p(var int: x);\nsolve satisfy;', I),
     [[decl(var, bool, b, [], []), solve([], satisfy)]]).
case(item_constraint, I, items('constraint int_lin_le([1,-2],[x,y[2]],-5) :: domain :: defines_var(x);', I),
     [[constraint(int_lin_le([[1, -2]], [[x, '_subscript'(y, 2)]], -5), [domain, defines_var(x)])]]).
case(item_seq_search, I,
     items('solve :: seq_search([int_search(xs, first_fail, indomain_min, complete), bool_search([b], input_order, indomain_max, complete)]) maximize obj;', I),
     [[solve([seq_search([int_search(xs, first_fail, indomain_min, complete),
                          bool_search([[b]], input_order, indomain_max, complete)])], maximize(obj))]]).
case(item_float_marked, I, items('var float: f; constraint c(1.5);', I),
     [[decl(var, float, f, [], []), constraint(c('$float'), [])]]).
case(item_float_range, I, items('var 0.0..1.5: f;', I), [[decl(var, float, f, [], [])]]).
case(item_no_semicolon, I, items('solve satisfy', I), [[no_semicolon(solve([], satisfy))]]).
case(item_syntax_error, I, items('var int: ;', I), [[refused(syntax(;))]]).
case(item_syntax_error_at_name, I, items('constraint int_le(x y);', I), [[refused(syntax(y))]]).
case(item_syntax_error_at_end, I, items('constraint c(x', I), [[refused(syntax('the end of the file'))]]).
case(item_reserved_functor, I, items('constraint \'$array1d\'(1, 2);', I), [[refused(syntax(;))]]).
case(item_huge_number, I, items('int: x = 99999999999999999999;', I), [[refused(integer('99999999999999999999'))]]).
case(item_huge_negative, I, items('int: x = -1152921504606846977;', I), [[refused(integer('-1152921504606846977'))]]).
case(item_bad_character, I, items('int: x = @;', I), [[refused(character(@))]]).
case(item_unterminated, I, items('constraint c("abc);', I), [[refused(unterminated)]]).
case(item_deep_nesting, I, ( length(L, 5000), maplist(=(0'[), L), atom_codes(A, L),
                             atom_concat('int: x = ', A, T), items(T, I) ), [[refused(nesting)]]).
case(item_empty, I, items('', I), [[]]).
% Names past the reader's first text room, and at its limit (2^20 bytes).
case(item_long_names, L1-L2, ( name_of(200, M), name_of(1000, N), atomic_list_concat(['var ', M, ': ', N, ';'], T),
                               items(T, [decl(var, M1, N1, [], [])]), M1 == M, N1 == N, atom_length(M1, L1),
                               atom_length(N1, L2) ), [200-1000]).
case(item_name_too_long, I, ( name_of(1048600, N), atom_concat(N, ': x;', T), items(T, I) ), [[refused(long_text)]]).
% The longest name read and the shortest refused, and names that end at,
% before and after the end of the stream's buffer of 40 codes: their text
% whole, the next token after them.
% (2^20 - 6 .. 2^20 bytes were refused: the text's growth stopped 8 bytes
% short of the limit.)
case(item_name_limit, L-R, ( member(L, [1048569, 1048570, 1048575, 1048576, 1048577]), name_of(L, N),
                             atom_concat(N, ': x;', T), items(T, I),
                             ( I = [refused(R)] -> true ; length(I, 1) -> R = read ; R = I ) ),
     [1048569-read, 1048570-read, 1048575-read, 1048576-read, 1048577-long_text]).
case(tokens_name_at_buffer_end, K-R, ( member(K, [38, 39, 40, 41, 79, 80, 81]), name_of(K, N), atom_concat(N, ' y_1;', T),
                                       tokens(T, Ts), ( Ts = [1-N, 1-y_1, 4] -> R = whole ; R = Ts ) ),
     [38-whole, 39-whole, 40-whole, 41-whole, 79-whole, 80-whole, 81-whole]).
% The most arguments a call takes, and one more.
case(item_arguments, A-I, ( member(A, [255, 256]), numlist(1, A, Ns), atomic_list_concat(Ns, ',', As),
                            atomic_list_concat(['constraint c(', As, ');'], T), items(T, Is),
                            ( Is = [constraint(C, [])] -> functor(C, c, K), arg(K, C, L), I = c(K, L) ; I = Is ) ),
     [255-c(255, 255), 256-[refused(arguments)]]).

% The solution buffers keep tuples across backtracking, in order.
case(findall_in_order, L,
     ( '$fd_findall_begin'(H, [_, _]),
       (   member(X-Y, [1-2, 3-4, 5-6]), '$fd_findall_inserta'(H, [X, Y], 0), fail ; true ),
       '$fd_findall_list'(H, L),
       '$fd_findall_end'(H) ),
     [[[1, 2], [3, 4], [5, 6]]]).
case(findall_empty, L, ( '$fd_findall_begin'(H, [_]), '$fd_findall_list'(H, L), '$fd_findall_end'(H) ), [[]]).
case(findall_refused_tuples, S-L,
     ( '$fd_findall_begin'(H, [_, _]),
       '$fd_findall_inserta'(H, [1, a], S1), '$fd_findall_inserta'(H, [1], S2),
       '$fd_findall_inserta'(H, [1, 2], S3), S = [S1, S2, S3],
       '$fd_findall_list'(H, L), '$fd_findall_end'(H) ),
     [[1, 1, 0]-[[1, 2]]]).

% ---------------------------------------------------------------------------
% Damaged and hostile input.

model(M) :-
    atomic_list_concat(['var 1..3: x :: output_var;',
                        'array [1..2] of var bool: bs :: output_array([1..2]);',
                        'array [1..3] of int: cs = [1, -2, 3];',
                        'var {1,5,9}: y;',
                        'constraint int_lin_le(cs, [x, y, x], 10) :: domain;',
                        'constraint bool_clause([bs[1]], [bs[2]]);',
                        'constraint set_in(x, 1..2);',
                        '% a comment',
                        'solve :: seq_search([int_search([x, y], first_fail, indomain_min, complete)]) minimize y;'],
                       '\n', M).

% Reading ends: the items, or a refusal. Any exception fails the test.
read_or_refused(Text) :-
    catch(( items(Text, Items), is_list(Items) ), Ball, ( print_message(error, Ball), fail )).

test(findall_after_end, ( '$fd_findall_begin'(H, []), '$fd_findall_end'(H),
                          catch('$fd_findall_list'(H, _), error(type_error(solution_buffer, H), _), true) )).
test(model_reads_whole, ( model(M), items(M, Items), length(Items, 8), \+ member(refused(_), Items) )).
test(every_truncation, ( model(M), atom_length(M, N), forall(between(0, N, K), ( sub_atom(M, 0, K, _, T), read_or_refused(T) )) )).
test(random_mutations, ( bb_put(seed, 56), forall(between(1, 400, _), ( mutated(T), read_or_refused(T) )) )).
test(hostile_texts, forall(hostile(T), read_or_refused(T))).

hostile(T) :- member(T, ['"unterminated', '\'unterminated', 'constraint c(1..', '{{{{{{', '::::::::::',
                         'array [1..99999999999999999999999] of int: a = [];', 'solve', 'solve :: ',
                         'constraint c(x[1][2]);', 'var 1..3: x = 1.', '\x1\\x2\\x3\', 'int: x = - ;']).
hostile(T) :- length(L, 3000), maplist(=(0'(), L), atom_codes(A, L), atom_concat('constraint c', A, T).
hostile(T) :- length(L, 3000), maplist(=(0'a), L), atom_codes(A, L), atom_concat(A, ': x;', T).

% The model with a few random edits: a character replaced, deleted or
% inserted, or a run of digits inserted.
mutated(T) :-
    model(M), atom_codes(M, Cs0),
    random_between(1, 4, K),
    mutate(K, Cs0, Cs),
    atom_codes(T, Cs).

mutate(0, Cs, Cs) :- !.
mutate(K, Cs0, Cs) :-
    length(Cs0, N), random_between(0, N, P),
    length(Front, P), append(Front, Back0, Cs0),
    random(4, Op),
    edit(Op, Back0, Back),
    append(Front, Back, Cs1),
    K1 is K - 1,
    mutate(K1, Cs1, Cs).

edit(0, [_|Bs], [C|Bs]) :- !, noise(C).
edit(1, [_|Bs], Bs) :- !.
edit(2, Bs, [C|Bs]) :- !, noise(C).
edit(_, Bs, Ds) :- atom_codes('99999999999999999999', Ns), append(Ns, Bs, Ds).

noise(C) :- atom_codes(';,=(){}[]:.%"\'x19- \n', Cs), pick(Cs, C).

% A name of Length letters.
name_of(Length, Name) :- length(Cs, Length), maplist(=(0'n), Cs), atom_codes(Name, Cs).
