% Writing terms: write_term/2,3 and its options, write/1,2, writeq/1,2,
% print/1,2, write_canonical/1,2: operators, spacing that reads back, lists,
% curly terms, quoted atoms. Each case writes to a file and reads the text
% back as an atom.

:- discontiguous t/3, x/4.

out(G, A) :-
    File = 'lv_write_table.tmp',
    open(File, write, S),
    current_output(Old),
    set_output(S),
    (   catch(G, E, true) -> true ; true ),
    set_output(Old),
    close(S),
    open(File, read, R),
    get_codes(R, Cs),
    close(R),
    atom_codes(A, Cs),
    (   nonvar(E) -> throw(E) ; true ).

get_codes(R, Cs) :-
    get_code(R, C),
    (   C =:= -1 -> Cs = [] ; Cs = [C|Cs1], get_codes(R, Cs1) ).

wq(T, A) :- out(writeq(T), A).

t(atom, A, out(write(hello), A)).
t(quoted_atoms, L, findall(A, (member(T, ['hello world', [], '[]', '{}', 'don''t', 'a\\b', 'A', '_x', '', ;, !, ',', '|', +, 'é', 'tab\there', 'nl\n']), wq(T, A)), L)).
t(write_plain, A, out(write('hello world'), A)).
t(integers, L, findall(A, (member(T, [0, 42, -7, 123456789012345678901234567890]), wq(T, A)), L)).
t(floats, L, findall(A, (member(T, [1.5, -0.25, 100.0]), wq(T, A)), L)).
t(compound, A, wq(f(a, 'B', "c"), A)).
t(list, A, wq([a, b, c], A)).
t(list_tail, A, wq([a, b|c], A)).
t(list_nested, A, wq([[a], [], [b|c]], A)).
t(curly, A, wq({a, b}, A)).
t(curly_empty, A, wq('{}'(x), A)).
t(ops_infix, L, findall(A, (member(T, [1+2, a = b, (a :- b, c), (a, b), (a ; b), (a -> b ; c), 1 - 2 - 3, 1 - (2 - 3), 2 * (1 + 2), (1 + 2) * 3, 2 ** 3, a:b:c, (a:b):c, a is 1 + 2, 1 rem 2, a mod b, f(a :- b), f((a, b)), [a :- b], [(a, b)]]), wq(T, A)), L)).
% A prefix - before a number is bracketed with it, since - 1 reads as the
% number -1 (the reference system writes - 1).
x(ops_prefix, L, findall(A, (member(T, [- a, - (1), - (-1), - - a, -(-(1)), \+ a, \+ (a, b), - (1 + 2), + a, ?- a, :- a, f(:- a), - (a ^ b), (- a) ^ b]), wq(T, A)), L),
  [['-a', '- (1)', '- -1', '- -a', '- - (1)', '\\+a', '\\+ (a,b)', '- (1+2)', '+a', '?-a', ':-a', 'f((:-a))', '-a^b', '(-a)^b']]).
x(ops_negative, L, findall(A, (member(T, [1 - -1, 1 - (-1), a = -1, 2 ^ -1, - 1 + 2, -(1) + 2, 1 + -2.5]), wq(T, A)), L),
  [['1- -1', '1- -1', 'a= -1', '2^ -1', '- (1)+2', '- (1)+2', '1+ -2.5']]).
x(ops_minus_number, L, findall(A, (member(T, [-(1 ^ 2), -(1) ^ 2, -(1.0), -(-(-(1))), -(1) - 1, 1 - (-(1)), -(1 ** 2), -(-(1) ^ 2), -(a ^ 2)]), wq(T, A)), L),
  [['- (1^2)', '(- (1))^2', '- (1.0)', '- - - (1)', '- (1)-1', '1- - (1)', '- (1**2)', '- (- (1))^2', '-a^2']]).
t(ops_glue, L, findall(A, (member(T, [a = (\+ b), a- (-), 1 = '=', - (-), [-], f(-), f(- , +), (-) - (-), \+ (-), 'hello world' - 'x y']), wq(T, A)), L)).
x(ops_alpha, L, findall(A, (member(T, [a is b, (dynamic a), - (a is b), a rem (- 1), 1 xor 2]), wq(T, A)), L),
  [['a is b', 'dynamic a', '- (a is b)', 'a rem - (1)', '1 xor 2']]).
