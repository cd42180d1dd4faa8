// Data-channel transport and the data-channel library's tuning class.
#include "com/tuning/hxl/hxlcomm.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Carries tuning messages through a channel buffer in the target's memory, reached through the
// development environment. Write stores the request in the buffer and then sets the status word
// just behind it to 3; Read polls that word until it announces a reply. SetMode(3) must come
// first, because it makes the connection and finds the channel address, and leaving mode 3 drops
// it. A failed memory access marks the transport as in error, and it refuses further traffic until
// a new connection succeeds. ReadBlock goes around the messages and reads target memory directly.
unsigned long TickMs()
{
    using namespace std::chrono;
    return static_cast<unsigned long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Waited before each connection attempt, and shared by all objects because it is static.
unsigned CZTTuningHXL::s_connectDelayMs = 250;

ULONG CHXLComm::Open(ULONG /*port*/)
{
    // The channel is opened when tuning starts, not here.
    ZtTuningTrace("CHXLComm::Open\n");
    return 0;
}

void CHXLComm::Close()
{
    m_channelAddress = -1;
    _Close();
    m_open = false;
    ZtTuningTrace("CHXLComm::Close\n");
}

ULONG CHXLComm::_Open()
{
    ZtTuningTrace("CHXLComm::_Open: entry\n");
    using zt::devenv::Fault;
    // The order counts: mFailed records whether the environment is gone, and Close needs that to
    // decide if the target can still be released.
    auto fail = [this](const zt::devenv::Error& e) {
        ZtTuningTrace("CHXLComm::_Open: catch error (%s)\n", e.description.c_str());
        mFailed(e);
        m_error = true;
        Close();
        return TUNING_ERR_CHANNEL;
    };
    std::shared_ptr<zt::devenv::IEnvironment> env = zt::devenv::CreateEnvironment();
    if (!env) return fail(zt::devenv::Error(Fault::NotRunning));
    // An Error tests true when it holds a fault, so each such step leaves on failure. The null
    // checks cover a call that reports success but delivers nothing.
    if (auto e = env->Connect(&m_pApp)) return fail(e);
    if (!m_pApp) return fail(zt::devenv::Error(Fault::NotRunning));
    if (auto e = m_pApp->GetPlugin(zt::devenv::kHxlManagerName, &m_pManager)) return fail(e);
    if (!m_pManager) return fail(zt::devenv::Error(Fault::NoPlugin));
    if (auto e = m_pManager->GetTarget(&m_pTarget)) return fail(e);
    if (!m_pTarget) return fail(zt::devenv::Error(Fault::NoTarget));
    m_channelAddress = -1;
    // Set as soon as the target is held, so that a failure in the session steps below makes _Close
    // hand it back.
    m_open = true;

    std::unique_ptr<zt::devenv::ISession> session;
    const zt::devenv::Error se = m_pApp->GetActiveSession(&session);
    // Having no active session is not a failure: the channel still opens, with transfers left in
    // whole pieces.
    if (se && se.fault != Fault::NoSession) return fail(se);
    if (session) {
        std::string name;
        if (auto e = session->GetName(&name)) return fail(e);
        // Boards that take the channel only in small pieces: named by their session, or by the
        // environment setting that stands for the plug-in's registration value.
        if (name == kFragmentSession || std::getenv(kFragmentEnv)) m_fragment = true;
    }
    ZtTuningTrace("CHXLComm::_Open: exit\n");
    return 0;
}

bool CHXLComm::mFailed(const zt::devenv::Error& e)
{
    if (e.ok()) return false;
    // Each new failure overwrites the flag, while a success leaves it alone; mEnableChannel resets
    // it for a new connection.
    m_lost = e.fault == zt::devenv::Fault::NotRunning;
    return true;
}

void CHXLComm::_Close()
{
    // Calling this twice does no harm: the second call finds m_open false and the pointers empty.
    if (m_open) {
        // An environment that is gone or silent is not asked to take the target back: that call would
        // only wait for its own time-out.
        if (m_pManager && m_pTarget && !m_lost) m_pManager->ReleaseTarget(m_pTarget.get());   // failure ignored
        m_fragment = false;
    }
    // Released in the reverse of the order in which _Open got them: target, manager, application.
    m_pTarget.reset();
    m_pManager.reset();
    m_pApp.reset();
    m_channelAddress = -1;
    m_open = false;
    ZtTuningTrace("CHXLComm::_Close\n");
}

// The error flag outlives the disconnect, as _Close does not clear it, so later calls report a
// channel error.
void CHXLComm::mFail()
{
    m_error = true;
    mEnableChannel(false, 0, false);
}

HRESULT CHXLComm::mEnableChannel(bool enable, ULONG bufferWords, bool byteAddressed)
{
    if (!enable) {
        _Close();
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(CZTTuningHXL::s_connectDelayMs));
    // Must run before m_lost is reset, since it uses the old value to decide whether the previous
    // target is asked for.
    _Close();   // a fresh connection every time tuning starts
    m_lost = false;
    if (_Open() != 0) {
        m_error = true;
        _Close();
        return TUNING_ERR_CHANNEL;
    }
    m_bufferWords = bufferWords;
    m_byteAddressed = byteAddressed;
    m_channelAddress = -1;
    std::vector<uint32_t> channels;
    if (auto e = m_pTarget->GetChannelAddresses(&channels)) {
        mFailed(e);
        m_error = true;
        _Close();
        return TUNING_ERR_CHANNEL;
    }
    if (channels.empty()) return E_FAIL;   // connected, but no channel to talk through
    m_channelAddress = channels[0];
    // An earlier fault is forgotten only now that a channel address is known; until then Read and
    // Write answer with the channel error.
    m_error = false;
    return 0;
}

// The status word follows the buffer directly. With the channel at 0x1000 and 32 words it lies at
// 0x1080 on a byte-addressed target and at 0x1020 on a word-addressed one.
ULONG CHXLComm::mStatusAddress() const
{
    return static_cast<ULONG>(m_channelAddress) + m_bufferWords * (m_byteAddressed ? 4u : 1u);
}

// Callers must go by *ok: the value returned on failure, 0 or all ones, could be taken for a
// status.
ULONG CHXLComm::mReadStatusWord(bool* ok)
{
    *ok = false;
    if (!mIsChannelReady()) return 0;
    std::vector<uint32_t> w;
    if (mFailed(m_pTarget->ReadMemory(mStatusAddress(), 1, &w)) || w.size() != 1) {
        mFail();
        return 0xFFFFFFFFu;
    }
    *ok = true;
    return w[0];
}

bool CHXLComm::mWriteStatusWord(ULONG value)
{
    if (!mIsChannelReady()) return false;
    const uint32_t v = value;
    if (mFailed(m_pTarget->WriteMemory(mStatusAddress(), &v, 1))) {
        mFail();
        return false;
    }
    return true;
}

bool CHXLComm::Write(const ULONG* words, ULONG length, ULONG* bytesWritten, ULONG* err)
{
    *bytesWritten = 0;
    if (m_error || !mIsChannelReady()) {
        *err = TUNING_ERR_CHANNEL;
        return false;
    }
    // The header must state the true length, because Read applies the same test to replies.
    if (length == 0 || ((words[0] >> 16) & 0x3FFF) != length) {
        *err = TUNING_ERR_OP_FAILED;
        return false;
    }
    // The request must fit the channel buffer: a longer one would run over the status word.
    if (length > m_bufferWords) {
        *err = TUNING_ERR_MSG_TOO_LONG;
        return false;
    }
    // In fragment mode a 10-word message goes as 4, 4 and 2 words; otherwise the first piece is
    // the whole message and the loop runs once.
    ULONG piece = (m_fragment && length > 4) ? 4 : length;
    ULONG offset = 0, remaining = length;
    const ULONG unit = m_byteAddressed ? 4 : 1;
    while (remaining > 0) {
        if (!mIsChannelReady() ||
            mFailed(m_pTarget->WriteMemory(static_cast<ULONG>(m_channelAddress) + offset * unit, words + offset, piece))) {
            if (mIsChannelReady()) mFail();
            m_error = true;
            *err = TUNING_ERR_OP_FAILED;
            return false;
        }
        offset += piece;
        remaining -= piece;
        if (remaining < 4) piece = remaining;
    }
    // Written last, so the target does not see the announcement before the whole request is in the
    // buffer.
    if (!mWriteStatusWord(3)) {
        *err = TUNING_ERR_OP_FAILED;
        return false;
    }
    *bytesWritten = length * 4;
    return true;
}

bool CHXLComm::Read(ULONG* words, ULONG* err, ULONG* count)
{
    if (m_error || !mIsChannelReady()) {
        *err = TUNING_ERR_CHANNEL;
        return false;
    }
    // Every status that announces no usable reply counts as a poll, so a target that keeps
    // announcing nonsense ends in a time-out like one that says nothing.
    unsigned polls = 0;
    for (;;) {
        bool ok = false;
        const ULONG status = mReadStatusWord(&ok);
        if (!ok) {
            *err = TUNING_ERR_OP_FAILED;
            return false;
        }
        // A low half of 4 announces a reply and the high half gives its length: 0x00050004 means
        // five words. Other statuses, such as the 3 left by Write, give 0 and lead to another
        // poll.
        ULONG len = (status & 0xFFFF) == 4 ? status >> 16 : 0;
        // A length beyond the channel buffer or the caller's receive area is treated as no reply,
        // which keeps the copy below within bounds.
        if (len > m_bufferWords || len > TUNING_MAX_MESSAGE_WORDS) len = 0;
        if (len > 0) {
            std::vector<uint32_t> w;
            if (!mIsChannelReady() || mFailed(m_pTarget->ReadMemory(static_cast<ULONG>(m_channelAddress), len, &w)) ||
                w.size() != len) {
                if (mIsChannelReady()) mFail();
                m_error = true;
                *err = TUNING_ERR_OP_FAILED;
                return false;
            }
            *count = (w[0] >> 16) & 0x3FFF;
            // Status and header must agree on the length. If they differ, the words are dropped
            // and polling goes on.
            if (*count == len) {
                std::memcpy(words, w.data(), std::size_t(len) * sizeof(ULONG));
                *err = 0;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ZtTuningTrace("CHXLComm::Read: nTimeOut=%d, ticks=%lu\n", static_cast<int>(polls), TickMs());
        // The limit counts polls, not elapsed time: the test comes before the increment, so
        // kMaxPolls + 2 status reads happen before giving up. The connection and the error flag
        // are left alone, so the next request can still be tried.
        if (polls > kMaxPolls) {
            *err = TUNING_ERR_TIMEOUT;
            return false;
        }
        ++polls;
    }
}

bool CHXLComm::ReadMemory(ULONG* words, ULONG address, ULONG count, ULONG* err)
{
    if (m_error || !mIsChannelReady()) {
        *err = TUNING_ERR_CHANNEL;
        return false;
    }
    // Large blocks go in several calls, each well inside what one environment call may move.
    const ULONG unit = m_byteAddressed ? 4 : 1;
    std::vector<uint32_t> w;
    for (ULONG done = 0; done < count;) {
        // Taking the difference first avoids overflow near the top of the range. The last piece is
        // whatever is left, and a count of 0 skips the loop and succeeds.
        const ULONG n = count - done < kMaxWordsPerCall ? count - done : kMaxWordsPerCall;
        if (!mIsChannelReady() || mFailed(m_pTarget->ReadMemory(address + done * unit, n, &w)) || w.size() != n) {
            if (mIsChannelReady()) mFail();
            // Pieces copied before the failure stay in `words`, so the contents count only when
            // the call returns true.
            m_error = true;
            *err = TUNING_ERR_OP_FAILED;
            return false;
        }
        std::memcpy(words + done, w.data(), std::size_t(n) * sizeof(ULONG));
        done += n;
    }
    *err = 0;
    return true;
}

// ---- CZTTuningHXL ----------------------------------------------------------------------------

bool CZTTuningHXL::mProbeEnvironment()
{
    std::shared_ptr<zt::devenv::IEnvironment> env = zt::devenv::CreateEnvironment();
    std::unique_ptr<zt::devenv::IApplication> app;
    // The probe makes a connection of its own and drops it on return, leaving the transport's
    // connection untouched. Being able to read the plug-in list is the test; the names are not
    // used.
    if (!env || env->Connect(&app) || !app) return false;
    std::vector<std::string> names;
    return !app->GetPluginNames(&names);
}

HRESULT CZTTuningHXL::SetMode(ULONG toolMode, ULONG maxWords, ULONG byteAddressed, ULONG* err)
{
    if (!err) return E_FAIL;
    *err = 0;
    // A failed switch to 3 leaves the mode unchanged, so asking for 3 again is a real retry, while
    // repeating a mode already in force does not reconnect.
    if (toolMode == m_toolMode) return S_OK;
    auto* comm = static_cast<CHXLComm*>(m_pComm);
    if (toolMode == 3) {
        // The same number limits messages and sizes the channel buffer, so it also fixes where the
        // status word is looked for. It must match the target's buffer.
        m_maxMessageWords = maxWords;
        m_byteAddressed = byteAddressed != 0;
        if (comm->mEnableChannel(true, maxWords, m_byteAddressed) != 0) *err = TUNING_ERR_CHANNEL;
        else m_toolMode = 3;
    } else if (m_toolMode == 3) {
        m_toolMode = toolMode;
        comm->mEnableChannel(false, 0, false);
    } else {
        m_toolMode = toolMode;
        m_busy = false;
    }
    return S_OK;
}

HRESULT CZTTuningHXL::ReadBlock(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    if (!err) return E_FAIL;
    // Only the mode is checked; the busy flag is neither tested nor set, since no message is
    // exchanged.
    if (m_toolMode != 3) {
        *err = TUNING_ERR_NOT_TUNING;
        return S_OK;
    }
    if (count == 0 || !buffer) return E_FAIL;
    // The count may exceed the message maximum, because the transport splits the read itself.
    HRESULT hr = buffer->Resize(count);
    if (FAILED(hr)) return hr;
    if (buffer->GetCapacity() < count || !buffer->GetData()) return E_FAIL;
    if (!m_pComm->IsOpen()) {
        *err = m_pComm->IsError() ? TUNING_ERR_CHANNEL : TUNING_ERR_CONNECT;
        return S_OK;
    }
    *err = 0;
    // The bool result can be dropped because the call sets *err in both outcomes; a failed read
    // therefore returns S_OK with a nonzero *err.
    static_cast<CHXLComm*>(m_pComm)->ReadMemory(buffer->GetData(), address, count, err);
    return S_OK;
}
