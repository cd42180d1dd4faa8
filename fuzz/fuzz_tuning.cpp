// Replies the tuning library reads from a target, and requests the simulated target answers: both
// are outside input. First byte: 0 runs the bytes as a reply through every message operation,
// 1 hands them to the target's responder and its SPI slave.
#include <cstdint>
#include <cstring>
#include <vector>

#include "com/tuning/common/zttuningimpl.h"
#include "sim/target/simspi.h"
#include "sim/target/simtarget.h"

namespace {

// A link with no device behind it: writes are accepted and dropped, and each Read hands back
// whatever reply holds at that moment, so the caller sets reply before every operation.
class ReplayComm : public CTuningComm {
public:
    std::vector<ULONG> reply;
    bool IsOpen() override { return true; }
    bool IsError() override { return false; }
    ULONG Open(ULONG) override { return 0; }
    void Close() override {}
    bool Write(const ULONG*, ULONG length, ULONG* written, ULONG*) override
    {
        *written = length * 4;
        return true;
    }
    bool Read(ULONG* words, ULONG* err, ULONG* count) override
    {
        // The upper bound limits the copy below to TUNING_MAX_MESSAGE_WORDS words; an empty reply
        // ends the same way, as a timeout.
        if (reply.empty() || reply.size() > TUNING_MAX_MESSAGE_WORDS) {
            *err = TUNING_ERR_TIMEOUT;
            return false;
        }
        std::memcpy(words, reply.data(), reply.size() * sizeof(ULONG));
        *count = static_cast<ULONG>(reply.size());
        return true;
    }
};

class FuzzTuning : public CZTTuningImpl {
public:
    explicit FuzzTuning(ReplayComm* c) : CZTTuningImpl(c) {}
    HRESULT ReadBlock(ULONG, ULONG, CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    // Stores the mode and message limit directly and exchanges no message, so the set-up call uses
    // up none of the fuzzed reply.
    HRESULT SetMode(ULONG toolMode, ULONG maxWords, ULONG, ULONG* err) override
    {
        m_toolMode = toolMode;
        m_maxMessageWords = maxWords;
        *err = 0;
        return S_OK;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // Bytes that do not fill a word are dropped: size 12 leaves 11 after the mode byte, giving 2
    // words. The copy goes through memcpy because data + 1 need not be aligned for ULONG.
    std::vector<ULONG> words((size - 1) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
    if (data[0] % 2 == 0) {
        auto* comm = new ReplayComm;
        FuzzTuning t(comm);
        ULONG err = 0, v = 0;
        t.SetMode(3, 64, 0, &err);
        CTBufferImpl b;
        b.Resize(8);
        for (int op = 0; op < 6; ++op) {
            comm->reply = words;
            if (!comm->reply.empty()) {   // echo the toggle bit of the request about to go out
                // Bit 30 is cleared, then set for odd operations only, so ops 0 to 5 see 0, 1, 0,
                // 1, 0, 1. The other bits stay as fuzzed.
                comm->reply[0] = (comm->reply[0] & ~0x40000000u) | (op % 2 ? 0x40000000u : 0u);
            }
            switch (op) {
            case 0: t.ReadMemory(0, 5, &b, &err); break;
            case 1: t.QueryProcessingBuffer(0, &v, &err); break;
            case 2: t.WriteBlock(0, &b, &err); break;
            case 3: t.ProfileInterruptLevel(1, &v, &err); break;
            case 4: t.SendMessageBuffer(&b, &err); break;
            default: t.QueryOpcode9(0, &v, &err); break;
            }
        }
    } else {
        // The low bit already chose this branch, so the next one picks the addressing: a first
        // byte of 1 gives false, 3 gives true.
        zt::sim::SimTarget target(zt::sim::SimTargetConfig{.byteAddressed = (data[0] & 2) != 0});
        target.Respond(words);
        zt::sim::SimSpiSlave slave(target);
        // The slave works on the same target that just answered, and gets the raw bytes, including
        // a tail too short for a word.
        slave.Receive(data + 1, size - 1);
        std::uint8_t out[64];
        slave.Transmit(out, sizeof out);
    }
    return 0;
}
