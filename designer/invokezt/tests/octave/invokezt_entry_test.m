## Tests of InvokeZT's entry and connection: the errors raised before anything is asked of the
## program, the start of the program by D-Bus activation on the first call, the lines printed,
## a program killed between two calls, the release when Octave clears the function, and a
## program that cannot be started. The blocks run in order on one private bus.

%!shared connected, disconnected, service
%! connected = "\n==========> Connected to Zenthra Designer server <=============\n";
%! disconnected = "\n==========> Disconnected from Zenthra Designer server <=============\n";
%! service = fullfile (getenv ("XDG_DATA_HOME"), "dbus-1", "services", "org.zenthra.ZenthraDesigner_26.service");

## Wrong calls raise their error and never start the program.
%!error <InvokeZT: Atleast one input is required to this function> InvokeZT ()
%!error <Wrong type/value in the first RHS argument> InvokeZT (56)
%!error <Wrong type/value in the first RHS argument> InvokeZT ([1 2])
%!error <Wrong type/value in the first RHS argument> InvokeZT ("1")
%!error <Wrong type/value in the first RHS argument> InvokeZT (1 + 2i)
%!error <Wrong type/value in the first RHS argument> InvokeZT (true)
%!error <Wrong type/value in the first RHS argument> InvokeZT (NaN)
%!error <Wrong number of arguments passed to this function> InvokeZT (1, 1)
%!error <Wrong number of arguments passed to this function> InvokeZT (3, "/tmp/a.zts")
%!error <Error in passing the argument> InvokeZT (6, [1 0])
%!error <function called with too many outputs> [a, b] = InvokeZT (1)
%!error <function called with too many outputs> [a, b] = InvokeZT (0)
%!test
%! assert (zt_stub_pid (), 0);
%! [hr, n] = InvokeZT (16, 1);   # a silent command given an argument
%! assert (hr, 1);
%! assert (n, int32 (0));
%! assert (zt_stub_pid (), 0);

## The first accepted call starts the program and prints the connected line once.
%!test
%! out = evalc ("hr = InvokeZT (0);");
%! assert (hr, 1);
%! assert (out, connected);
%! assert (zt_stub_pid () > 0);
%! [~, count] = zt_last_call ();
%! assert (count, 0);
%! out = evalc ("hr = InvokeZT (-3);");
%! assert (hr, 1);
%! assert (out, "");

%!test
%! out = evalc ("hr = InvokeZT (4.9);");
%! assert (hr, 0);
%! assert (out, "");
%! assert (zt_last_call (), "GenerateCode()");
%! [~, before] = zt_last_call ();
%! assert (InvokeZT (4, 1), 1);
%! [~, after] = zt_last_call ();
%! assert (after, before);

## A program killed between two calls: the next call returns the disconnect code with every
## output set, the one after it starts the program anew.
%!test
%! old = zt_stub_pid ();
%! kill (old, 9);
%! out = evalc ("[hr, n] = InvokeZT (23);");
%! assert (hr, double (typecast (uint32 (0x80010108), "int32")));
%! assert (n, int32 (0));
%! assert (out, ["\n==========> Exception caught in InvokeZT.dll : The call was GetModuleCount <=============\n" disconnected]);
%! out = evalc ("[hr, n] = InvokeZT (23);");
%! assert (out, connected);
%! assert ([hr, double(n)], [0, -1001]);
%! assert (zt_stub_pid () != old);

## Clearing the function disconnects; the next call connects again.
%!test
%! out = evalc ("clear InvokeZT");
%! assert (out, disconnected);
%! out = evalc ("hr = InvokeZT (5);");
%! assert (out, connected);
%! assert (hr, 0);

## A program that cannot be started: the line with the code, the first output 1, every asked
## output set; the connection is tried again on the next call.
%!test
%! reload = "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ReloadConfig > /dev/null";
%! text = fileread (service);
%! unlink (service);
%! system (reload);
%! kill (zt_stub_pid (), 9);
%! evalc ("InvokeZT (5);");
%! out = evalc ("[hr, name, index] = InvokeZT (19);");
%! assert (out, "Unable to connect to 'ZenthraDesigner' server - Error - 0x80040154\n");
%! assert (hr, 1);
%! assert (name, "");
%! assert (index, int32 (0));
%! fid = fopen (service, "w");
%! fputs (fid, text);
%! fclose (fid);
%! system (reload);
%! out = evalc ("hr = InvokeZT (5);");
%! assert (out, connected);
%! assert (hr, 0);
