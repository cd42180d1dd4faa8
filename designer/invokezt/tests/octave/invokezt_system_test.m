## Tests of InvokeZT with the program Zenthra: systems, sessions, code generation and the texts of
## result codes (commands 1 to 5, 11, 51, 54 and 55), with good arguments and bad ones.

%!shared systems, sample, koral, E_FAIL
%! systems = getenv ("ZT_SYSTEMS");
%! sample = fullfile (systems, "SampleSystem.zts");
%! koral = getenv ("ZT_KORAL");
%! E_FAIL = -2147467259;

## Arguments of the wrong kind or count never reach the program.
%!error <Error in passing the argument> InvokeZT (2, 5)
%!error <Error in passing the argument> InvokeZT (3, "/tmp/a.zts", "1")
%!error <Wrong number of arguments passed to this function> InvokeZT (3, "/tmp/a.zts")
%!error <Error in passing the argument> InvokeZT (51, [1 2])
%!error <Error in passing the argument> InvokeZT (55, {"KoralEval.xml"})
%!error <Wrong number of arguments passed to this function> InvokeZT (5, 1)

## The texts of result codes, the code given as the signed value InvokeZT returns or as written in hex.
%!test
%! cases = {
%!   0,           "Operation completed successfully";
%!   1,           "Error : Unknown error code";
%!   0x7FFFFFFF,  "Error : Unknown error code";
%!   0x80049C40,  "Error : Could not communicate with the tuning interface";
%!   zt_code(6),  "Error : invalid module class name";
%!   zt_code(22), "Error : Unable to write DSP memory ";
%!   0x80049C68,  "Error : System with specified name already exists";
%!   0x80049C69,  "Error : Unknown error code";
%!   0x80049C3F,  "Error : Unknown error code";
%!   E_FAIL,      "Error : Unknown error code";
%! };
%! for k = 1:rows (cases)
%!   [hr, text] = InvokeZT (51, cases{k,1});
%!   zt_assert_equal ({hr, text}, {0, cases{k,2}});
%! endfor

## No system open
%!test
%! [hr, name, folder, mode, platform, file] = InvokeZT (11);
%! zt_assert_equal ({hr, name, folder, mode, platform, file}, {0, "", "", int32(0), "", ""});
%! assert (InvokeZT (4), zt_code (16));
%! assert (InvokeZT (2, ""), zt_code (20));
%! assert (InvokeZT (2, fullfile (systems, "Missing.zts")), E_FAIL);

## The sample system: opened, its session changed, code generated, saved (also under a name that is
## not ASCII), closed, opened again from the saved file, and a new system.
%!test
%! assert (InvokeZT (2, sample), 0);
%! [hr, name, folder, mode, platform, file] = InvokeZT (11);
%! zt_assert_equal ({hr, name, folder, mode, platform, file}, {0, "SampleSystem", systems, int32(1), "Koral Evaluation Board", koral});
%! [hr, session] = InvokeZT (54);
%! zt_assert_equal ({hr, session}, {0, koral});
%! assert (InvokeZT (55, fullfile (systems, "SampleSystem.ztl")), zt_code (39));
%! [~, session] = InvokeZT (54);
%! assert (session, koral);
%! assert (InvokeZT (55, koral), 0);
%! assert (InvokeZT (4), 0);
%! assert (exist (fullfile (fileparts (koral), "ZTGenerated"), "dir"), 7);
%! saved = fullfile (getenv ("ZT_TEST_WORK"), "saved");
%! mkdir (saved);
%! assert (InvokeZT (3, fullfile (saved, "Other.zts"), 0), 0);
%! assert (exist (fullfile (saved, "Other.ztl"), "file"), 2);
%! assert (InvokeZT (3, fullfile (saved, "Other.zts"), 0), zt_code (40));
%! assert (InvokeZT (3, fullfile (saved, "Other.zts"), 256), zt_code (40));   # the flag's low 8 bits: 0
%! assert (InvokeZT (3, fullfile (saved, "Other.zts"), 1), 0);
%! assert (InvokeZT (3, fullfile (saved, "Öl Ü.zts"), 0), 0);
%! assert (exist (fullfile (saved, "Öl Ü.ztl"), "file"), 2);
%! assert (InvokeZT (5), 0);
%! [hr, name] = InvokeZT (11);
%! zt_assert_equal ({hr, name}, {0, ""});
%! assert (InvokeZT (2, fullfile (saved, "Öl Ü.zts")), 0);
%! [~, name] = InvokeZT (11);
%! assert (name, "Öl Ü");
%! assert (InvokeZT (1), 0);
%! [~, name, ~, mode] = InvokeZT (11);
%! zt_assert_equal ({name, mode}, {"NewSystem", int32(1)});
