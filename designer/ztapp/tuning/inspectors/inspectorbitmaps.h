// The small bitmaps the tuning controls are drawn from, made by the program itself: the knob's face
// (2011) and pointer dot (2012), the slider's thumb (2016) and the meter bar lit (316) and unlit (315).
// They are 24-bit images with magenta as the transparent colour; edges are smoothed against the
// inspector face colour.
#pragma once

#include <QImage>

constexpr unsigned IDB_KNOB_FACE = 2011;
constexpr unsigned IDB_KNOB_DOT = 2012;
constexpr unsigned IDB_SLIDER_THUMB = 2016;
constexpr unsigned IDB_METER_UNLIT = 315;
constexpr unsigned IDB_METER_LIT = 316;

// Makes the five images and registers them as the program's bitmaps (once; again after the face
// colour changed).
void ZtRegisterInspectorBitmaps();
QImage ZtMakeInspectorBitmap(unsigned id);
