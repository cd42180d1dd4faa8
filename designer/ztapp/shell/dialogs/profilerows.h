// The rows of the profiling dialog without a window: reading the frame's row texts, the values of the
// four display formats with their running totals, the order by column, and the CSV export text.
//
// A row text is "%u,%u,%u,%u,%u,%g,%g": the module instance's key (its component id in the layout, a
// stable number that is looked up, never a pointer), sample rate, block size, average and peak cycles
// per block, clock speed and tick size.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CProfileRow {
    std::string sortKey, className, moduleName, valueText, cumulativeText;
    unsigned sampleRate = 0, blockSize = 0, averageCycles = 0, peakCycles = 0;
    double clockSpeed = 0, tickSize = 0;
    double value = 0, cumulative = 0;
};

class CProfileRows {
public:
    // The instance of a key: its class (definition) name and instance name; false when the key names
    // no module instance of the layout.
    using Resolver = std::function<bool(unsigned key, std::string& className, std::string& moduleName)>;

    enum Format { kCyclesPerSample = 0, kCyclesPerBlock = 1, kDspPercent = 2, kMips = 3 };

    // The row text the frame writes for one profiled instance.
    static std::string mRowText(unsigned key, unsigned sampleRate, unsigned blockSize, unsigned averageCycles,
                                unsigned peakCycles, double clockSpeed, double tickSize);
    // Title of the value column for a format ("Cycles/sample", "Cycles/block", "DSP %", "MIPs").
    static const char* mFormatTitle(int format);

    // Rebuilds the rows from the texts, then sorts them with the current column and direction.
    void mRefresh(const std::vector<std::string>& texts, const Resolver& resolve);
    // Column 0 class, 1 module, 2 and 3 the value (3 counts as 2); -1 none (sorted as 0, no arrow).
    // descending 1 puts the largest first; values and running totals follow the new order.
    void mSort(int column, int descending);
    // A click on a column header: the first click on a column sorts descending, the next toggles.
    // Clicks on column 3 do nothing. True when the rows were sorted.
    bool mColumnClick(int column);

    void mSetShowPeak(bool peak) { m_showPeak = peak; }
    bool mGetShowPeak() const { return m_showPeak; }
    void mSetFormat(int format);
    int mGetFormat() const { return m_format; }
    const std::string& mGetValueTitle() const { return m_valueTitle; }

    int mGetSortColumn() const { return m_sortColumn; }
    int mGetDescending() const { return m_descending; }
    const std::vector<CProfileRow>& mGetRows() const { return m_rows; }
    double mGetMax() const { return m_max; }
    double mGetSum() const { return m_sum; }

    // Width in pixels of a value's bar in a bar area of that width (cumulative: the running total's).
    int mBarWidth(const CProfileRow& row, bool cumulative, int areaWidth) const;

    // "Class,Name,<value title>,Cumulative" and one line per row as shown, each ended by CR LF; fields
    // with a comma, a quote or a line break are quoted.
    std::string mCsv() const;

private:
    void _mComputeValues();

    std::vector<CProfileRow> m_rows;
    bool m_showPeak = false;
    int m_format = kCyclesPerSample;
    std::string m_valueTitle = "Cycles/sample";
    int m_sortColumn = -1;
    int m_descending = 1;
    double m_max = 1, m_sum = 1;
};
