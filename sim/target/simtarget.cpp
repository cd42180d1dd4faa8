// The simulated DSP target: memory, symbols, the data channel and the tuning responder.
#include "sim/target/simtarget.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace zt::sim {
namespace {

// Memory is sparse. A page of 4096 cells, words or bytes by family, appears with the first write
// to it, and an address on a missing page reads as 0.
constexpr std::uint32_t kPageCells = 4096;

// Opcodes and reply status codes the framework speaks.
enum : std::uint32_t {
    // These are the low 16 bits of a request header. A number not listed, such as 10 or 11, is
    // answered with ST_BAD_OPCODE.
    OP_WRITE_BLOCK = 1, OP_WRITE_MEMORY = 2, OP_READ_BLOCK = 3, OP_READ_MEMORY = 4, OP_MESSAGE_BUFFER = 5,
    OP_SET_RENDER_MODE = 6, OP_QUERY_PROCESSING_BUFFER = 7, OP_RENDER = 8, OP_QUERY_OPCODE9 = 9,
    OP_PROFILE_INTERRUPTS = 12, OP_SET_PROFILED_MODULE = 13,
};
enum : std::uint32_t {
    ST_OK = 0, ST_CRC = 1, ST_BAD_OPCODE = 2, ST_TOO_LONG = 3, ST_BAD_COUNT = 4, ST_FAILED = 5, ST_BAD_LAYOUT = 6,
};

// Makes spacing irrelevant to lookups: "& Layout1" and "&Layout1" become the same key.
std::string stripBlanks(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

// FNV-1a with 32-bit wrap-around. It depends on the text alone, so an expression starts at the
// same slot and a meter at the same phase in every run.
std::uint32_t fnv1a(const std::string& s)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

}  // namespace

SimTarget::SimTarget(SimTargetConfig cfg) : m_cfg(cfg)
{
    // Blocks of 48 samples at 48 kHz, a thousand a second, taking 120000 cycles now and 150000 at the
    // peak: 30 % and 37.5 % of a 400 MHz processor.
    const std::uint32_t st[6] = {48000, 120000, 150000, 48, 0, 0};
    SetLayoutStatus(st);
}

// Gives the word that makes the whole sum wrap to 0: for 5 and 7 it is 0xFFFFFFF4. Run over a
// message that already contains its checksum it returns 0, which is how respondLocked tests
// requests.
std::uint32_t SimTarget::Checksum(const std::uint32_t* words, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += words[i];
    return 0u - sum;
}

// ---- memory ----------------------------------------------------------------------------------

std::uint32_t SimTarget::readWord(std::uint32_t address) const
{
    if (!m_cfg.byteAddressed) {
        // An address counts whole words here: 4097 is cell 1 of page 1.
        auto it = m_words.find(address / kPageCells);
        return it == m_words.end() ? 0 : it->second[address % kPageCells];
    }
    // Put together byte by byte, lowest first, because an unaligned word can straddle two pages
    // and either may be missing.
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t a = address + i;
        auto it = m_bytes.find(a / kPageCells);
        if (it != m_bytes.end()) v |= std::uint32_t(it->second[a % kPageCells]) << (8 * i);
    }
    return v;
}

