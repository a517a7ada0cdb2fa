% The program of mzn-lorvika's saved state: the FlatZinc driver over
% library(clpfd), entered through prolog:main/0.
:- use_module(library(flatzinc)).

prolog:main :- flatzinc:fzn_main.

% The state holds the whole program, module prolog with it, so that the
% runtime form restoring it finds main/0 there; a load error stops the
% build instead of leaving a state without the driver. Restoring it
% installs library(clpfd)'s indexicals again in the plug-in loaded anew
% (the definitions the state recorded belonged to the process that saved
% it).
mzn_save(File) :-
    (   predicate_property(flatzinc:fzn_main, defined)
    ->  prolog:'$bb_put'(prolog, '$restore_goal', clpfd:'$fd_library_indexicals'),
        prolog:'$save'(File, 1, mzn_save(File)),
        halt(0)
    ;   halt(1)
    ).
