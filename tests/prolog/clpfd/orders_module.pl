% lex_chain/2 called from a module that imports from library(clpfd) only
% what it uses: vectors of one element took a comparison the caller's
% module does not see. Run without the harness, whose user module imports
% the whole library.

:- module(orders_module, [orders_module_test/0]).
:- use_module(library(clpfd), [lex_chain/2, (in)/2, label/1]).

orders_module_test :-
    (   catch(strict_pairs(L), E, ( print_message(error, E), fail )),
        L == [0-1, 0-2, 1-2]
    ->  format("1 passed, 0 failed~n"),
        halt(0)
    ;   format("FAILED lex_chain of one-element vectors from a module~n0 passed, 1 failed~n"),
        halt(1)
    ).

strict_pairs(L) :- findall(X-Y, ( X in 0..2, Y in 0..2, lex_chain([[X], [Y]], [op(#<)]), label([X, Y]) ), L).
