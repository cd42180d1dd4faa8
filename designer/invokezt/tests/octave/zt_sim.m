## -*- texinfo -*-
## @deftypefn {} {} zt_sim ("start", @var{option}, @dots{})
## @deftypefnx {} {} zt_sim ("stop")
## @deftypefnx {} {@var{reply} =} zt_sim (@var{method}, @var{arg}, @dots{})
## Starts the simulated development environment zt-sim on the test's bus (with the given options,
## no SPI endpoint), stops it, or calls a method of its control interface.
## @end deftypefn
function reply = zt_sim (what, varargin)
  reply = "";
  name = "org.zenthra.DevEnv";
  switch (what)
    case "start"
      zt_sim ("stop");
      system (sprintf ("'%s/zt-sim' --no-spi %s > /dev/null 2>&1 &", getenv ("ZT_BIN_DIR"), strjoin (varargin, " ")));
      if (! zt_name_owned (name, true))
        error ("zt_sim: zt-sim did not start");
      endif
    case "stop"
      if (zt_name_owned (name))
        zt_bus_call (name, "/org/zenthra/DevEnv", "org.zenthra.DevEnv.Control.Stop");
        zt_name_owned (name, false);
      endif
    otherwise
      reply = zt_bus_call (name, "/org/zenthra/DevEnv", ["org.zenthra.DevEnv.Control." what], varargin{:});
  endswitch
endfunction
