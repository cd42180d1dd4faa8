## -*- texinfo -*-
## @deftypefn {} {@var{path} =} zt_write_platform (@var{family}, @var{inputs}, @var{outputs}, @var{ticks})
## A copy of sample platform @var{family} ("KoralEval" or "GreywingEval") in a folder of its own
## below the test's scratch folder, with @var{inputs} and @var{outputs} layout pins ("In 1", ...,
## "Out 1", ...) and the tick sizes @var{ticks}.
## @end deftypefn
function path = zt_write_platform (family, inputs, outputs, ticks)
  xml = fileread (fullfile (getenv ("ZT_BIN_DIR"), "Designer", "Platforms", family, [family ".xml"]));
  pins = @(prefix, n) sprintf (["<pin>" prefix " %d</pin>"], 1:n);
  xml = regexprep (xml, '<inputPinNames>.*?</inputPinNames>', ["<inputPinNames>" pins("In", inputs) "</inputPinNames>"]);
  xml = regexprep (xml, '<outputPinNames>.*?</outputPinNames>', ["<outputPinNames>" pins("Out", outputs) "</outputPinNames>"]);
  xml = regexprep (xml, '<tickSizes>.*?</tickSizes>', ["<tickSizes>" sprintf("<tickSize>%d</tickSize>", ticks) "</tickSizes>"]);
  persistent serial = 0;
  serial++;
  folder = fullfile (getenv ("ZT_TEST_WORK"), "platforms", sprintf ("%s%d", family, serial + 1));
  mkdir (folder);
  path = fullfile (folder, [family ".xml"]);
  fid = fopen (path, "w");
  fputs (fid, xml);
  fclose (fid);
endfunction
