// The system's font configuration, read on a thread of its own while the program starts. Reading it is
// the largest single piece of a start (every configuration file of the font library parsed), and the
// first window, status bar or text measure waits for it; begun before the application object is made,
// it runs beside that work instead of after it.
#pragma once

// Starts reading the font configuration; nothing when the font library is not there or it already runs.
void ZtBeginFontWarmUp();
// Waits until the reading has ended; nothing when none runs. Called before anything asks for a font
// and before the program ends.
void ZtEndFontWarmUp();
