## -*- texinfo -*-
## @deftypefn {} {[@var{line}, @var{count}] =} zt_last_call ()
## The last call the automation stand-in recorded, as "Method(arguments)", and how many it recorded.
## @end deftypefn
function [line, count] = zt_last_call ()
  line = "";
  count = 0;
  f = fullfile (getenv ("ZT_TEST_WORK"), "calls.log");
  if (exist (f, "file"))
    lines = strsplit (fileread (f), "\n");
    lines = lines(! cellfun (@isempty, lines));
    count = numel (lines);
    if (count > 0)
      line = lines{end};
    endif
  endif
endfunction
