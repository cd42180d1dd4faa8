## -*- texinfo -*-
## @deftypefn {} {@var{reply} =} zt_bus_call (@var{dest}, @var{path}, @var{method}, @var{arg}, @dots{})
## Calls @var{method} ("Interface.Member") of object @var{path} of @var{dest} on the session bus with
## dbus-send; each @var{arg} is written as dbus-send takes it ("uint32:2", "string:good").
## @var{reply} is what dbus-send printed of the answer; an error reply raises an error.
## @end deftypefn
function reply = zt_bus_call (dest, path, method, varargin)
  cmd = sprintf ("dbus-send --session --print-reply --dest=%s %s %s", dest, path, method);
  for k = 1:numel (varargin)
    cmd = [cmd " '" varargin{k} "'"];
  endfor
  [status, reply] = system ([cmd " 2>&1"]);
  if (status != 0)
    error ("zt_bus_call: %s: %s", method, strtrim (reply));
  endif
endfunction
