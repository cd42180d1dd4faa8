// Reads of DSP memory (each with a fresh library buffer), the framework's status polls and the
// profiling requests.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/services/automationctx.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace {

// The library's buffer for one read, given back through its virtual destructor on every path.
struct ReadBuffer {
    CTBuffer* p = nullptr;
    explicit ReadBuffer(CZTTuningInterface* tuning)
    {
        if (FAILED(tuning->CreateBuffer(&p)))
            p = nullptr;
    }
    ~ReadBuffer() { delete p; }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    // Words 0 .. n - 1; false when the buffer does not hold them all.
    bool Copy(int n, std::uint32_t* out) const
    {
        if (!p || p->GetLength() < static_cast<ULONG>(n))
            return false;
        for (int i = 0; i < n; ++i) {
            LONG v = 0;
            if (FAILED(p->GetValue(static_cast<ULONG>(i), &v)))
                return false;
            out[i] = static_cast<std::uint32_t>(v);
        }
        return true;
    }
};

float FloatFromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

HRESULT CZtTuningHost::_mReadWords(std::uint32_t addr, int n, CTBuffer* buffer, ULONG* error, bool atomic)
{
    const ULONG count = static_cast<ULONG>(n);
    return atomic ? _m_pFWCtl->ReadMemory(addr, count, buffer, error) : _m_pFWCtl->ReadBlock(addr, count, buffer, error);
}

bool CZtTuningHost::mGetValue(std::uint32_t addr, std::int32_t* out, int n, ULONG* error, bool atomic)
{
    if (!_mInTuningMode())
        return false;
    if (addr == 0) {
        _mTrace("CZTApp::mGetValue:Invalid symbol address encountered");
        return false;
    }
    if (!m_bTuningLinkOpen || !_m_pFWCtl) {
        RecordAutomationError(ZT_E_PORT_OPEN);
        return false;
    }
    if (n == 0)
        return true;
    if (n < 0 || !out)
        return false;
    if (!m_link.mIsUp()) {
        // Nothing goes out while the link is lost: the read fails at once instead of waiting. A caller with a
        // status hears "busy", as the polls do: the panels' meters and monitors skip the reading and go on by
        // themselves once the link is back. Every such read says why to an automation client that asks.
        if (error)
            *error = TUNING_ERR_BUSY;
        RecordAutomationError(ZT_E_DSP_READ);
        RecordAutomationErrorText(CZtLinkWatch::kReadRefusedText);
        return false;
    }

    ReadBuffer buffer(_m_pFWCtl);
    bool ok = false;
    std::vector<std::uint32_t> words(static_cast<size_t>(n));
    if (buffer.p) {
        if (error) {
            ULONG e = 0;
            HRESULT hr = _mReadWords(addr, n, buffer.p, &e, atomic);
            ok = SUCCEEDED(hr) && e == 0;
            // The read that loses the link is answered as those after it: busy until the link is back.
            if (!ok && _mNoteFailure(hr, e))
                e = TUNING_ERR_BUSY;
            // A failed read never carries the success code to its caller.
            *error = ok || e != 0 ? e : TUNING_ERR_OP_FAILED;
        } else {
            ok = _mRetryLoop([&](ULONG* e) { return _mReadWords(addr, n, buffer.p, e, atomic); });
        }
        if (ok && !buffer.Copy(n, words.data())) {
            ok = false;
            if (error)
                *error = TUNING_ERR_OP_FAILED;
        }
    } else if (error) {
        *error = TUNING_ERR_OP_FAILED;
    }
    if (!ok) {
        RecordAutomationError(ZT_E_DSP_READ);
        return false;
    }
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::int32_t>(words[static_cast<size_t>(i)]);
    return true;
}

// n words through mGetValue with the model's int status: 0 on success, else a tuning error code (also
// when the host refused before asking the library, so a caller never takes a refusal for a value).
bool CZtTuningHost::_mReadWithStatus(std::uint32_t addr, std::int32_t* out, int n, int* status, bool atomic)
{
    ULONG e = 0;
    const bool ok = mGetValue(addr, out, n, status ? &e : nullptr, atomic);
    if (status) {
        if (!ok && e == 0)
            e = !_mInTuningMode() ? TUNING_ERR_NOT_TUNING
                : !m_bTuningLinkOpen ? TUNING_ERR_CONNECT
                                     : TUNING_ERR_OP_FAILED;
        *status = ok ? 0 : static_cast<int>(e);
    }
    return ok;
}

// One word at an element's address; an element before the first or past the address space is never read.
bool CZtTuningHost::_mReadElement(std::uint32_t addr, std::int32_t* out, int index, int width, int* status, bool atomic)
{
    bool ok = false;
    const std::uint32_t a = addr ? _mElementAddress(addr, index, width, &ok) : 0;
    if (addr && !ok) {
        if (status)
            *status = TUNING_ERR_OP_FAILED;
        return false;
    }
    return _mReadWithStatus(a, out, 1, status, atomic);
}