void SimTarget::writeWord(std::uint32_t address, std::uint32_t value)
{
    if (!m_cfg.byteAddressed) {
        // Indexing creates a missing page as an empty vector; filling it with zeros keeps the
        // neighbours of the written cell reading as 0.
        auto& page = m_words[address / kPageCells];
        if (page.empty()) page.assign(kPageCells, 0);
        page[address % kPageCells] = value;
        return;
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t a = address + i;
        auto& page = m_bytes[a / kPageCells];
        if (page.empty()) page.assign(kPageCells, 0);
        page[a % kPageCells] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A 16-bit location: two bytes on the byte family, the low half of a cell otherwise.
void SimTarget::writeHalf(std::uint32_t address, std::uint16_t value)
{
    if (!m_cfg.byteAddressed) {
        // Read, change and write back, so the upper half of the cell survives.
        writeWord(address, (readWord(address) & 0xFFFF0000u) | value);
        return;
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t a = address + i;
        auto& page = m_bytes[a / kPageCells];
        if (page.empty()) page.assign(kPageCells, 0);
        page[a % kPageCells] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Goes to readWord and not through lookLocked, so a look from outside the protocol does not step a
// meter or move the peak.
std::uint32_t SimTarget::Peek(std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    return readWord(address);
}

// Bypasses the hand-over test of WriteMemory: a 3 poked into the status word does not start the
// channel.
void SimTarget::Poke(std::uint32_t address, std::uint32_t value)
{
    std::lock_guard lock(m_mutex);
    writeWord(address, value);
}

void SimTarget::PokeHalf(std::uint32_t address, std::uint16_t value)
{
    std::lock_guard lock(m_mutex);
    writeHalf(address, value);
}

// Audio blocks run between any two looks at the target: the peak follows the current load up, and a
// peak reset to 0 shows the current load at once.
void SimTarget::runBlockLocked()
{
    // Runs before a memory read that covers the peak word and at the end of each request that is
    // not empty.
    const std::uint32_t step = WordStep();
    const std::uint32_t current = readWord((kSimStatusBlockWord + 1) * step);
    if (readWord(kSimPeakCyclesWord * step) < current) writeWord(kSimPeakCyclesWord * step, current);
}

// Reading has side effects: it can raise the peak, release a held reply and step a meter. The
// address advances by WordStep() for each word, so callers give the count in words for both
// families.
bool SimTarget::ReadMemory(std::uint32_t address, std::uint32_t count, std::uint32_t* out)
{
    if (!out && count) return false;
    std::lock_guard lock(m_mutex);
    const std::uint32_t step = WordStep();
    const std::uint64_t peak = kSimPeakCyclesWord * step;
    // The end is computed in 64 bits, as a range reaching the top of the address space would wrap
    // in 32 and miss the peak word.
    if (count && peak >= address && peak < address + std::uint64_t(count) * step) runBlockLocked();
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t a = address + k * step;
        if (a == StatusAddress() && m_holding) {
            // A held reply shows up after the given number of status reads.
            if (m_heldPolls == 0) {
                // The reply is put in place before the status word is read below, so this same
                // read already returns the 4. With a delay of 2, two status reads see the old
                // value and the third sees the reply.
                m_holding = false;
                const std::uint32_t base = ChannelAddress();
                for (std::size_t i = 0; i < m_heldReply.size(); ++i) writeWord(base + std::uint32_t(i) * step, m_heldReply[i]);
                // The high half holds the reply's word count, the low half 4 for "reply ready":
                // 0x00020004 for a two-word reply.
                writeWord(StatusAddress(), (std::uint32_t(m_heldReply.size()) << 16) | 4u);
            } else {
                --m_heldPolls;
            }
        }
        out[k] = lookLocked(a);
    }
    return true;
}

bool SimTarget::WriteMemory(std::uint32_t address, const std::uint32_t* words, std::uint32_t count)
{
    if (!words && count) return false;
    std::lock_guard lock(m_mutex);
    const std::uint32_t step = WordStep();
    // The hand-over is noted and acted on after the loop, so the channel sees every word of this
    // write, and its reply is not overwritten by the rest of it.
    bool kick = false;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t a = address + k * step;
        writeWord(a, words[k]);
        if (isHandOverLocked(a, words[k])) kick = true;
    }
    // While the channel is disabled the 3 just stays in memory. Enabling it later does not run it;
    // the host has to hand over again.
    if (kick && m_channelEnabled) runChannelLocked();
    return true;
}

// ---- symbols ---------------------------------------------------------------------------------

std::uint32_t SimTarget::symbolLocked(const std::string& expr)
{
    // Asked first, so that an address given by DefineSymbol wins even over the fixed names, and a
    // repeated lookup returns the same address.
    auto it = m_symbols.find(expr);
    if (it != m_symbols.end()) return it->second;
    const std::uint32_t step = WordStep();
    struct Fixed {
        const char* name;
        std::uint32_t word;
    };
    static const Fixed fixed[] = {
        {"&Layout1", kSimLayoutWord},
        {"&Layout1.iSampleRate", kSimStatusBlockWord},
        {"&Layout1.iProfileCyclesPeak", kSimPeakCyclesWord},
        {"&QMXMaster", kSimMasterWord},
        {"&QMXMaster.iFlags", kSimMasterWord},
        {"&FWMaster", kSimFwMasterWord},
        {"&FWMaster.iBitStreamDetectorState", kSimFwMasterWord},
    };
    // Two of these names can share an address, as &QMXMaster and &QMXMaster.iFlags do. They are
    // not entered in m_symbolOwners, which holds one name for an address.
    for (const auto& f : fixed)
        if (expr == f.name) return m_symbols[expr] = f.word * step;
    // Hashed slot; a slot taken by another expression moves on to the next one.
    std::uint32_t slot = fnv1a(expr) & 0xFFFFu;
    // An address claimed through DefineSymbol is passed over as well. After slot 0xFFFF the search
    // goes on at 0. Where two expressions collide, the one asked for first gets the earlier slot.
    for (;;) {
        const std::uint32_t addr = (kSimSymbolBaseWord + slot * kSimSymbolSlotWords) * step;
        auto owner = m_symbolOwners.find(addr);
        if (owner == m_symbolOwners.end()) {
            m_symbolOwners[addr] = expr;
            noteMeterWordLocked(expr, addr);
            return m_symbols[expr] = addr;
        }
        slot = (slot + 1) & 0xFFFFu;
    }
}

// An unknown name is no error: it is given an address and memory that reads 0 until written. Only
// an expression that is blank throughout yields nullopt.
std::optional<std::uint32_t> SimTarget::EvaluateExpression(const std::string& expression)
{
    const std::string expr = stripBlanks(expression);
    if (expr.empty()) return std::nullopt;
    std::lock_guard lock(m_mutex);
    return symbolLocked(expr);
}

// Replaces an earlier address of the expression. The meter entry is refreshed as well, because the
// address may now belong to another kind of symbol.
void SimTarget::DefineSymbol(const std::string& expression, std::uint32_t address)
{
    std::lock_guard lock(m_mutex);
    const std::string expr = stripBlanks(expression);
    m_symbols[expr] = address;
    m_symbolOwners[address] = expr;
    noteMeterWordLocked(expr, address);
}

// ---- meter sources ---------------------------------------------------------------------------

namespace {

constexpr unsigned kMeterPeriod = 50;   // readings a cycle: 10 s at the meters' 5 readings a second

bool EndsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::char_traits<char>::length(tail);
    // The size test must come first: for a string shorter than the tail, s.size() - n would wrap.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

void SimTarget::noteMeterWordLocked(const std::string& expr, std::uint32_t address)
{
    const bool level = EndsWith(expr, ".level"), peak = EndsWith(expr, ".peak");
    if (!m_cfg.meterSignal || (!level && !peak)) {
        // Without this an address that passes from a meter to another symbol would still have the
        // sine written over its value at each look.
        m_meterWords.erase(address);
        return;
    }
    // Every instance starts at its own place in the period; its level and peak keep in step.
    const std::string instance = expr.substr(0, expr.rfind('.'));
    // The hash leaves out the ".level" or ".peak" tail, so both words of an instance get the same
    // phase. The reading counter belongs to the word, so they stay level with each other as long
    // as both are read equally often.
    m_meterWords[address] = MeterWord{peak, fnv1a(instance) % kMeterPeriod, 0};
}

// A slow sine in dB full scale, -54 to -6 dBFS: the level as a linear float, the peak 3 dB above it
// as a fract16 below 1. Each reading of the word is one step.
std::uint32_t SimTarget::lookLocked(std::uint32_t address)
{
    // The new reading is stored and then read back like any other word, so a Peek afterwards shows
    // what the host last got.
    if (auto meter = m_meterWords.find(address); meter != m_meterWords.end()) meterReadingLocked(address, meter->second);
    return readWord(address);
}

void SimTarget::meterReadingLocked(std::uint32_t address, MeterWord& w)
{
    const double pi = 3.14159265358979323846;
    // Swings 24 dB around -30. Step 0 gives -30 dB, step 12 about -6 dB, and step 50 is step 0
    // again.
    const double db = -30.0 + 24.0 * std::sin(2 * pi * double((w.readings++ + w.phase) % kMeterPeriod) / kMeterPeriod);
    if (w.peak) {
        // The cap keeps the rounded value below 0x8000, which is -1 as a signed fract16. With the
        // present swing the largest value is about 0.7, well under it.
        const double linear = std::min(std::pow(10.0, (db + 3.0) / 20.0), 0.999);
        writeHalf(address, static_cast<std::uint16_t>(std::lround(linear * 32768.0)));
    } else {
        const float linear = static_cast<float>(std::pow(10.0, db / 20.0));
        std::uint32_t bits = 0;
        // Memory holds raw 32-bit words, so the float is stored as its bit pattern, not converted
        // to an integer.
        std::memcpy(&bits, &linear, sizeof bits);
        writeWord(address, bits);
    }
}

bool SimTarget::LoadSymbolMap(const std::filesystem::path& path, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot open symbol map " + path.string();
        return false;
    }
    // Entries are collected first and defined once the last line has parsed, so a bad line leaves
    // the symbols as they were.
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = stripBlanks(line);
        if (t.empty() || t.rfind("//", 0) == 0) continue;
        // The last "=" splits the line, so the expression may contain one itself.
        const auto eq = t.rfind('=');
        unsigned long value = 0;
        char* end = nullptr;
        // Asks for a name before the "=" and at least one character after the "0x": "x=0x" is
        // refused, "x=0x1" goes on to the hex test.
        bool ok = eq != std::string::npos && eq > 0 && t.size() > eq + 3 && t[eq + 1] == '0' &&
                  (t[eq + 2] == 'x' || t[eq + 2] == 'X');
        if (ok) {
            const std::string hex = t.substr(eq + 3);
            value = std::strtoul(hex.c_str(), &end, 16);
            // Anything behind the digits stops strtoul early and fails the line. Where unsigned
            // long has 64 bits, 0x100000000 parses but is refused by the range test.
            ok = end && *end == '\0' && value <= 0xFFFFFFFFul;
        }
        if (!ok) {
            if (error) *error = path.string() + ":" + std::to_string(lineNo) + ": expected name=0x<hex>";
            return false;
        }
        entries.emplace_back(t.substr(0, eq), static_cast<std::uint32_t>(value));
    }
    // DefineSymbol takes the lock itself for each entry. If a name occurs twice, the later line
    // wins.
    for (const auto& [name, addr] : entries) DefineSymbol(name, addr);
    return true;
}

// ---- data channel ----------------------------------------------------------------------------

std::uint32_t SimTarget::ChannelAddress() const { return kSimChannelWord * WordStep(); }
// The status word follows the buffer directly, so a change in the channel's size moves it.
std::uint32_t SimTarget::StatusAddress() const { return ChannelAddress() + channelWordsLocked() * WordStep(); }

void SimTarget::SetChannelWords(std::uint32_t words)
{
    std::lock_guard lock(m_mutex);
    // 0 means that the size is not fixed and is learnt from the host's next hand-over. A size
    // learnt before is forgotten in both cases.
    m_cfg.channelWords = words;
    m_learntChannelWords = 0;
}

std::uint32_t SimTarget::ChannelWords() const
{
    std::lock_guard lock(m_mutex);
    return channelWordsLocked();
}

bool SimTarget::isHandOverLocked(std::uint32_t address, std::uint32_t value)
{
    if (value != 3) return false;
    // With a fixed size there is one status word, and a 3 written anywhere else is data.
    if (m_cfg.channelWords) return address == StatusAddress();
    // Following the host: the words of the request come first, its header at the start of the buffer,
    // so a 3 at or past the request's end is the hand-over; one inside it is a value of the request.
    const std::uint32_t step = WordStep(), base = ChannelAddress();
    if (address < base || (address - base) % step) return false;
    const std::uint32_t offset = (address - base) / step;
    // The header is read back from memory, so it must be there before the 3. With a six-word
    // request in the buffer, a 3 at offset 5 is one of its values, while a 3 at offset 256 makes
    // the channel 256 words long.
    const std::uint32_t requestWords = (readWord(base) >> 16) & 0x3FFF;
    if (offset < 4 || offset > 0x3FFF || offset < requestWords) return false;
    m_learntChannelWords = offset;
    return true;
}

bool SimTarget::ChannelEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_channelEnabled;
}

