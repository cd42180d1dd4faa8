/*
 * Turns the text lines of module profiling into sorted rows with display values, running totals,
 * bar widths and CSV text. A refresh parses the texts, names the rows through the resolver and
 * sorts them; the sort ends by computing the values, because running totals depend on row order.
 * Setting the format or the peak flag only stores the choice, so a sort or refresh has to follow
 * before the rows show it. The value pass also leaves the maximum and sum that scale the bars.
 */
#include "ztapp/shell/dialogs/profilerows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/argcargv.h"
#include "ztapp/definitions/util/ztutility.h"

namespace {

// Reads the number at the start of the token and ignores what follows, so "12ab" gives 12 and "-5"
// or an empty token gives 0. Parsing in 64 bits lets larger numbers stop at 0xFFFFFFFF instead of
// wrapping: 4294967296 gives 4294967295.
unsigned ReadUnsigned(const std::string& token)
{
    const char* b = token.data();
    const char* e = b + token.size();
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    std::uint64_t v = 0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range)
        return 0xFFFFFFFFu;
    return r.ptr == b ? 0u : static_cast<unsigned>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

// A number outside the range of double leaves v at 0, and the finite check turns "inf" and "nan"
// into 0 as well.
double ReadDouble(const std::string& token)
{
    const char* b = token.data();
    const char* e = b + token.size();
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    double v = 0;
    const auto r = std::from_chars(b, e, v);
    return (r.ptr == b || !std::isfinite(v)) ? 0.0 : v;
}

// Case folding of the sort: ASCII letters only, as the keys are compared.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool KeyLess(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(static_cast<unsigned char>(a[i])), y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// A quoted field doubles its inner quotes: a"b,c is written as "a""b,c".
void CsvField(std::string& out, const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

// The field order has to match the reading order in mRefresh. %g keeps six significant digits, so
// a clock of 123456789 is written as 1.23457e+08.
std::string CProfileRows::mRowText(unsigned key, unsigned sampleRate, unsigned blockSize, unsigned averageCycles,
                                   unsigned peakCycles, double clockSpeed, double tickSize)
{
    return zt::StrPrintf("%u,%u,%u,%u,%u,%g,%g", key, sampleRate, blockSize, averageCycles, peakCycles, clockSpeed,
                         tickSize);
}

const char* CProfileRows::mFormatTitle(int format)
{
    switch (format) {
    case kCyclesPerBlock: return "Cycles/block";
    case kDspPercent: return "DSP %";
    case kMips: return "MIPs";
    default: return "Cycles/sample";
    }
}

void CProfileRows::mSetFormat(int format)
{
    m_format = (format >= kCyclesPerSample && format <= kMips) ? format : kCyclesPerSample;
    m_valueTitle = mFormatTitle(m_format);
}

void CProfileRows::mRefresh(const std::vector<std::string>& texts, const Resolver& resolve)
{
    // Each text keeps a row, so an empty text or an unresolved key shows as a blank row of zeros.
    m_rows.assign(texts.size(), CProfileRow());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The whole text is read: its seven numbers can be longer than any fixed cut.
        const char* cursor = texts[i].c_str();
        if (!*cursor)
            continue;
        std::string token;
        getQuotedToken(token, cursor, '"', ',', false);
        const unsigned key = ReadUnsigned(token);
        CProfileRow& row = m_rows[i];
        // The names are cleared because a resolver may have filled one before returning false.
        if (!resolve || !resolve(key, row.className, row.moduleName)) {
            row.className.clear();
            row.moduleName.clear();
            continue;
        }
        // Steps over the comma left by the previous token; at the end of the text the token stays
        // empty and the number reads as 0.
        auto next = [&]() {
            if (*cursor == ',') ++cursor;
            token.clear();
            if (*cursor) getQuotedToken(token, cursor, '"', ',', false);
            return token;
        };
        row.sampleRate = ReadUnsigned(next());
        row.blockSize = ReadUnsigned(next());
        row.averageCycles = ReadUnsigned(next());
        row.peakCycles = ReadUnsigned(next());
        row.clockSpeed = ReadDouble(next());
        row.tickSize = ReadDouble(next());
    }
    mSort(m_sortColumn, m_descending);
}

void CProfileRows::mSort(int column, int descending)
{
    if (column == 3)
        column = 2;
    m_sortColumn = column;
    m_descending = descending;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        CProfileRow& r = m_rows[i];
        const unsigned index = static_cast<unsigned>(i);
        std::string key;
        // The row index makes the keys unique, so equal names or cycles still get a definite order
        // from std::sort, which is not stable. Cycles are padded to eight hex digits so that text
        // order is number order: 255 gives 000000ff, ahead of 00001000 for 4096.
        switch (column) {
        case 1: key = zt::StrPrintf("%s,%s,%04x", r.moduleName.c_str(), r.className.c_str(), index); break;
        case 2:
            key = zt::StrPrintf("%08x,%s,%s,%04x", m_showPeak ? r.peakCycles : r.averageCycles, r.moduleName.c_str(),
                                r.className.c_str(), index);
            break;
        default: key = zt::StrPrintf("%s,%s,%04x", r.className.c_str(), r.moduleName.c_str(), index); break;
        }
        // Letters are raised before the complement since KeyLess cannot fold them afterwards: b
        // becomes B, 0x42, then 0xBD, which sorts ahead of 0xBE for A.
        for (char& c : key) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            // Descending: complemented characters make the ascending order of the keys the reverse one.
            if (descending == 1) c = static_cast<char>(~static_cast<unsigned char>(c));
        }
        r.sortKey = std::move(key);
    }
    std::sort(m_rows.begin(), m_rows.end(),
              [](const CProfileRow& a, const CProfileRow& b) { return KeyLess(a.sortKey, b.sortKey); });
    _mComputeValues();
}

