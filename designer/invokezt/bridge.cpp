#include "invokezt/bridge.h"

#include "ztapp/automation/buslimits.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace zt::invokezt {

namespace {

constexpr const char* kConnected = "\n==========> Connected to Zenthra Designer server <=============\n";
constexpr const char* kAlreadyConnected =
    "\n==========> Warning: trying to reconnect to ZT server when already connected <=============\n";
constexpr const char* kUnableToConnect = "Unable to connect to 'ZenthraDesigner' server - Error - 0x%x\n";
constexpr const char* kConnectThrew =
    "\n==========> Error : GetZTCOMServerObject threw an exception! <=============\n";
constexpr const char* kReleaseNotConnected =
    "\n==========> Inside ReleaseZTCOMServerObject when not correctly initialized <=============\n";
constexpr const char* kDisconnected = "\n==========> Disconnected from Zenthra Designer server <=============\n";
constexpr const char* kExceptionCaught =
    "\n==========> Exception caught in InvokeZT.dll : The call was %s <=============\n";

std::string Format(const char* format, const char* text)
{
    const int n = std::snprintf(nullptr, 0, format, text);
    std::string s(static_cast<std::size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, format, text);
    return s;
}

bool IsNumberArg(const IArg& a) { return a.IsNumeric() && !a.IsComplex() && a.Elements() > 0; }

// Whether an argument passes the test of its kind. A number argument must also hold an element to
// read: Octave cannot give the first element of an empty array.
bool Passes(const IArg& a, ArgKind kind)
{
    switch (kind) {
    case ArgKind::S: return a.IsChar() && !a.IsComplex();
    case ArgKind::S1: return a.IsChar() && !a.IsComplex() && a.Rows() == 1;
    case ArgKind::N: return IsNumberArg(a);
    case ArgKind::N1: return IsNumberArg(a) && a.Rows() == 1;
    case ArgKind::N11: return IsNumberArg(a) && a.Rows() == 1 && a.Cols() == 1;
    case ArgKind::A: return a.IsDouble() && !a.IsComplex() && !a.IsSparse();
    }
    return false;
}

// The parameter an argument that passed its test becomes; false when it cannot be passed.
bool Convert(const IArg& a, const ArgSpec& spec, InValue& out)
{
    if (spec.type == "s") {
        std::string text = a.Text();
        if (!IsBusUtf8(text)) return false;
        out = std::move(text);
    } else if (spec.type == "ad") {
        // More than one bus array carries would never reach the program (the bus drops the sender).
        if (a.Elements() > kZtBusMaxDoubles) return false;
        out = a.Doubles();
    } else if (spec.type == "d") {
        out = a.Scalar();
    } else {
        const std::uint32_t word = NumberToWord(a.Scalar());
        if (spec.type == "y") out = static_cast<std::uint8_t>(word);
        else if (spec.type == "n") out = static_cast<std::int16_t>(static_cast<std::uint16_t>(word));
        else out = static_cast<std::int32_t>(word);
    }
    return true;
}

// Bytes the arguments take in a bus message, alignment included.
std::size_t BusBytes(const std::vector<InValue>& in)
{
    std::size_t bytes = 0;
    for (const InValue& v : in) {
        if (const auto* s = std::get_if<std::string>(&v)) bytes += 8 + s->size();
        else if (const auto* d = std::get_if<std::vector<double>>(&v)) bytes += 8 + d->size() * sizeof(double);
        else bytes += 8;
    }
    return bytes;
}

// What an output holds when the method gave nothing for it.
OutValue FailureValue(std::string_view type)
{
    if (type == "s") return OutValue::String("");
    if (type == "d" || type == "ad") return OutValue::Double(0);
    if (type == "as") return OutValue::CharRows({});
    return OutValue::Int32(0);  // i, n, y, an
}

template <typename T>
const T* As(const Reply& r, std::size_t k)
{
    return k < r.outs.size() ? std::get_if<T>(&r.outs[k]) : nullptr;
}

// The output for out value k of a reply; arrays only when the method succeeded.
OutValue ToOutput(const Reply& r, std::size_t k, std::string_view type)
{
    const bool ok = r.hr == S_OK;
    if (type == "s") {
        if (auto* v = As<std::string>(r, k)) return OutValue::String(*v);
    } else if (type == "i") {
        if (auto* v = As<std::int32_t>(r, k)) return OutValue::Int32(*v);
    } else if (type == "n") {
        // 16-bit and 8-bit values land in the low bytes of the int32 cell: read as unsigned.
        if (auto* v = As<std::int16_t>(r, k)) return OutValue::Int32(static_cast<std::uint16_t>(*v));
    } else if (type == "y") {
        if (auto* v = As<std::uint8_t>(r, k)) return OutValue::Int32(*v);
    } else if (type == "d") {
        if (auto* v = As<double>(r, k)) return OutValue::Double(*v);
    } else if (type == "ad") {
        if (auto* v = As<std::vector<double>>(r, k); v && ok) return OutValue::DoubleRow(*v);
    } else if (type == "as") {
        if (auto* v = As<std::vector<std::string>>(r, k); v && ok) return OutValue::CharRows(*v);
    } else if (type == "an") {
        if (auto* v = As<std::vector<std::int16_t>>(r, k); v && ok)
            return OutValue::Int32Row(std::vector<std::int32_t>(v->begin(), v->end()));  // sign-extended
    }
    return FailureValue(type);
}

Bridge::Outcome Error(std::string_view text) { return {std::string(text), {}}; }

}  // namespace

