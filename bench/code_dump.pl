% The compiled code of every clause of some source files, one line a
% clause, for comparing two builds of the clause compiler: a change meant
% to make the compiler faster must leave every line as it was.
%
%   find tests/prolog library boot bench -name '*.pl' | sort > files.txt
%   build/bin/lorvika --noinfo --nologo -l bench/code_dump.pl \
%       --goal "code_dump('files.txt', 'dump.txt'), halt."
%   (the same with the other build, then diff the two dumps)
%
% library(clpfd) is loaded first for its operators; an op/3 directive of
% a file is obeyed, other directives are skipped. Each clause is compiled
% as one of module user; a term that cannot be read is marked bad, one the
% compiler refuses shows its error.
code_dump(List, Out) :-
    use_module(library(clpfd)),
    open(List, read, L), read_names(L, Fs), close(L),
    open(Out, write, O, [encoding(utf8)]),
    forall(member(F, Fs), catch(dump_file(F, O), E, format(O, "error ~q~n", [E]))),
    close(O).

read_names(S, Names) :-
    get_line(S, Cs),
    (   Cs == end -> Names = []
    ;   atom_codes(A, Cs), Names = [A|Names1], read_names(S, Names1)
    ).

get_line(S, Cs) :-
    get_code(S, C),
    (   C =:= -1 -> Cs = end
    ;   C =:= 0'\n -> Cs = []
    ;   get_line(S, Cs1), ( Cs1 == end -> Cs = [C] ; Cs = [C|Cs1] )
    ).

dump_file(F, O) :-
    open(F, read, S, [encoding(utf8)]),
    format(O, "file ~q~n", [F]),
    dump_terms(S, O, 0),
    close(S).

dump_terms(S, O, N) :-
    catch(read_term(S, T, []), _, T = '$bad'),
    (   T == end_of_file -> true
    ;   (   T = (:- op(P, Type, Names)) -> catch(op(P, Type, Names), _, true)
        ;   T = (:- _) -> true
        ;   T == '$bad' -> format(O, "~w bad~n", [N])
        ;   dump_clause(T, N, O)
        ),
        N1 is N + 1,
        dump_terms(S, O, N1)
    ).

dump_clause(T, N, O) :-
    (   T = (H :- B) -> true ; H = T, B = true ),
    (   catch(prolog:lvc_compile_clause((user:H :- B), lvc_ctx(user, '$no_module', []), U), E, U = error(E))
    ->  true
    ;   U = failed
    ),
    \+ \+ ( numbervars(U, 0, _), format(O, "~w ~q~n", [N, U]) ).
