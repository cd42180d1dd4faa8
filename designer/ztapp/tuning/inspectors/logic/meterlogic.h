// The decisions of the meter, the peak-hold control and the monitor, without a window: their
// attributes, the conversion of a reading into the value shown (linear, to decibels, from decibels,
// with offset and step), the lit and unlit parts of the bar, tick places, and the update rate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"

enum ZtMeterMapping { kZtMeterLinear = 0, kZtMeterDb20 = 1, kZtMeterUndb20 = 2 };

// The floor a db20 meter shows for a level of (nearly) nothing.
constexpr double kZtMeterFloorDb = -120.0;
constexpr int kZtMeterBitmapHeight = 93;

struct ZtMeterSettings {
    std::string format;      // empty: "%.2f"
    std::string units;
    int mapping = kZtMeterLinear;
    int ticks = 8;
    int useticks = 2;
    std::vector<double> tickMarks;   // at most 8
    double step = 0.0;
    int height = 0;
    double offset = 0.0;       // "meteroffset"
    double peakOffset = 0.0;   // "meterpeakoffset" (peak hold only)
};

// The meter's attributes (peakHold: the peak-hold control's, ticks 2..8). No warnings: bad numbers
// are clamped silently. An empty map with the kind name "meter100dB" means decibels.
ZtMeterSettings ZtReadMeterAttributes(const std::string& kindName, const ZtAttributes& attributes, bool peakHold);

// The value a meter shows for a reading x. NaN when the reading is not a number (nothing to show).
double ZtMeterShown(double x, int mapping, double offset, double step);
// The same for a peak-hold value: a db20 level of nothing shows the minimum.
double ZtPeakHoldShown(double x, int mapping, double offset, double step, double minimum);

// The bar at a level: the lowest `lit` pixels of a bar `height` pixels high show the lowest `rows` rows
// of the lit bitmap, the rest the highest rows of the unlit bitmap.
struct ZtBarSplit {
    int lit = 0;
    int rows = 0;
};
ZtBarSplit ZtSplitBar(double level, double minimum, double maximum, bool enabled, int height);
// y of a tick at value v beside a bar whose bottom is B and height H (linear in the shown value).
int ZtMeterTickY(double v, double minimum, double maximum, int bottom, int height);

// Update rates: readings per second as typed into the rate edit.
// Meter and peak hold: a real number; below 0.01 becomes 0.01; 0 or less turns polling off (0 ms).
int ZtMeterRateInterval(const std::string& text);
// Monitor: digits, "-" and "." only, not empty, at least 0; nullopt refuses it.
std::optional<int> ZtMonitorRateInterval(const std::string& text);
