% Events: the handlers the engine calls at an event check.
%
% The engine itself grows the stacks, runs the goals woken by bindings of
% attributed variables and the cleanups a cut passes, before it calls these;
% what is left to them is the stacks' limit, which '$stack_limit_check'
% raises as a resource error once making room passed it, and the
% asynchronous events: '$user_event' runs the handlers of the signals
% counted and the events queued since the last run (a Ctrl-C or Ctrl-Break
% event leaves its handler below as the continuation). It fails when an
% event failed or raised.

:- module(prolog, []).

% '$event_handler': called at a call's event check; the call waits in a
% continuation frame.
'$event_handler' :-
    '$stack_limit_check',
    '$run_user_events'.

% '$frame_handler'(Cells, Live, I1, I2, CutBarrier, R1, R2): called at an
% instruction's event check with the interrupted code's handler frame;
% '$resume'/7 pops the frame and goes on with the interrupted code.
'$frame_handler'(Cells, Live, I1, I2, Cut, R1, R2) :-
    '$stack_limit_check',
    '$run_user_events',
    '$resume'(Cells, Live, I1, I2, Cut, R1, R2).

% The events of an event check. One that raised passes its exception on.
% One that failed aborts the goal running: the check lies wherever the
% engine happened to be, also inside the test of an if-then-else, a
% negation or a findall/3, where failing would make the test's answer a
% lie (a dif/2 given up as if it could never fail, a when/2 whose
% condition is never looked at again, an evaluation handler returning no
% value); an abort passes every catch/3 and ends the query.
'$run_user_events' :-
    (   '$user_event' -> true ; abort ).

% Ctrl-C (SIGINT) asks the user what to do (the top level's menu,
% '$tl_interrupt'); Ctrl-Break (SIGQUIT) aborts the goal running.
% '$reset_ctrlc_pending' lets the next Ctrl-C through.
control_c_handler :-
    '$reset_ctrlc_pending',
    '$tl_interrupt'.

control_break_handler :-
    abort.