% An operand whose own operator could take in the operator around it when
% read back is bracketed, which matters at equal priorities: fy 1 yf reads
% as fy(yf(1)) as well as yf(fy(1)). Each text reads back as the term.
x(ops_equal_priority, L,
  setup_call_cleanup(equal_ops(9),
                     findall(A-Same, (member(T, [yf(fy(1)), fy(yf(1)), yfx(fy(1), 2), yf(xfy(1, 2)), xfy(1, yf(2)),
                                                 fy(yfx(1, 2)), yfx(xfy(1, 2), 3), xfy(1, yfx(2, 3)), yf(xfy(1, fy(2))),
                                                 fy(fy(1)), yf(yf(1)), xfy(1, xfy(2, 3)), yfx(yfx(1, 2), 3),
                                                 fy(xfy(1, 2)), xf(fy(1)), yf(fx(1)), xfy(yf(1), 2)]),
                                      wq(T, A), term_to_atom(R, A), ( R == T -> Same = true ; Same = R )), L),
                     equal_ops(0)),
  [['(fy 1)yf'-true, 'fy (1 yf)'-true, '(fy 1) yfx 2'-true, '(1 xfy 2)yf'-true, '1 xfy (2 yf)'-true,
    'fy (1 yfx 2)'-true, '(1 xfy 2) yfx 3'-true, '1 xfy (2 yfx 3)'-true, '(1 xfy fy 2)yf'-true,
    'fy fy 1'-true, '1 yf yf'-true, '1 xfy 2 xfy 3'-true, '1 yfx 2 yfx 3'-true,
    'fy 1 xfy 2'-true, '(fy 1)xf'-true, 'fx 1 yf'-true, '(1 yf) xfy 2'-true]]).

equal_ops(P) :- op(P, fy, fy), op(P, fx, fx), op(P, yf, yf), op(P, xf, xf), op(P, yfx, yfx), op(P, xfy, xfy).

% An atom that is an operator is bracketed as the operand of an operator
% only: as an argument or a list element it is written bare, as it reads.
x(op_atoms, L, findall(A, (member(T, [f(:-), [:-], f(;), (:-) :- (:-), f(','), f(+), [-], [:-, -], f(;, '|', ';;'), {-},
                                      - (-), (-) - (-), a = (:-), [a|-], f(- , +), \+ (-), -, (;)]), wq(T, A)), L),
  [['f(:-)', '[:-]', 'f(;)', '(:-):-(:-)', 'f(\',\')', 'f(+)', '[-]', '[:-,-]', 'f(;,\'|\',\';;\')', '{-}',
    '- (-)', '(-)-(-)', 'a=(:-)', '[a|-]', 'f(-,+)', '\\+ (-)', '-', ';']]).
% A word of Latin-1 letters is spaced as a word; under the portable quoted
% charset it is quoted as the native writer quotes it.
x(non_ascii_word, A, (member(Q, [prolog, portable]),
                      setup_call_cleanup(set_prolog_flag(quoted_charset, Q), wq(f(dynamic('é'), - '¬'), A),
                                         set_prolog_flag(quoted_charset, prolog))),
  ['f((dynamic é),- ¬)', 'f((dynamic\'\\xE9\\\'),-\'\\xAC\\\')']).