OutValue OutValue::Double(double v) { return DoubleRow({v}); }

OutValue OutValue::DoubleRow(std::vector<double> v)
{
    OutValue o;
    o.cls = Class::Double;
    o.cols = v.size();
    o.doubles = std::move(v);
    return o;
}

OutValue OutValue::Int32(std::int32_t v) { return Int32Row({v}); }

OutValue OutValue::Int32Row(std::vector<std::int32_t> v)
{
    OutValue o;
    o.cls = Class::Int32;
    o.cols = v.size();
    o.ints = std::move(v);
    return o;
}

OutValue OutValue::String(std::string text)
{
    OutValue o;
    o.cls = Class::Char;
    o.rows = text.empty() ? 0 : 1;
    o.cols = text.size();
    o.lines.push_back(std::move(text));
    return o;
}

OutValue OutValue::CharRows(std::vector<std::string> rows)
{
    OutValue o;
    o.cls = Class::Char;
    o.charRows = true;
    o.rows = rows.size();
    o.cols = 0;
    for (const std::string& r : rows) o.cols = std::max(o.cols, r.size());
    o.lines = std::move(rows);
    return o;
}

std::uint32_t NumberToWord(double value)
{
    if (!std::isfinite(value)) return 0;
    double r = std::fmod(std::trunc(value), 4294967296.0);
    if (r < 0) r += 4294967296.0;
    return static_cast<std::uint32_t>(r);
}

bool IsBusUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMinOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinOfLength[len]) return false;                       // overlong
        if (cp >= 0x110000) return false;                               // beyond Unicode
        if ((cp & 0xFFFFF800) == 0xD800) return false;                  // UTF-16 surrogates
        if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;  // non-characters
        i += len;
    }
    return true;
}

Bridge::Bridge(std::unique_ptr<IServerConnector> connector, Print print)
    : m_connector(std::move(connector)), m_print(std::move(print))
{
}

Bridge::~Bridge() = default;

bool Bridge::GetZTCOMServerObject()
{
    if (m_connected) {
        m_print(kAlreadyConnected);
        return true;
    }
    ConnectResult r = m_connector->Connect();
    switch (r.status) {
    case ConnectResult::Status::Connected:
        if (!r.link) return false;
        m_link = std::move(r.link);
        m_connected = true;
        m_print(kConnected);
        return true;
    case ConnectResult::Status::Unreachable: {
        char line[128];
        std::snprintf(line, sizeof line, kUnableToConnect, static_cast<unsigned>(r.hr));
        m_print(line);
        return false;
    }
    case ConnectResult::Status::NoInterface:
        return false;
    case ConnectResult::Status::Failed:
        m_print(kConnectThrew);
        return false;
    }
    return false;
}

void Bridge::ReleaseZTCOMServerObject()
{
    if (!m_connected) {
        m_print(kReleaseNotConnected);
        return;
    }
    m_link.reset();
    m_connected = false;
    m_print(kDisconnected);
}

Bridge::Outcome Bridge::Invoke(int nlhs, int nrhs, const IArg* const* prhs)
{
    try {
        return Run(nlhs, nrhs, prhs);
    } catch (const std::bad_alloc&) {
        return Error("out of memory");
    } catch (const std::exception& e) {
        return Error(e.what());
    }
}

