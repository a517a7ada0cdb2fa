% library(flatzinc): runs a FlatZinc model on library(clpfd), as the
% MiniZinc toolchain runs a solver:
%     mzn-lorvika [-a] [-n N] [-f] [-s] [-t MS] [-r SEED] [-v] [-p N] model.fzn
% fzn_main/0 reads the arguments, reads the model item by item (the
% plug-in's FlatZinc reader), posts its constraints, searches and prints
% the solutions in FlatZinc's output form. Flags: -a every solution (of a
% satisfaction problem; every improving one when optimising), -n N at most
% N solutions, -f free search (the search annotations are ignored), -s
% statistics, -t MS a time limit in milliseconds, -r SEED and -p N
% accepted (the search is deterministic and runs on one thread), -v
% progress messages on standard error.
%
% Integers, Booleans and sets of integers are supported; a float, a set
% variable or an unknown constraint is refused with a message before
% anything is searched. Exit code 0 after a complete or interrupted run, 1
% after an error.

:- module(flatzinc, [fzn_main/0, fzn_run/2]).

:- use_module(library(clpfd)).
:- use_module(library(clpfd/domsolve), [fzn_read_item/3]).
:- use_module(library(lists), [append/3, member/2, reverse/2]).
:- use_module(library(assoc), [empty_assoc/1, put_assoc/4, get_assoc/3]).

fzn_main :-
    current_prolog_flag(argv, Args),
    catch(fzn_options(Args, Options, File), fzn(Message), (fzn_report(Message), halt(1))),
    (   catch(fzn_run(File, Options), Ball, fzn_failed(Ball)) -> halt(0) ; halt(1) ).

fzn_failed(fzn(Message)) :- !, fzn_report(Message), halt(1).
fzn_failed(Ball) :-
    format(user_error, '% error: ~q~n', [Ball]),
    halt(1).

fzn_report(Message) :- format(user_error, '% error: ~w~n', [Message]).

fzn_error(Format, Args) :-
    format(atom(M), Format, Args),
    throw(fzn(M)).

% ---------------------------------------------------------------------------
% Options: o(All, Count, Free, Stats, Time, Verbose).

fzn_options(Args, o(All, N, Free, Stats, T, V), File) :-
    fzn_options_(Args, opts(false, none, false, false, none, false, none), opts(All, N, Free, Stats, T, V, File0)),
    (   File0 == none -> fzn_error('no FlatZinc file given', []) ; File = File0 ).

fzn_options_([], O, O).
fzn_options_([A|As], O0, O) :-
    (   fzn_flag(A, As, As1, O0, O1) -> true
    ;   fzn_is_option(A) -> fzn_error('unknown option ~w', [A])
    ;   arg(7, O0, none) -> setarg_copy(7, O0, A, O1), As1 = As
    ;   fzn_error('more than one FlatZinc file given', [])
    ),
    fzn_options_(As1, O1, O).