bool CZtTuningHost::mReadInt(std::uint32_t addr, std::int32_t* out, int* status, bool atomic)
{
    std::int32_t v = 0;
    if (!_mReadWithStatus(addr, &v, 1, status, atomic))
        return false;
    if (out)
        *out = v;
    return true;
}

bool CZtTuningHost::mReadFloat(std::uint32_t addr, float* out, int* status, bool atomic)
{
    std::int32_t v = 0;
    if (!_mReadWithStatus(addr, &v, 1, status, atomic))
        return false;
    if (out)
        *out = FloatFromBits(static_cast<std::uint32_t>(v));
    return true;
}

bool CZtTuningHost::mReadShort(std::uint32_t addr, std::int16_t* out, int* status, bool atomic)
{
    std::int32_t v = 0;
    const bool ok = _mReadWithStatus(addr, &v, 1, status, atomic);
    if (out)
        *out = ok ? static_cast<std::int16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu) : 0;
    return ok;
}

bool CZtTuningHost::mReadIntElement(std::uint32_t addr, std::int32_t* out, int index, int* status, bool atomic)
{
    std::int32_t v = 0;
    if (!_mReadElement(addr, &v, index, 32, status, atomic))
        return false;
    if (out)
        *out = v;
    return true;
}

bool CZtTuningHost::mReadFloatElement(std::uint32_t addr, float* out, int index, int* status, bool atomic)
{
    std::int32_t v = 0;
    if (!_mReadElement(addr, &v, index, 32, status, atomic))
        return false;
    if (out)
        *out = FloatFromBits(static_cast<std::uint32_t>(v));
    return true;
}

bool CZtTuningHost::mReadShortElement(std::uint32_t addr, std::int16_t* out, int index, int* status, bool atomic)
{
    std::int32_t v = 0;
    const bool ok = _mReadElement(addr, &v, index, 16, status, atomic);
    if (out)
        *out = ok ? static_cast<std::int16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu) : 0;
    return ok;
}

bool CZtTuningHost::mReadArray(std::uint32_t addr, int count, std::int32_t* values, int* status, bool atomic)
{
    return _mReadWithStatus(addr, values, count, status, atomic);
}

bool CZtTuningHost::mReadArrayAsDouble(std::uint32_t addr, int count, double* values, int* status, bool atomic)
{
    if (count < 0 || (count > 0 && !values))
        return false;
    std::vector<std::int32_t> words(static_cast<size_t>(count), 0);   // zeros stand for a failed read
    const bool ok = mReadArray(addr, count, words.data(), status, atomic);
    // The words are floats on the byte-addressed family too: the float writers put their bit patterns
    // there, so reading them as integers would turn every value written into a different one.
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<double>(FloatFromBits(static_cast<std::uint32_t>(words[static_cast<size_t>(i)])));
    return ok;
}

// ---- status polls -----------------------------------------------------------------------------

bool CZtTuningHost::_mPollPreconditions(ULONG* error)
{
    if (error)
        *error = 0;
    // No poll runs inside a Retry/Cancel box nor while the link is lost; the frame takes "busy" as "try at
    // the next tick". A box comes first: while the library is being put into tool mode 3 (a Retry on the
    // way into tuning) the status tick runs in the box's loop, and it must wait for the answer rather than
    // take the mode not yet set for a failure that ends polling.
    if (m_bReportingError && m_bTuningLinkOpen && _m_pFWCtl) {
        if (error)
            *error = TUNING_ERR_BUSY;
        return false;
    }
    if (!m_bTuningLinkOpen || !_m_pFWCtl || !_mInTuningMode())
        return false;
    if (!m_link.mIsUp()) {
        if (error)
            *error = TUNING_ERR_BUSY;
        return false;
    }
    return true;
}

bool CZtTuningHost::_mReadFrameworkWords(const char* symbol, int n, std::uint32_t* out, ULONG* error, bool second)
{
    long address = 0;
    if (!_mFrameworkAddress(symbol, &address))
        return false;
    ReadBuffer buffer(_m_pFWCtl);
    if (!buffer.p)
        return false;
    ULONG e = 0;
    const auto a = static_cast<ULONG>(address);
    HRESULT hr = second ? _m_pFWCtl->ReadBlock2(a, static_cast<ULONG>(n), buffer.p, &e)
                        : _m_pFWCtl->ReadBlock(a, static_cast<ULONG>(n), buffer.p, &e);
    if (_mNoteFailure(hr, e))
        e = TUNING_ERR_BUSY;   // the poll resumes by itself once the link is back
    if (error)
        *error = e;
    return SUCCEEDED(hr) && e == 0 && buffer.Copy(n, out);
}