void SimTarget::SetChannelEnabled(bool on)
{
    std::lock_guard lock(m_mutex);
    m_channelEnabled = on;
}

// Runs with the lock held. It leaves a reply with status 4, or a reply held back for later status
// reads, or, when there is no reply, the host's 3 untouched.
void SimTarget::runChannelLocked()
{
    const std::uint32_t step = WordStep();
    const std::uint32_t base = ChannelAddress();
    const std::uint32_t header = readWord(base);
    std::uint32_t len = (header >> 16) & 0x3FFF;
    std::vector<std::uint32_t> reply;
    // The length comes from host-written memory, so it is checked before it sizes the copy below.
    // Such a request does not reach respondLocked: it is not recorded and uses up no armed fault.
    if (len < 2 || len > channelWordsLocked()) {
        // Not a message the buffer can hold: answer with a bare status.
        const std::uint32_t st = len < 2 ? ST_BAD_COUNT : ST_TOO_LONG;
        // The smallest reply: a header with length 2, the request's toggle bit and the status,
        // then the checksum.
        reply = {(2u << 16) | (header & 0x40000000u) | st, 0};
        reply[1] = Checksum(reply.data(), 1);
    } else {
        std::vector<std::uint32_t> req(len);
        for (std::uint32_t i = 0; i < len; ++i) req[i] = readWord(base + i * step);
        reply = respondLocked(req);
        // The request has been carried out by now; only its oversized reply is swapped for a bare
        // status.
        if (reply.size() > channelWordsLocked()) {
            reply = {(2u << 16) | (header & 0x40000000u) | ST_TOO_LONG, 0};
            reply[1] = Checksum(reply.data(), 1);
        }
    }
    // Taken directly because the lock is already held, while TakeTransportFault locks for itself.
    const PendingFault f = m_transportFault;
    m_transportFault = {};
    if (reply.empty()) return;  // no reply: the status word stays 3
    // The status word keeps its 3 while ReadMemory counts the polls. A delay of 0 falls through
    // and the reply appears at once.
    if (f.fault == Fault::Busy && f.delay > 0) {
        m_heldReply = reply;
        m_heldPolls = f.delay;
        m_holding = true;
        return;
    }
    for (std::size_t i = 0; i < reply.size(); ++i) writeWord(base + std::uint32_t(i) * step, reply[i]);
    writeWord(StatusAddress(), (std::uint32_t(reply.size()) << 16) | 4u);
}