fzn_is_option(A) :- atom_codes(A, [0'-, _|_]).

setarg_copy(I, T0, V, T) :-
    T0 =.. [F|As0],
    nth_replace(I, As0, V, As),
    T =.. [F|As].

nth_replace(1, [_|Xs], V, [V|Xs]) :- !.
nth_replace(I, [X|Xs], V, [X|Ys]) :- I1 is I - 1, nth_replace(I1, Xs, V, Ys).

fzn_flag(A, As, As, O0, O) :- fzn_switch(A, I), !, setarg_copy(I, O0, true, O).
fzn_flag(A, [V|As], As, O0, O) :- fzn_valued(A, I), !, fzn_number(A, V, N), ( I > 0 -> setarg_copy(I, O0, N, O) ; O = O0 ).

fzn_switch('-a', 1).
fzn_switch('--all-solutions', 1).
fzn_switch('-f', 3).
fzn_switch('--free-search', 3).
fzn_switch('-s', 4).
fzn_switch('--statistics', 4).
fzn_switch('-v', 6).
fzn_switch('--verbose', 6).

fzn_valued('-n', 2).
fzn_valued('--num-solutions', 2).
fzn_valued('-t', 5).
fzn_valued('--time-limit', 5).
fzn_valued('-r', 0).
fzn_valued('--random-seed', 0).
fzn_valued('-p', 0).
fzn_valued('--parallel', 0).

fzn_number(Flag, A, N) :-
    (   atom(A), catch(atom_number(A, N), _, fail), integer(N), N >= 0 -> true
    ;   fzn_error('option ~w needs a non-negative integer, not ~w', [Flag, A])
    ).

% ---------------------------------------------------------------------------
% Reading the model. The state: m(Table, Outputs, Solve), Table an assoc
% from names to values: an integer, a domain variable, a list (an array)
% or set(FdSet); Outputs the output items in the order of the model.

fzn_run(File, Options) :-
    statistics(walltime, [T0, _]),
    catch(open(File, read, S), _, fzn_error('cannot open ~w', [File])),
    (   compound(S) -> arg(1, S, Handle) ; Handle = 0 ),
    current_input(Old),
    set_input(S),
    empty_assoc(T),
    bb_put(fzn_solutions, 0),
    fzn_reset_counters,
    catch(call_cleanup(fzn_read_model(S, Handle, m(T, [], none), Model), ( set_input(Old), close(S) )),
          fzn_unsat, Model = unsat),
    statistics(walltime, [T1, _]),
    fzn_verbose(Options, 'model read and posted in ~d ms', [T1 - T0]),
    (   Model == unsat -> fzn_end(unsat, Options, 0) ; fzn_solve(Model, Options) ).

fzn_read_model(S, Handle, M0, M) :-
    fzn_read_item(Handle, Item, Ok),
    (   Ok =:= 0 ->
        line_count(S, L0),
        L is L0 + 1,
        (   var(Item) -> fzn_error('syntax error in line ~d', [L])
        ;   fzn_error('";" expected in line ~d', [L])
        )
    ;   Item == -1 -> M = M0
    ;   fzn_item(Item, M0, M1),
        fzn_read_model(S, Handle, M1, M)
    ).

fzn_item(decl(Kind, Type, Name, Anns, Init), m(T0, O0, Sv), m(T, O, Sv)) :-
    fzn_decl(Kind, Type, Name, Init, T0, Value),
    put_assoc(Name, T0, Value, T1),
    (   is_list(Value) -> fzn_elements(Value, E), put_assoc(elements(Name), T1, E, T) ; T = T1 ),
    fzn_outputs(Anns, Name, Type, Value, O0, O).
fzn_item(constraint(Call, _), m(T, O, Sv), m(T, O, Sv)) :-
    fzn_constraint(Call, T).
fzn_item(solve(Anns, Goal), m(T, O, _), m(T, O, solve(Anns, Goal))).

% Booleans are printed as true and false.
fzn_outputs([], _, _, _, O, O).
fzn_outputs([A|As], Name, Type, Value, O0, O) :-
    (   Type == bool -> P = bool ; P = int ),
    (   A == output_var -> O1 = [out(Name, P, Value)|O0]
    ;   nonvar(A), A = output_array([Dims]) -> O1 = [out(Name, P, Dims, Value)|O0]
    ;   O1 = O0
    ),
    fzn_outputs(As, Name, Type, Value, O1, O).

% ---------------------------------------------------------------------------
% Declarations.

fzn_decl(par, Type, Name, [E], T, V) :- !, fzn_check_type(Type, Name), fzn_value(E, T, V).
fzn_decl(pararray(_, _), Type, Name, [E], T, V) :- !, fzn_check_type(Type, Name), fzn_value(E, T, V).
fzn_decl(var, Type, Name, Init, T, X) :- !,
    fzn_var_type(Type, Name, Dom),
    fzn_new_var(Dom, X0),
    (   Init = [E] -> fzn_value(E, T, V), fzn_bind(X0, V, Name), X = X0 ; X = X0 ).
fzn_decl(vararray(Lo, Hi), Type, Name, Init, T, Xs) :- !,
    fzn_var_type(Type, Name, Dom),
    (   Init = [E] ->
        fzn_value(E, T, Xs),
        fzn_in_all(Xs, Dom, Name)
    ;   N is Hi - Lo + 1,
        length(Xs, N),
        fzn_new_vars(Xs, Dom)
    ).
fzn_decl(Kind, _, Name, _, _, _) :- fzn_error('declaration of ~w (~w) without a value', [Name, Kind]).

fzn_check_type(float, Name) :- !, fzn_error('~w: float parameters are not supported', [Name]).
fzn_check_type(_, _).

fzn_var_type(int, _, int) :- !.
fzn_var_type(bool, _, 0..1) :- !.
fzn_var_type(range(L, H), _, L..H) :- !.
fzn_var_type({}(Is), _, set(S)) :- !, list_to_fdset(Is, S).
fzn_var_type(float, Name, _) :- !, fzn_error('~w: float variables are not supported', [Name]).
fzn_var_type(set(_), Name, _) :- !, fzn_error('~w: set variables are not supported', [Name]).
fzn_var_type(Type, Name, _) :- fzn_error('~w: type ~w is not supported', [Name, Type]).

% Unbounded integer variables get the range of 32-bit integers, as the
% toolchain's other solvers give them, so that every variable is finite.
fzn_new_var(int, X) :- !, X in -2147483646..2147483646.
fzn_new_var(set(S), X) :- !, X in_set S.
fzn_new_var(Dom, X) :- X in Dom.

fzn_new_vars([], _).
fzn_new_vars([X|Xs], Dom) :- fzn_new_var(Dom, X), fzn_new_vars(Xs, Dom).

fzn_in_all([], _, _).
fzn_in_all([X|Xs], Dom, Name) :-
    (   Dom == int -> true ; fzn_new_var(Dom, Y), fzn_bind(Y, X, Name) ),
    fzn_in_all(Xs, Dom, Name).

fzn_bind(X, V, Name) :-
    (   X = V -> true ; fzn_unsat(Name) ).

% A model found inconsistent while posting.
fzn_unsat(_) :- throw(fzn_unsat).

% ---------------------------------------------------------------------------
% Expressions: integers, Booleans (0 and 1), names, array elements,
% array literals (lists), ranges and set literals (set(FdSet)).

fzn_value(E, _, V) :- integer(E), !, V = E.
fzn_value(true, _, 1) :- !.
fzn_value(false, _, 0) :- !.
fzn_value('$float', _, _) :- !, fzn_error('floats are not supported', []).
fzn_value(E, T, V) :- atom(E), !,
    (   get_assoc(E, T, V0) -> V = V0 ; fzn_error('unknown name ~w', [E]) ).
fzn_value([Es], T, Vs) :- !, fzn_values(Es, T, Vs).
fzn_value('_subscript'(A, I0), T, V) :- !,
    fzn_value(I0, T, I),
    (   integer(I), get_assoc(elements(A), T, E), fzn_element(E, I, V0) -> V = V0
    ;   fzn_error('index ~w out of range in ~w', [I0, A])
    ).

fzn_value(range(L, H), _, set(S)) :- !,
    (   L =< H -> S = [[L|H]] ; S = [] ).
fzn_value({}(Is), _, set(S)) :- !, list_to_fdset(Is, S).
fzn_value(E, _, _) :- fzn_error('unsupported expression ~q', [E]).

fzn_values([], _, []).
fzn_values([E|Es], T, [V|Vs]) :- fzn_value(E, T, V), fzn_values(Es, T, Vs).

% An array's elements as a tree of terms of at most 128 arguments, for
% access by index in logarithmic time: e(Length, Depth, Tree).
fzn_elements(L, e(N, D, T)) :-
    length(L, N),
    fzn_depth(N, 1, D),
    fzn_tree(D, L, T).

fzn_depth(N, D0, D) :- ( 128 ^ D0 >= N -> D = D0 ; D1 is D0 + 1, fzn_depth(N, D1, D) ).

fzn_tree(1, L, T) :- !, T =.. [c|L].
fzn_tree(D, L, T) :-
    S is 128 ^ (D - 1),
    fzn_chunks(L, S, Cs),
    D1 is D - 1,
    fzn_trees(Cs, D1, Ts),
    T =.. [c|Ts].

fzn_trees([], _, []).
fzn_trees([C|Cs], D, [T|Ts]) :- fzn_tree(D, C, T), fzn_trees(Cs, D, Ts).

fzn_chunks([], _, []) :- !.
fzn_chunks(L, S, [C|Cs]) :-
    length(C, S), append(C, Rest, L), !,
    fzn_chunks(Rest, S, Cs).
fzn_chunks(L, _, [L]).

fzn_element(e(N, D, T), I, V) :-
    I >= 1, I =< N,
    I0 is I - 1,
    fzn_index(D, T, I0, V).

fzn_index(1, T, I0, V) :- !, I is I0 + 1, arg(I, T, V).
fzn_index(D, T, I0, V) :-
    S is 128 ^ (D - 1),
    C is I0 // S + 1,
    R is I0 mod S,
    arg(C, T, Sub),
    D1 is D - 1,
    fzn_index(D1, Sub, R, V).

% ---------------------------------------------------------------------------
% Constraints.

fzn_constraint(Call, T) :-
    (   atom(Call) -> Name = Call, Args = []
    ;   compound(Call) -> Call =.. [Name|Es], fzn_values(Es, T, Args)
    ;   fzn_error('malformed constraint ~q', [Call])
    ),
    G =.. [Name|Args],
    (   fzn_post(G) -> true ; throw(fzn_unsat) ).

% Reified and half-reified forms of the comparisons.
fzn_rel(int_eq, #=).
fzn_rel(int_ne, #\=).
fzn_rel(int_le, #=<).
fzn_rel(int_lt, #<).
fzn_rel(bool_eq, #=).
fzn_rel(bool_ne, #\=).
fzn_rel(bool_le, #=<).
fzn_rel(bool_lt, #<).

fzn_cmp(Rel, X, Y) :- G =.. [Rel, X, Y], call(G).
fzn_reif(Rel, X, Y, B) :- G =.. [Rel, X, Y], B #<==> G.
fzn_imp(Rel, X, Y, B) :- G =.. [Rel, X, Y], B #==> G.

% Sum(Ci*Xi) as an expression.
fzn_lin([], [], 0).
fzn_lin([C|Cs], [X|Xs], E) :- fzn_lin(Cs, Xs, E0), ( E0 == 0 -> E = C*X ; E = C*X + E0 ).

fzn_post(int_eq(X, Y)) :- !, X #= Y.
fzn_post(int_ne(X, Y)) :- !, X #\= Y.
fzn_post(int_le(X, Y)) :- !, X #=< Y.
fzn_post(int_lt(X, Y)) :- !, X #< Y.
fzn_post(int_eq_reif(X, Y, B)) :- !, fzn_reif(#=, X, Y, B).
fzn_post(int_ne_reif(X, Y, B)) :- !, fzn_reif(#\=, X, Y, B).
fzn_post(int_le_reif(X, Y, B)) :- !, fzn_reif(#=<, X, Y, B).
fzn_post(int_lt_reif(X, Y, B)) :- !, fzn_reif(#<, X, Y, B).
fzn_post(int_eq_imp(X, Y, B)) :- !, fzn_imp(#=, X, Y, B).
fzn_post(int_ne_imp(X, Y, B)) :- !, fzn_imp(#\=, X, Y, B).
fzn_post(int_le_imp(X, Y, B)) :- !, fzn_imp(#=<, X, Y, B).
fzn_post(int_lt_imp(X, Y, B)) :- !, fzn_imp(#<, X, Y, B).
fzn_post(int_lin_eq(Cs, Xs, C)) :- !, scalar_product(Cs, Xs, #=, C).
fzn_post(int_lin_ne(Cs, Xs, C)) :- !, scalar_product(Cs, Xs, #\=, C).
fzn_post(int_lin_le(Cs, Xs, C)) :- !, scalar_product(Cs, Xs, #=<, C).
fzn_post(int_lin_eq_reif(Cs, Xs, C, B)) :- !, fzn_lin(Cs, Xs, E), fzn_reif(#=, E, C, B).
fzn_post(int_lin_ne_reif(Cs, Xs, C, B)) :- !, fzn_lin(Cs, Xs, E), fzn_reif(#\=, E, C, B).
fzn_post(int_lin_le_reif(Cs, Xs, C, B)) :- !, fzn_lin(Cs, Xs, E), fzn_reif(#=<, E, C, B).
fzn_post(int_lin_eq_imp(Cs, Xs, C, B)) :- !, fzn_lin(Cs, Xs, E), fzn_imp(#=, E, C, B).
fzn_post(int_lin_ne_imp(Cs, Xs, C, B)) :- !, fzn_lin(Cs, Xs, E), fzn_imp(#\=, E, C, B).
fzn_post(int_lin_le_imp(Cs, Xs, C, B)) :- !, fzn_lin(Cs, Xs, E), fzn_imp(#=<, E, C, B).
fzn_post(int_plus(X, Y, Z)) :- !, Z #= X + Y.
fzn_post(int_minus(X, Y, Z)) :- !, Z #= X - Y.
fzn_post(int_times(X, Y, Z)) :- !, Z #= X * Y.
fzn_post(int_div(X, Y, Z)) :- !, Y #\= 0, Z #= X // Y.
fzn_post(int_mod(X, Y, Z)) :- !, Y #\= 0, Z #= X rem Y.
fzn_post(int_abs(X, Y)) :- !, Y #= abs(X).
fzn_post(int_min(X, Y, Z)) :- !, Z #= min(X, Y).
fzn_post(int_max(X, Y, Z)) :- !, Z #= max(X, Y).
fzn_post(int_pow(X, Y, Z)) :- !, Y #>= 0, Z #= X ^ Y.
fzn_post(int_negate(X, Y)) :- !, Y #= -X.
fzn_post(array_int_element(I, As, X)) :- !, element(I, As, X).
fzn_post(array_var_int_element(I, As, X)) :- !, element(I, As, X).
fzn_post(array_bool_element(I, As, X)) :- !, element(I, As, X).
fzn_post(array_var_bool_element(I, As, X)) :- !, element(I, As, X).
fzn_post(array_int_maximum(M, Xs)) :- !, maximum(M, Xs).
fzn_post(array_int_minimum(M, Xs)) :- !, minimum(M, Xs).
fzn_post(bool2int(B, X)) :- !, X #= B.
fzn_post(bool_eq(X, Y)) :- !, X #= Y.
fzn_post(bool_ne(X, Y)) :- !, X #\= Y.
fzn_post(bool_le(X, Y)) :- !, X #=< Y.
fzn_post(bool_lt(X, Y)) :- !, X #< Y.
fzn_post(bool_not(X, Y)) :- !, X #\= Y.
fzn_post(bool_eq_reif(X, Y, B)) :- !, fzn_reif(#=, X, Y, B).
fzn_post(bool_ne_reif(X, Y, B)) :- !, fzn_reif(#\=, X, Y, B).
fzn_post(bool_le_reif(X, Y, B)) :- !, fzn_reif(#=<, X, Y, B).
fzn_post(bool_lt_reif(X, Y, B)) :- !, fzn_reif(#<, X, Y, B).
fzn_post(bool_eq_imp(X, Y, B)) :- !, fzn_imp(#=, X, Y, B).
fzn_post(bool_ne_imp(X, Y, B)) :- !, fzn_imp(#\=, X, Y, B).
fzn_post(bool_le_imp(X, Y, B)) :- !, fzn_imp(#=<, X, Y, B).
fzn_post(bool_lt_imp(X, Y, B)) :- !, fzn_imp(#<, X, Y, B).
fzn_post(bool_and(X, Y, B)) :- !, B #<==> (X #/\ Y).
fzn_post(bool_or(X, Y, B)) :- !, B #<==> (X #\/ Y).
fzn_post(bool_xor(X, Y, B)) :- !, B #<==> (X #\ Y).
fzn_post(bool_xor(X, Y)) :- !, X #\= Y.
fzn_post(bool_and_imp(X, Y, B)) :- !, B #==> (X #/\ Y).
fzn_post(bool_or_imp(X, Y, B)) :- !, B #==> (X #\/ Y).
fzn_post(bool_xor_imp(X, Y, B)) :- !, B #==> (X #\ Y).
fzn_post(array_bool_and(Xs, B)) :- !, bool_and(Xs, B).
fzn_post(array_bool_or(Xs, B)) :- !, bool_or(Xs, B).
fzn_post(array_bool_xor(Xs)) :- !, bool_xor(Xs, 1).
fzn_post(bool_clause(Ps, Ns)) :- !, fzn_clause(Ps, Ns, E), E #>= 1.
fzn_post(bool_clause_reif(Ps, Ns, B)) :- !, fzn_clause(Ps, Ns, E), B #<==> (E #>= 1).
fzn_post(bool_clause_imp(Ps, Ns, B)) :- !, fzn_clause(Ps, Ns, E), B #==> (E #>= 1).
fzn_post(bool_lin_eq(Cs, Xs, C)) :- !, scalar_product(Cs, Xs, #=, C).
fzn_post(bool_lin_le(Cs, Xs, C)) :- !, scalar_product(Cs, Xs, #=<, C).
fzn_post(set_in(X, set(S))) :- !, X in_set S.
fzn_post(set_in_reif(X, set(S), B)) :- !, fzn_set_dom(S, D), B #<==> (X in D).
fzn_post(set_in_imp(X, set(S), B)) :- !, fzn_set_dom(S, D), B #==> (X in D).
% The globals of the solver's MiniZinc library.
fzn_post(lorvika_all_different(Xs)) :- !, all_distinct(Xs).
fzn_post(lorvika_table(Xs, Flat)) :- !, length(Xs, N), fzn_rows(Flat, N, Rows), table([Xs], Rows).
fzn_post(lorvika_circuit(Xs, Offset)) :- !, fzn_shift(Xs, Offset, Ys), circuit(Ys).
fzn_post(lorvika_subcircuit(Xs, Offset)) :- !, fzn_shift(Xs, Offset, Ys), subcircuit(Ys).
fzn_post(lorvika_cumulative(Ss, Ds, Rs, L)) :- !, fzn_tasks(Ss, Ds, Rs, 1, Ts), cumulative(Ts, [limit(L)]).
fzn_post(lorvika_disjunctive(Ss, Ds)) :- !, fzn_tasks(Ss, Ds, Ds, 1, Ts), disjunctive(Ts).
fzn_post(lorvika_global_cardinality(Xs, Vs, Cs)) :- !, fzn_gcc(Xs, Vs, Cs).
fzn_post(lorvika_global_cardinality_closed(Xs, Vs, Cs)) :- !, fzn_pairs(Vs, Cs, Ps), global_cardinality(Xs, Ps).
fzn_post(lorvika_global_cardinality_low_up(Xs, Vs, Ls, Us, Closed)) :- !,
    fzn_count_vars(Ls, Us, Cs),
    (   Closed =:= 1 -> fzn_pairs(Vs, Cs, Ps), global_cardinality(Xs, Ps) ; fzn_gcc(Xs, Vs, Cs) ).
fzn_post(lorvika_lex(Xs, Ys, Strict)) :- !, fzn_lex(Xs, Ys, Strict).
fzn_post(lorvika_nvalue(N, Xs)) :- !, nvalue(N, Xs).
fzn_post(lorvika_sort(Xs, Ys)) :- !, sorting(Xs, _, Ys).
fzn_post(lorvika_lex_chain(Flat, Columns, Strict)) :- !, fzn_lex_chain(Flat, Columns, Strict).
fzn_post(lorvika_arg_sort(Xs, Offset, Ps)) :- !,
    fzn_keyed(Xs, Offset, Keyed),
    fzn_keyed(Ps, _, Sorted),
    keysorting(Keyed, Sorted).
fzn_post(lorvika_inverse(Fs, FOffset, Gs, GOffset)) :- !,
    fzn_shift(Fs, GOffset, Xs),
    fzn_shift(Gs, FOffset, Ys),
    assignment(Xs, Ys).
fzn_post(lorvika_minimum_arg(Xs, Offset, Z)) :- !, minimum_arg(Xs, I), Z #= I + Offset - 1.
fzn_post(lorvika_maximum_arg(Xs, Offset, Z)) :- !, maximum_arg(Xs, I), Z #= I + Offset - 1.
fzn_post(lorvika_value_precede_chain(Vs, Xs)) :- !, value_precede_chain(Vs, Xs).
fzn_post(lorvika_bin_packing_load(Loads, First, Bins, Ws)) :- !,
    fzn_bins(Loads, First, BinTerms),
    fzn_items(Bins, Ws, Items),
    bin_packing(Items, BinTerms).
fzn_post(lorvika_diffn(Os, Ls, K, Strict)) :- !,
    fzn_boxes(Os, Ls, K, Boxes),
    (   Strict =:= 1 -> S = true ; S = false ),
    diffn(Boxes, [strict(S)]).
fzn_post(G) :-
    functor(G, Name, N),
    fzn_error('constraint ~w/~d is not supported', [Name, N]).

% P1 + ... + (1 - N1) + ...: at least one literal true when >= 1.
fzn_clause(Ps, Ns, E) :-
    length(Ns, K),
    fzn_sum(Ps, E0),
    fzn_sum(Ns, E1),
    E = E0 - E1 + K.

fzn_sum([], 0).
fzn_sum([X|Xs], E) :- fzn_sum(Xs, E0), E = X + E0.

% Lexicographic order of vectors of any lengths, on their common prefix:
% a shorter vector with the same prefix is the smaller.
fzn_lex(Xs, Ys, Strict) :-
    length(Xs, NX), length(Ys, NY),
    M is min(NX, NY),
    length(Xp, M), append(Xp, _, Xs),
    length(Yp, M), append(Yp, _, Ys),
    (   NX < NY -> Op = (#=<)
    ;   NX > NY -> Op = (#<)
    ;   Strict =:= 1 -> Op = (#<)
    ;   Op = (#=<)
    ),
    (   M =:= 0 -> Op == (#=<) ; lex_chain([Xp, Yp], [op(Op)]) ).

fzn_set_dom([], 1..0).
fzn_set_dom([[L|H]], L..H) :- !.
fzn_set_dom([[L|H]|Is], L..H \/ D) :- fzn_set_dom(Is, D).

fzn_rows([], _, []) :- !.
fzn_rows(Flat, N, [Row|Rows]) :-
    length(Row, N),
    append(Row, Rest, Flat), !,
    fzn_rows(Rest, N, Rows).

% Successors numbered from Offset become successors numbered from 1.
fzn_shift(Xs, 1, Ys) :- !, Ys = Xs.
fzn_shift([], _, []).
fzn_shift([X|Xs], Offset, [Y|Ys]) :- Y #= X - Offset + 1, fzn_shift(Xs, Offset, Ys).

% The counts of values counted between bounds.
fzn_count_vars([], [], []).
fzn_count_vars([L|Ls], [U|Us], [C|Cs]) :- C in L..U, fzn_count_vars(Ls, Us, Cs).

% Pairs [X, I] of the elements and their indexes from Offset (a new
% variable for each element when Offset is unbound), for keysorting: a
% stable sort on the elements, the indexes in the order of the sort.
fzn_keyed(Xs, Offset, Keyed) :-
    (   integer(Offset) -> fzn_keyed_(Xs, Offset, Keyed) ; fzn_keyed_free(Xs, Keyed) ).

fzn_keyed_([], _, []).
fzn_keyed_([X|Xs], I, [[X, I]|Ps]) :- I1 is I + 1, fzn_keyed_(Xs, I1, Ps).

fzn_keyed_free([], []).
fzn_keyed_free([P|Ps], [[_, P]|Ks]) :- fzn_keyed_free(Ps, Ks).

% The columns of a matrix given row by row, in lexicographic order, strictly
% or not. Columns of no rows are all equal.
fzn_lex_chain(Flat, Columns, Strict) :-
    (   Columns =< 1 -> true
    ;   Flat == [] -> Strict =:= 0
    ;   fzn_rows(Flat, Columns, Rows),
        fzn_transpose(Rows, Cols),
        (   Strict =:= 1 -> lex_chain(Cols, [op(#<)]) ; lex_chain(Cols) )
    ).

fzn_transpose([R|Rs], Cols) :- fzn_transpose_(R, [R|Rs], Cols).

fzn_transpose_([], _, []) :- !.
fzn_transpose_([_|T], Rows, [Col|Cols]) :-
    fzn_heads(Rows, Col, Rests),
    fzn_transpose_(T, Rests, Cols).

fzn_heads([], [], []).
fzn_heads([[X|Xs]|Rs], [X|Col], [Xs|Rests]) :- fzn_heads(Rs, Col, Rests).

% bin(Number, Load) per load, numbered from First.
fzn_bins([], _, []).
fzn_bins([L|Ls], N, [bin(N, L)|Bs]) :- N1 is N + 1, fzn_bins(Ls, N1, Bs).

fzn_items([], [], []).
fzn_items([B|Bs], [W|Ws], [item(B, W)|Is]) :- fzn_items(Bs, Ws, Is).

% Boxes of K dimensions from the origins and sizes, K per box in a row.
fzn_boxes([], [], _, []) :- !.
fzn_boxes(Os, Ls, K, [Box|Boxes]) :-
    length(O, K), append(O, Os1, Os),
    length(L, K), append(L, Ls1, Ls), !,
    fzn_box(O, L, Box),
    fzn_boxes(Os1, Ls1, K, Boxes).

fzn_box([], [], []).
fzn_box([O|Os], [L|Ls], [[O, L]|Ds]) :- fzn_box(Os, Ls, Ds).

fzn_tasks([], [], [], _, []).
fzn_tasks([S|Ss], [D|Ds], [R|Rs], I, [task(S, D, E, R, I)|Ts]) :-
    E #= S + D,
    I1 is I + 1,
    fzn_tasks(Ss, Ds, Rs, I1, Ts).

% Values outside the counted ones stay free, as MiniZinc's
% global_cardinality leaves them.
fzn_gcc(Xs, Vs, Cs) :-
    fzn_pairs(Vs, Cs, Ps),
    length(Xs, N),
    findall(V, (member(X, Xs), fd_dom(X, D), fzn_dom_values(D, V)), Vs0),
    sort(Vs0, All),
    fzn_other_keys(All, Vs, Others),
    fzn_free_counts(Others, N, Ps, Ps1),
    global_cardinality(Xs, Ps1).

fzn_pairs([], [], []).
fzn_pairs([V|Vs], [C|Cs], [V-C|Ps]) :- fzn_pairs(Vs, Cs, Ps).

fzn_dom_values(D, V) :- fzn_dom_member(D, V).
fzn_dom_member(V, V) :- integer(V), !.
fzn_dom_member(L..H, V) :- !, between(L, H, V).
fzn_dom_member(A \/ B, V) :- ( fzn_dom_member(A, V) ; fzn_dom_member(B, V) ).

fzn_other_keys([], _, []).
fzn_other_keys([V|Vs], Keys, Os) :-
    (   memberchk(V, Keys) -> Os = Os1 ; Os = [V|Os1] ),
    fzn_other_keys(Vs, Keys, Os1).

fzn_free_counts([], _, Ps, Ps).
fzn_free_counts([V|Vs], N, Ps0, [V-C|Ps]) :- C in 0..N, fzn_free_counts(Vs, N, Ps0, Ps).

% ---------------------------------------------------------------------------
% Search.

fzn_solve(m(T, Outs0, Solve), Options) :-
    reverse(Outs0, Outs),
    (   Solve == none -> fzn_error('the model has no solve item', []) ; true ),
    Solve = solve(Anns, Goal0),
    fzn_goal(Goal0, T, Goal),
    Options = o(_, _, Free, _, Time, _),
    fzn_search_vars(Free, Anns, T, Outs, Goal, Phases),
    statistics(walltime, [W0, _]),
    fzn_reset_counters,
    (   Time == none ->
        fzn_search(Goal, Phases, Outs, Options, Status)
    ;   time_out(fzn_search(Goal, Phases, Outs, Options, Status0), Time, R),
        ( R == success -> Status = Status0 ; Status = timeout )
    ),
    statistics(walltime, [W1, _]),
    fzn_end(Status, Options, W1 - W0).

fzn_reset_counters :-
    fd_statistics(backtracks, _),
    fd_statistics(resumptions, _),
    fd_statistics(nodes, _).

% The last line of the run and the statistics, these first when the model
% has no solution (found while posting or by the search).
fzn_end(unsat, Options, Ms) :- !,
    fzn_statistics(Options, Ms),
    fzn_finish(unsat).
fzn_end(Status, Options, Ms) :-
    fzn_finish(Status),
    fzn_statistics(Options, Ms).

fzn_goal(satisfy, _, satisfy) :- !.
fzn_goal(minimize(E), T, minimize(X)) :- !, fzn_value(E, T, X).
fzn_goal(maximize(E), T, maximize(X)) :- !, fzn_value(E, T, X).
fzn_goal(G, _, _) :- fzn_error('unsupported solve goal ~q', [G]).

% The search: a list of phase(Vars, Options). The annotations' phases
% first (unless free search), then every output and objective variable.
fzn_search_vars(Free, Anns, T, Outs, Goal, Phases) :-
    (   Free == true -> Ps0 = [] ; fzn_annotation_phases(Anns, T, Ps0) ),
    fzn_output_vars(Outs, OVs),
    (   Goal = minimize(X) -> Extra = [X] ; Goal = maximize(X) -> Extra = [X] ; Extra = [] ),
    append(OVs, Extra, Rest0),
    fzn_vars_only(Rest0, Rest),
    append(Ps0, [phase(Rest, [ff])], Phases).

% The variables of the output items (no copies: findall would rename them).
fzn_output_vars([], []).
fzn_output_vars([O|Os], Vs) :-
    (   O = out(_, _, V) -> Vs = [V|Vs1]
    ;   O = out(_, _, _, L), append(L, Vs1, Vs)
    ),
    fzn_output_vars(Os, Vs1).

fzn_vars_only([], []).
fzn_vars_only([X|Xs], Ys) :- ( var(X) -> Ys = [X|Ys1] ; Ys = Ys1 ), fzn_vars_only(Xs, Ys1).

fzn_annotation_phases([], _, []).
fzn_annotation_phases([A|As], T, Ps) :-
    (   fzn_annotation(A, T, Ps0) -> append(Ps0, Ps1, Ps) ; Ps = Ps1 ),
    fzn_annotation_phases(As, T, Ps1).

fzn_annotation(seq_search(As), T, Ps) :- fzn_annotation_phases(As, T, Ps).
fzn_annotation(int_search(Vs, VarSel, ValSel, _), T, [phase(Xs, Opts)]) :- fzn_phase(Vs, VarSel, ValSel, T, Xs, Opts).
fzn_annotation(bool_search(Vs, VarSel, ValSel, _), T, [phase(Xs, Opts)]) :- fzn_phase(Vs, VarSel, ValSel, T, Xs, Opts).

fzn_phase(Vs, VarSel, ValSel, T, Xs, Opts) :-
    fzn_value(Vs, T, Xs0),
    (   is_list(Xs0) -> Xs = Xs0 ; Xs = [Xs0] ),
    (   fzn_varsel(VarSel, O1) -> true ; O1 = leftmost ),
    (   fzn_valsel(ValSel, O2) -> true ; O2 = [step, up] ),
    Opts = [O1|O2].

fzn_varsel(input_order, leftmost).
fzn_varsel(first_fail, ff).
fzn_varsel(anti_first_fail, anti_first_fail).
fzn_varsel(smallest, min).
fzn_varsel(largest, max).
fzn_varsel(occurrence, occurrence).
fzn_varsel(most_constrained, ffc).
fzn_varsel(max_regret, max_regret).
fzn_varsel(dom_w_deg, dom_w_deg).

fzn_valsel(indomain_min, [step, up]).
fzn_valsel(indomain, [step, up]).
fzn_valsel(indomain_max, [step, down]).
fzn_valsel(indomain_median, [median, up]).
fzn_valsel(indomain_middle, [middle, up]).
fzn_valsel(indomain_split, [bisect, up]).
fzn_valsel(indomain_reverse_split, [bisect, down]).
fzn_valsel(indomain_interval, [bisect, up]).
fzn_valsel(indomain_random, [step, up]).

% The phases one after the other, each under its option word, Bit added
% (the side of the incumbent that branch and bound asks for, or 0) with BB
% the branch-and-bound term (0 for none).
fzn_label([], _, _).
fzn_label([phase(Xs, Opts)|Ps], Bit, BB) :-
    fzn_vars_only(Xs, Vs),
    fzn_label_options(Opts, V, B, O),
    clpfd:'$fd_label_word'(V, B, O, Word0),
    Word is Word0 \/ Bit,
    clpfd:'$fd_search'(V, Vs, Word, BB),
    fzn_label(Ps, Bit, BB).

fzn_label_options([V], V, step, up) :- !.
fzn_label_options([V, B, O], V, B, O).

% Status: complete (the search space is exhausted), some (solutions found,
% stopped at the solution limit) or unsat.
fzn_search(satisfy, Phases, Outs, o(All, N, _, _, _, _), Status) :-
    fzn_limit(All, N, Limit),
    (   fzn_label(Phases, 0, 0),
        fzn_print(Outs),
        bb_get(fzn_solutions, K0), K is K0 + 1, bb_put(fzn_solutions, K),
        integer(Limit), K >= Limit
    ->  Status = some
    ;   bb_get(fzn_solutions, K), ( K =:= 0 -> Status = unsat ; Status = complete )
    ).
fzn_search(minimize(X), Phases, Outs, _, Status) :-
    fzn_bb(1048576, X, Phases, Outs, Status).
fzn_search(maximize(X), Phases, Outs, _, Status) :-
    fzn_bb(2097152, X, Phases, Outs, Status).

% The most solutions to print: -n N, else all with -a, else one.
fzn_limit(_, N, N) :- integer(N), !.
fzn_limit(true, _, all) :- !.
fzn_limit(_, _, 1).

% Branch and bound in one search: each solution is printed (a time-out
% then still has the best one found) and becomes the incumbent, whose cost
% every choice taken again on backtracking must improve on (Bit: below it
% for minimising, above it for maximising), until the search is done.
fzn_bb(Bit, X, Phases, Outs, Status) :-
    assertz(clpfd:'$fd_incumbent'(none, [0]), Ref),
    call_cleanup(fzn_bb_search(Bit, X, Phases, Outs, Ref), erase(Ref)),
    bb_get(fzn_solutions, K),
    (   K =:= 0 -> Status = unsat ; Status = complete ).

fzn_bb_search(Bit, X, Phases, Outs, Ref) :-
    (   fzn_label(Phases, Bit, bb(X, Ref)),
        integer(X),
        fzn_improves(Bit, X, Ref),
        fzn_print(Outs),
        bb_get(fzn_solutions, K0), K is K0 + 1, bb_put(fzn_solutions, K),
        clpfd:'$fd_update_incumbent'(Ref, X, [X]),
        fail
    ;   true
    ).

fzn_improves(Bit, X, Ref) :-
    clpfd:'$fd_incumbent_bound'(Ref, Best),
    (   integer(Best) -> ( Bit =:= 1048576 -> X < Best ; X > Best ) ; true ).

fzn_finish(complete) :- write('==========\n').
fzn_finish(some).
fzn_finish(unsat) :- write('=====UNSATISFIABLE=====\n').
fzn_finish(timeout) :-
    bb_get(fzn_solutions, K),
    (   K =:= 0 -> write('=====UNKNOWN=====\n') ; true ).

% ---------------------------------------------------------------------------
% Output.

fzn_print(Outs) :-
    fzn_print_items(Outs),
    write('----------\n'),
    flush_output.

fzn_print_items([]).
fzn_print_items([O|Os]) :- fzn_print_item(O), fzn_print_items(Os).

fzn_print_item(out(Name, P, V)) :-
    format('~w = ', [Name]), fzn_print_value(P, V), write(';\n').
fzn_print_item(out(Name, P, Dims, Vs)) :-
    length(Dims, N),
    format('~w = array~dd(', [Name, N]),
    fzn_print_dims(Dims),
    write('['),
    fzn_print_list(Vs, P),
    write(']);\n').

fzn_print_dims([]).
fzn_print_dims([D|Ds]) :-
    (   D = range(L, H) -> format('~d..~d, ', [L, H])
    ;   D = {}(Is) -> fzn_set_text(Is, Text), format('~w, ', [Text])
    ;   format('~w, ', [D])
    ),
    fzn_print_dims(Ds).

fzn_set_text([], '{}') :- !.
fzn_set_text(Is, Text) :- atomic_list_concat(Is, ',', T0), atomic_list_concat(['{', T0, '}'], Text).

fzn_print_list([], _).
fzn_print_list([V], P) :- !, fzn_print_value(P, V).
fzn_print_list([V|Vs], P) :- fzn_print_value(P, V), write(','), fzn_print_list(Vs, P).

fzn_print_value(bool, 0) :- !, write(false).
fzn_print_value(bool, 1) :- !, write(true).
fzn_print_value(_, V) :- integer(V), !, write(V).
fzn_print_value(_, set(S)) :- !, fdset_to_list(S, L), fzn_set_text(L, T), write(T).
fzn_print_value(_, V) :- write(V).

fzn_statistics(o(_, _, _, true, _, _), Ms) :- !,
    bb_get(fzn_solutions, K),
    fd_statistics(backtracks, F),
    fd_statistics(resumptions, P),
    fd_statistics(nodes, N),
    T is Ms / 1000,
    format('%%%mzn-stat: nSolutions=~d~n', [K]),
    format('%%%mzn-stat: nodes=~d~n', [N]),
    format('%%%mzn-stat: failures=~d~n', [F]),
    format('%%%mzn-stat: propagations=~d~n', [P]),
    format('%%%mzn-stat: solveTime=~3f~n', [T]),
    write('%%%mzn-stat-end\n').
fzn_statistics(_, _).

fzn_verbose(o(_, _, _, _, _, true), Format, Args) :- !,
    format(user_error, '% ', []), format(user_error, Format, Args), nl(user_error).
fzn_verbose(_, _, _).
