% What library(flatzinc) writes when its time limit ends the run at a
% point of a solution's taking: a solution written but not yet counted
% (a satisfaction problem with -a), the best one kept but not yet counted
% (an optimisation printing only its best), or none. A written solution is
% never followed by =====UNKNOWN=====; without one, UNKNOWN is the answer.

:- use_module(library(flatzinc)).
:- use_module(library(system), [delete_file/1]).

% The run's state as fzn_run/2 starts it, the output items Outs.
fresh_run(Outs) :-
    bb_put(fzn_solutions, 0),
    bb_put(fzn_printed, false),
    bb_put(fzn_best, none),
    bb_put(fzn_outputs, Outs).

% Text: what Goal writes on the current output.
written(Goal, Text) :-
    File = 'flatzinc_time_out.txt',
    current_output(Old),
    open(File, write, S),
    set_output(S),
    call_cleanup(Goal, ( set_output(Old), close(S) )),
    open(File, read, In),
    read_chars(In, Cs),
    close(In),
    delete_file(File),
    atom_chars(Text, Cs).

read_chars(In, Cs) :-
    get_char(In, C),
    (   C == end_of_file -> Cs = [] ; Cs = [C|Cs1], read_chars(In, Cs1) ).

all_solutions([all-true, intermediate-false, statistics-false]).
best_only([all-false, intermediate-false, statistics-false]).

case(written_not_counted, T,
     ( all_solutions(O), fresh_run([out(x, int, _)]),
       written(( flatzinc:fzn_print([out(x, int, 3)]), flatzinc:fzn_end(timeout, O) ), T) ),
     ['x = 3;\n----------\n']).
case(best_kept_not_counted, T,
     ( best_only(O), fresh_run([out(x, int, _)]), bb_put(fzn_best, best(5, [3])),
       written(flatzinc:fzn_end(timeout, O), T) ),
     ['x = 3;\n----------\n']).
case(none_found, T,
     ( best_only(O), fresh_run([out(x, int, _)]), written(flatzinc:fzn_end(timeout, O), T) ),
     ['=====UNKNOWN=====\n']).
case(counted, T,
     ( all_solutions(O), fresh_run([out(x, int, _)]),
       written(( flatzinc:fzn_print([out(x, int, 3)]), bb_put(fzn_solutions, 1), flatzinc:fzn_end(timeout, O) ), T) ),
     ['x = 3;\n----------\n']).
