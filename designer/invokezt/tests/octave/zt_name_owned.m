## -*- texinfo -*-
## @deftypefn {} {@var{owned} =} zt_name_owned (@var{name}, @var{wanted}, @var{seconds})
## Whether a connection owns bus name @var{name}; with @var{wanted}, waits up to @var{seconds}
## (default 5) for the answer to become @var{wanted}.
## @end deftypefn
function owned = zt_name_owned (name, wanted, seconds = 5)
  limit = time () + seconds;
  do
    reply = zt_bus_call ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         ["string:" name]);
    owned = ! isempty (strfind (reply, "boolean true"));
    if (nargin < 2 || owned == wanted)
      return;
    endif
    pause (0.02);
  until (time () > limit)
endfunction
