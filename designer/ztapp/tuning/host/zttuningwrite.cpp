// Message groups and write records: every value written to the running DSP goes into the host
// message buffer as a record; consecutive writes to rising nearby words fold into one record, and the
// outermost group's close sends the buffer as one message of opcode 5. A group that outgrows the
// buffer is sent in several messages.
//
// Payload: word 0 counts the records; each record starts with a header word
//   bits 0-15 value count (status for a module-status record), bits 16-17 kind, bit 31 atomic.
//   WRITE32      header, address, value
//   RUN          header, base, skip mask, n values (offsets 0 < o1 < ... <= 32 words from the base;
//                mask bit j set: the word at offset j + 1 is skipped)
//   MODULE_STATUS header (status in bits 0-15), instance address
//   WRITE16      header, address, (n + 1) / 2 words of two values, the earlier one in the high half
#include <cinttypes>

#include "platform/services/automationctx.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace {

constexpr std::uint32_t kKindShift = 16;
constexpr std::uint32_t Kind(std::uint32_t header) { return (header >> kKindShift) & 3u; }

}  // namespace

// ---- buffer words -----------------------------------------------------------------------------

std::uint32_t CZtTuningHost::_mWord(ULONG index)
{
    LONG v = 0;
    m_pMsgBuffer->GetValue(index, &v);
    return static_cast<std::uint32_t>(v);
}

void CZtTuningHost::_mSetWord(ULONG index, std::uint32_t value) { m_pMsgBuffer->SetValue(index, static_cast<LONG>(value)); }

void CZtTuningHost::_mAppend(std::uint32_t value) { m_pMsgBuffer->Append(static_cast<LONG>(value)); }

// ---- groups -----------------------------------------------------------------------------------

void CZtTuningHost::mBeginMessage(bool atomic)
{
    if (!_mInTuningMode())
        return;
    if (!m_bTuningLinkOpen || !_m_pFWCtl || !m_pMsgBuffer) {
        RecordAutomationError(ZT_E_PORT_OPEN);
        return;
    }
    if (m_nAtomicSectionCount++ == 0) {
        m_nGroupWords = 0;
        // Room for a whole message's words, so that no append can fail inside the group.
        const int size = m_env->mGetTuningBufferSize();
        if (size > 0 && m_pMsgBuffer->GetCapacity() < static_cast<ULONG>(size))
            m_pMsgBuffer->SetLength(static_cast<ULONG>(size));
        m_pMsgBuffer->Resize(1);
        m_nAtomicLevel = -1;
        m_bAtomic = false;
        m_bGroupFailed = false;
        m_nRunLastOffset = 0;
    }
    if (atomic && !m_bAtomic) {
        m_bAtomic = true;
        m_nAtomicLevel = m_nAtomicSectionCount;
    }
}

void CZtTuningHost::mEndMessage()
{
    if (!_mInTuningMode())
        return;
    if (!m_bTuningLinkOpen || !_m_pFWCtl || !m_pMsgBuffer) {
        RecordAutomationError(ZT_E_PORT_OPEN);
        return;
    }
    if (m_bAtomic && m_nAtomicLevel == m_nAtomicSectionCount)
        m_bAtomic = false;
    --m_nAtomicSectionCount;
    if (m_nAtomicSectionCount == 0) {
        // A group whose earlier send was cancelled has been reported once; its rest is dropped.
        if (!m_bGroupFailed) {
            const ULONG length = m_pMsgBuffer->GetLength();
            if (!_mSendMessageBuffer())
                m_bGroupFailed = true;
            m_nGroupWords += static_cast<int>(length);
        }
        m_env->mSetMaxTuningMessageSize(m_nGroupWords);
        m_nAtomicLevel = -1;
    } else if (m_nAtomicSectionCount < 0) {
        m_nAtomicSectionCount = 0;
    }
}

bool CZtTuningHost::_mSendMessageBuffer()
{
    CZTTuningInterface* tuning = _m_pFWCtl;
    CTBuffer* buffer = m_pMsgBuffer;
    if (_mRetryLoop([&](ULONG* err) { return tuning->SendMessageBuffer(buffer, err); }))
        return true;
    RecordAutomationError(ZT_E_DSP_WRITE);
    return false;
}

bool CZtTuningHost::_mEnsureMessageSpace(int words)
{
    const long length = static_cast<long>(m_pMsgBuffer->GetLength());
    if (length + words <= m_env->mGetTuningBufferSize() - 2)
        return false;
    // A whole layout's values written by the heal take as many messages as they need; that is no
    // user's group outgrowing the buffer, and no reason to enlarge it.
    if (m_nAtomicSectionCount > 0 && !m_bHealGroup && g_pOutputWnd)
        g_pOutputWnd->AddMessage("WARNING: Tuning message buffer exceeded while atomic section open. Try increasing "
                                 "size of tuning message buffer.",
                                 CRWStatusWnd::kWarning);
    m_nGroupWords += static_cast<int>(length);
    if (!m_bGroupFailed && !_mSendMessageBuffer())
        m_bGroupFailed = true;
    m_pMsgBuffer->Resize(1);
    return true;
}

