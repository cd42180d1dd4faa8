// The MEX entry of InvokeZT for Octave: Octave's arrays in and out of the bridge, the printed
// lines through mexPrintf, the errors through mexErrMsgTxt, and the release of the connection when
// Octave unloads the function. mexFunction is the only symbol the library exports.
#include "invokezt/bridge.h"
#include "invokezt/dbuslink.h"

#pragma GCC visibility push(default)
#include "mex.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zt::invokezt::Bridge;
using zt::invokezt::IArg;
using zt::invokezt::OutValue;

class MexArg final : public IArg {
public:
    explicit MexArg(const mxArray* a) : m_a(a) {}

    bool IsNumeric() const override { return mxIsNumeric(m_a); }
    bool IsComplex() const override { return mxIsComplex(m_a); }
    bool IsChar() const override { return mxIsChar(m_a); }
    bool IsDouble() const override { return mxIsDouble(m_a); }
    bool IsSparse() const override { return mxIsSparse(m_a); }
    std::size_t Rows() const override { return mxGetM(m_a); }
    std::size_t Cols() const override { return mxGetN(m_a); }
    std::size_t Elements() const override { return mxGetNumberOfElements(m_a); }
    double Scalar() const override { return mxGetScalar(m_a); }

    std::string Text() const override
    {
        std::vector<char> buffer(mxGetM(m_a) * mxGetN(m_a) + 1, '\0');
        mxGetString(m_a, buffer.data(), buffer.size());
        return std::string(buffer.data());
    }

    std::vector<double> Doubles() const override
    {
        const double* p = mxGetPr(m_a);
        return p ? std::vector<double>(p, p + mxGetNumberOfElements(m_a)) : std::vector<double>{};
    }

private:
    const mxArray* m_a;
};

mxArray* ToOctave(const OutValue& v)
{
    switch (v.cls) {
    case OutValue::Class::Double: {
        mxArray* a = mxCreateDoubleMatrix(v.rows, v.cols, mxREAL);
        std::copy(v.doubles.begin(), v.doubles.end(), mxGetPr(a));
        return a;
    }
    case OutValue::Class::Int32: {
        mxArray* a = mxCreateNumericMatrix(v.rows, v.cols, mxINT32_CLASS, mxREAL);
        if (!v.ints.empty()) std::memcpy(mxGetData(a), v.ints.data(), v.ints.size() * sizeof(std::int32_t));
        return a;
    }
    case OutValue::Class::Char:
        break;
    }
    if (!v.charRows) return mxCreateString(v.lines.empty() ? "" : v.lines[0].c_str());
    std::vector<const char*> rows;
    for (const std::string& s : v.lines) rows.push_back(s.c_str());
    return mxCreateCharMatrixFromStrings(rows.size(), rows.empty() ? nullptr : rows.data());
}

Bridge* g_bridge = nullptr;

// Octave unloads the function (clear, or exit): disconnect, so that a program started for us ends.
void ReleaseAtExit()
{
    if (!g_bridge) return;
    g_bridge->ReleaseZTCOMServerObject();
    delete g_bridge;
    g_bridge = nullptr;
}

// Runs the call; false with the error text in error when Octave must raise an error.
bool Run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], std::string& error)
{
    if (!g_bridge) {
        g_bridge = new Bridge(zt::invokezt::CreateDbusConnector(),
                              [](const std::string& text) { mexPrintf("%s", text.c_str()); });
        mexAtExit(ReleaseAtExit);
    }
    std::vector<MexArg> args;
    args.reserve(static_cast<std::size_t>(std::max(nrhs, 0)));
    for (int i = 0; i < nrhs; ++i) args.emplace_back(prhs[i]);
    std::vector<const IArg*> views;
    for (const MexArg& a : args) views.push_back(&a);

    Bridge::Outcome outcome = g_bridge->Invoke(nlhs, nrhs, views.data());
    if (!outcome.error.empty()) {
        error = std::move(outcome.error);
        return false;
    }
    for (std::size_t k = 0; k < outcome.outputs.size(); ++k) plhs[k] = ToOctave(outcome.outputs[k]);
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    static char message[256];
    {
        std::string error;
        if (Run(nlhs, plhs, nrhs, prhs, error)) return;
        std::snprintf(message, sizeof message, "%s", error.c_str());
    }
    // Raised after every object of the call is gone: the error ends the call without returning.
    mexErrMsgTxt(message);
}
