% library(flatzinc): runs a FlatZinc model on library(clpfd), as the
% MiniZinc toolchain runs a solver:
%     mzn-lorvika [-a] [-i] [-n N] [-f] [-s] [-t MS] [-r SEED] [-v] [-p N] model.fzn
% fzn_main/0 reads the arguments, reads the model item by item (the
% plug-in's FlatZinc reader), checks and posts its constraints, searches
% and prints the solutions in FlatZinc's output form. Flags: -a every
% solution of a satisfaction problem, every improving one of an
% optimisation; -i every improving one; -n N at most N solutions; -f free
% search (the search annotations are ignored); -s statistics; -t MS a time
% limit in milliseconds for the whole run, reading included; -r SEED and
% -p N accepted (the search is deterministic and runs on one thread); -v
% progress messages on standard error. Without -a or -i an optimisation
% prints only the best solution it found.
%
% Integers, Booleans and sets of integers are supported. A float, a set
% variable, an unknown constraint or malformed input is an error: a
% message naming the line and the reason on standard error, the status
% line =====ERROR===== and exit code 1. So is an integer beyond the
% solver's range (the small integers, -2^60 .. 2^60-1), in the model or in
% the search. Exit code 0 after a complete or interrupted run.

:- module(flatzinc, [fzn_main/0, fzn_run/2]).

:- use_module(library(clpfd)).
:- use_module(library(clpfd/domsolve), [fzn_read_item/3, fzn_name_key/2, fzn_resolve/5, fzn_check_types/3, fzn_lin_le_holds/4, fzn_text/3, '$fd_labeling'/7, '$fd_propagate'/0, '$fd_run_item'/1, '$fd_creep_checked'/1,
                                        '$fd_update_incumbent'/3, '$fd_incumbent_bound'/2]).
:- use_module(library(lists), [append/3, member/2, memberchk/2, reverse/2]).

% The smallest and the largest integer of the solver.
fzn_min_int(-1152921504606846976).
fzn_max_int(1152921504606846975).

fzn_main :-
    current_prolog_flag(argv, Args),
    fzn_atom_margin,
    catch(fzn_options(Args, Options), Ball, fzn_failed(Ball)),
    catch(fzn_run_timed(Options), Ball, fzn_failed(Ball)),
    flush_output.

% A model's names are atoms that live as long as the run: with the atom
% collector's default margin (10,000 new atoms), reading a model of 35,000
% names ran four atom collections that freed nothing, each marking the
% whole heap (1.7% of the instructions reading bench/flatzinc's large
% model). The program's margin takes a model of 100,000 names.
fzn_atom_margin :-
    prolog:'$agc_margin'(Margin, Margin),
    (   Margin < 100000 -> prolog:'$agc_margin'(_, 100000) ; true ).

% The whole run under the time limit, counted from the runtime's start-up
% (the wall time statistics count from there).
fzn_run_timed(Options) :-
    fzn_option(file, Options, File),
    fzn_option(time, Options, Time),
    (   Time == none -> fzn_run(File, Options)
    ;   fzn_start_counters,
        statistics(walltime, [Now, _]),
        Left is max(0, Time - Now),
        time_out(fzn_run(File, Options), Left, R),
        (   R == success -> true ; fzn_timed_out(Options) )
    ).

% An error ends the run: its message on standard error, the status line,
% exit code 1.
fzn_failed(Ball) :-
    fzn_message(Ball, Message),
    format(user_error, '% error: ~w~n', [Message]),
    flush_output(user_error),
    write('=====ERROR=====\n'),
    flush_output,
    halt(1).

fzn_message(fzn(M), M) :- !.
fzn_message(error(representation_error(_), _), M) :- !,
    M = 'an integer beyond the solver''s range (-2^60 .. 2^60-1) arose in the search'.
fzn_message(error(resource_error(R), _), M) :- !, format(atom(M), 'out of ~w', [R]).
fzn_message(Ball, M) :- format(atom(M), 'unexpected exception ~q', [Ball]).

fzn_error(Format, Args) :-
    format(atom(M), Format, Args),
    throw(fzn(M)).

% An error in the item of a line: "line L: ...".
fzn_line_error(Line, Format, Args) :-
    format(atom(M0), Format, Args),
    format(atom(M), 'line ~d: ~w', [Line, M0]),
    throw(fzn(M)).

% ---------------------------------------------------------------------------
% Options: a list of Key-Value pairs, each key once.

fzn_option(Key, Options, Value) :- memberchk(Key-V, Options), !, Value = V.

fzn_options(Args, Options) :-
    fzn_options_(Args, [], Given),
    fzn_defaults(Given, Options),
    (   fzn_option(file, Options, none) -> fzn_error('no FlatZinc file given', []) ; true ).

fzn_defaults(Given, Options) :-
    findall(K-V, ( fzn_default(K, V0), ( memberchk(K-G, Given) -> V = G ; V = V0 ) ), Options).

fzn_default(all, false).
fzn_default(intermediate, false).
fzn_default(solutions, none).
fzn_default(free, false).
fzn_default(statistics, false).
fzn_default(time, none).
fzn_default(verbose, false).
fzn_default(file, none).

fzn_options_([], O, O).
fzn_options_([A|As], O0, O) :-
    (   fzn_switch(A, K) -> O1 = [K-true|O0], As1 = As
    ;   fzn_valued(A, K) ->
        (   As = [V|As1] -> fzn_number(A, V, N) ; fzn_error('option ~w needs a value', [A]) ),
        ( K == ignored -> O1 = O0 ; O1 = [K-N|O0] )
    ;   fzn_is_option(A) -> fzn_error('unknown option ~w', [A])
    ;   memberchk(file-_, O0) -> fzn_error('more than one FlatZinc file given', [])
    ;   O1 = [file-A|O0], As1 = As
    ),
    fzn_options_(As1, O1, O).

fzn_is_option(A) :- atom_codes(A, [0'-, _|_]).

fzn_switch('-a', all).
fzn_switch('--all-solutions', all).
fzn_switch('-i', intermediate).
fzn_switch('--intermediate', intermediate).
fzn_switch('-f', free).
fzn_switch('--free-search', free).
fzn_switch('-s', statistics).
fzn_switch('--statistics', statistics).
fzn_switch('-v', verbose).
fzn_switch('--verbose', verbose).

fzn_valued('-n', solutions).
fzn_valued('--num-solutions', solutions).
fzn_valued('-t', time).
fzn_valued('--time-limit', time).
fzn_valued('-r', ignored).
fzn_valued('--random-seed', ignored).
fzn_valued('-p', ignored).
fzn_valued('--parallel', ignored).

fzn_number(Flag, A, N) :-
    (   atom(A), catch(atom_number(A, N), _, fail), integer(N), N >= 0 -> true
    ;   fzn_error('option ~w needs a non-negative integer, not ~w', [Flag, A])
    ).

% ---------------------------------------------------------------------------
% Reading the model. The state m(Table, Outputs, Solve, Vars, Floats,
% Status): Table the name table (below) from names to values (an integer,
% a domain variable, a list for an array, set(FdSet), or '$float'(Name)
% for a float variable); Outputs the output items, newest first; Solve none or
% solve(Anns, Goal, Line); Vars the declared variables as Var-Kind, newest
% first, Kind decision, introduced or defined; Floats the float variables
% as Name-UserName (UserName none while no output item names it); Status
% posted(Deferred), Deferred the long constraints to post once the rest
% is posted (post(Goal, Name, Line), newest first), or unsat once a
% constraint failed (the rest is still read and checked, not posted).

% The counters and records of a run, set before the time limit starts: a
% time-out that came before fzn_run/2 had set them (a loaded machine can
% hold the process that long) printed UNKNOWN, then the statistics found no
% counters and failed, and the run ended with exit code 1 and no message.
fzn_start_counters :-
    fzn_reset_counters,
    bb_put(fzn_solutions, 0),
    bb_put(fzn_printed, false),
    bb_put(fzn_best, none),
    bb_put(fzn_range_imposed, false),
    bb_put(fzn_restarts, 0),
    bb_put(fzn_outputs, []).

fzn_run(File, Options) :-
    fd_flag(overflow, _, error),
    % Only open's errors: the time limit's expiry, which may come while the
    % file is being opened, passes on (the answer is then UNKNOWN).
    catch(open(File, read, S), error(_, _), fzn_error('cannot open ~w', [File])),
    (   compound(S) -> arg(1, S, Handle) ; Handle = 0 ),
    current_input(Old),
    set_input(S),
    fzn_names_new(T),
    fzn_start_counters,
    call_cleanup(once(fzn_read_model(S, Handle, 0, m(T, [], none, [], [], posted([])), M)),
                 ( set_input(Old), close(S) )),
    M = m(T1, O, Solve, V, F, Status0),
    fzn_post_deferred(Status0, Status),
    Model = m(T1, O, Solve, V, F, Status),
    fzn_verbose(Options, 'model read and posted', []),
    (   Solve == none -> fzn_error('the model has no solve item', []) ; true ),
    (   Status == unsat -> fzn_posting_failed, fzn_end(unsat, Options) ; fzn_solve(Model, Options) ).

% N counts the items read. Every 128 items a choicepoint is left behind
% (cut once the model is read): the collector collects the heap above the
% newest choicepoint it has marked, and with none made while reading,
% each collection marked and moved the whole model read so far (every
% 4096 items: 10% more instructions reading bench/flatzinc's large model
% of 20,000 constraints). The reader gives an item read with its line
% (Ok, from 1); a refused item (Ok -1) or one without its ";" (Ok 0) is
% reported at the line the stream stopped on.
fzn_read_model(S, Handle, N, M0, M) :-
    fzn_read_item(Handle, Item, Ok),
    (   Ok =:= -1 ->
        fzn_stream_line(S, Line),
        (   var(Item) -> fzn_line_error(Line, 'syntax error', []) ; fzn_lexical_error(Item, Line) )
    ;   Ok =:= 0 -> fzn_stream_line(S, Line), fzn_line_error(Line, '";" expected after the item', [])
    ;   Item == -1 -> fzn_end_of_declarations(M0), M = M0
    ;   Line = Ok,
        fzn_item(Item, Line, M0, M1),
        N1 is N + 1,
        (   N1 /\ 127 =:= 0 -> fzn_generation ; true ),
        fzn_read_model(S, Handle, N1, M1, M)
    ).

fzn_generation.
fzn_generation :- fail.

fzn_stream_line(S, Line) :-
    line_count(S, L0),
    Line is L0 + 1.

fzn_lexical_error(integer(Text), Line) :- !,
    fzn_line_error(Line, 'integer ~w beyond the solver''s range (-2^60 .. 2^60-1)', [Text]).
fzn_lexical_error(long_text, Line) :- !,
    fzn_line_error(Line, 'a name or string longer than the reader takes (2^20 bytes)', []).
fzn_lexical_error(character(C), Line) :- !,
    fzn_line_error(Line, 'unexpected character "~w"', [C]).
fzn_lexical_error(unterminated, Line) :- !,
    fzn_line_error(Line, 'a quoted name or string runs to the end of the file', []).
fzn_lexical_error(nesting, Line) :- !,
    fzn_line_error(Line, 'expressions nested too deep', []).
fzn_lexical_error(arguments, Line) :- !,
    fzn_line_error(Line, 'more arguments than the reader takes (255)', []).
fzn_lexical_error(syntax(Token), Line) :- !,
    fzn_line_error(Line, 'syntax error at ~w', [Token]).
fzn_lexical_error(Reason, Line) :-
    fzn_line_error(Line, 'syntax error (~w)', [Reason]).

fzn_item(decl(Kind, Type, Name, Anns, Init), Line, m(T0, O0, Sv, V0, F0, St0), m(T, O, Sv, V, F, St)) :-
    fzn_no_solve_yet(Sv, Line),
    (   fzn_name_entry(T0, Name, _) -> fzn_line_error(Line, '~w is declared twice', [Name]) ; true ),
    fzn_decl(Kind, Type, Name, Anns, Init, Line, T0, St0, Value, V0, V, F0, F1, St),
    (   is_list(Value) -> fzn_elements(Value, E) ; E = none ),
    fzn_names_add(T0, Name, Value, E, T),
    fzn_outputs(Anns, Name, Type, Value, Line, O0, O, F1, F).
fzn_item(constraint(Call, _), Line, m(T, O, Sv, V, F, St0), m(T, O, Sv, V, F, St)) :-
    fzn_no_solve_yet(Sv, Line),
    fzn_end_of_declarations(m(T, O, Sv, V, F, St0)),
    fzn_constraint(Call, Line, T, St0, St).
fzn_item(solve(Anns, Goal), Line, m(T, O, Sv, V, F, St), m(T, O, solve(Anns, Goal, Line), V, F, St)) :-
    fzn_no_solve_yet(Sv, Line),
    fzn_end_of_declarations(m(T, O, Sv, V, F, St)).

fzn_no_solve_yet(none, _) :- !.
fzn_no_solve_yet(solve(_, _, L), Line) :-
    fzn_line_error(Line, 'an item after the solve item of line ~d', [L]).

% Float variables are refused once the declarations are read, by the
% name the user gave them where an output item carries it.
fzn_end_of_declarations(m(_, _, _, _, Floats, _)) :-
    (   Floats == [] -> true
    ;   last_float(Floats, Name-User),
        (   User == none -> N = Name ; N = User ),
        fzn_error('~w: float variables are not supported', [N])
    ).

% The first float variable declared (the list is newest first).
last_float([F], F) :- !.
last_float([_|Fs], F) :- last_float(Fs, F).

% Output items: output_var on a variable, output_array([Dims]) on an array
% whose length the dimensions give (another form of output_array is an
% error). Booleans are printed as true and false. A float variable in one
% takes the output's name. A declaration is printed once: of several
% output annotations on it, the last one holds.
fzn_outputs(Anns, Name, Type, Value, Line, O0, O, F0, F) :-
    fzn_outputs_(Anns, Name, Type, Value, Line, none, Out, F0, F),
    (   Out == none -> O = O0 ; O = [Out|O0] ).

fzn_outputs_([], _, _, _, _, Out, Out, F, F).
fzn_outputs_([A|As], Name, Type, Value, Line, Out0, Out, F0, F) :-
    (   Type == bool -> P = bool ; P = int ),
    (   A == output_var -> Out1 = out(Name, P, Value), F1 = F0
    ;   nonvar(A), A = output_array([Dims]) ->
        fzn_output_dims(Dims, Name, Value, Line),
        Out1 = out(Name, P, Dims, Value),
        fzn_float_users(Value, Name, F0, F1)
    ;   nonvar(A), functor(A, output_array, _) ->
        fzn_line_error(Line, 'the output_array annotation of ~w takes a list of index ranges', [Name])
    ;   Out1 = Out0, F1 = F0
    ),
    fzn_outputs_(As, Name, Type, Value, Line, Out1, Out, F1, F).

fzn_output_dims(Dims, Name, Value, Line) :-
    (   is_list(Dims), is_list(Value), fzn_dims_size(Dims, 1, N), length(Value, N) -> true
    ;   fzn_line_error(Line, 'the output dimensions of ~w do not fit its length', [Name])
    ).

fzn_dims_size([], N, N).
fzn_dims_size([D|Ds], N0, N) :-
    (   D = range(L, H) -> K is max(0, H - L + 1)
    ;   D = {}(Is), is_list(Is) -> length(Is, K)
    ),
    N1 is N0 * K,
    fzn_dims_size(Ds, N1, N).

fzn_float_users([], _, F, F).
fzn_float_users([X|Xs], User, F0, F) :-
    (   nonvar(X), X = '$float'(Name) -> fzn_name_float(F0, Name, User, F1) ; F1 = F0 ),
    fzn_float_users(Xs, User, F1, F).

fzn_name_float([], _, _, []).
fzn_name_float([N-U0|Fs], Name, User, [N-U|Fs1]) :-
    (   N == Name, U0 == none -> U = User ; U = U0 ),
    fzn_name_float(Fs, Name, User, Fs1).

% ---------------------------------------------------------------------------
% The name table: names(Count, Buckets), Buckets a tree of K buckets
% (K a power of two, e(K, Depth, Tree) as fzn_elements/2 makes it), each
% a list of n(Name, Hash, Value, Elements), Elements an array's elements
% for access by index (fzn_elements/2) or none. Entries are added in place
% (setarg/3, undone on backtracking), one list cell and one entry each,
% the count in a new names/2 term, and the buckets grow fourfold once they hold two names each on average.
% A balanced tree of names made O(log n) new nodes per name added and
% compared names by their text at each level.

fzn_names_new(names(0, B)) :-
    fzn_names_buckets(128, B).

fzn_names_buckets(K, B) :-
    length(L, K),
    fzn_nils(L),
    fzn_elements(L, B).

fzn_nils([]).
fzn_nils([[]|L]) :- fzn_nils(L).

% The key of a name is its atom's (fzn_resolve/5 finds names by it too).
fzn_name_hash(Name, H) :- fzn_name_key(Name, H).

% The term holding the bucket of hash H and its argument position.
fzn_bucket(e(K, D, T), H, Leaf, Pos) :-
    I0 is H /\ (K - 1),
    fzn_bucket_(D, T, I0, Leaf, Pos).

fzn_bucket_(1, T, I0, T, Pos) :- !, Pos is I0 + 1.
fzn_bucket_(2, T, I0, Leaf, Pos) :- !,
    C is I0 >> 7 + 1,
    arg(C, T, Leaf),
    Pos is I0 /\ 127 + 1.
fzn_bucket_(D, T, I0, Leaf, Pos) :-
    Shift is 7 * (D - 1),
    C is I0 >> Shift + 1,
    R is I0 /\ ((1 << Shift) - 1),
    arg(C, T, Sub),
    D1 is D - 1,
    fzn_bucket_(D1, Sub, R, Leaf, Pos).

% The entry of a name; fails for a name not in the table.
fzn_name_entry(names(_, B), Name, E) :-
    atom(Name),
    fzn_name_hash(Name, H),
    fzn_bucket(B, H, Leaf, Pos),
    arg(Pos, Leaf, L),
    fzn_bucket_entry(L, Name, E).

fzn_bucket_entry([E0|Es], Name, E) :-
    (   arg(1, E0, N), N == Name -> E = E0 ; fzn_bucket_entry(Es, Name, E) ).

% A name not yet in the table added: T the table after (the entries are
% added in place; the count and the buckets after growing are new).
fzn_names_add(names(N0, B0), Name, Value, Elements, names(N, B)) :-
    fzn_name_hash(Name, H),
    fzn_bucket_add(B0, n(Name, H, Value, Elements)),
    N is N0 + 1,
    arg(1, B0, K),
    (   N > 2 * K -> fzn_names_grow(B0, K, B) ; B = B0 ).

fzn_bucket_add(B, E) :-
    arg(2, E, H),
    fzn_bucket(B, H, Leaf, Pos),
    arg(Pos, Leaf, L),
    setarg(Pos, Leaf, [E|L]).

fzn_names_grow(B, K, B1) :-
    K1 is 4 * K,
    fzn_names_buckets(K1, B1),
    B = e(_, D, Tree),
    fzn_names_move(D, Tree, B1).

% The entries of the buckets under a node of depth D added to B1.
fzn_names_move(D, Node, B1) :-
    functor(Node, _, A),
    fzn_names_move(A, D, Node, B1).

fzn_names_move(0, _, _, _) :- !.
fzn_names_move(I, D, Node, B1) :-
    arg(I, Node, Sub),
    (   D =:= 1 -> fzn_names_move_list(Sub, B1)
    ;   D1 is D - 1, fzn_names_move(D1, Sub, B1)
    ),
    I1 is I - 1,
    fzn_names_move(I1, D, Node, B1).

fzn_names_move_list([], _).
fzn_names_move_list([E|Es], B1) :-
    fzn_bucket_add(B1, E),
    fzn_names_move_list(Es, B1).

% ---------------------------------------------------------------------------
% Declarations.

fzn_decl(par, Type, Name, _, Init, Line, T, St, V, Vs, Vs, F, F, St) :- !,
    fzn_par_type(Type, Name, Line),
    fzn_init(Init, Name, Line, E),
    fzn_value(E, T, Line, V),
    fzn_par_value(Type, V, Name, Line).
fzn_decl(pararray(Lo, Hi), Type, Name, _, Init, Line, T, St, V, Vs, Vs, F, F, St) :- !,
    fzn_par_type(Type, Name, Line),
    fzn_init(Init, Name, Line, E),
    fzn_value(E, T, Line, V),
    fzn_array_length(Lo, Hi, V, Name, Line),
    fzn_par_values(V, Type, Name, Line).
fzn_decl(var, float, Name, Anns, _, _, _, St, '$float'(Name), Vs, Vs, F, [Name-User|F], St) :- !,
    (   memberchk(output_var, Anns) -> User = Name ; User = none ).
fzn_decl(var, Type, Name, Anns, Init, Line, T, St0, X, Vs0, Vs, F, F, St) :- !,
    fzn_var_type(Type, Name, Line, Dom),
    fzn_var_kind(Anns, Kind),
    (   Init = [E] ->
        fzn_value(E, T, Line, V),
        fzn_var_or_int(V, Name, Line),
        fzn_domain(St0, Dom, V, St),
        X = V
    ;   fzn_new_var(St0, Dom, X, St)
    ),
    Vs = [X-Kind|Vs0].
fzn_decl(vararray(Lo, Hi), Type, Name, _, Init, Line, T, St0, Xs, Vs0, Vs, F, F, St) :- !,
    (   Type == float ->
        (   Init = [E] -> fzn_value(E, T, Line, Xs) ; fzn_line_error(Line, '~w: float variables are not supported', [Name]) )
    ;   fzn_var_type(Type, Name, Line, Dom),
        (   Init = [E] ->
            fzn_value(E, T, Line, Xs),
            fzn_array_length(Lo, Hi, Xs, Name, Line),
            fzn_vars_or_ints(Xs, Name, Line),
            fzn_domains(Xs, St0, Dom, St),
            Vs = Vs0
        ;   N is Hi - Lo + 1,
            (   N >= 0 -> true ; fzn_line_error(Line, '~w: the index range ~d..~d is empty', [Name, Lo, Hi]) ),
            length(Xs, N),
            fzn_new_vars(Xs, St0, Dom, St),
            fzn_kinds(Xs, decision, Vs0, Vs)
        )
    ).

fzn_init([E], _, _, E) :- !.
fzn_init(_, Name, Line, _) :- fzn_line_error(Line, 'the parameter ~w has no value', [Name]).

fzn_array_length(Lo, Hi, V, Name, Line) :-
    (   prolog:'$list_info'(V, K, T), T == [], K =:= Hi - Lo + 1 -> true
    ;   fzn_line_error(Line, 'the value of ~w does not have the length of ~d..~d', [Name, Lo, Hi])
    ).

fzn_kinds([], _, Vs, Vs).
fzn_kinds([X|Xs], K, Vs0, Vs) :- fzn_kinds(Xs, K, [X-K|Vs0], Vs).

% Defined variables are functions of others; introduced ones come from
% the compiler; the others are the model's own.
fzn_var_kind(Anns, Kind) :-
    (   memberchk(is_defined_var, Anns) -> Kind = defined
    ;   memberchk(var_is_introduced, Anns) -> Kind = introduced
    ;   Kind = decision
    ).

fzn_par_type(int, _, _) :- !.
fzn_par_type(bool, _, _) :- !.
fzn_par_type(set(int), _, _) :- !.
fzn_par_type(set(range(_, _)), _, _) :- !.
fzn_par_type(range(_, _), _, _) :- !.
fzn_par_type({}(_), _, _) :- !.
fzn_par_type(float, Name, Line) :- !, fzn_line_error(Line, '~w: float parameters are not supported', [Name]).
fzn_par_type(Type, Name, Line) :- fzn_line_error(Line, '~w: the type ~w is not supported', [Name, Type]).

fzn_par_values([], _, _, _).
fzn_par_values([V|Vs], Type, Name, Line) :- fzn_par_value(Type, V, Name, Line), fzn_par_values(Vs, Type, Name, Line).

fzn_par_value(Type, V, Name, Line) :-
    (   Type = set(_) -> ( nonvar(V), V = set(_) -> true ; fzn_line_error(Line, 'the value of ~w is not a set', [Name]) )
    ;   integer(V) -> true
    ;   nonvar(V), V = '$float'(_) -> fzn_line_error(Line, '~w: float values are not supported', [Name])
    ;   fzn_line_error(Line, 'the value of ~w is not an integer', [Name])
    ).

fzn_var_type(int, _, _, int) :- !.
fzn_var_type(bool, _, _, 0..1) :- !.
fzn_var_type(range(L, H), _, _, L..H) :- !.
fzn_var_type({}(Is), _, _, set(S)) :- !, list_to_fdset(Is, S).
fzn_var_type(float, Name, Line, _) :- !, fzn_line_error(Line, '~w: float variables are not supported', [Name]).
fzn_var_type(set(_), Name, Line, _) :- !, fzn_line_error(Line, '~w: set variables are not supported', [Name]).
fzn_var_type(Type, Name, Line, _) :- fzn_line_error(Line, '~w: the type ~w is not supported', [Name, Type]).

% A new variable of the domain; an empty domain leaves the model without
% solutions. Integers without bounds may take every value of the solver.
fzn_new_var(St0, Dom, X, St) :-
    (   fzn_in_domain(Dom, X) -> St = St0 ; St = unsat ).

fzn_in_domain(int, X) :- !, X in inf..sup.
fzn_in_domain(set(S), X) :- !, X in_set S.
fzn_in_domain(Dom, X) :- X in Dom.

fzn_new_vars([], St, _, St).
fzn_new_vars([X|Xs], St0, Dom, St) :- fzn_new_var(St0, Dom, X, St1), fzn_new_vars(Xs, St1, Dom, St).

% A declared value in the declared domain.
fzn_domain(St0, Dom, V, St) :-
    (   Dom == int -> St = St0
    ;   fzn_in_domain(Dom, V) -> St = St0
    ;   St = unsat
    ).

fzn_domains([], St, _, St).
fzn_domains([X|Xs], St0, Dom, St) :- fzn_domain(St0, Dom, X, St1), fzn_domains(Xs, St1, Dom, St).

fzn_var_or_int(V, Name, Line) :-
    (   fzn_is_var(V) -> true ; fzn_line_error(Line, 'the value of ~w is not an integer or a variable', [Name]) ).

fzn_vars_or_ints([], _, _).
fzn_vars_or_ints([V|Vs], Name, Line) :- fzn_var_or_int(V, Name, Line), fzn_vars_or_ints(Vs, Name, Line).

fzn_is_var(V) :- ( var(V) -> true ; integer(V) ).

% ---------------------------------------------------------------------------
% Expressions: integers, Booleans (0 and 1), names, array elements, array
% literals (lists), ranges and set literals (set(FdSet)).

fzn_value(E, _, _, V) :- integer(E), !, V = E.
fzn_value(true, _, _, 1) :- !.
fzn_value(false, _, _, 0) :- !.
fzn_value('$float', _, _, '$float'(literal)) :- !.
fzn_value(E, T, Line, V) :- atom(E), !,
    (   fzn_name_entry(T, E, n(_, _, V0, _)) -> V = V0 ; fzn_line_error(Line, 'unknown name ~w', [E]) ).
fzn_value([Es], T, Line, Vs) :- is_list(Es), !,
    (   fzn_integers(Es) -> Vs = Es ; fzn_values(Es, T, Line, Vs) ).
fzn_value('_subscript'(A, I0), T, Line, V) :- !,
    fzn_value(I0, T, Line, I),
    (   \+ fzn_name_entry(T, A, n(_, _, _, e(_, _, _))) -> fzn_line_error(Line, '~w is not an array', [A])
    ;   integer(I), fzn_name_entry(T, A, n(_, _, _, E)), fzn_element(E, I, V0) -> V = V0
    ;   fzn_line_error(Line, 'index ~w out of range in ~w', [I0, A])
    ).
fzn_value(range(L, H), _, _, set(S)) :- !,
    (   L =< H -> S = [[L|H]] ; S = [] ).
fzn_value({}(Is), _, _, set(S)) :- !, list_to_fdset(Is, S).
fzn_value(E, _, Line, _) :- fzn_line_error(Line, 'unsupported expression ~q', [E]).

% A list of integers is its own value, taken as it is.
fzn_integers([]).
fzn_integers([I|Is]) :- integer(I), fzn_integers(Is).

fzn_values([], _, _, []).
fzn_values([E|Es], T, Line, [V|Vs]) :- fzn_value(E, T, Line, V), fzn_values(Es, T, Line, Vs).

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
% Constraints: each builtin's arguments are checked against its signature,
% then it is posted. A constraint that fails leaves the model without
% solutions (the rest is still read and checked); an integer beyond the
% solver's range is an error naming the constraint.
%
% A long constraint (more than 32 elements in its array arguments) is
% posted once the rest of the model is: each post runs the propagation to
% its fixpoint, and a long constraint posted early ran again, over all its
% variables, at each later post that moved one of their bounds (a model of
% 2,000 precedences between 1,000 start times beside 30 weighted sums of
% them: 1.46 s of posting with the sums first, 0.11 s with them last).

% The goal G to post: the item's call with its arguments' values, which
% fzn_resolve/5 gives in one step for the usual arguments (names, integers,
% array elements, array literals of these); otherwise it is built argument
% by argument (no lists of the arguments made and dropped), and the
% expressions it does not take are refused there. The check of its
% arguments counts the elements of its arrays.
fzn_constraint(Call, Line, T, St0, St) :-
    (   fzn_resolve(T, Call, 1, G0, 1) -> G = G0, functor(G, Name, N)
    ;   (   atom(Call) -> Name = Call, N = 0
        ;   compound(Call) -> functor(Call, Name, N)
        ;   fzn_line_error(Line, 'malformed constraint ~q', [Call])
        ),
        functor(G, Name, N),
        fzn_arg_values(1, N, Call, T, Line, G)
    ),
    (   fzn_signature(Name, Types), prolog:'$list_info'(Types, N, []) -> true
    ;   fzn_signature(Name, Types0) ->
        length(Types0, N0),
        fzn_line_error(Line, 'constraint ~w takes ~d arguments, not ~d', [Name, N0, N])
    ;   G =.. [_|Args], fzn_floats_in(Args) -> fzn_line_error(Line, 'constraint ~w: floats are not supported', [Name])
    ;   fzn_line_error(Line, 'constraint ~w/~d is not supported', [Name, N])
    ),
    (   fzn_check_types(G, Types, K), K >= 0 -> Elements = K
    ;   fzn_check_args(Types, G, 1, Name, Line, 0, Elements)
    ),
    (   fzn_check_lengths(G, Problem) -> fzn_line_error(Line, 'constraint ~w: ~w', [Name, Problem]) ; true ),
    (   St0 == unsat -> St = unsat
    ;   Elements > 32 -> St0 = posted(Ds), St = posted([post(G, Name, Line)|Ds])
    ;   fzn_post_checked(G, Name, Line) -> St = St0
    ;   St = unsat
    ).

% The values of the arguments I..N of Call as those of G.
fzn_arg_values(I, N, Call, T, Line, G) :-
    (   I > N -> true
    ;   arg(I, Call, E),
        fzn_value(E, T, Line, V),
        arg(I, G, V),
        I1 is I + 1,
        fzn_arg_values(I1, N, Call, T, Line, G)
    ).

fzn_post_checked(G, Name, Line) :-
    catch(fzn_post(G), Ball, fzn_post_error(Ball, Name, Line)).

% The long constraints posted, in the order of the model.
fzn_post_deferred(unsat, unsat).
fzn_post_deferred(posted(Ds), St) :-
    reverse(Ds, Ps),
    fzn_post_all(Ps, St).

fzn_post_all([], posted([])).
fzn_post_all([post(G, Name, Line)|Ps], St) :-
    (   fzn_post_checked(G, Name, Line) -> fzn_post_all(Ps, St) ; St = unsat ).

fzn_post_error(error(representation_error(_), _), Name, Line) :- !,
    fzn_line_error(Line, 'constraint ~w: an integer beyond the solver''s range (-2^60 .. 2^60-1)', [Name]).
fzn_post_error(error(E, _), Name, Line) :- !,
    fzn_line_error(Line, 'constraint ~w: ~q', [Name, E]).
fzn_post_error(Ball, _, _) :- throw(Ball).

fzn_floats_in(Args) :- member(A, Args), fzn_float_arg(A), !.

fzn_float_arg(A) :- nonvar(A), A = '$float'(_), !.
fzn_float_arg(A) :- is_list(A), member(X, A), nonvar(X), X = '$float'(_), !.

% Argument types: int and bool parameters, var (an integer variable or an
% integer), bvar (a Boolean variable or 0 or 1), set (a set of integers),
% and list(Type) for arrays. The arguments I.. of G checked against the
% types Ts; K - K0 the elements of the arrays among them. fzn_check_types/3
% checks the arguments that pass in one step; the others come here, which
% reports them.
fzn_check_args([], _, _, _, _, K, K).
fzn_check_args([T|Ts], G, I, Name, Line, K0, K) :-
    arg(I, G, A),
    (   fzn_arg_type(T, A, K0, K1) -> true
    ;   fzn_float_arg(A) -> fzn_line_error(Line, 'constraint ~w: floats are not supported', [Name])
    ;   fzn_type_name(T, TN),
        fzn_line_error(Line, 'constraint ~w: argument ~d must be ~w', [Name, I, TN])
    ),
    I1 is I + 1,
    fzn_check_args(Ts, G, I1, Name, Line, K1, K).

% An argument of the type; K - K0 its elements when it is an array.
fzn_arg_type(list(T), A, K0, K) :- !, is_list(A), fzn_all_type(A, T, K0, K).
fzn_arg_type(T, A, K, K) :- fzn_arg_type(T, A).

fzn_arg_type(int, A) :- integer(A).
fzn_arg_type(bool, A) :- integer(A), ( A =:= 0 ; A =:= 1 ), !.
fzn_arg_type(var, A) :- fzn_is_var(A).
fzn_arg_type(bvar, A) :- fzn_is_bool(A).
fzn_arg_type(set, A) :- nonvar(A), A = set(_).

fzn_all_type([], _).
fzn_all_type([A|As], T) :- fzn_arg_type(T, A), fzn_all_type(As, T).

fzn_all_type([], _, K, K).
fzn_all_type([A|As], T, K0, K) :- fzn_arg_type(T, A), K1 is K0 + 1, fzn_all_type(As, T, K1, K).

fzn_is_bool(A) :- integer(A), !, ( A =:= 0 ; A =:= 1 ), !.
fzn_is_bool(A) :- var(A), fd_inf(A, L), fd_sup(A, H), integer(L), integer(H), L >= 0, H =< 1.

fzn_type_name(int, 'an integer').
fzn_type_name(bool, 'a Boolean').
fzn_type_name(var, 'an integer variable').
fzn_type_name(bvar, 'a Boolean variable').
fzn_type_name(set, 'a set of integers').
fzn_type_name(list(int), 'an array of integers').
fzn_type_name(list(bool), 'an array of Booleans').
fzn_type_name(list(var), 'an array of integer variables').
fzn_type_name(list(bvar), 'an array of Boolean variables').

% The signatures of a builtin, in the order they are tried (bool_xor has
% two). Families of builtins share theirs through fzn_family/2, whose
% table is indexed on the name: one clause is entered for a name, where a
% rule for each family was tried for every constraint.
fzn_signature(Name, Types) :- fzn_family(Name, F), fzn_family_types(F, Types).
fzn_signature(int_abs, [var, var]).
fzn_signature(int_negate, [var, var]).
fzn_signature(array_int_element, [var, list(int), var]).
fzn_signature(array_var_int_element, [var, list(var), var]).
fzn_signature(array_bool_element, [var, list(bool), bvar]).
fzn_signature(array_var_bool_element, [var, list(bvar), bvar]).
fzn_signature(array_int_maximum, [var, list(var)]).
fzn_signature(array_int_minimum, [var, list(var)]).
fzn_signature(bool2int, [bvar, var]).
fzn_signature(bool_not, [bvar, bvar]).
fzn_signature(bool_xor, [bvar, bvar]).
fzn_signature(array_bool_and, [list(bvar), bvar]).
fzn_signature(array_bool_or, [list(bvar), bvar]).
fzn_signature(array_bool_xor, [list(bvar)]).
fzn_signature(bool_clause, [list(bvar), list(bvar)]).
fzn_signature(bool_clause_reif, [list(bvar), list(bvar), bvar]).
fzn_signature(bool_clause_imp, [list(bvar), list(bvar), bvar]).
fzn_signature(bool_lin_eq, [list(int), list(bvar), var]).
fzn_signature(bool_lin_le, [list(int), list(bvar), int]).
fzn_signature(set_in, [var, set]).
fzn_signature(set_in_reif, [var, set, bvar]).
fzn_signature(set_in_imp, [var, set, bvar]).
fzn_signature(lorvika_all_different, [list(var)]).
fzn_signature(lorvika_table, [list(var), list(int)]).
fzn_signature(lorvika_circuit, [list(var), int]).
fzn_signature(lorvika_subcircuit, [list(var), int]).
fzn_signature(lorvika_cumulative, [list(var), list(var), list(var), var]).
fzn_signature(lorvika_disjunctive, [list(var), list(var)]).
fzn_signature(lorvika_global_cardinality, [list(var), list(int), list(var)]).
fzn_signature(lorvika_global_cardinality_closed, [list(var), list(int), list(var)]).
fzn_signature(lorvika_global_cardinality_low_up, [list(var), list(int), list(int), list(int), bool]).
fzn_signature(lorvika_lex, [list(var), list(var), bool]).
fzn_signature(lorvika_lex_chain, [list(var), int, bool]).
fzn_signature(lorvika_nvalue, [var, list(var)]).
fzn_signature(lorvika_sort, [list(var), list(var)]).
fzn_signature(lorvika_arg_sort, [list(var), int, list(var)]).
fzn_signature(lorvika_inverse, [list(var), int, list(var), int]).
fzn_signature(lorvika_minimum_arg, [list(var), int, var]).
fzn_signature(lorvika_maximum_arg, [list(var), int, var]).
fzn_signature(lorvika_value_precede_chain, [list(int), list(var)]).
fzn_signature(lorvika_bin_packing_load, [list(var), int, list(var), list(int)]).
fzn_signature(lorvika_diffn, [list(var), list(var), int, bool]).

% The families' signatures, and each family's builtins (F, the family,
% names how they are posted: the relation and the reification).
fzn_family_types(int_rel, [var, var]).
fzn_family_types(int_rel(_, _), [var, var, bvar]).
fzn_family_types(bool_rel, [bvar, bvar]).
fzn_family_types(bool_rel(_, _), [bvar, bvar, bvar]).
fzn_family_types(lin(_), [list(int), list(var), int]).
fzn_family_types(lin(_, _), [list(int), list(var), int, bvar]).
fzn_family_types(arith, [var, var, var]).

fzn_family(int_eq, int_rel).
fzn_family(int_ne, int_rel).
fzn_family(int_le, int_rel).
fzn_family(int_lt, int_rel).
% Reified (<==>) and half-reified (==>) comparisons.
fzn_family(int_eq_reif, int_rel(#=, reif)).
fzn_family(int_ne_reif, int_rel(#\=, reif)).
fzn_family(int_le_reif, int_rel(#=<, reif)).
fzn_family(int_lt_reif, int_rel(#<, reif)).
fzn_family(int_eq_imp, int_rel(#=, imp)).
fzn_family(int_ne_imp, int_rel(#\=, imp)).
fzn_family(int_le_imp, int_rel(#=<, imp)).
fzn_family(int_lt_imp, int_rel(#<, imp)).
fzn_family(bool_eq, bool_rel).
fzn_family(bool_ne, bool_rel).
fzn_family(bool_le, bool_rel).
fzn_family(bool_lt, bool_rel).
fzn_family(bool_eq_reif, bool_rel(#=, reif)).
fzn_family(bool_ne_reif, bool_rel(#\=, reif)).
fzn_family(bool_le_reif, bool_rel(#=<, reif)).
fzn_family(bool_lt_reif, bool_rel(#<, reif)).
fzn_family(bool_eq_imp, bool_rel(#=, imp)).
fzn_family(bool_ne_imp, bool_rel(#\=, imp)).
fzn_family(bool_le_imp, bool_rel(#=<, imp)).
fzn_family(bool_lt_imp, bool_rel(#<, imp)).
fzn_family(bool_and, bool_rel(and, reif)).
fzn_family(bool_or, bool_rel(or, reif)).
fzn_family(bool_xor, bool_rel(xor, reif)).
fzn_family(bool_and_imp, bool_rel(and, imp)).
fzn_family(bool_or_imp, bool_rel(or, imp)).
fzn_family(bool_xor_imp, bool_rel(xor, imp)).
fzn_family(int_lin_eq, lin(#=)).
fzn_family(int_lin_ne, lin(#\=)).
fzn_family(int_lin_le, lin(#=<)).
fzn_family(int_lin_eq_reif, lin(#=, reif)).
fzn_family(int_lin_ne_reif, lin(#\=, reif)).
fzn_family(int_lin_le_reif, lin(#=<, reif)).
fzn_family(int_lin_eq_imp, lin(#=, imp)).
fzn_family(int_lin_ne_imp, lin(#\=, imp)).
fzn_family(int_lin_le_imp, lin(#=<, imp)).
fzn_family(int_plus, arith).
fzn_family(int_minus, arith).
fzn_family(int_times, arith).
fzn_family(int_div, arith).
fzn_family(int_mod, arith).
fzn_family(int_min, arith).
fzn_family(int_max, arith).
fzn_family(int_pow, arith).

% Length relations among the arguments: the problem, or fails when none.
fzn_check_lengths(lorvika_table(Xs, Flat), Problem) :- !,
    length(Xs, N), length(Flat, M),
    (   N =:= 0 -> M =\= 0 ; M mod N =\= 0 ),
    Problem = 'the table is not made of rows as long as the variables'.
fzn_check_lengths(lorvika_cumulative(Ss, Ds, Rs, _), 'the start times, durations and resources differ in number') :- !,
    \+ ( fzn_same_length(Ss, Ds), fzn_same_length(Ss, Rs) ).
fzn_check_lengths(lorvika_disjunctive(Ss, Ds), 'the start times and durations differ in number') :- !,
    \+ fzn_same_length(Ss, Ds).
fzn_check_lengths(lorvika_global_cardinality(_, Vs, Cs), Problem) :- !, fzn_counts_lengths(Vs, Cs, Problem).
fzn_check_lengths(lorvika_global_cardinality_closed(_, Vs, Cs), Problem) :- !, fzn_counts_lengths(Vs, Cs, Problem).
fzn_check_lengths(lorvika_global_cardinality_low_up(_, Vs, Ls, Us, _), Problem) :- !,
    (   \+ ( fzn_same_length(Vs, Ls), fzn_same_length(Vs, Us) ) -> Problem = 'the values and their bounds differ in number'
    ;   \+ fzn_distinct(Vs) -> Problem = 'a value is covered twice'
    ).
fzn_check_lengths(lorvika_lex_chain(Flat, Cols, _), 'the array is not made of rows of the columns given') :- !,
    length(Flat, M),
    (   Cols < 0 -> true ; Cols =:= 0 -> M =\= 0 ; M mod Cols =\= 0 ).
fzn_check_lengths(lorvika_sort(Xs, Ys), 'the two arrays differ in length') :- !,
    \+ fzn_same_length(Xs, Ys).
fzn_check_lengths(lorvika_arg_sort(Xs, _, Ps), 'the array and the permutation differ in length') :- !,
    \+ fzn_same_length(Xs, Ps).
fzn_check_lengths(lorvika_inverse(Fs, _, Gs, _), 'the two arrays differ in length') :- !,
    \+ fzn_same_length(Fs, Gs).
fzn_check_lengths(lorvika_minimum_arg(Xs, _, _), 'the array is empty') :- !, Xs == [].
fzn_check_lengths(lorvika_maximum_arg(Xs, _, _), 'the array is empty') :- !, Xs == [].
fzn_check_lengths(lorvika_bin_packing_load(_, _, Bs, Ws), Problem) :- !,
    (   \+ fzn_same_length(Bs, Ws) -> Problem = 'the items and their weights differ in number'
    ;   member(W, Ws), W < 0 -> Problem = 'a weight is negative'
    ).
fzn_check_lengths(lorvika_diffn(Os, Ls, K, _), Problem) :- !,
    length(Os, N),
    (   \+ fzn_same_length(Os, Ls) -> Problem = 'the origins and the sizes differ in number'
    ;   K < 1 -> Problem = 'the boxes have no dimension'
    ;   N mod K =\= 0 -> Problem = 'the origins are not made of boxes of the dimensions given'
    ).
% The sums: as many coefficients as variables.
fzn_check_lengths(G, Problem) :-
    functor(G, Name, _),
    (   fzn_family(Name, F), ( F = lin(_) ; F = lin(_, _) ) -> true
    ;   Name == bool_lin_eq -> true
    ;   Name == bool_lin_le
    ),
    arg(1, G, Cs), arg(2, G, Xs),
    \+ fzn_same_length(Cs, Xs),
    Problem = 'the coefficients and the variables differ in number'.

fzn_counts_lengths(Vs, Cs, Problem) :-
    (   \+ fzn_same_length(Vs, Cs) -> Problem = 'the values and their counts differ in number'
    ;   \+ fzn_distinct(Vs) -> Problem = 'a value is covered twice'
    ).

% Integers none of which is repeated.
fzn_distinct(Vs) :- msort(Vs, S), sort(Vs, S).

% Proper lists (as the argument checks leave them) are counted by one walk
% each.
fzn_same_length(Xs, Ys) :-
    (   prolog:'$list_info'(Xs, N, T), T == [], prolog:'$list_info'(Ys, M, U), U == [] -> N =:= M
    ;   length(Xs, K), length(Ys, K)
    ).

fzn_post(int_eq(X, Y)) :- X #= Y.
fzn_post(int_ne(X, Y)) :- X #\= Y.
fzn_post(int_le(X, Y)) :- X #=< Y.
fzn_post(int_lt(X, Y)) :- X #< Y.
fzn_post(bool_eq(X, Y)) :- X #= Y.
fzn_post(bool_ne(X, Y)) :- X #\= Y.
fzn_post(bool_le(X, Y)) :- X #=< Y.
fzn_post(bool_lt(X, Y)) :- X #< Y.
fzn_post(int_plus(X, Y, Z)) :- Z #= X + Y.
fzn_post(int_minus(X, Y, Z)) :- Z #= X - Y.
fzn_post(int_times(X, Y, Z)) :- Z #= X * Y.
fzn_post(int_div(X, Y, Z)) :- Y #\= 0, Z #= X // Y.
fzn_post(int_mod(X, Y, Z)) :- Y #\= 0, Z #= X rem Y.
fzn_post(int_abs(X, Y)) :- Y #= abs(X).
fzn_post(int_min(X, Y, Z)) :- Z #= min(X, Y).
fzn_post(int_max(X, Y, Z)) :- Z #= max(X, Y).
fzn_post(int_pow(X, Y, Z)) :- fzn_pow(X, Y, Z).
fzn_post(int_negate(X, Y)) :- Y #= -X.
fzn_post(array_int_element(I, As, X)) :- element(I, As, X).
fzn_post(array_var_int_element(I, As, X)) :- element(I, As, X).
fzn_post(array_bool_element(I, As, X)) :- element(I, As, X).
fzn_post(array_var_bool_element(I, As, X)) :- element(I, As, X).
fzn_post(array_int_maximum(M, Xs)) :- maximum(M, Xs).
fzn_post(array_int_minimum(M, Xs)) :- minimum(M, Xs).
fzn_post(bool2int(B, X)) :- X #= B.
fzn_post(bool_not(X, Y)) :- X #\= Y.
fzn_post(bool_xor(X, Y)) :- X #\= Y.
fzn_post(array_bool_and(Xs, B)) :- fzn_and_clauses(Xs, B, Cs), fzn_clauses(Cs, array_bool_and(Xs, B)).
fzn_post(array_bool_or(Xs, B)) :- fzn_or_clauses(Xs, [], B, Cs), fzn_clauses(Cs, array_bool_or(Xs, B)).
fzn_post(array_bool_xor(Xs)) :- bool_xor(Xs, 1).
fzn_post(bool_clause(Ps, Ns)) :- fzn_or_clauses(Ps, Ns, 1, Cs), fzn_clauses(Cs, bool_clause(Ps, Ns)).
fzn_post(bool_clause_reif(Ps, Ns, B)) :- fzn_or_clauses(Ps, Ns, B, Cs), fzn_clauses(Cs, bool_clause_reif(Ps, Ns, B)).
fzn_post(bool_clause_imp(Ps, Ns, B)) :-
    fzn_literals(Ps, Ns, [], Ls),
    fzn_clauses([[neg(B)|Ls]], bool_clause_imp(Ps, Ns, B)).
fzn_post(bool_lin_eq(Cs, Xs, C)) :- scalar_product(Cs, Xs, #=, C).
fzn_post(bool_lin_le(Cs, Xs, C)) :- scalar_product(Cs, Xs, #=<, C).
fzn_post(set_in(X, set(S))) :- X in_set S.
fzn_post(set_in_reif(X, set(S), B)) :- fzn_set_dom(S, D), B #<==> (X in D).
fzn_post(set_in_imp(X, set(S), B)) :- fzn_set_dom(S, D), B #==> (X in D).
% The globals of the solver's MiniZinc library.
fzn_post(lorvika_all_different(Xs)) :- all_distinct(Xs).
fzn_post(lorvika_table(Xs, Flat)) :- length(Xs, N), fzn_rows(Flat, N, Rows), table([Xs], Rows).
fzn_post(lorvika_circuit(Xs, Offset)) :- fzn_shift(Xs, Offset, Ys), circuit(Ys).
fzn_post(lorvika_subcircuit(Xs, Offset)) :- fzn_shift(Xs, Offset, Ys), subcircuit(Ys).
% Tasks ask for a capacity of 0 or more even at times none of them runs.
fzn_post(lorvika_cumulative(Ss, Ds, Rs, L)) :-
    (   Ss == [] -> true ; L #>= 0, fzn_tasks(Ss, Ds, Rs, 1, Ts), cumulative(Ts, [limit(L)]) ).
fzn_post(lorvika_disjunctive(Ss, Ds)) :- fzn_tasks(Ss, Ds, Ds, 1, Ts), disjunctive(Ts).
fzn_post(lorvika_global_cardinality(Xs, Vs, Cs)) :- fzn_gcc(Xs, Vs, Cs).
fzn_post(lorvika_global_cardinality_closed(Xs, Vs, Cs)) :- fzn_pairs(Vs, Cs, Ps), global_cardinality(Xs, Ps).
fzn_post(lorvika_global_cardinality_low_up(Xs, Vs, Ls, Us, Closed)) :-
    fzn_count_vars(Ls, Us, Cs),
    (   Closed =:= 1 -> fzn_pairs(Vs, Cs, Ps), global_cardinality(Xs, Ps) ; fzn_gcc(Xs, Vs, Cs) ).
fzn_post(lorvika_lex(Xs, Ys, Strict)) :- fzn_lex(Xs, Ys, Strict).
fzn_post(lorvika_nvalue(N, Xs)) :- nvalue(N, Xs).
fzn_post(lorvika_sort(Xs, Ys)) :- sorting(Xs, _, Ys).
fzn_post(lorvika_lex_chain(Flat, Columns, Strict)) :- fzn_lex_chain(Flat, Columns, Strict).
% The positions are a permutation of the indexes: stated besides the
% sorting, so that one variable in two places of it fails at once. Fixed
% positions give the sort its permutation (each element's place in the
% sorted list), over which keysorting/3 states the order of neighbours
% directly: its propagator would move unbounded domains a step at a time
% against a conflict such as one variable at two places out of order.
% Open positions are not channelled to a permutation, which would cost a
% propagator more at every change.
fzn_post(lorvika_arg_sort(Xs, Offset, Ps)) :-
    fzn_keyed(Xs, Offset, Keyed),
    fzn_keyed(Ps, _, Sorted),
    (   fzn_integers(Ps)
    ->  same_length(Ps, Perm),
        fzn_sorted_places(Ps, Offset, 1, Perm),
        keysorting(Keyed, Sorted, [permutation(Perm)])
    ;   keysorting(Keyed, Sorted),
        all_distinct(Ps)
    ).
% Inverse functions are permutations of each other's index sets: besides
% the channelling, each array's values are distinct.
fzn_post(lorvika_inverse(Fs, FOffset, Gs, GOffset)) :-
    fzn_shift(Fs, GOffset, Xs),
    fzn_shift(Gs, FOffset, Ys),
    assignment(Xs, Ys),
    all_distinct(Xs),
    all_distinct(Ys).
fzn_post(lorvika_minimum_arg(Xs, Offset, Z)) :- minimum_arg(Xs, I), Z #= I + Offset - 1.
fzn_post(lorvika_maximum_arg(Xs, Offset, Z)) :- maximum_arg(Xs, I), Z #= I + Offset - 1.
fzn_post(lorvika_value_precede_chain(Vs, Xs)) :- value_precede_chain(Vs, Xs).
fzn_post(lorvika_bin_packing_load(Loads, First, Bins, Ws)) :-
    fzn_bins(Loads, First, BinTerms),
    fzn_items(Bins, Ws, Items),
    bin_packing(Items, BinTerms).
fzn_post(lorvika_diffn(Os, Ls, K, Strict)) :-
    fzn_boxes(Os, Ls, K, Boxes),
    (   Strict =:= 1 -> S = true ; S = false ),
    diffn(Boxes, [strict(S)]).

% The families' builtins, the rest.
fzn_post(G) :-
    functor(G, Name, N),
    fzn_family(Name, F),
    fzn_family_post(F, N, G).

% A builtin of family F and arity N posted.
fzn_family_post(int_rel(Rel, How), 3, G) :- !, fzn_rel_post(Rel, How, G).
fzn_family_post(bool_rel(Rel, How), 3, G) :- !, fzn_rel_post(Rel, How, G).
fzn_family_post(lin(Rel), 3, G) :- !,
    arg(1, G, Cs), arg(2, G, Xs), arg(3, G, C),
    (   Rel == (#=<), fzn_lin_le_holds(Cs, Xs, C) -> '$fd_propagate'
    ;   scalar_product(Cs, Xs, Rel, C)
    ).
fzn_family_post(lin(Rel, How), 4, G) :- !,
    arg(1, G, Cs), arg(2, G, Xs), arg(3, G, C), arg(4, G, B),
    fzn_lin_expr(Cs, Xs, E),
    fzn_rel_expr(Rel, E, C, Goal),
    fzn_reify(How, Goal, B).

fzn_rel_post(Rel, How, G) :-
    arg(1, G, X), arg(2, G, Y), arg(3, G, B),
    fzn_rel_expr(Rel, X, Y, C),
    fzn_reify(How, C, B).

fzn_rel_expr(and, X, Y, X #/\ Y) :- !.
fzn_rel_expr(or, X, Y, X #\/ Y) :- !.
fzn_rel_expr(xor, X, Y, X #\ Y) :- !.
fzn_rel_expr(Rel, X, Y, C) :- C =.. [Rel, X, Y].

fzn_reify(reif, C, B) :- B #<==> C.
fzn_reify(imp, C, B) :- B #==> C.

% Sum(Ci*Xi) =< K holds whatever values the variables take: the sum's
% largest value, from their bounds, is K or less. Such an inequality is not
% posted at all. The linear propagator's first call would retire it without
% making a block or suspension, but the way there (scalar_product/4's
% checks, the normal form, the propagator term and its call) still costs
% about 4% of the instructions of reading bench/flatzinc's large model,
% where one constraint in five is one of these. The coefficients'
% magnitudes must add up to a small integer, so that no coefficient, even
% joined for a variable met twice, is one the poster would refuse. The
% plug-in decides it in one walk over the lists, without a call per
% variable; the walk here decides what it leaves (proper lists only: a
% cyclic list of zero coefficients would never end it).
fzn_lin_le_holds(Cs, Xs, K) :-
    fzn_lin_le_holds(Cs, Xs, K, R),
    (   R >= 0 -> R =:= 1 ; is_list(Cs), fzn_lin_le_holds(Cs, Xs, 0, 0, K) ).

fzn_lin_le_holds([], [], M, S, K) :- M < 1152921504606846976, S =< K.
fzn_lin_le_holds([A|As], [X|Xs], M0, S0, K) :-
    (   integer(X) -> S1 is S0 + A * X
    ;   clpfd:'$fd_bounds'(X, L, H),
        (   A > 0 -> integer(H), S1 is S0 + A * H ; integer(L), S1 is S0 + A * L )
    ),
    M1 is M0 + abs(A),
    fzn_lin_le_holds(As, Xs, M1, S1, K).

% Sum(Ci*Xi) as an expression.
fzn_lin_expr([], [], 0).
fzn_lin_expr([C|Cs], [X|Xs], E) :- fzn_lin_expr(Cs, Xs, E0), ( E0 == 0 -> E = C*X ; E = C*X + E0 ).

% Disjunctions and conjunctions as clauses over the literals pos(X) and
% neg(X), posted by the solver's clause poster as they are: a disjunction
% of n literals is one clause, where the formula L1 #\/ ... #\/ Ln made a
% 0/1 variable and its clauses for each nested disjunction. On a conflict the
% clause over the literals fails, so the variable choice learns which of
% the model's variables are hard.
fzn_clauses(Cs, Shown) :-
    clpfd:'$fd_post_clauses'(Cs, Shown),
    '$fd_propagate'.

% The literals of the positive Ps and the negated Ns, before Ls.
fzn_literals([], Ns, Ls0, Ls) :- fzn_negative(Ns, Ls0, Ls).
fzn_literals([P|Ps], Ns, Ls0, [pos(P)|Ls]) :- fzn_literals(Ps, Ns, Ls0, Ls).

fzn_negative([], Ls, Ls).
fzn_negative([N|Ns], Ls0, [neg(N)|Ls]) :- fzn_negative(Ns, Ls0, Ls).

% B <=> (Ps or not Ns): the clause itself when B is 1; otherwise
% {~B, Ps, ~Ns}, and {B, ~P} for each P and {B, N} for each N.
fzn_or_clauses(Ps, Ns, B, Cs) :-
    fzn_literals(Ps, Ns, [], Ls),
    (   B == 1 -> Cs = [Ls]
    ;   Cs = [[neg(B)|Ls]|Cs1],
        fzn_implied(Ps, pos(B), neg, Cs1, Cs2),
        fzn_implied(Ns, pos(B), pos, Cs2, [])
    ).

% B <=> (Xs all hold): each X when B is 1; otherwise {B, ~Xs}, and
% {~B, X} for each X.
fzn_and_clauses(Xs, B, Cs) :-
    (   B == 1 -> fzn_units(Xs, Cs)
    ;   fzn_negative(Xs, [], Ls),
        Cs = [[pos(B)|Ls]|Cs1],
        fzn_implied(Xs, neg(B), pos, Cs1, [])
    ).

fzn_units([], []).
fzn_units([X|Xs], [[pos(X)]|Cs]) :- fzn_units(Xs, Cs).

% The clauses {LB, Sign(X)} for each X.
fzn_implied([], _, _, Cs, Cs).
fzn_implied([X|Xs], LB, Sign, [[LB, LX]|Cs0], Cs) :-
    LX =.. [Sign, X],
    fzn_implied(Xs, LB, Sign, Cs0, Cs).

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

% Z = X^Y, where a negative exponent gives 1 div X^-Y: 1 or -1 for the
% bases 1 and -1, as the solver's power does, 0 for the others, and no
% value for the base 0.
fzn_pow(X, Y, Z) :-
    (   fd_inf(Y, L), integer(L), L >= 0 -> Z #= X ^ Y
    ;   Zero #<==> (Y #< 0 #/\ abs(X) #>= 2),
        Zero #==> (Z #= 0),
        #\ Zero #==> (Z #= X ^ Y)
    ).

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

% Perm[I] = J for the J-th position P (I = P - Offset + 1): fails where a
% position is out of the indexes or repeated.
fzn_sorted_places([], _, _, _).
fzn_sorted_places([P|Ps], Offset, J, Perm) :-
    I is P - Offset + 1,
    nth1(I, Perm, J),
    J1 is J + 1,
    fzn_sorted_places(Ps, Offset, J1, Perm).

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
% global_cardinality leaves them: each other value the variables may take
% gets a count of its own. Where those values are too many (or without
% end), each counted value's count is the sum of the variables equal to it.
fzn_gcc(Xs, Vs, Cs) :-
    fzn_pairs(Vs, Cs, Ps),
    fzn_domains_union(Xs, All),
    list_to_fdset(Vs, Counted),
    fdset_subtract(All, Counted, Others),
    fdset_size(Others, K),
    (   integer(K), K =< 4096 ->
        fdset_to_list(Others, Os),
        length(Xs, N),
        fzn_free_counts(Os, N, Ps, Ps1),
        global_cardinality(Xs, Ps1)
    ;   fzn_counts(Vs, Cs, Xs)
    ).

fzn_domains_union(Xs, All) :-
    fzn_domain_sets(Xs, Sets),
    fdset_union(Sets, All).

fzn_domain_sets([], []).
fzn_domain_sets([X|Xs], [S|Ss]) :-
    (   integer(X) -> fdset_singleton(S, X) ; fd_set(X, S) ),
    fzn_domain_sets(Xs, Ss).

fzn_pairs([], [], []).
fzn_pairs([V|Vs], [C|Cs], [V-C|Ps]) :- fzn_pairs(Vs, Cs, Ps).

fzn_free_counts([], _, Ps, Ps).
fzn_free_counts([V|Vs], N, Ps0, [V-C|Ps]) :- C in 0..N, fzn_free_counts(Vs, N, Ps0, Ps).

fzn_counts([], [], _).
fzn_counts([V|Vs], [C|Cs], Xs) :-
    fzn_equal_flags(Xs, V, Bs),
    sum(Bs, #=, C),
    fzn_counts(Vs, Cs, Xs).

fzn_equal_flags([], _, []).
fzn_equal_flags([X|Xs], V, [B|Bs]) :- B #<==> (X #= V), fzn_equal_flags(Xs, V, Bs).

% ---------------------------------------------------------------------------
% Search.
%
% Every variable the model declares is labeled, so that no solution is
% printed before every constraint holds: first the phases of the search
% annotations (unless free search), then the model's own variables, then
% the compiler's that no constraint defines, then the defined ones (which
% propagation has mostly fixed by then), the objective last. The
% compiler's auxiliaries come after the model's own: their small domains
% (the remainder of a mod, a Boolean of a decomposition) would otherwise
% be chosen first, and labeling them before the decisions they follow
% from can make a search that takes milliseconds take hours.
%
% The default search, for free search and for variables the annotations
% leave out, chooses the variable of the smallest domain per failure it
% took part in (dom_w_deg: the weights grow with the failures of the
% search, so the hard part is taken on first) and tries the lower half of
% its domain first. Free search restarts (after failure counts growing
% geometrically, 250 times 1, 1.5, 2.25, ..., so that the search stays
% complete and a run that proves optimality, or that there is no solution,
% costs about twice as much again in the runs before it) and, once an
% optimisation has a solution, tries each
% variable's value of the best solution first: each restart searches near
% the best solution, under a bound that asks for a better one. Branch and
% bound keeps the cost of every later solution below (above) the best
% one's. These choices were measured on job shop, open shop, RCPSP, bin
% packing and graph colouring models (bench/flatzinc/free).

% The search: phase(Vars, OptionWord, Guided) in order; Guided when the
% phase takes the incumbent's values first.
fzn_solve(m(T, Outs0, solve(Anns, Goal0, Line), Vars0, _, _), Options) :-
    reverse(Outs0, Outs),
    reverse(Vars0, Vars),
    fzn_goal(Goal0, T, Line, Goal),
    fzn_option(free, Options, Free),
    (   Free == true -> Annotated = [] ; fzn_annotation_phases(Anns, T, Line, Annotated) ),
    (   Annotated == [] -> Default = true ; Default = false ),
    fzn_solution_limit(Goal, Options, Limit),
    (   Goal == satisfy, Limit \== 1 -> fzn_enumeration_phases(Vars, Outs, Phases0)
    ;   fzn_default_phases(Vars, Goal, Default, Phases0)
    ),
    append(Annotated, Phases0, Phases),
    fzn_reset_counters,
    (   fzn_bound_unbounded(Vars) -> fzn_search(Goal, Phases, Default, Outs, Options, Status)
    ;   Status = unsat
    ),
    fzn_end(Status, Options).

fzn_goal(satisfy, _, _, satisfy) :- !.
fzn_goal(G, T, Line, Goal) :-
    G =.. [Dir, E], ( Dir == minimize ; Dir == maximize ), !,
    fzn_value(E, T, Line, X),
    (   fzn_is_var(X) -> Goal =.. [Dir, X]
    ;   fzn_line_error(Line, 'the objective must be an integer variable', [])
    ).
fzn_goal(G, _, Line, _) :- fzn_line_error(Line, 'unsupported solve goal ~q', [G]).

% The search runs in the solver's range: the variables still without
% bounds take it (a value beyond it that propagation finds while posting
% is an error), and a search that then finds no solution answers that
% there is none within the range, not that the model has none.
fzn_bound_unbounded([]).
fzn_bound_unbounded([X-_|Xs]) :-
    (   var(X), fd_size(X, sup) ->
        bb_put(fzn_range_imposed, true),
        fzn_min_int(L), fzn_max_int(H), X in L..H
    ;   true
    ),
    fzn_bound_unbounded(Xs).

% The phases after the annotated ones: the model's own variables, the
% compiler's that no constraint defines, the defined ones, then the
% objective. Default: the default search applies; otherwise annotations
% chose the search, and the rest is labeled in order.
fzn_default_phases(Vars, Goal, Default, Phases) :-
    fzn_objective(Goal, Obj, Dir),
    fzn_split_vars(Vars, Obj, Own, Introduced, Defined),
    fzn_word([dom_w_deg, bisect, up], W1),
    fzn_word([ff, step, up], W2),
    fzn_word([leftmost, step, Dir], W3),
    (   Default == true, Goal \== satisfy -> G = guided ; G = plain ),
    Phases = [phase(Own, W1, G), phase(Introduced, W1, G), phase(Defined, W2, plain), phase(Obj, W3, plain)].

% The phases after the annotated ones when a satisfaction problem is to
% give more than one solution: the printed variables are enumerated, and
% the others (the model's variables left out of the output, the
% compiler's and the defined ones) only need a value that completes the
% solution (witness), so that each solution differs from the others in
% what is printed, unless an annotation asked to search a variable that is
% not printed. Enumerating an unprinted variable would repeat a printed
% solution once per value it may take: minizinc, which drops the repeats,
% showed fewer solutions than -n asked for, and an auxiliary variable that
% the constraints leave free, such as a partial sum under a disjunction
% that does not hold, would repeat each solution 2^61 times without bounds.
fzn_enumeration_phases(Vars, Outs, Phases) :-
    fzn_kind_vars(Vars, Own, Introduced, Defined),
    fzn_output_values(Outs, Values),
    term_variables(Values, Printed),
    term_variables(Printed-Own-Introduced, All),
    length(Printed, K),
    length(Shown, K),
    append(Shown, Rest, All),
    fzn_word([dom_w_deg, bisect, up], W1),
    fzn_word([ff, step, up], W2),
    Phases = [phase(Printed, W1, plain), phase(Rest, W1, witness), phase(Defined, W2, plain)].

% The variables by kind: the model's own, introduced and defined.
fzn_kind_vars([], [], [], []).
fzn_kind_vars([X-K|Vs], Own, Introduced, Defined) :-
    (   nonvar(X) -> Own = Own1, Introduced = Introduced1, Defined = Defined1
    ;   K == decision -> Own = [X|Own1], Introduced = Introduced1, Defined = Defined1
    ;   K == introduced -> Own = Own1, Introduced = [X|Introduced1], Defined = Defined1
    ;   Own = Own1, Introduced = Introduced1, Defined = [X|Defined1]
    ),
    fzn_kind_vars(Vs, Own1, Introduced1, Defined1).

fzn_objective(satisfy, [], up).
fzn_objective(minimize(X), [X], up).
fzn_objective(maximize(X), [X], down).

fzn_split_vars(Vars, Obj, Own, Introduced, Defined) :-
    fzn_kind_vars(Vars, Own0, Introduced0, Defined0),
    fzn_without_objective(Own0, Obj, Own),
    fzn_without_objective(Introduced0, Obj, Introduced),
    fzn_without_objective(Defined0, Obj, Defined).

fzn_without_objective(Xs, [], Xs) :- !.
fzn_without_objective([], _, []).
fzn_without_objective([X|Xs], [O], Ys) :-
    (   X == O -> Ys = Ys1 ; Ys = [X|Ys1] ),
    fzn_without_objective(Xs, [O], Ys1).

fzn_annotation_phases([], _, _, []).
fzn_annotation_phases([A|As], T, Line, Ps) :-
    (   fzn_annotation(A, T, Line, Ps0) -> append(Ps0, Ps1, Ps) ; Ps = Ps1 ),
    fzn_annotation_phases(As, T, Line, Ps1).

fzn_annotation(seq_search(As), T, Line, Ps) :- is_list(As), fzn_annotation_phases(As, T, Line, Ps).
fzn_annotation(int_search(Vs, VarSel, ValSel, _), T, Line, [P]) :- fzn_phase(Vs, VarSel, ValSel, T, Line, P).
fzn_annotation(bool_search(Vs, VarSel, ValSel, _), T, Line, [P]) :- fzn_phase(Vs, VarSel, ValSel, T, Line, P).

fzn_phase(Vs, VarSel, ValSel, T, Line, phase(Xs, Word, plain)) :-
    fzn_value(Vs, T, Line, Xs0),
    (   is_list(Xs0) -> Xs = Xs0 ; Xs = [Xs0] ),
    (   fzn_all_type(Xs, var) -> true ; fzn_line_error(Line, 'a search annotation names no integer variables', []) ),
    (   atom(VarSel), fzn_varsel(VarSel, O1) -> true ; O1 = leftmost ),
    (   atom(ValSel), fzn_valsel(ValSel, B, O) -> true ; B = step, O = up ),
    fzn_word([O1, B, O], Word).

fzn_varsel(input_order, leftmost).
fzn_varsel(first_fail, ff).
fzn_varsel(anti_first_fail, anti_first_fail).
fzn_varsel(smallest, min).
fzn_varsel(largest, max).
fzn_varsel(occurrence, occurrence).
fzn_varsel(most_constrained, ffc).
fzn_varsel(max_regret, max_regret).
fzn_varsel(dom_w_deg, dom_w_deg).

fzn_valsel(indomain_min, step, up).
fzn_valsel(indomain, step, up).
fzn_valsel(indomain_max, step, down).
fzn_valsel(indomain_median, median, up).
fzn_valsel(indomain_middle, middle, up).
fzn_valsel(indomain_split, bisect, up).
fzn_valsel(indomain_reverse_split, bisect, down).
fzn_valsel(indomain_interval, bisect, up).
fzn_valsel(indomain_random, step, up).

% The option word of the labeling step: the variable choice, the branching
% and the direction.
fzn_word([V, B, O], Word) :-
    fzn_choice_bit(V, VB),
    fzn_branch_bit(B, BB),
    (   ( B == median ; B == middle ) -> OB = 0 ; O == up -> OB = 65536 ; OB = 131072 ),
    Word is VB \/ BB \/ OB.

fzn_choice_bit(leftmost, 0).
fzn_choice_bit(min, 2).
fzn_choice_bit(max, 4).
fzn_choice_bit(ff, 8).
fzn_choice_bit(ffc, 16).
fzn_choice_bit(anti_first_fail, 32).
fzn_choice_bit(occurrence, 64).
fzn_choice_bit(max_regret, 128).
fzn_choice_bit(dom_w_deg, 512).

fzn_branch_bit(step, 0).
fzn_branch_bit(bisect, 16384).
fzn_branch_bit(median, 0).
fzn_branch_bit(middle, 524288).

% Option bits of branch and bound and of the incumbent's values first.
fzn_bb_bit(minimize(_), 1048576).
fzn_bb_bit(maximize(_), 2097152).
fzn_guided_bit(262144).

% ---- Running the search ----
%
% The search context s(Goal, Phases, Outs, Options, Limit), Limit the
% most solutions to find. Status: complete (the search space is
% exhausted), some (stopped at the solution limit) or unsat.

fzn_search(Goal, Phases, Default, Outs, Options, Status) :-
    fzn_output_skeleton(Outs, Skeleton),
    bb_put(fzn_outputs, Skeleton),
    statistics(walltime, [Start, _]),
    bb_put(fzn_search_start, Start),
    fzn_solution_limit(Goal, Options, Limit),
    (   Default == true, ( Goal \== satisfy ; Limit == 1 ) -> Restarts = true ; Restarts = false ),
    fzn_incumbents(Goal, Phases, Phases1, Refs),
    Ctx = s(Goal, Phases1, Outs, Options, Limit),
    call_cleanup(fzn_search_runs(Restarts, Ctx, Status0), fzn_erase_all(Refs)),
    fzn_status(Status0, Status).

fzn_status(exhausted, Status) :- !,
    bb_get(fzn_solutions, K),
    (   K =:= 0 -> Status = unsat ; Status = complete ).
fzn_status(S, S).

% The most solutions to find: -n N (-n 0 sets no limit, as in the
% toolchain), else all with -a (of a satisfaction problem), else one; an
% optimisation finds as many as it improves on.
fzn_solution_limit(_, Options, N) :- fzn_option(solutions, Options, N), integer(N), N > 0, !.
fzn_solution_limit(_, Options, all) :- fzn_option(solutions, Options, 0), !.
fzn_solution_limit(satisfy, Options, all) :- fzn_option(all, Options, true), !.
fzn_solution_limit(satisfy, _, 1) :- !.
fzn_solution_limit(_, _, all).

% An incumbent record per phase for an optimisation, holding the cost of
% the best solution and the values of the phase's variables in it; the
% step bounds the cost by it and takes the guided phases' values from it.
fzn_incumbents(satisfy, Phases, Ps, []) :- !, fzn_no_incumbents(Phases, Ps).
fzn_incumbents(_, [], [], []).
fzn_incumbents(Goal, [phase(Xs, W, G)|Ps], Ps1, Refs) :-
    (   Xs == [] -> Ps1 = Ps2, Refs = Refs1
    ;   fzn_zeros(Xs, Zs),
        assertz(fzn_incumbent(none, Zs), Ref),
        Ps1 = [phase(Xs, W, G, Ref)|Ps2],
        Refs = [Ref|Refs1]
    ),
    fzn_incumbents(Goal, Ps, Ps2, Refs1).

fzn_no_incumbents([], []).
fzn_no_incumbents([phase(Xs, W, G)|Ps], [phase(Xs, W, G, 0)|Ps1]) :- fzn_no_incumbents(Ps, Ps1).

:- dynamic fzn_incumbent/2.

fzn_zeros([], []).
fzn_zeros([_|Xs], [0|Zs]) :- fzn_zeros(Xs, Zs).

fzn_erase_all([]).
fzn_erase_all([R|Rs]) :- erase(R), fzn_erase_all(Rs).

% Without restarts: one search over the whole space.
fzn_search_runs(false, Ctx, Status) :-
    catch(fzn_search_run(Ctx, none, Status), fzn_enough, Status = some).
% With restarts: runs of growing failure limits until one ends by itself.
fzn_search_runs(true, Ctx, Status) :-
    fzn_restart_scale(Scale),
    fzn_runs(Scale, Ctx, Status).

% Each run's failure limit is half as large again as the last one's, up to
% a limit no search reaches.
fzn_runs(Limit, Ctx, Status) :-
    fzn_count_failures,
    catch(fzn_search_run(Ctx, Limit, Status0), Ball, fzn_run_ended(Ball, Status0)),
    (   Status0 == restart ->
        bb_get(fzn_restarts, R0), R is R0 + 1, bb_put(fzn_restarts, R),
        Limit1 is min(Limit + Limit // 2, 1 << 50),
        fzn_runs(Limit1, Ctx, Status)
    ;   Status = Status0
    ).

fzn_run_ended(fzn_restart, restart) :- !.
fzn_run_ended(fzn_enough, some) :- !.
fzn_run_ended(Ball, _) :- throw(Ball).

fzn_restart_scale(250).

% A restart after each solution of an optimisation, so that the bound on
% the objective propagates from the start.
fzn_restart_on_solution.

% One run: each solution found is taken; the run is exhausted when no
% further one is found. A satisfaction problem stops at its limit of
% solutions, an optimisation asks for a better one each time (restarting
% at once when it restarts at all).
fzn_search_run(s(Goal, Phases, Outs, Options, Limit), FailLimit, Status) :-
    fzn_bb_bits(Goal, Bits, Cost),
    (   fzn_bound_objective(Goal),
        fzn_descend(Phases, Bits, Cost, FailLimit),
        fzn_solution(Goal, Phases, Outs, Options, Limit),
        (   integer(FailLimit), Goal \== satisfy, fzn_restart_on_solution -> throw(fzn_restart) ; fail )
    ;   Status = exhausted
    ).

fzn_bb_bits(satisfy, 0, 0).
fzn_bb_bits(minimize(X), B, X) :- fzn_bb_bit(minimize(X), B).
fzn_bb_bits(maximize(X), B, X) :- fzn_bb_bit(maximize(X), B).

% At the start of a run, the objective below (above) the best cost.
fzn_bound_objective(satisfy) :- !.
fzn_bound_objective(Goal) :-
    bb_get(fzn_best, Best),
    (   Best = best(C, _) ->
        (   Goal = minimize(X) -> fzn_min_int(L), C > L, C1 is C - 1, X #=< C1
        ;   Goal = maximize(X), fzn_max_int(H), C < H, C1 is C + 1, X #>= C1
        )
    ;   true
    ).

% The phases one after the other, each under its option word, with the
% branch-and-bound bits and the failure limit; from a witness phase on,
% the first labeling found is taken.
fzn_descend([], _, _, _).
fzn_descend([phase(Xs, Word, witness, Ref)|Ps], Bits, Cost, FailLimit) :- !,
    once(fzn_descend([phase(Xs, Word, plain, Ref)|Ps], Bits, Cost, FailLimit)).
fzn_descend([phase(Xs, Word, G, Ref)|Ps], Bits, Cost, FailLimit) :-
    fzn_vars_only(Xs, Vs),
    (   G == guided -> fzn_guided_bit(GB) ; GB = 0 ),
    W is Word \/ Bits \/ GB,
    fzn_dive(Vs, W, bb(Cost, Ref, FailLimit)),
    fzn_descend(Ps, Bits, Cost, FailLimit).

fzn_vars_only([], []).
fzn_vars_only([X|Xs], Ys) :- ( var(X) -> Ys = [X|Ys1] ; Ys = Ys1 ), fzn_vars_only(Xs, Ys1).

% The labeling step $fd_labeling/7 until every variable is labeled: it
% chooses, narrows and propagates in the plug-in, leaving the rest of each
% domain to choicepoints of its own, which call it again on backtracking
% and come back here with the outcome: -1 failed, 0 done (or the engine
% asks for an event check first), 1 the engine has work to do first, 2 the
% item is to be run here, 3 the failure limit was reached, 4 creeping around
% the variable Item is to be checked here.
fzn_dive([], _, _) :- !.
fzn_dive(Vars, Word, BB) :-
    '$fd_labeling'(_, [], Vars, 0, Word, BB, r(Outcome, Item, Rest, _)),
    fzn_dive_on(Outcome, Item, Rest, Word, BB).

fzn_dive_on(0, _, Rest, Word, BB) :- fzn_dive(Rest, Word, BB).
fzn_dive_on(1, _, Rest, Word, BB) :- '$fd_propagate', fzn_dive(Rest, Word, BB).
fzn_dive_on(2, Item, Rest, Word, BB) :- '$fd_run_item'(Item), '$fd_propagate', fzn_dive(Rest, Word, BB).
fzn_dive_on(3, _, _, _, _) :- throw(fzn_restart).
fzn_dive_on(4, Item, Rest, Word, BB) :- '$fd_creep_checked'(Item), '$fd_propagate', fzn_dive(Rest, Word, BB).

% A solution: printed at once (or kept, for an optimisation printed only
% at its end), counted, and for an optimisation made the incumbent.
fzn_solution(Goal, Phases, Outs, Options, Limit) :-
    fzn_outputs_fixed(Outs),
    (   Goal == satisfy -> fzn_print(Outs)
    ;   Goal =.. [_, Cost],
        integer(Cost),
        fzn_improves(Goal, Cost),
        fzn_output_values(Outs, Vals),
        bb_put(fzn_best, best(Cost, Vals)),
        fzn_update_incumbents(Phases, Cost),
        (   fzn_prints_intermediate(Options) -> fzn_print(Outs) ; true )
    ),
    bb_get(fzn_solutions, K0), K is K0 + 1, bb_put(fzn_solutions, K),
    (   Goal = satisfy -> fzn_verbose(Options, 'solution ~d', [K])
    ;   Goal =.. [_, C], fzn_verbose(Options, 'solution ~d, objective ~d', [K, C])
    ),
    (   integer(Limit), K >= Limit -> throw(fzn_enough) ; true ).

fzn_prints_intermediate(Options) :-
    (   fzn_option(all, Options, true) -> true ; fzn_option(intermediate, Options, true) ).

fzn_improves(Goal, Cost) :-
    bb_get(fzn_best, Best),
    (   Best = best(C, _) -> ( Goal = minimize(_) -> Cost < C ; Cost > C ) ; true ).

fzn_update_incumbents([], _).
fzn_update_incumbents([phase(Xs, _, _, Ref)|Ps], Cost) :-
    '$fd_update_incumbent'(Ref, Cost, Xs),
    fzn_update_incumbents(Ps, Cost).

% Every output variable has its value: the search labeled them all.
fzn_outputs_fixed(Outs) :-
    (   fzn_output_values(Outs, Vals), fzn_all_fixed(Vals) -> true
    ;   fzn_error('a solution left an output variable without a value', [])
    ).

% The values are integers, or lists of them, checked one by one: ground/1
% over the whole walks it with marks, several times the cost for a
% solution's few values. Other terms (a set's value) go to ground/1.
fzn_all_fixed([]).
fzn_all_fixed([V|Vs]) :-
    (   integer(V) -> true
    ;   nonvar(V), V = [_|_] -> fzn_all_fixed(V)
    ;   ground(V)
    ),
    fzn_all_fixed(Vs).

fzn_output_values([], []).
fzn_output_values([O|Os], [V|Vs]) :-
    (   O = out(_, _, V) -> true ; O = out(_, _, _, V) ),
    fzn_output_values(Os, Vs).

% The output items without their values, kept to print a solution's
% values with.
fzn_output_skeleton([], []).
fzn_output_skeleton([O|Os], [S|Ss]) :-
    (   O = out(N, P, _) -> S = out(N, P, _)
    ;   O = out(N, P, D, Vs), fzn_zeros(Vs, Fresh0), length(Fresh0, K), length(Fresh, K), S = out(N, P, D, Fresh)
    ),
    fzn_output_skeleton(Os, Ss).

fzn_reset_counters :-
    bb_put(fzn_failures, 0),
    fd_statistics(backtracks, _),
    fd_statistics(resumptions, _),
    fd_statistics(nodes, _).

% A model found without solutions while it was read and posted counts one
% failure: the solver counts the propagation that failed, but not a posting
% refused before it propagates (one variable twice in all_different) nor a
% declaration that cannot hold.
fzn_posting_failed :-
    fzn_count_failures,
    (   bb_get(fzn_failures, 0) -> bb_put(fzn_failures, 1) ; true ).

% The failures of the runs so far, added up; the solver's count starts at
% 0 for each run, which the failure limit refers to.
fzn_count_failures :-
    fd_statistics(backtracks, F),
    bb_get(fzn_failures, F0),
    F1 is F0 + F,
    bb_put(fzn_failures, F1).

% ---------------------------------------------------------------------------
% The end of the run: the best solution of an optimisation not printed on
% the way, the last line, the statistics.

fzn_end(Status, Options) :-
    (   fzn_prints_intermediate(Options) -> true
    ;   bb_get(fzn_best, best(_, Vals)) -> fzn_print_values(Vals)
    ;   true
    ),
    (   Status == unsat, bb_get(fzn_range_imposed, true) ->
        fzn_statistics(Options),
        fzn_error('no solution with the variables declared without bounds in the solver''s range (-2^60 .. 2^60-1)', [])
    ;   Status == unsat -> fzn_statistics(Options), fzn_finish(unsat)
    ;   fzn_finish(Status), fzn_statistics(Options)
    ).

fzn_timed_out(Options) :- fzn_end(timeout, Options).

fzn_finish(complete) :- write('==========\n').
fzn_finish(some).
fzn_finish(unsat) :- write('=====UNSATISFIABLE=====\n').
% UNKNOWN when no solution was written: the count of solutions is not the
% test, as a time-out between a solution's writing and its counting would
% put UNKNOWN after it.
fzn_finish(timeout) :-
    (   catch(bb_get(fzn_printed, true), _, fail) -> true
    ;   write('=====UNKNOWN=====\n')
    ).

% ---------------------------------------------------------------------------
% Output.

% The output items with the values of a solution kept earlier.
fzn_print_values(Vals) :-
    bb_get(fzn_outputs, Outs),
    fzn_output_values(Outs, Vals),
    fzn_print(Outs).

% A solution is written in one piece, its separator included: a time-out
% that comes while it is being made leaves nothing of it, never half. It is
% marked written just before, so that a time-out never follows it with
% UNKNOWN (one between the mark and the writing leaves no answer at all).
fzn_print(Outs) :-
    fzn_items_parts(Outs, Parts, ['----------\n']),
    (   fzn_text(Parts, T, 1) -> Text = T ; atomic_list_concat(Parts, Text) ),
    bb_put(fzn_printed, true),
    write(Text),
    flush_output.

% The pieces of the output items' text, in one list that the plug-in joins
% at once (fzn_text/3): a solution's text is made anew for each solution,
% and building each item's text, its head and each dimension as atoms of
% their own, and joining them in Prolog, took most of a solution's cost.
fzn_items_parts([], Tail, Tail).
fzn_items_parts([O|Os], Parts, Tail) :- fzn_item_parts(O, Parts, Parts1), fzn_items_parts(Os, Parts1, Tail).

fzn_item_parts(out(Name, P, V), [Name, ' = ', VT, ';\n'|Tail], Tail) :-
    fzn_value_text(P, V, VT).
fzn_item_parts(out(Name, P, Dims, Vs), [Name, ' = array', N, 'd('|Parts], Tail) :-
    length(Dims, N),
    fzn_dims_parts(Dims, Parts, ['['|Parts1]),
    fzn_list_parts(Vs, P, Parts1, [']);\n'|Tail]).

fzn_dims_parts([], Tail, Tail).
fzn_dims_parts([D|Ds], Parts, Tail) :-
    (   D = range(L, H) -> Parts = [L, '..', H, ', '|Parts1]
    ;   D = {}(Is) -> fzn_set_text(Is, Set), Parts = [Set, ', '|Parts1]
    ;   format(atom(T), '~w, ', [D]), Parts = [T|Parts1]
    ),
    fzn_dims_parts(Ds, Parts1, Tail).

fzn_set_text([], '{}') :- !.
fzn_set_text(Is, Text) :- atomic_list_concat(Is, ',', T0), atomic_list_concat(['{', T0, '}'], Text).

fzn_list_parts([], _, Tail, Tail).
fzn_list_parts([V|Vs], P, [T|Parts], Tail) :-
    fzn_value_text(P, V, T),
    (   Vs == [] -> Parts = Tail ; Parts = [','|Parts1], fzn_list_parts(Vs, P, Parts1, Tail) ).

fzn_value_text(bool, 0, false) :- !.
fzn_value_text(bool, 1, true) :- !.
fzn_value_text(_, V, V) :- integer(V), !.
fzn_value_text(_, set(S), T) :- !, fdset_to_list(S, L), fzn_set_text(L, T).
fzn_value_text(_, V, T) :- format(atom(T), '~w', [V]).

% Counters not set yet count 0.
fzn_statistics(Options) :-
    fzn_option(statistics, Options, true), !,
    (   bb_get(fzn_failures, _) -> fzn_count_failures ; true ),
    fzn_counter(fzn_solutions, K),
    fzn_counter(fzn_failures, F),
    fzn_counter(fzn_restarts, R),
    fd_statistics(resumptions, P),
    fd_statistics(nodes, N),
    statistics(walltime, [Now, _]),
    (   catch(bb_get(fzn_search_start, Start), _, fail), integer(Start) -> true ; Start = Now ),
    T is (Now - Start) / 1000,
    format('%%%mzn-stat: nSolutions=~d~n', [K]),
    format('%%%mzn-stat: nodes=~d~n', [N]),
    format('%%%mzn-stat: failures=~d~n', [F]),
    format('%%%mzn-stat: restarts=~d~n', [R]),
    format('%%%mzn-stat: propagations=~d~n', [P]),
    format('%%%mzn-stat: solveTime=~3f~n', [T]),
    write('%%%mzn-stat-end\n').
fzn_statistics(_).

fzn_counter(Key, N) :- ( catch(bb_get(Key, N0), _, fail), integer(N0) -> N = N0 ; N = 0 ).

fzn_verbose(Options, Format, Args) :-
    fzn_option(verbose, Options, true), !,
    statistics(walltime, [Ms, _]),
    format(user_error, '% ~d ms: ', [Ms]), format(user_error, Format, Args), nl(user_error).
fzn_verbose(_, _, _).