// ---- records ----------------------------------------------------------------------------------

void CZtTuningHost::_mAppendWriteRecord(std::uint32_t addr, std::uint32_t value, int width)
{
    _mSetWord(0, _mWord(0) + 1);
    m_nLastRecordIndex = m_pMsgBuffer->GetLength();
    std::uint32_t header = 0x00000001u;
    if (width == 16) {
        header = (TUNING_REC_WRITE16 << kKindShift) | 1u;
        value <<= 16;   // the value in the high half
    }
    if (m_bAtomic)
        header |= TUNING_REC_ATOMIC;
    _mAppend(header);
    _mAppend(addr);
    _mAppend(value);
    m_nRunLastOffset = 0;
}

// Folds the write into the last record when its kind allows; false when a new record is needed (the
// buffer may then have been sent to make room). Only rising addresses a whole number of words (or
// 16-bit places) past the last value fold, so a record never reaches a junk or wrapped address.
bool CZtTuningHost::_mFoldIntoLastRecord(std::uint32_t a, std::uint32_t v, int width, std::uint32_t step)
{
    const ULONG last = m_nLastRecordIndex;
    const std::uint32_t header = _mWord(last);
    const std::uint32_t atomicBit = m_bAtomic ? TUNING_REC_ATOMIC : 0;
    switch (Kind(header)) {
    case TUNING_REC_WRITE32: {
        if (width != 32 || _mEnsureMessageSpace(2))
            return false;
        const std::uint32_t b = _mWord(last + 1);
        if (b == 0 || a <= b || (a - b) % step != 0)
            return false;
        const std::uint32_t d = (a - b) / step;
        if (d > 32)
            return false;
        const std::uint32_t x = _mWord(last + 2);
        _mSetWord(last, (TUNING_REC_RUN << kKindShift) | 2u | atomicBit);
        _mSetWord(last + 2, d > 1 ? (1u << (d - 1)) - 1 : 0);   // offsets 1 .. d - 1 skipped
        _mAppend(x);
        _mAppend(v);
        m_nRunLastOffset = static_cast<int>(d);
        m_nRunLastAddress = a;
        return true;
    }
    case TUNING_REC_RUN: {
        if (_mEnsureMessageSpace(1) || width != 32)
            return false;
        const std::uint32_t previous = m_nRunLastAddress;
        if (a <= previous || (a - previous) % step != 0)
            return false;
        const std::uint64_t k = static_cast<std::uint64_t>(m_nRunLastOffset) + (a - previous) / step;
        if (k > 32)
            return false;
        std::uint32_t mask = _mWord(last + 2);
        for (std::uint64_t j = static_cast<std::uint64_t>(m_nRunLastOffset); j + 2 <= k; ++j)
            mask |= 1u << j;
        _mSetWord(last + 2, mask);
        _mSetWord(last, header + 1);
        _mAppend(v);
        m_nRunLastOffset = static_cast<int>(k);
        m_nRunLastAddress = a;
        return true;
    }
    case TUNING_REC_WRITE16: {
        if (width != 16)
            return false;
        const std::uint32_t b = _mWord(last + 1);
        const std::uint32_t n = header & 0xFFFFu;
        if (n >= 0xFFFFu || a <= b || (a - b) % 2 != 0 || (a - b) / 2 != n)
            return false;
        const bool newWord = n % 2 == 0;
        if (newWord && _mEnsureMessageSpace(1))
            return false;
        _mSetWord(last, header + 1);
        if (newWord) {
            _mAppend(v << 16);
        } else {
            const ULONG at = last + (n + 1) / 2 + 1;
            _mSetWord(at, _mWord(at) | (v & 0xFFFFu));
        }
        return true;
    }
    default:   // a module status is never merged
        return false;
    }
}

// ---- the worker behind every writer -----------------------------------------------------------

void CZtTuningHost::_mRefuseWrite(const char* why, std::uint32_t addr, int index)
{
    _mTrace(zt::StrPrintf("CZTApp::_mSendUpdate: write refused (%s) at 0x%08" PRIX32 " element %d", why, addr, index));
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(zt::StrPrintf("Tuning write refused: %s.", why), CRWStatusWnd::kError);
}

std::uint32_t CZtTuningHost::_mElementAddress(std::uint32_t addr, int index, int width, bool* ok)
{
    *ok = index >= 0;
    if (!*ok)
        return 0;
    std::uint64_t offset = static_cast<std::uint64_t>(index);
    if (m_env->mIsFixedPointProcessor())
        offset *= width == 16 ? 2u : 4u;
    const std::uint64_t a = static_cast<std::uint64_t>(addr) + offset;
    *ok = a <= 0xFFFFFFFFull;
    return static_cast<std::uint32_t>(a);
}

