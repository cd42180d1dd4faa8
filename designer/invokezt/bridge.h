// The InvokeZT function without Octave: the library state (the connection to the program's
// automation object), the entry's checks, the conversion of Octave arguments into method
// parameters, the command cases and the conversion of the replies into Octave values. The MEX
// entry (mexentry.cpp) only adapts Octave's arrays to IArg and OutValue and raises the errors.
#pragma once

#include "invokezt/serverlink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zt::invokezt {

// Texts of the Octave errors (Octave puts "InvokeZT: " before them).
inline constexpr std::string_view kErrNoInput = "Atleast one input is required to this function";
inline constexpr std::string_view kErrFirstArgument = "Wrong type/value in the first RHS argument";
inline constexpr std::string_view kErrArgumentCount = "Wrong number of arguments passed to this function";
inline constexpr std::string_view kErrArgument = "Error in passing the argument";
inline constexpr std::string_view kErrTooManyOutputs = "function called with too many outputs";

// An Octave argument as the bridge sees it.
class IArg {
public:
    virtual ~IArg() = default;
    virtual bool IsNumeric() const = 0;
    virtual bool IsComplex() const = 0;
    virtual bool IsChar() const = 0;
    virtual bool IsDouble() const = 0;
    virtual bool IsSparse() const = 0;
    virtual std::size_t Rows() const = 0;
    virtual std::size_t Cols() const = 0;  // all dimensions after the first
    virtual std::size_t Elements() const = 0;
    // The first element as a double; asked only of a numeric argument with at least one element.
    virtual double Scalar() const = 0;
    // The characters of a char argument in storage order, up to the first NUL.
    virtual std::string Text() const = 0;
    // The elements of a real, full double argument in storage order.
    virtual std::vector<double> Doubles() const = 0;
};

// An Octave output value: a double or int32 matrix, a string, or a char matrix of one string per row.
struct OutValue {
    enum class Class { Double, Int32, Char };
    Class cls = Class::Double;
    std::size_t rows = 1;
    std::size_t cols = 1;
    std::vector<double> doubles;       // Double, in storage order
    std::vector<std::int32_t> ints;    // Int32, in storage order
    std::vector<std::string> lines;    // Char: the string, or one string per row
    bool charRows = false;             // Char built from a list of strings (padded with blanks)

    static OutValue Double(double v);
    static OutValue DoubleRow(std::vector<double> v);
    static OutValue Int32(std::int32_t v);
    static OutValue Int32Row(std::vector<std::int32_t> v);
    static OutValue String(std::string text);
    static OutValue CharRows(std::vector<std::string> rows);
};

// The integer a number argument becomes: truncated toward zero and taken modulo 2^32 (so a
// parameter of 8 or 16 bits receives the low bits); NaN and infinities become 0.
std::uint32_t NumberToWord(double value);

// Whether text is UTF-8 that the bus accepts in a string.
bool IsBusUtf8(std::string_view text);

class Bridge {
public:
    using Print = std::function<void(const std::string&)>;

    Bridge(std::unique_ptr<IServerConnector> connector, Print print);
    ~Bridge();

    struct Outcome {
        std::string error;              // raise this Octave error (and ignore outputs) when not empty
        std::vector<OutValue> outputs;  // max(1, nlhs) values
    };

    // One call of InvokeZT(command, arguments...). Never throws.
    Outcome Invoke(int nlhs, int nrhs, const IArg* const* prhs);

    // Connects to the program; true when connected.
    bool GetZTCOMServerObject();
    // Disconnects (the program started by activation then ends when no other client holds it).
    void ReleaseZTCOMServerObject();
    bool IsConnected() const { return m_connected; }

private:
    Outcome Run(int nlhs, int nrhs, const IArg* const* prhs);
    void RunDemandRender(const Command& command, std::int32_t count, std::vector<double> samples,
                         std::vector<OutValue>& outputs);
    // A failed call: the exception line, and the connection dropped when the program is gone.
    void OnLinkError(const Command& command, std::vector<OutValue>& outputs);

    std::unique_ptr<IServerConnector> m_connector;
    Print m_print;
    std::unique_ptr<IServerLink> m_link;
    bool m_connected = false;
};

}  // namespace zt::invokezt