// The framework's symbols are looked up once per link: a poll every 250 ms then costs no round trip to
// the environment, and a silent environment holds no poll for a look-up's time-out.
bool CZtTuningHost::_mFrameworkAddress(const char* symbol, long* address)
{
    auto it = m_frameworkAddresses.find(symbol);
    if (it != m_frameworkAddresses.end()) {
        *address = it->second;
        return true;
    }
    int status = -1;
    const long a = m_env->mEvaluateExpressionToLong(symbol, &status);
    if (status != 0)
        return false;
    m_frameworkAddresses[symbol] = a;
    *address = a;
    return true;
}

bool CZtTuningHost::mPollMasterFlags(int* flags, ULONG* error)
{
    if (!_mPollPreconditions(error))
        return false;
    std::uint32_t w = 0;
    if (!_mReadFrameworkWords("&QMXMaster.iFlags", 1, &w, error))
        return false;
    if (flags)
        *flags = static_cast<int>(w);
    return true;
}

bool CZtTuningHost::mPollLayout(ZtLayoutStatus* status, ULONG* error)
{
    if (!_mPollPreconditions(error))
        return false;
    std::uint32_t w[6] = {};
    if (!_mReadFrameworkWords("&Layout1.iSampleRate", 6, w, error))
        return false;
    if (!status)
        return true;
    const double clock = m_env->mGetClockSpeed();
    int tick = 0;
    if (!m_env->mGetTickSize(&tick)) {
        _mTrace("ERROR:Null pointer access in mPollLayout()");
        tick = 0;
    }
    std::memcpy(status->words, w, sizeof w);
    status->sampleRate = static_cast<int>(w[0]);
    // The layout's counts are per block of w3 samples, the profiled module's per tick; a zero block
    // size, clock or tick size gives a load of 0, never an infinite or undefined one.
    const double rate = static_cast<double>(w[0]);
    status->load = ProcessorShare(w[1], rate, w[3], clock);
    status->peak = ProcessorShare(w[2], rate, w[3], clock);
    status->moduleLoad = ProcessorShare(w[4], rate, tick, clock);
    status->modulePeak = ProcessorShare(w[5], rate, tick, clock);
    return true;
}

bool CZtTuningHost::mPollBitStreamDetector(int* first, int* second, ULONG* error)
{
    if (!_mPollPreconditions(error))
        return false;
    std::uint32_t w[5] = {};
    if (!_mReadFrameworkWords("&FWMaster.iBitStreamDetectorState", 5, w, error, true))
        return false;
    if (first)
        *first = static_cast<int>(w[2]);
    if (second)
        *second = static_cast<int>(w[0]);
    return true;
}

// ---- profiling --------------------------------------------------------------------------------

bool CZtTuningHost::mSelectProfiledModule(ULONG moduleAddress, ULONG* error)
{
    if (error)
        *error = 0;
    if (!m_bTuningLinkOpen || !_m_pFWCtl || !_mInTuningMode())
        return false;
    if (!m_link.mIsUp()) {
        if (error)
            *error = TUNING_ERR_BUSY;   // profiling waits for the link and goes on where it was
        return false;
    }
    long layout = 0;
    if (!_mFrameworkAddress("&Layout1", &layout))
        return false;
    ULONG e = 0;
    HRESULT hr = _m_pFWCtl->SetProfiledModule(static_cast<ULONG>(layout), moduleAddress, &e);
    if (_mNoteFailure(hr, e))
        e = TUNING_ERR_BUSY;
    if (error)
        *error = e;
    if (FAILED(hr) || e != 0) {
        RecordAutomationError(ZT_E_TUNING_TIMEOUT);
        return false;
    }
    return true;
}

bool CZtTuningHost::mProfileInterruptLevel(ULONG cycles, ULONG* result)
{
    if (!m_bTuningLinkOpen || !_m_pFWCtl || !_mInTuningMode() || !m_link.mIsUp())
        return false;
    ULONG reply = 0, e = 0;
    HRESULT hr = _m_pFWCtl->ProfileInterruptLevel(cycles, &reply, &e);
    _mNoteFailure(hr, e);
    if (result)
        *result = reply;
    if (FAILED(hr) || e != 0) {
        RecordAutomationError(ZT_E_TUNING_TIMEOUT);
        return false;
    }
    return true;
}

bool CZtTuningHost::mResetProfilePeak()
{
    // Outside tuning there is nothing to reset: no lookup through the environment either.
    if (!_mInTuningMode() || !m_bTuningLinkOpen || !m_link.mIsUp())
        return false;
    long address = 0;
    if (!_mFrameworkAddress("&Layout1.iProfileCyclesPeak", &address) || address == 0)
        return false;
    const bool ownGroup = m_nAtomicSectionCount == 0;
    _mSendUpdate(static_cast<std::uint32_t>(address), 0, false, 32, 0);
    return !ownGroup || mLastGroupSent();
}
