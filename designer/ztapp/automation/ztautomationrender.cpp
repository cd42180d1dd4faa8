// The automation object: demand render. The target's framework is switched into a mode in which it
// renders blocks of samples on request; DemandRender writes the samples of every layout input pin into
// the target's processing buffer block by block (one tick of samples per block), has each block
// rendered and reads the samples of every layout output pin back.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "com/tuning/common/zttuning.h"
#include "platform/services/automationctx.h"
#include "platform/services/strutil.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/automation/automationwhy.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

// One call on the tuning object: it fails on a failed HRESULT or a tuning error word.
template <typename Op>
bool Succeeds(Op op)
{
    // Preset to 0, so an operation that leaves the word alone is judged by its HRESULT. Both are
    // needed: the call can go through while the word reports that the target turned the request
    // down.
    ULONG err = 0;
    return SUCCEEDED(op(&err)) && err == 0;
}

using zt::why::Refuse;

constexpr const char* kNoLink = "the tuning link is not open: demand render needs tuning mode";

// Converting a double beyond the range of float is undefined in C++, so it is limited first: 1e300
// becomes FLT_MAX. A NaN would pass through the clamp; DemandRender refuses those before it gets
// here.
float ToFloat(double x) { return static_cast<float>(std::clamp(x, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX))); }

}  // namespace

// Has to succeed with mode 1 before DemandRender will run, since it sets both things rendering
// depends on: the flag and the buffer's address.
HRESULT CZTAutomation::SetDemandRenderMode(std::uint8_t mode)
{
    SystemTrace("CZTAutomation::SetDemandRenderMode called");
    CAutomationCallScope call;
    if (!m_pApp || !m_pApp->mIsTuningLinkOpen())
        return Refuse(E_FAIL, kNoLink);
    CZTTuningInterface* tuning = m_pApp->mGetTuningInterface();
    if (!tuning) {
        SystemTrace("CZTAutomation::SetDemandRenderMode:_m_pFWCtl is NULL");
        return Refuse(E_FAIL, "the tuning library gave no tuning object");
    }
    if (!Succeeds([&](ULONG* err) { return tuning->SetDemandRenderMode(mode, err); }))
        return Refuse(ZT_E_RENDER, zt::StrPrintf("the target did not switch to demand-render mode %d", mode));
    // Switching off needs no address. The old one stays stored but is not used while the flag is
    // false.
    if (mode != 0) {
        ULONG address = 0;
        if (!Succeeds([&](ULONG* err) { return tuning->QueryProcessingBuffer(0, &address, err); })) {
            SystemTrace("CZTAutomation::SetDemandRenderMode:QueryProcessingBuffer() failed");
            // Without the buffer's address no block may be written: rendering stays refused.
            m_bDemandRenderMode = false;
            return Refuse(ZT_E_IO_BUFFER, "the target did not tell the address of its processing buffer");
        }
        m_processingBufferAddress = address;
    }
    // Mode 1 alone enables rendering. Another nonzero mode, such as 2, is sent to the target and
    // has its address stored, yet DemandRender still refuses.
    m_bDemandRenderMode = mode == 1;
    return CAutomationCallScope::Apply(S_OK);
}