// ---- responder -------------------------------------------------------------------------------

void SimTarget::InjectFault(Fault fault, unsigned times, unsigned delay)
{
    std::lock_guard lock(m_mutex);
    // Replaces a fault that is still armed; faults do not queue up. times counts answered
    // requests, and delay matters to Busy alone.
    m_armed = {fault, times, delay};
}

void SimTarget::ClearFaults()
{
    std::lock_guard lock(m_mutex);
    m_armed = {};
    m_transportFault = {};
    // A reply still held back is dropped with this, and its request stays unanswered.
    m_holding = false;
}

SimTarget::PendingFault SimTarget::TakeTransportFault()
{
    std::lock_guard lock(m_mutex);
    const PendingFault f = m_transportFault;
    m_transportFault = {};
    return f;
}

std::vector<std::vector<std::uint32_t>> SimTarget::Requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void SimTarget::ClearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::uint32_t SimTarget::RenderMode()
{
    std::lock_guard lock(m_mutex);
    return m_renderMode;
}

bool SimTarget::Render(std::uint32_t samples)
{
    std::lock_guard lock(m_mutex);
    return renderLocked(samples);
}

void SimTarget::SetRenderPins(std::uint32_t inputs, std::uint32_t outputs)
{
    std::lock_guard lock(m_mutex);
    m_cfg.renderInputs = inputs;
    m_cfg.renderOutputs = outputs;
}