bool CProfileRows::mColumnClick(int column)
{
    if (column < 0 || column > 2)
        return false;
    const int descending = (column != m_sortColumn || m_descending == 0) ? 1 : 0;
    mSort(column, descending);
    return true;
}

void CProfileRows::_mComputeValues()
{
    m_max = 0;
    m_sum = 0;
    const char* format = m_format == kCyclesPerBlock ? "%.0f" : m_format == kDspPercent ? "%.4f" : "%.2f";
    for (CProfileRow& r : m_rows) {
        const double v = m_showPeak ? r.peakCycles : r.averageCycles;
        const double rate = r.sampleRate, t = r.tickSize, k = r.clockSpeed;
        double value = 0;
        // A clock or tick size of 0 (an empty row, a broken text) gives 0, never NaN or infinity.
        switch (m_format) {
        case kCyclesPerBlock: value = v; break;
        case kDspPercent: value = ProcessorShare(v, rate, t, k) * 100; break;
        // Cycles per block times blocks per second: 48000 cycles at rate 48000 and tick size 64
        // give 750 blocks a second and 36 MIPs.
        case kMips: value = t > 0 ? v * rate / t / 1000000 : 0; break;
        default: value = t > 0 ? v / t : 0; break;
        }
        if (!std::isfinite(value))
            value = 0;
        r.value = value;
        if (value > m_max) m_max = value;
        m_sum += value;
        r.cumulative = m_sum;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        r.valueText = zt::StrPrintf(format, value);   // one of the three literals above
        r.cumulativeText = zt::StrPrintf(format, m_sum);
#pragma GCC diagnostic pop
    }
    // With no positive value the divisors become 1, so mBarWidth yields bars of width 0 rather
    // than dividing by 0.
    if (!(m_max > 0)) m_max = 1;
    if (!(m_sum > 0)) m_sum = 1;
}

int CProfileRows::mBarWidth(const CProfileRow& row, bool cumulative, int areaWidth) const
{
    const double part = cumulative ? row.cumulative / m_sum : row.value / m_max;
    // Adding 0.49 rounds to the nearest pixel, with an exact half going down: a third of 100
    // pixels gives 33, two thirds give 67.
    return static_cast<int>(areaWidth * part + 0.49);
}

std::string CProfileRows::mCsv() const
{
    std::string out = "Class,Name,";
    CsvField(out, m_valueTitle);
    out += ",Cumulative\r\n";
    for (const CProfileRow& r : m_rows) {
        CsvField(out, r.className);
        out += ',';
        CsvField(out, r.moduleName);
        out += ',';
        CsvField(out, r.valueText);
        out += ',';
        CsvField(out, r.cumulativeText);
        out += "\r\n";
    }
    return out;
}
