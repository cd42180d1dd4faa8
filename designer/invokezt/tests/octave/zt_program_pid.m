## -*- texinfo -*-
## @deftypefn {} {@var{pid} =} zt_program_pid ()
## The process id of the program that serves the automation object now.
## @end deftypefn
function pid = zt_program_pid ()
  reply = zt_bus_call ("org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.zenthra.ZenthraDesigner_26");
  pid = str2double (regexp (reply, 'uint32 (\d+)', "tokens", "once"){1});
endfunction