bool SimTarget::renderLocked(std::uint32_t samples)
{
    // In other modes a render request succeeds and leaves the buffer alone.
    if (m_renderMode != 1)
        return true;
    // Widened to 64 bits so that the products with samples cannot wrap before they are compared
    // with the buffer size.
    const std::uint64_t in = m_cfg.renderInputs, out = m_cfg.renderOutputs;
    if (in == 0 || out == 0 || in * samples > kSimRenderBufferWords || out * samples > kSimRenderBufferWords)
        return false;
    const std::uint32_t step = WordStep(), base = kSimRenderBufferWord * step;
    auto word = [&](std::uint64_t k) { return readWord(base + static_cast<std::uint32_t>(k) * step); };
    // Inputs and outputs share one buffer, so all results are worked out before any is written.
    // Written in place, output 0 would destroy input 0, which a later output may still need.
    std::vector<std::uint32_t> result(out * samples);
    for (std::uint64_t j = 0; j < out; ++j)
        for (std::uint64_t i = 0; i < samples; ++i) {
            // Channels lie one after another, each samples words long. Output j takes half of
            // input j and a quarter of the next one, wrapping around: with two inputs, output 1
            // mixes inputs 1 and 0.
            const std::uint32_t a = word((j % in) * samples + i), b = word(((j + 1) % in) * samples + i);
            std::uint32_t r;
            if (m_cfg.byteAddressed) {
                // Samples are signed integers on the byte family: 1000 and 400 give 500 + 100 =
                // 600. Shifting before adding keeps the sum within 32 bits.
                r = static_cast<std::uint32_t>((static_cast<std::int32_t>(a) >> 1) + (static_cast<std::int32_t>(b) >> 2));
            } else {
                float fa, fb;
                std::memcpy(&fa, &a, 4);
                std::memcpy(&fb, &b, 4);
                const float f = 0.5f * fa + 0.25f * fb;
                std::memcpy(&r, &f, 4);
            }
            result[j * samples + i] = r;
        }
    for (std::uint64_t k = 0; k < result.size(); ++k)
        writeWord(base + static_cast<std::uint32_t>(k) * step, result[k]);
    return true;
}

