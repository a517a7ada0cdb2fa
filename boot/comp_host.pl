% The compiler run on another host (swipl, until the runtime runs it
% itself): the runtime's built-ins that take steps of the compiler in C
% fail here, and the compiler takes those steps in Prolog. Not part of the
% boot library.
'$code_layout'(_, _, _) :- fail.
'$code_items'(_, _) :- fail.
'$code_vars'(_, _, _, _, _, _, _) :- fail.
'$setarg'(N, T, V) :- setarg(N, T, V).
'$list_info'(L, N, T) :- '$skip_list'(N, L, T).
