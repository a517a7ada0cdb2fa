% The names of variables in written terms: every variable of a term keeps
% one name and distinct variables get distinct ones, however the collector
% moves the variables while the term is written. The table runs again with
% a collection at every stack overflow, so that collections fall inside
% the writes. Terms of many variables are written and read back.

:- discontiguous t/3, x/4.

out(G, A) :-
    File = 'lv_write_names_table.tmp',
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
