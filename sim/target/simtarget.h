// One simulated DSP target: word memory of either processor family, symbol addresses, the
// framework's status block, the data channel in target memory and a responder for every tuning
// opcode. Thread-safe: the bus service and the SPI endpoint may call it from their own threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zt::sim {

// Faults the target can be told to show on its next replies.
enum class Fault {
    None,
    BadChecksum,   // reply checksum off by one
    WrongToggle,   // reply carries the other toggle bit
    NoReply,       // request consumed, nothing answered
    Busy,          // reply held back for `delay` status reads (data channel) or filler bytes (SPI)
    ShortReply,    // reply one word shorter than the request asks for (header and checksum kept right)
};

struct SimTargetConfig {
    bool byteAddressed = false;     // addresses count bytes (fixed-point family), else 32-bit words
    // The data channel's buffer; the status word follows it. 0: as long as the host's buffer, learnt
    // from where the host hands a request over (the platform's or system's tuning buffer size).
    std::uint32_t channelWords = 0;
    std::uint32_t maxMessageWords = 0x3FFF;  // longer requests are answered with status 3
    // The layout's audio pins as the demand render sees them (see Render).
    std::uint32_t renderInputs = 2;
    std::uint32_t renderOutputs = 2;
    // Meter sources' level and peak words follow a slow signal (see the meter words below).
    bool meterSignal = false;
};

class SimTarget {
public:
    explicit SimTarget(SimTargetConfig cfg = {});

    const SimTargetConfig& Config() const { return m_cfg; }
    bool ByteAddressed() const { return m_cfg.byteAddressed; }
    // Target address units per 32-bit word: 4 on the byte-addressed family, 1 otherwise.
    std::uint32_t WordStep() const { return m_cfg.byteAddressed ? 4u : 1u; }

    // Memory: `count` 32-bit words at address, address + step, ... Unwritten memory reads 0.
    // Reads and writes that touch the channel's status word drive the data channel (below).
    bool ReadMemory(std::uint32_t address, std::uint32_t count, std::uint32_t* out);
    bool WriteMemory(std::uint32_t address, const std::uint32_t* words, std::uint32_t count);
    std::uint32_t Peek(std::uint32_t address);            // one word, no channel side effects
    void Poke(std::uint32_t address, std::uint32_t value);
    // A 16-bit place: two bytes on the byte family, the low half of a cell otherwise.
    void PokeHalf(std::uint32_t address, std::uint16_t value);

    // Symbols: the framework's own names have fixed places; every other expression gets a
    // deterministic address from a hash of its text (whitespace ignored). A ".tsf" map overrides.
    std::optional<std::uint32_t> EvaluateExpression(const std::string& expression);
    bool LoadSymbolMap(const std::filesystem::path& path, std::string* error);
    void DefineSymbol(const std::string& expression, std::uint32_t address);

    // Data channel: channelWords words at ChannelAddress(), then the status word. Writing 3 into
    // the status word hands the request in the buffer to the responder; the reply goes into the
    // buffer and the status word becomes (length << 16) | 4. With channelWords 0 the buffer is as
    // long as the host's: a 3 written to a word of the channel past the request in it (at least four
    // words from the start, at most 16383) is the hand-over, and that word is the status word from then
    // on, until the host hands a request over elsewhere (another buffer size).
    std::uint32_t ChannelAddress() const;
    std::uint32_t StatusAddress() const;
    void SetChannelWords(std::uint32_t words);   // 0: follow the host
    std::uint32_t ChannelWords() const;          // the buffer's length now (0: nothing handed over yet)
    bool ChannelEnabled() const;
    void SetChannelEnabled(bool on);

    // The responder: one request message in, one reply message out (empty: no reply). Audio blocks run
    // between requests and before any read of the layout's peak: the peak rises to the current load.
    std::vector<std::uint32_t> Respond(const std::vector<std::uint32_t>& request);

    // Faults apply to the next `times` replies; Busy holds each reply back for `delay` polls.
    void InjectFault(Fault fault, unsigned times = 1, unsigned delay = 0);
    void ClearFaults();

    // What the responder saw, for tests: every request in order, and the render state.
    std::vector<std::vector<std::uint32_t>> Requests();
    void ClearRequests();
    std::uint32_t RenderMode();
    // Demand render. In render mode 1 a render request of L samples reads L samples of each of the
    // renderInputs input channels from the processing buffer (channel c, sample i at word c*L + i) and
    // writes L samples of each of the renderOutputs output channels to the same buffer (channel j at
    // word j*L + i), output channel j being a fixed mix of the inputs a = j mod In and b = (j+1) mod In:
    //   word family (32-bit floats):           out = 0.5f * a + 0.25f * b   (in float arithmetic)
    //   byte family (1.31 fixed-point words):  out = (a >> 1) + (b >> 2)    (arithmetic shifts)
    // In other modes the request is answered and the buffer left alone. False (status 5) when the
    // channels would not fit the buffer or no channel is configured.
    bool Render(std::uint32_t samples);
    void SetRenderPins(std::uint32_t inputs, std::uint32_t outputs);
    std::uint32_t ProfiledModule();
    void SetOpcode9Value(std::uint32_t v);