std::uint32_t SimTarget::ProfiledModule()
{
    std::lock_guard lock(m_mutex);
    return m_profiledModule;
}

void SimTarget::SetOpcode9Value(std::uint32_t v)
{
    std::lock_guard lock(m_mutex);
    m_opcode9 = v;
}

void SimTarget::SetLayoutStatus(const std::uint32_t words[6])
{
    std::lock_guard lock(m_mutex);
    for (std::uint32_t i = 0; i < 6; ++i) writeWord((kSimStatusBlockWord + i) * WordStep(), words[i]);
}

void SimTarget::SetMasterFlags(std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    writeWord(kSimMasterWord * WordStep(), flags);
}

// The way in for a transport that carries whole messages, such as the SPI slave. The memory
// channel already holds the lock and calls respondLocked.
std::vector<std::uint32_t> SimTarget::Respond(const std::vector<std::uint32_t>& request)
{
    std::lock_guard lock(m_mutex);
    return respondLocked(request);
}

// Write records of the message buffer (opcode 5). Checked in full before any is applied, so a
// malformed buffer changes nothing. Returns the reply status.
std::uint32_t SimTarget::applyRecords(const std::uint32_t* p, std::uint32_t n)
{
    // The first word is the number of records, so an empty payload cannot be valid.
    if (n < 1) return ST_BAD_COUNT;
    const std::uint32_t step = WordStep();
    // Pass 0 walks the records and writes nothing, pass 1 repeats the walk and writes. The checks
    // depend on the buffer alone and not on target memory, so pass 1 cannot fail where pass 0
    // succeeded.
    for (int pass = 0; pass < 2; ++pass) {
        const bool apply = pass == 1;
        std::uint32_t i = 1;
        for (std::uint32_t r = 0; r < p[0]; ++r) {
            if (i >= n) return ST_BAD_COUNT;
            const std::uint32_t h = p[i];
            const std::uint32_t kind = (h >> 16) & 3, low = h & 0xFFFF;
            // Bits 16 and 17 are the kind and the low half a count or value. Bits 18 to 30 must be
            // 0; bit 31 is ignored.
            if (h & 0x7FFC0000u) return ST_FAILED;
            switch (kind) {
            case 0:  // one 32-bit word
                if (low != 1) return ST_FAILED;
                if (n - i < 3) return ST_BAD_COUNT;
                if (apply) writeWord(p[i + 1], p[i + 2]);
                i += 3;
                break;
            case 1: {  // run: base, skip mask, values
                if (low < 2) return ST_FAILED;
                // The second test subtracts 3 only once n - i is known to be at least 3, so it
                // cannot wrap.
                if (n - i < 3 || n - i - 3 < low) return ST_BAD_COUNT;
                const std::uint32_t base = p[i + 1], mask = p[i + 2];
                std::uint32_t off = 0;
                for (std::uint32_t v = 0; v < low; ++v) {
                    // The first value goes to the base itself. After that, mask bit k set means
                    // that offset k + 1 is skipped: mask 0x2 with three values writes offsets 0, 1
                    // and 3. Offset 32 is the last one a 32-bit mask can describe.
                    if (v > 0) {
                        ++off;
                        while (off <= 32 && (mask >> (off - 1)) & 1u) ++off;
                        if (off > 32) return ST_FAILED;
                    }
                    if (apply) writeWord(base + off * step, p[i + 3 + v]);
                }
                i += 3 + low;
                break;
            }
            case 2:  // module status: the status word of the instance's framework header
                if (n - i < 2) return ST_BAD_COUNT;
                if (low > 3) return ST_FAILED;
                if (apply) writeWord(p[i + 1] + kSimModuleStatusWord * step, low);
                i += 2;
                break;
            case 3: {  // 16-bit values, two a word, earlier one in the high half
                if (low < 1) return ST_FAILED;
                // Rounded up: three values take two words, and the low half of the second is not
                // used.
                const std::uint32_t words = (low + 1) / 2;
                if (n - i < 2 || n - i - 2 < words) return ST_BAD_COUNT;
                const std::uint32_t addr = p[i + 1];
                // The distance between neighbouring 16-bit locations in address units: two bytes,
                // or one whole cell.
                const std::uint32_t half = m_cfg.byteAddressed ? 2 : 1;
                for (std::uint32_t v = 0; v < low && apply; ++v) {
                    const std::uint32_t w = p[i + 2 + v / 2];
                    writeHalf(addr + v * half, static_cast<std::uint16_t>(v % 2 == 0 ? w >> 16 : w & 0xFFFF));
                }
                i += 2 + words;
                break;
            }
            }
        }
        // The records must use up the payload exactly. Leftover words are refused in pass 0,
        // before anything is written.
        if (i != n) return ST_BAD_COUNT;
    }
    return ST_OK;
}

