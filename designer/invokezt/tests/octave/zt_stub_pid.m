## -*- texinfo -*-
## @deftypefn {} {@var{pid} =} zt_stub_pid ()
## The process id of the automation stand-in started last; 0 when none has started.
## @end deftypefn
function pid = zt_stub_pid ()
  pid = 0;
  f = fullfile (getenv ("ZT_TEST_WORK"), "pid");
  if (exist (f, "file"))
    pid = str2double (strtrim (fileread (f)));
  endif
endfunction