    // Framework status block ("&Layout1.iSampleRate", six words) and flags ("&QMXMaster.iFlags").
    void SetLayoutStatus(const std::uint32_t words[6]);
    void SetMasterFlags(std::uint32_t flags);

    // The fault of the reply being built, consumed by the transports (SPI filler bytes).
    struct PendingFault {
        Fault fault = Fault::None;
        unsigned delay = 0;
    };
    PendingFault TakeTransportFault();

    static std::uint32_t Checksum(const std::uint32_t* words, std::size_t n);

private:
    std::uint32_t wordAddr(std::uint32_t address) const;  // index of the 32-bit cell at a word address
    std::uint32_t readWord(std::uint32_t address) const;
    void writeWord(std::uint32_t address, std::uint32_t value);
    void writeHalf(std::uint32_t address, std::uint16_t value);
    std::vector<std::uint32_t> respondLocked(const std::vector<std::uint32_t>& request);
    void runBlockLocked();
    std::uint32_t applyRecords(const std::uint32_t* p, std::uint32_t n);
    bool renderLocked(std::uint32_t samples);
    void runChannelLocked();
    std::uint32_t symbolLocked(const std::string& expr);

    SimTargetConfig m_cfg;
    mutable std::recursive_mutex m_mutex;
    // Byte family: bytes, little-endian; word family: 32-bit cells. Sparse pages of 4096 cells.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_words;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> m_bytes;
    std::unordered_map<std::string, std::uint32_t> m_symbols;
    std::unordered_map<std::uint32_t, std::string> m_symbolOwners;
    // Meter sources' words (a member "level" or "peak" of an instance), each with its readings so far.
    struct MeterWord {
        bool peak = false;
        unsigned phase = 0;      // where in the signal's period the instance starts
        unsigned readings = 0;
    };
    std::unordered_map<std::uint32_t, MeterWord> m_meterWords;
    void noteMeterWordLocked(const std::string& expr, std::uint32_t address);
    void meterReadingLocked(std::uint32_t address, MeterWord& w);
    std::uint32_t lookLocked(std::uint32_t address);   // a read by the host: meter words move first
    bool m_channelEnabled = true;
    std::uint32_t m_learntChannelWords = 0;   // with channelWords 0: where the last hand-over came
    std::uint32_t channelWordsLocked() const { return m_cfg.channelWords ? m_cfg.channelWords : m_learntChannelWords; }
    bool isHandOverLocked(std::uint32_t address, std::uint32_t value);
    std::vector<std::uint32_t> m_heldReply;   // a reply held back by the Busy fault
    unsigned m_heldPolls = 0;
    bool m_holding = false;
    struct Armed {
        Fault fault = Fault::None;
        unsigned times = 0;
        unsigned delay = 0;
    } m_armed;
    PendingFault m_transportFault;
    std::vector<std::vector<std::uint32_t>> m_requests;
    std::uint32_t m_renderMode = 0;
    std::uint32_t m_profiledModule = 0;
    std::uint32_t m_opcode9 = 0x00010000;
};

// Fixed symbol places of the framework (word addresses; the byte family uses 4x).
constexpr std::uint32_t kSimLayoutWord = 0x1000;        // "&Layout1"
constexpr std::uint32_t kSimMasterWord = 0x1100;        // "&QMXMaster"
constexpr std::uint32_t kSimFwMasterWord = 0x1200;      // "&FWMaster"
constexpr std::uint32_t kSimRenderBufferWord = 0x2000;  // demand-render buffer (opcode 7)
constexpr std::uint32_t kSimRenderBufferWords = 0x1000;
constexpr std::uint32_t kSimChannelWord = 0x8000;       // data channel 0
constexpr std::uint32_t kSimSymbolBaseWord = 0x100000;  // hashed symbols: 65536 slots
constexpr std::uint32_t kSimSymbolSlotWords = 256;       // each room for an array of 256 words

// The layout's status block ("&Layout1.iSampleRate", six words from kSimLayoutWord + 4): sample rate,
// current and peak cycles of the layout ("&Layout1.iProfileCyclesPeak" is the peak), the divisor of the
// sample rate, current and peak cycles of the module selected for profiling.
constexpr std::uint32_t kSimStatusBlockWord = kSimLayoutWord + 4;
constexpr std::uint32_t kSimPeakCyclesWord = kSimStatusBlockWord + 2;
// A module instance's status lives in its framework header (QMX_ModuleInstance: module class, pins,
// tick size, status), the fourth word of the instance.
constexpr std::uint32_t kSimModuleStatusWord = 3;

}  // namespace zt::sim