// Samples lie channel after channel, and count covers all of them: with 2 inputs and a count of
// 200, entries 0 to 99 belong to the first pin and 100 to 199 to the second. The output is laid
// out the same way.
HRESULT CZTAutomation::DemandRender(std::int32_t count, const std::vector<double>* in, std::vector<double>* out)
{
    SystemTrace("CZTAutomation::DemandRender called");
    CZtModel* model = mGetActiveModel();
    if (!model) {
        SystemTrace("ERROR:Null pointer access in CZTAutomation::DemandRender()");
        // The call scope is opened further down, so on this path the error text is cleared
        // explicitly before the new one is set.
        ClearAutomationErrorText();
        return Refuse(E_FAIL, zt::why::NoSystem());
    }
    const int tick = model->mGetTickSize();
    CAutomationCallScope call;
    if (!m_pApp || !m_pApp->mIsTuningLinkOpen())
        return Refuse(E_FAIL, kNoLink);
    if (!m_bDemandRenderMode)
        return Refuse(E_FAIL, "demand-render mode is off: SetDemandRenderMode(1) switches it on");
    if (!in || !out)
        return Refuse(E_FAIL, "no array of samples was given");
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    CZTTuningInterface* tuning = m_pApp->mGetTuningInterface();
    // A missing system manager counts as 0 pins and is refused below, which is why sys can be
    // dereferenced later without a test.
    const int nIn = sys ? sys->mGetInputPinCount() : 0;
    const int nOut = sys ? sys->mGetOutputPinCount() : 0;
    if (nIn < 1 || nOut < 1) {
        SystemTrace("CZTAutomation::DemandRender: There invalid number of I/O pins in the layout");
        return Refuse(E_FAIL, "the layout needs an input pin and an output pin to render");
    }
    if (in->empty())
        return Refuse(E_FAIL, "no input samples were given");
    if (!tuning || !m_pInputBuffer || !m_pOutputBuffer || tick < 1)
        return Refuse(E_FAIL, "the tuning library gave no buffers to render with");
    // The sign is tested before the cast, as a negative count would turn into a huge unsigned
    // number.
    if (count < 0 || in->size() != static_cast<std::size_t>(count))
        return Refuse(ZT_E_INVALID_PARAM,
                      zt::StrPrintf("the sample count %d is not the number of samples given, %zu", count, in->size()));
    // Nothing that is not a number goes to the DSP; no answer larger than one bus message can carry.
    if (!std::all_of(in->begin(), in->end(), [](double x) { return std::isfinite(x); }))
        return Refuse(ZT_E_INVALID_PARAM, zt::why::NotFinite("an input sample"));
    // Worked out in floating point, so the product cannot overflow an int before the limit is
    // tested. A count of 96 with 2 inputs and 3 outputs gives 144.
    const auto total = static_cast<std::int64_t>(static_cast<double>(count) / nIn * nOut);
    if (total > kMaxRenderOutput)
        return Refuse(ZT_E_INVALID_PARAM,
                      zt::StrPrintf("the answer would hold %lld samples: one call answers at most %lld",
                                    static_cast<long long>(total), static_cast<long long>(kMaxRenderOutput)));
    // Done after the last argument check, so a refused argument leaves the caller's vector alone.
    // If a later block fails, the vector holds the finished blocks followed by zeros.
    out->assign(static_cast<std::size_t>(total), 0.0);

    const bool fixedPoint = sys->mIsFixedPointProcessor();
    const int perChannel = count / nIn;
    const auto blockWords = static_cast<ULONG>(nIn * tick);
    std::vector<double> scratch(blockWords, 0.0);
    int remaining = perChannel;
    // With 100 samples per channel and a tick of 32 the blocks are 32, 32, 32 and 4 long. A count
    // below the number of inputs gives 0 per channel, and no block is rendered.
    for (int block = 0; remaining != 0; ++block) {
        const int length = std::min(remaining, tick);
        // Channels are packed by the block's real length, not by the tick: in a last block of 4,
        // the second channel starts at word 4. Words behind the packed part keep samples of the
        // block before; they are sent too, but the target is asked to render only length samples.
        for (int c = 0; c < nIn; ++c)
            for (int i = 0; i < length; ++i)
                scratch[static_cast<std::size_t>(c * length + i)] =
                    (*in)[static_cast<std::size_t>(c * perChannel + block * tick + i)];
        if (HRESULT hr = m_pInputBuffer->SetLength(blockWords); FAILED(hr))
            return Refuse(hr, "the input block does not fit the tuning library's buffer");
        for (ULONG p = 0; p < blockWords; ++p) {
            const HRESULT hr = fixedPoint ? m_pInputBuffer->SetValue(p, DoubleToFract32NoWarning(scratch[p]))
                                          : m_pInputBuffer->SetFloatValue(p, ToFloat(scratch[p]));
            if (FAILED(hr))
                return Refuse(hr, "the input block does not fit the tuning library's buffer");
        }
        // Input and output share one buffer on the target, so the order write, render, read is
        // fixed, and the next block has to be written afresh.
        if (!Succeeds([&](ULONG* err) { return tuning->WriteBlock(m_processingBufferAddress, m_pInputBuffer, err); }))
            return Refuse(ZT_E_DSP_WRITE, zt::StrPrintf("block %d could not be written to the DSP", block));
        if (!Succeeds([&](ULONG* err) { return tuning->RenderSamples(0, static_cast<ULONG>(length), err); }))
            return Refuse(ZT_E_RENDER, zt::StrPrintf("the target did not render block %d", block));
        // A full tick per output is read each time, even for a short last block; the loops below
        // pick out the words in use.
        if (!Succeeds([&](ULONG* err) {
                return tuning->ReadBlock(m_processingBufferAddress, static_cast<ULONG>(tick * nOut), m_pOutputBuffer,
                                         err);
            }))
            return Refuse(ZT_E_DSP_READ, zt::StrPrintf("block %d could not be read from the DSP", block));
        for (int j = 0; j < nOut; ++j)
            for (int i = 0; i < length; ++i) {
                // Uses the same packing by length as the input: in a block of 4, sample 1 of the
                // second output is word 5.
                const auto word = static_cast<ULONG>(j * length + i);
                double sample = 0;
                if (fixedPoint) {
                    LONG v = 0;
                    if (FAILED(m_pOutputBuffer->GetValue(word, &v)))
                        return Refuse(ZT_E_DSP_READ, zt::StrPrintf("block %d came back short", block));
                    sample = Fract32ToDouble(v);
                } else {
                    float v = 0;
                    if (FAILED(m_pOutputBuffer->GetFloatValue(word, &v)))
                        return Refuse(ZT_E_DSP_READ, zt::StrPrintf("block %d came back short", block));
                    sample = v;
                }
                (*out)[static_cast<std::size_t>(j * perChannel + block * tick + i)] = sample;
            }
        remaining = remaining > tick ? remaining - tick : 0;
    }
    return CAutomationCallScope::Apply(S_OK);
}