% Written plain, an atom that needs quotes is spaced by the classes of its
% first and last characters: a letter, digit or _ as in a word, a symbol
% character as a symbol, anything else as punctuation.
x(plain_atom_ends, L, findall(A, (member(T, [- 'a b', 1 - '1a', - '-a', a + '9 b', 'b c' + d, x - 'é b', 1 rem 'a b',
                                             '' - a, - '', 'x-' - y, 1 - '''q', 'a,b' - c, - '(a']),
                                  out(write(T), A)), L),
  [['-a b', '1-1a', '- -a', 'a+9 b', 'b c+d', 'x-é b', '1 rem a b', '-a', '-', 'x- -y', '1-\'q', 'a,b-c', '-(a']]).
t(numbervars, A, wq(f('$VAR'(0), '$VAR'(25), '$VAR'(26), '$VAR'(53)), A)).
% '$VAR' of anything but an integer from 0 is written as it is (the
% reference system writes an atom's text).
x(numbervars_other, L, findall(A, (member(T, ['$VAR'(a), '$VAR'('Foo'), '$VAR'(-1), '$VAR'(1.0), '$VAR'(f(x))]),
                                   ( wq(T, A) ; out(print(T), A) ; out(write(T), A) )), L),
  [['\'$VAR\'(a)', '\'$VAR\'(a)', '$VAR(a)', '\'$VAR\'(\'Foo\')', '\'$VAR\'(\'Foo\')', '$VAR(Foo)',
    '\'$VAR\'(-1)', '\'$VAR\'(-1)', '$VAR(-1)', '\'$VAR\'(1.0)', '\'$VAR\'(1.0)', '$VAR(1.0)',
    '\'$VAR\'(f(x))', '\'$VAR\'(f(x))', '$VAR(f(x))']]).
t(numbervars_off, A, out(write_term('$VAR'(1), [numbervars(false), quoted(true)]), A)).
t(print, A, out(print(f('A', '$VAR'(1))), A)).
t(write_vars_numbervars, A, out(write(f('$VAR'(1), 'x y')), A)).
t(write_canonical, A, out(write_canonical(f('$VAR'(1), 'x y', [a], 1 + 2, - 1, {b})), A)).
t(write_term_ignore_ops, A, out(write_term([1 + 2, a = b, - a], [ignore_ops(true)]), A)).
t(write_term_quoted, A, out(write_term(['A', b], [quoted(true)]), A)).
t(write_term_empty, A, out(write_term('A b', []), A)).
t(write_term_stream, A, out((current_output(S), write_term(S, f(x), [])), A)).
t(write_stream, A, out((current_output(S), write(S, a + b), writeq(S, 'C'), print(S, x), write_canonical(S, 'D')), A)).
t(write_term_meta, A, out(call(write_term, a - b, [quoted(true)]), A)).
t(write_term_unbound_opts, x, out(write_term(a, _), _)).
t(write_term_partial_opts, x, out(write_term(a, [quoted(true)|_]), _)).
t(write_term_not_list, x, out(write_term(a, foo), _)).
t(write_term_unbound_opt, x, out(write_term(a, [_]), _)).
t(write_term_bad_opt, x, out(write_term(a, [bad(true)]), _)).
x(write_term_bad_bool, x, out(write_term(a, [quoted(maybe)]), _), error(domain_error(write_option, quoted(maybe)))).
t(write_unbound_stream, x, write(_, a)).
t(write_not_stream, x, write(foo(bar), a)).
t(write_no_alias, x, write(no_such_alias, a)).
t(write_input_stream, x, write(user_input, a)).
% variable_names/1: a variable is written as the first name given for it,
% the name as it stands; the first occurrence of the option holds (the
% reference system takes the last, and raises other errors).
x(variable_names, L, findall(A, (member(T-Os, [f(X, Y, X)-[variable_names(['X'=X, 'Y'=Y])],
                                               f(X)-[variable_names(['A'=X, 'B'=X])],
                                               f(X)-[variable_names(['A'=Y, 'B'=X])],
                                               (- X)-[quoted(true), variable_names(['X'=X])],
                                               (X is Y + 1)-[variable_names(['X'=X, 'Y'=Y])],
                                               f(X)-[variable_names(['a b'=X]), quoted(true)],
                                               f('$VAR'(1), X)-[numbervars(true), variable_names(['X'=X])],
                                               f(X)-[variable_names(['A'=X]), variable_names(['B'=X])],
                                               f(x)-[variable_names(['A'=x])]]),
                                 out(write_term(T, Os), A)), L),
  [['f(X,Y,X)', 'f(A)', 'f(B)', '-X', 'X is Y+1', 'f(a b)', 'f(B,X)', 'f(A)', 'f(x)']]).
x(variable_names_errors, E, (member(VN, [_, [_ = _], ['A' = _|_], foo, [foo], [1 = _], ['A' = _|foo]]),
                              catch(out(write_term(a, [variable_names(VN)]), _), error(E0, _), true),
                              ( E0 = domain_error(D, variable_names(_)) -> E = D ; E = E0 )),
  [instantiation_error, instantiation_error, instantiation_error, write_option, write_option, write_option, write_option]).
% A cyclic term is written in a finite form, @(Term, Equations), by every
% writer; max_depth ends it too.
x(cyclic, L, (X = f(X), findall(A, (member(G, [write(X), writeq(X), print(X), write_canonical(X)]), out(G, A)), L)),
  [['@(_S1,[_S1=f(_S1)])', '@(_S1,[_S1=f(_S1)])', '@(_S1,[_S1=f(_S1)])', '@(_S1,[=(_S1,f(_S1))])']]).
x(cyclic_shapes, L,
  ( X1 = f(X1), X2 = [a, b|X2], X3 = f(X3, Y3), Y3 = g(X3), X4 = f(Y4), Y4 = g(Y4), X5 = - X5,
    findall(A, (member(T, [X1, X2, X3, X4, g(X1, X1), [X5]]), wq(T, A)), L)),
  [['@(_S1,[_S1=f(_S1)])', '@(_S1,[_S1=[a,b|_S1]])', '@(_S1,[_S1=f(_S1,g(_S1))])', '@(f(_S1),[_S1=g(_S1)])',
    '@(g(_S1,_S1),[_S1=f(_S1)])', '@([_S1],[_S1= -_S1])']]).
x(cyclic_max_depth, A, (X = f(X), out(write_term(X, [max_depth(4)]), A)), ['f(f(f(f(...))))']).
t(max_depth, L, findall(A, (member(T, [f(g(h(i))), [1, 2, 3, 4, 5, 6], f(a, b)]), out(write_term(T, [max_depth(3)]), A)), L)).

member(X, [X|_]).
member(X, [_|T]) :- member(X, T).

% The names of variables in written terms: every variable of a term keeps
% one name and distinct variables get distinct ones, however the collector
% moves the variables while the term is written. The table runs again with
% a collection at every stack overflow, so that collections fall inside
% the writes. Terms of many variables are written and read back.
% The terms are made over garbage: a list of N / 2 cells made before them
% and dropped, so that a collection during the write moves the term down by
% fewer cells than its variables span. Names taken from the variables'
% places as they are written would then repeat.
over_garbage(N, Make, T) :-
    K is N // 2, length(G, K), G \== [],
    call(Make, N, T).

% A conjunction of N fresh variables.
fresh_conj(0, true) :- !.
fresh_conj(N, (_, C)) :- N1 is N - 1, fresh_conj(N1, C).

% The list [V1, V1, V2, V2, ...] of N variables, each twice.
twice_each(0, []) :- !.
twice_each(N, [V, V|Vs]) :- N1 is N - 1, twice_each(N1, Vs).

fresh_list(N, L) :- length(L, N).

% The distinct variables of the text read back, and whether each variable
% of a list read back stands in the places of one variable (pairs).
read_back(A, K) :- term_to_atom(T, A), term_variables(T, Vs), length(Vs, K).

pairs_kept(A) :- term_to_atom(L, A), pairs_same(L).

pairs_same([]).
pairs_same([X, Y|T]) :- X == Y, pairs_same(T).

% (The reference system runs out of C stack on so deep a conjunction.)
x(writeq_fresh, K, (over_garbage(20000, fresh_conj, C), out(writeq(C), A), read_back(A, K)), [20000]).
t(writeq_fresh_list, K, (over_garbage(20000, fresh_list, L), out(writeq(L), A), read_back(A, K))).
t(write_canonical_fresh, K, (over_garbage(10000, fresh_list, L), out(write_canonical(L), A), read_back(A, K))).
t(print_pairs, K-Same, (over_garbage(10000, twice_each, L), out(print(L), A), read_back(A, K),
                        ( pairs_kept(A) -> Same = yes ; Same = no ))).
t(write_term_fresh, K, (over_garbage(5000, fresh_conj, C), out(write_term(f(C, C), [quoted(true)]), A), read_back(A, K))).
t(print_twice, K, (over_garbage(10000, fresh_conj, C), out(print(f(C, C)), A), read_back(A, K))).
x(writeq_twice, K, (over_garbage(20000, fresh_conj, C), out(writeq(f(C, C)), A), read_back(A, K)), [20000]).
% print/1 with a portray hook that makes garbage at each gc_here: with
% small stacks the writes overflow them, and each overflow collects.
t(print_collected, K-Same, (over_garbage(4000, twice_each_marked, L), out(print(L), A), read_back(A, K),
                            ( marked_pairs_kept(A) -> Same = yes ; Same = no ))).

twice_each_marked(0, []) :- !.
twice_each_marked(N, [V, gc_here, V|Vs]) :- N1 is N - 1, twice_each_marked(N1, Vs).

marked_pairs_kept(A) :- term_to_atom(L, A), marked_pairs(L).

marked_pairs([]).
marked_pairs([X, gc_here, Y|T]) :- X == Y, marked_pairs(T).

portray(gc_here) :- length(_, 1000), fail.

% Frozen variables (attributed) among plain ones.
t(writeq_attributed, K, (over_garbage(5000, twice_each, L), freeze_every_third(L, 0), out(writeq(L), A), read_back(A, K))).

freeze_every_third([], _).
freeze_every_third([V|Vs], I) :-
    ( I mod 3 =:= 0 -> freeze(V, true) ; true ),
    I1 is I + 1,
    freeze_every_third(Vs, I1).

% The lines of an answer at the top level name their variables together:
% a variable keeps its name from one line to the next.
x(answer_lines, K-Same,
  ( over_garbage(4000, twice_each, L), fresh_conj(2000, C),
    out(user_output_to_current(prolog:'$tl_write_lines'([b('X', f(L, C)), b('Y', g(C, L))], [])), A0),
    atom_concat('answer(', A0, A1), atom_concat(A1, ')', A2),
    term_to_atom(answer(_ = f(L1, C1), _ = g(C2, L2)), A2),
    term_variables(f(L1, C1), Vs), length(Vs, K),
    ( L1 == L2, C1 == C2, pairs_same(L1) -> Same = yes ; Same = no ) ),
  [6000-yes]).

% The goal with user_output sent where the current output goes.
user_output_to_current(G) :-
    current_output(Cur), Cur = '$stream'(S),
    prolog:'$stdoutput'(Old, S),
    call_cleanup(G, prolog:'$stdoutput'(_, Old)).