Bridge::Outcome Bridge::Run(int nlhs, int nrhs, const IArg* const* prhs)
{
    if (nrhs < 1) return Error(kErrNoInput);
    const IArg& first = *prhs[0];
    if (!first.IsNumeric() || first.IsComplex() || first.Rows() != 1 || first.Cols() != 1 || !(first.Scalar() < 56))
        return Error(kErrFirstArgument);

    const std::size_t outputCount = static_cast<std::size_t>(std::max(nlhs, 1));
    const double number = std::trunc(first.Scalar());
    const Command* command = number >= 1 ? FindCommand(static_cast<int>(number)) : nullptr;

    // Every output the caller asked for gets a value, so none is left undefined on an early return;
    // more outputs than the command has are refused before anything is asked of the program.
    if (outputCount > 1 + (command ? command->outCount : 0)) return Error(kErrTooManyOutputs);
    Outcome outcome;
    outcome.outputs.push_back(OutValue::Double(1));
    for (std::size_t k = 1; k < outputCount; ++k) {
        // The rendered samples are an empty row until their length is known.
        const bool render = command->number == 10;
        outcome.outputs.push_back(render ? OutValue::DoubleRow({}) : FailureValue(command->outs[k - 1]));
    }

    if (!command) {
        // Not a command: connect (starting the program) and give no result.
        if (!m_connected) GetZTCOMServerObject();
        return outcome;
    }

    if (nrhs != command->nrhs) {
        if (command->silent) return outcome;
        return Error(kErrArgumentCount);
    }
    // The arguments are tested and converted before the program is asked for anything.
    std::vector<InValue> in(command->argCount);
    for (std::size_t i = 0; i < command->argCount; ++i) {
        const IArg& a = *prhs[i + 1];
        const ArgSpec& spec = command->args[i];
        if (!Passes(a, spec.kind)) return Error(kErrArgument);
        if (!Convert(a, spec, in[static_cast<std::size_t>(spec.param)])) return Error(kErrArgument);
    }
    // Room is left for the message's header and the method's names.
    if (BusBytes(in) > kZtBusMaxMessageBytes - 4096) return Error(kErrArgument);
    if (command->number == 10) {
        // The sample count must be the number of samples given.
        auto& samples = std::get<std::vector<double>>(in[1]);
        const double count = std::trunc(prhs[2]->Scalar());
        if (count != static_cast<double>(samples.size()) || samples.size() > std::numeric_limits<std::int32_t>::max())
            return Error(kErrArgument);
        const auto n = static_cast<std::int32_t>(samples.size());
        if (!m_connected && !GetZTCOMServerObject()) return outcome;
        RunDemandRender(*command, n, std::move(samples), outcome.outputs);
        return outcome;
    }

    if (!m_connected && !GetZTCOMServerObject()) return outcome;
    Reply reply;
    try {
        reply = m_link->Call(*command, in);
    } catch (const LinkError&) {
        OnLinkError(*command, outcome.outputs);
        return outcome;
    }
    outcome.outputs[0] = OutValue::Double(reply.hr);
    for (std::size_t k = 1; k < outputCount; ++k) outcome.outputs[k] = ToOutput(reply, k - 1, command->outs[k - 1]);
    return outcome;
}

void Bridge::RunDemandRender(const Command& command, std::int32_t count, std::vector<double> samples,
                             std::vector<OutValue>& outputs)
{
    // The layout's pin counts give the length of the output: n / I samples for each of O pins.
    const Command& pinInfo = *FindCommand(18);
    Reply pins;
    try {
        pins = m_link->Call(pinInfo, {std::int16_t(0)});
    } catch (const LinkError&) {
        OnLinkError(command, outputs);
        return;
    }
    const std::int32_t* inputs = As<std::int32_t>(pins, 0);
    const std::int32_t* outputsOfLayout = As<std::int32_t>(pins, 2);
    if (FAILED(pins.hr)) {
        outputs[0] = OutValue::Double(pins.hr);
        return;
    }
    if (!inputs || !outputsOfLayout || *inputs < 1 || *outputsOfLayout < 1) {
        // Without input or output pins the output length has no meaning: nothing is rendered.
        outputs[0] = OutValue::Double(E_FAIL);
        return;
    }
    const auto m = static_cast<std::size_t>(std::trunc(static_cast<double>(*outputsOfLayout) * count / *inputs));
    std::vector<double> rendered(m, 0.0);
    if (outputs.size() > 1) outputs[1] = OutValue::DoubleRow(rendered);

    Reply reply;
    try {
        reply = m_link->Call(command, {count, std::move(samples)});
    } catch (const LinkError&) {
        OnLinkError(command, outputs);
        return;
    }
    outputs[0] = OutValue::Double(reply.hr);
    if (reply.hr == S_OK && outputs.size() > 1) {
        if (const auto* got = As<std::vector<double>>(reply, 0)) {
            std::copy_n(got->begin(), std::min(m, got->size()), rendered.begin());
            outputs[1] = OutValue::DoubleRow(std::move(rendered));
        }
    }
}

void Bridge::OnLinkError(const Command& command, std::vector<OutValue>& outputs)
{
    m_print(Format(kExceptionCaught, std::string(GetCommandName(command.number)).c_str()));
    outputs[0] = OutValue::Double(1);
    // A program that has gone away is not asked again: the next call connects anew (and so starts
    // the program again), and this one says that it reached no program.
    if (!m_link->PeerPresent()) {
        outputs[0] = OutValue::Double(RPC_E_DISCONNECTED);
        ReleaseZTCOMServerObject();
    }
}

}  // namespace zt::invokezt