std::vector<std::uint32_t> SimTarget::respondLocked(const std::vector<std::uint32_t>& req)
{
    // Recorded before any check, so that Requests() also shows malformed and refused requests.
    m_requests.push_back(req);
    if (req.empty()) return {};
    const std::uint32_t n = static_cast<std::uint32_t>(req.size());
    const std::uint32_t header = req[0];
    const std::uint32_t toggle = header & 0x40000000u;
    const std::uint32_t len = (header >> 16) & 0x3FFF, op = header & 0xFFFF;
    const std::uint32_t step = WordStep();
    std::uint32_t status = ST_OK;
    std::vector<std::uint32_t> data;
    const std::uint32_t* p = req.data() + 1;
    // The payload length without header and checksum. The test avoids a wrap for a one-word
    // request, which is refused below.
    const std::uint32_t pn = n >= 2 ? n - 2 : 0;

    // The checksum is tested first, so a damaged message reports ST_CRC even if its length is
    // wrong as well.
    if (Checksum(req.data(), n) != 0) status = ST_CRC;
    else if (len != n || n < 2) status = ST_BAD_COUNT;
    else if (n > m_cfg.maxMessageWords) status = ST_TOO_LONG;
    else {
        switch (op) {
        case OP_WRITE_BLOCK:
        case OP_WRITE_MEMORY:
            // p[0] is the address and the words follow. These writes do not go through the
            // hand-over test, so a message cannot set off the channel from inside.
            if (pn < 1) status = ST_BAD_COUNT;
            else
                for (std::uint32_t k = 1; k < pn; ++k) writeWord(p[0] + (k - 1) * step, p[k]);
            break;
        case OP_READ_BLOCK:
        case OP_READ_MEMORY:
            // The reply needs two words besides the data, and its length field has 14 bits: 0x3FFD
            // + 2 = 0x3FFF just fits. Testing that first also keeps p[1] + 2 from wrapping.
            if (pn != 2) status = ST_BAD_COUNT;
            else if (p[1] > 0x3FFD || p[1] + 2 > m_cfg.maxMessageWords) status = ST_TOO_LONG;
            else
                for (std::uint32_t k = 0; k < p[1]; ++k) data.push_back(lookLocked(p[0] + k * step));
            break;
        case OP_MESSAGE_BUFFER: status = applyRecords(p, pn); break;
        case OP_SET_RENDER_MODE:
            if (pn != 1) status = ST_BAD_COUNT;
            else m_renderMode = p[0];
            break;
        case OP_QUERY_PROCESSING_BUFFER:
            if (pn != 1) status = ST_BAD_COUNT;
            else data.push_back(kSimRenderBufferWord * step);
            break;
        case OP_RENDER:
            if (pn != 2) status = ST_BAD_COUNT;
            else if (p[1] > kSimRenderBufferWords || !renderLocked(p[1])) status = ST_FAILED;
            break;
        case OP_QUERY_OPCODE9:
            if (pn != 1) status = ST_BAD_COUNT;
            else data.push_back(m_opcode9);
            break;
        case OP_PROFILE_INTERRUPTS:
            if (pn != 1) status = ST_BAD_COUNT;
            else {
                // The argument is an upper limit: at a load of 120000 cycles, 50000 returns 50000
                // and 200000 returns 120000.
                const std::uint32_t cycles = readWord((kSimStatusBlockWord + 1) * step);
                data.push_back(cycles < p[0] ? cycles : p[0]);
            }
            break;
        case OP_SET_PROFILED_MODULE:
            if (pn != 2) status = ST_BAD_COUNT;
            else if (p[0] != kSimLayoutWord * step) status = ST_BAD_LAYOUT;
            else {
                m_profiledModule = p[1];
                // A load made up from the module's address, so it repeats from run to run and lies
                // between 1000 and 1996: address 1000 gives 1003, with 1103 in the word after it.
                // Module 0 sets both to 0.
                const std::uint32_t cur = p[1] ? 1000 + p[1] % 997 : 0;
                writeWord((kSimStatusBlockWord + 4) * step, cur);
                writeWord((kSimStatusBlockWord + 5) * step, p[1] ? cur + 100 : 0);
            }
            break;
        default: status = ST_BAD_OPCODE; break;
        }
    }
    // An error reply is just header and checksum, even if data had been gathered.
    if (status != ST_OK) data.clear();
    runBlockLocked();

    std::vector<std::uint32_t> reply;
    reply.push_back(0);
    reply.insert(reply.end(), data.begin(), data.end());
    reply.push_back(0);
    Fault fault = Fault::None;
    // Refused requests use up a fault too. m_armed.delay is left in place here because the Busy
    // case below still reads it.
    if (m_armed.times > 0) {
        fault = m_armed.fault;
        if (--m_armed.times == 0) m_armed.fault = Fault::None;
    }
    // Cut before the length and checksum are made, so the reply is consistent in itself but
    // shorter than the host expects: five words become three, and a bare two-word reply loses its
    // checksum.
    if (fault == Fault::ShortReply) reply.erase(reply.end() - (reply.size() > 2 ? 2 : 1));
    const std::uint32_t rlen = static_cast<std::uint32_t>(reply.size());
    reply[0] = (rlen << 16) | toggle | status;
    // Flipped before the checksum is made, so the toggle bit is the one thing wrong with the
    // reply.
    if (fault == Fault::WrongToggle) reply[0] ^= 0x40000000u;
    if (rlen >= 2) {  // a one-word (short) reply is the bare header
        // After a short reply this is a data word, which must not count in the sum that replaces
        // it.
        reply.back() = 0;
        reply.back() = Checksum(reply.data(), reply.size());
    }
    switch (fault) {
    case Fault::BadChecksum: reply.back() += 1; break;
    // The request has taken effect by now; only the answer is withheld.
    case Fault::NoReply: return {};
    // The reply is returned whole and the transport applies the delay: as zero bytes on SPI, as
    // status reads on the memory channel.
    case Fault::Busy: m_transportFault = {Fault::Busy, m_armed.delay}; break;
    default: break;
    }
    return reply;
}

}  // namespace zt::sim
