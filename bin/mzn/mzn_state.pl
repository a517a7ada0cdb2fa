% The program of mzn-lorvika's saved state: the FlatZinc driver over
% library(clpfd), entered through prolog:main/0.

% An error while loading (a syntax error, say) is noted, so that no state
% is saved from a driver loaded in part.
:- dynamic mzn_load_error/0.
:- multifile user:message_hook/3.
:- dynamic user:message_hook/3.
user:message_hook(_, error, _) :- assertz(mzn_load_error), fail.

:- use_module(library(flatzinc)).

prolog:main :- flatzinc:fzn_main.

% Start-up restores the state as the runtime's boot state; what a restore
% does after it is done here.
prolog:mzn_restored :-
    prolog:'$restore_foreign_resources',
    prolog:'$restore_inits',
    prolog:'$restore_report_held'.

% The state holds the whole program, module prolog with it, so that the
% runtime form restoring it finds main/0 there; a load error stops the
% build instead of leaving a state without the driver.
mzn_save(File) :-
    (   \+ mzn_load_error,
        predicate_property(flatzinc:fzn_main, defined)
    ->  retractall(user:message_hook(_, _, _)),
        prolog:'$save'(File, 1, mzn_save(File)),
        halt(0)
    ;   halt(1)
    ).
