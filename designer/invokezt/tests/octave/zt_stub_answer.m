## -*- texinfo -*-
## @deftypefn {} {} zt_stub_answer (@var{knob}, @var{text})
## Sets what the automation stand-in answers: @var{knob} is "hr" (lines "Method code" or
## "* code"), "pins" ("inputs outputs") or "render-count"; an empty @var{text} removes the setting.
## @end deftypefn
function zt_stub_answer (knob, text)
  f = fullfile (getenv ("ZT_TEST_WORK"), knob);
  if (isempty (text))
    if (exist (f, "file"))
      delete (f);
    endif
  else
    fid = fopen (f, "w");
    fputs (fid, text);
    fclose (fid);
  endif
endfunction