void CZtTuningHost::_mSendUpdate(std::uint32_t addr, std::uint32_t value, bool moduleStatus, int width, int index)
{
    if (!_mInTuningMode())
        return;
    const bool byteFamily = m_env->mIsFixedPointProcessor();
    const std::uint32_t step = byteFamily ? 4u : 1u;
    if (!byteFamily)
        width = 32;   // the caller already sign-extended 16-bit values
    if (addr == 0) {
        _mTrace("CZTApp::_mSendUpdate:Invalid symbol address encountered");
        // An element of an unresolved variable would land at a junk address: say so.
        if (index != 0)
            _mRefuseWrite("the variable's DSP address is unresolved", addr, index);
        return;
    }
    bool ok = false;
    const std::uint32_t a = _mElementAddress(addr, index, width, &ok);
    if (!ok) {
        _mRefuseWrite("the element lies outside the DSP's address space", addr, index);
        return;
    }
    if (moduleStatus && value > 3) {
        _mRefuseWrite(zt::StrPrintf("module status %d is not 0, 1, 2 or 3", static_cast<int>(value)).c_str(), addr,
                      index);
        return;
    }
    if (!m_bTuningLinkOpen || !_m_pFWCtl || !m_pMsgBuffer) {
        RecordAutomationError(ZT_E_PORT_OPEN);
        return;
    }
    if (m_env->mGetTuningBufferSize() < 6) {
        _mRefuseWrite("the tuning message buffer is smaller than one write record (6 words)", addr, index);
        return;
    }

    if (!m_link.mIsUp()) {
        // Nothing goes out while the link is lost: the write fails at once (the group with it). The value
        // stays the program's, and the heal writes it with every other one once the link is back.
        m_link.mOnWriteRefused();
        _mFlushLinkNotices();
        m_bGroupFailed = true;
        RecordAutomationError(ZT_E_DSP_WRITE);
        return;
    }
    const bool ownGroup = m_nAtomicSectionCount == 0;
    if (ownGroup)
        mBeginMessage(false);
    if (m_bGroupFailed) {
        // The group's earlier send failed and was reported: this write is dropped with it.
    } else if (moduleStatus) {
        _mEnsureMessageSpace(2);
        if (!m_bGroupFailed) {
            _mSetWord(0, _mWord(0) + 1);
            m_nLastRecordIndex = m_pMsgBuffer->GetLength();
            _mAppend((TUNING_REC_MODULE_STATUS << kKindShift) | value | (m_bAtomic ? TUNING_REC_ATOMIC : 0));
            _mAppend(a);
            m_nRunLastOffset = 0;
        }
    } else {
        const bool folded = _mWord(0) != 0 &&
                            ((_mWord(m_nLastRecordIndex) & TUNING_REC_ATOMIC) != 0) == m_bAtomic &&
                            _mFoldIntoLastRecord(a, value, width, step);
        if (!folded && !m_bGroupFailed) {
            _mEnsureMessageSpace(3);
            if (!m_bGroupFailed)
                _mAppendWriteRecord(a, value, width);
        }
    }
    if (ownGroup)
        mEndMessage();
}

// ---- the writers ------------------------------------------------------------------------------

namespace {

std::uint32_t SignExtend16(std::uint16_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v))); }

}  // namespace

void CZtTuningHost::mWriteInt(std::uint32_t addr, std::int32_t value)
{
    _mSendUpdate(addr, static_cast<std::uint32_t>(value), false, 32, 0);
}

void CZtTuningHost::mWriteFloat(std::uint32_t addr, std::uint32_t floatBits) { _mSendUpdate(addr, floatBits, false, 32, 0); }

void CZtTuningHost::mWriteShort(std::uint32_t addr, std::uint16_t value) { _mSendUpdate(addr, SignExtend16(value), false, 16, 0); }

void CZtTuningHost::mWriteIntElement(std::uint32_t addr, std::int32_t value, int index)
{
    _mSendUpdate(addr, static_cast<std::uint32_t>(value), false, 32, index);
}

void CZtTuningHost::mWriteShortElement(std::uint32_t addr, std::uint16_t value, int index)
{
    _mSendUpdate(addr, SignExtend16(value), false, 16, index);
}

void CZtTuningHost::mWriteFloatElement(std::uint32_t addr, std::uint32_t floatBits, int index)
{
    _mSendUpdate(addr, floatBits, false, 32, index);
}

void CZtTuningHost::mWriteModuleStatus(std::uint32_t addr, int status)
{
    _mSendUpdate(addr, static_cast<std::uint32_t>(status), true, 32, 0);
}
