// The new module's C source (render function running the parts with the router's buffers, pin
// copies, bypass copies, the module class) and its header (instance structure, declarations).
// Names of instances and classes are always arguments, never part of a format.
#include <algorithm>
#include <set>

#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermoduleinternal.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

namespace subsys {
namespace {

// Builds the texts of the new module's C source and header from g_run, without touching a file.
// WriteSubsystemSource walks the modules in run order and has a SrcWriter add the body: pin
// modules become copies between pin buffers and router buffers, ordinary modules become render
// calls, clears or bypass copies. Ptr turns buffer codes into the C expressions in those lines.
// WriteSubsystemHeader declares the structure members that these expressions name, so both writers
// must agree on names and numbers.
const char* const kCSize[7] = {"tickSize", "(tickSize*2)", "1", "fftSize", "(fftSize*2)", "(fftSize/2+2)", "(fftSize+2)"};
// A type outside the table gives "1", a single word. The texts are multiplied by a sample size in
// the generated code, so the sums among them need their brackets.
const char* CSize(int pinType) { return pinType >= 0 && pinType < 7 ? kCSize[pinType] : "1"; }

// Control values share one buffer behind the pins and internal buffers: two inputs, one output and
// two internal buffers put it at index 5. The result is final only after BuildBufferCodes has
// filled internalBuffers.
int ControlBlock()
{
    return static_cast<int>(g_run.inputs.size() + g_run.outputs.size() + g_run.internalBuffers.size());
}

// The C pointer expression of a buffer code.
std::string Ptr(const BufferCode& c)
{
    // Control word 2 in block 5 gives "(buffers[5]+2)", and the upper half of buffer 3 gives
    // "(buffers[3]+tickSize)". The brackets let callers put "*" in front of the text. An entry
    // that never got a code reads as the zero buffer.
    switch (c.kind) {
    case CODE_ZERO: return "p->pZeroBuffer";
    case CODE_FEEDBACK: return "p->pFeedbackBuffer" + std::to_string(c.n);
    case CODE_CONTROL: return "(buffers[" + std::to_string(ControlBlock()) + "]+" + std::to_string(c.n) + ")";
    case CODE_INDEX:
        return c.upperHalf ? "(buffers[" + std::to_string(c.n) + "]+tickSize)" : "buffers[" + std::to_string(c.n) + "]";
    default: return "p->pZeroBuffer";
    }
}
// The two halves of a stereo buffer share kind and index, so upperHalf has to be compared as well.
bool SameCode(const BufferCode& a, const BufferCode& b) { return a.kind == b.kind && a.n == b.n && a.upperHalf == b.upperHalf; }

// Appends C statements to a text it does not own. level is the current indent, and maxBuffs grows
// to the largest number of buffs entries one rendered part needs, which WriteSubsystemSource reads
// after the last module to size the array.
struct SrcWriter {
    std::string& out;
    int level = 1;
    int maxBuffs = 0;
    void L(const std::string& t) { Line(out, level, t); }
    void Pre(const std::string& t) { out += t + "\n"; }

    void Clear(const BufferCode& c, int pinType)
    {
        if (c.kind == CODE_CONTROL) L("*" + Ptr(c) + "=0;");
        else L("memset((void *)" + Ptr(c) + ",0," + CSize(pinType) + "*sizeof(QMX_Signal));");
    }
    void Copy(const BufferCode& dst, const BufferCode& src, int pinType)
    {
        if (dst.kind == CODE_CONTROL || pinType == PIN_CONTROL) L("*" + Ptr(dst) + " = *" + Ptr(src) + ";");
        else L("memcpy((void *)" + Ptr(dst) + ",(void *)" + Ptr(src) + ", sizeof(QMX_Signal)*" + CSize(pinType) + ");");
    }

    // Joins one pin module to the new module's pin buffer, using just its first slot. An input
    // copies from the pin buffer into the router's buffer, an output the other way round.
    void PinCopy(CZtBaseSymbol* m, const RoutingRecord* r, bool input)
    {
        if (SlotCount(r) < 1) return;
        L("// " + m->mGetInstanceName());
        const int slot = r->pins[0] == SLOT_ZERO ? g_zeroPatchPoint : r->pins[0];
        const BufferCode code = SlotCode(slot < 0 ? SLOT_ZERO : slot);
        const auto& list = input ? g_run.inputs : g_run.outputs;
        const auto it = std::find(list.begin(), list.end(), m);
        if (it == list.end()) return;
        // Outputs follow the inputs in the buffers array: with two inputs, the second output has
        // list position 1 and uses buffers[3].
        const int j = static_cast<int>(it - list.begin()) + (input ? 0 : static_cast<int>(g_run.inputs.size()));
        const int type = SubsystemPinType(m->mGetModuleName().c_str());
        const BufferCode pin{CODE_INDEX, j, false};
        if (code.kind == CODE_NONE) return;
        if (code.kind == CODE_ZERO) {
            // Nothing feeds this output of the new module: it is cleared rather than left stale.
            if (!input) Clear(pin, type);
            // An input gets no copy here, since it would write into the shared zero buffer.
            return;
        }
        const std::string len = std::string(CSize(type)) + "*sizeof(QMX_Signal)";
        if (type == PIN_CONTROL || code.kind == CODE_CONTROL) {
            L(input ? "*" + Ptr(code) + " = *(" + Ptr(pin) + ");" : "*(" + Ptr(pin) + ") = *" + Ptr(code) + ";");
        } else if (input) {
            L("memcpy(" + Ptr(code) + ", " + Ptr(pin) + ", " + len + ");");
        } else {
            L("memcpy(" + Ptr(pin) + ", " + Ptr(code) + ", " + len + ");");
        }
    }

    // Packs four bits of type for each pin, eight pins to a word, the first pin lowest: mono,
    // stereo and control (0, 1, 2) give 0x210, and a ninth pin opens a second word. The generated
    // array is static because the instance keeps its address after the block ends. Without pins
    // one zero word is written, as a C array needs an element.
    void PinTypeVector(CZtBaseSymbol* m, bool output)
    {
        const char* dir = output ? "output" : "input";
        const int n = output ? m->mGetNumberOfOutputs() : m->mGetNumberOfInputs();
        L(std::string("static const unsigned ") + dir + "PinTypes[] = {");
        for (int start = 0; start < std::max(n, 1); start += 8) {
            unsigned word = 0;
            for (int i = start; i < start + 8 && i < n; ++i) {
                CZtBasePort* p = output ? m->mGetOutputPort(i) : m->mGetInputPort(i);
                word |= (p ? static_cast<unsigned>(p->mGetPinType()) & 0xFu : 0u) << (4 * (i % 8));
            }
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%x", word);
            Line(out, level + 1, std::string(buf) + (start + 8 >= n ? "" : ","));
        }
        L("};");
        L("p->" + m->mGetInstanceName() + ".b." + dir + "PinBitVectorOrPointer = (unsigned int)&" + dir + "PinTypes[0];");
    }

    // Stands in for rendering a bypassed part. Control and spectrum outputs take the input of the
    // same type and rank, while mono and stereo pins form one group, paired by rank and converted
    // where they differ. Inputs mono and control with outputs control and stereo thus copy control
    // to control and mono to both sides of the stereo output. An output without a partner, or with
    // a zero one, is cleared.
    void BypassCopies(CZtBaseSymbol* m, const std::vector<BufferCode>& codes)
    {
        const int nin = m->mGetNumberOfInputs();
        const int nout = m->mGetNumberOfOutputs();
        auto type = [&](int s) {
            CZtBasePort* p = s < nin ? m->mGetInputPort(s) : m->mGetOutputPort(s - nin);
            return p ? p->mGetPinType() : PIN_MONO;
        };
        const int slots = static_cast<int>(codes.size());
        for (int t = PIN_CONTROL; t <= PIN_HALF_COMPLEX; ++t) {
            std::vector<int> ins, outs;
            for (int s = 0; s < std::min(nin, slots); ++s) if (type(s) == t) ins.push_back(s);
            for (int s = nin; s < std::min(nin + nout, slots); ++s) if (type(s) == t) outs.push_back(s);
            for (std::size_t k = 0; k < outs.size(); ++k) {
                const BufferCode& o = codes[static_cast<std::size_t>(outs[k])];
                if (k >= ins.size() || codes[static_cast<std::size_t>(ins[k])].kind == CODE_ZERO) Clear(o, t);
                else if (SameCode(o, codes[static_cast<std::size_t>(ins[k])]))
                    L("// Bypass skipped - input and corresponding output are same buffer");
                else Copy(o, codes[static_cast<std::size_t>(ins[k])], t);
            }
        }
        std::vector<int> ins, outs;
        for (int s = 0; s < std::min(nin, slots); ++s) if (type(s) <= PIN_STEREO) ins.push_back(s);
        for (int s = nin; s < std::min(nin + nout, slots); ++s) if (type(s) <= PIN_STEREO) outs.push_back(s);
        for (std::size_t k = 0; k < outs.size(); ++k) {
            const BufferCode& o = codes[static_cast<std::size_t>(outs[k])];
            const int ot = type(outs[k]);
            if (k >= ins.size() || codes[static_cast<std::size_t>(ins[k])].kind == CODE_ZERO) {
                Clear(o, ot);
                continue;
            }
            const BufferCode& i = codes[static_cast<std::size_t>(ins[k])];
            const int it = type(ins[k]);
            const std::string I = "(" + Ptr(i) + ")", O = "(" + Ptr(o) + ")";
            if (it == ot) {
                if (SameCode(o, i)) L("// Bypass skipped - input and corresponding output are same buffer");
                else L("memcpy(" + Ptr(o) + ", " + Ptr(i) + ", sizeof(QMX_Signal)*" + CSize(ot) + ");");
            } else {
                L("{");
                ++level;
                L("int i;");
                L("for(i=0; i<tickSize; i++) {");
                ++level;
                // A stereo buffer is its left block of tickSize samples followed by its right block, as
                // the buffer router lays it out (a mono half of it may be the other side of the copy).
                if (it == PIN_MONO) {
                    // Step i touches just samples i and tickSize+i, so the result is right even
                    // when the mono buffer is one half of the stereo buffer.
                    L(O + "[i] = " + I + "[i];");
                    L(O + "[tickSize+i] = " + I + "[i];");
                } else {
                    Pre("#ifdef __TWSPGREYWING__");
                    // Each side is halved before the sum so that two full-scale integers cannot
                    // overflow; 3 and 5 give 1 + 2 = 3, slightly below the exact mean.
                    L(O + "[i] = (" + I + "[i]>>1)+(" + I + "[tickSize+i]>>1);");
                    Pre("#else");
                    L(O + "[i] = (" + I + "[i]+" + I + "[tickSize+i])*0.5;");
                    Pre("#endif");
                }
                --level;
                L("}");
                --level;
                L("}");
            }
        }
    }

    // The module's status decides what stands in the body: 0 leaves just a remark, 2 clears the
    // outputs, 3 makes the bypass copies, and another value gives the full render call. A module
    // whose node kind is not 0 adds nothing.
    void Part(CZtBaseSymbol* m, const RoutingRecord* r)
    {
        if (m->mReadNodeKind() != 0) return;
        const int status = m->mGetModuleStatus();
        if (status == 0) {
            L(std::string("// Skipping inactive module. ") + m->mGetTopLevelStructName());
            return;
        }
        const int slots = SlotCount(r);
        const int nin = m->mGetNumberOfInputs();
        std::vector<BufferCode> codes;
        for (int s = 0; s < slots; ++s) {
            int pp = r->pins[s];
            if (pp == SLOT_ZERO && s < nin && g_zeroPatchPoint >= 0) pp = g_zeroPatchPoint;
            codes.push_back(SlotCode(pp));
        }
        if (slots > 0) {
            L("// " + m->mGetInstanceName());
            if (status == 2) L("// Muted");
            if (status == 3) L("// Bypassed");
        }
        if (status == 3) {
            BypassCopies(m, codes);
            return;   // a bypassed part is not rendered: its copies stand in for it
        }
        if (status == 2) {
            for (int s = nin; s < slots; ++s) {
                if (codes[static_cast<std::size_t>(s)].kind == CODE_ZERO || codes[static_cast<std::size_t>(s)].kind == CODE_NONE) continue;
                CZtBasePort* p = m->mGetOutputPort(s - nin);
                Clear(codes[static_cast<std::size_t>(s)], p ? p->mGetPinType() : PIN_MONO);
            }
            return;   // a muted part is not rendered: its outputs hold silence
        }
        // The part sees its buffers numbered from 0 in its own pin order, wherever they lie in the
        // new module: codes 4 and 3 give buffs[0] = buffers[4] and buffs[1] = buffers[3].
        for (int s = 0; s < slots; ++s) L("buffs[" + std::to_string(s) + "] = " + Ptr(codes[static_cast<std::size_t>(s)]) + ";");
        // The part's own scratch buffers follow its pins, as a layout passes them: each is its slice
        // of the new module's merged scratch buffers.
        int used = slots;
        for (const auto& [part, slices] : g_run.partScratch) {
            if (part != m) continue;
            // With three pins, a base of 6 and slices 0 and 2, the loop writes buffs[3] =
            // buffers[6] and buffs[4] = buffers[8].
            const int base = FirstMergedScratchIndex();
            for (std::size_t s = 0; s < slices.size(); ++s)
                L("buffs[" + std::to_string(slots + static_cast<int>(s)) + "] = buffers[" +
                  std::to_string(base + slices[s]) + "];");
            used += static_cast<int>(slices.size());
        }
        maxBuffs = std::max(maxBuffs, used);
        bool block = false;
        if (m->mHasVariablePinCounts()) {
            const bool inVec = m->mNeedsInputPinTypeVector();
            const bool outVec = m->mNeedsOutputPinTypeVector();
            block = inVec || outVec;
            if (block) {
                // The C block keeps this part's pin-type arrays local, since their names are the
                // same for each part and would clash in one scope.
                L("{");
                ++level;
            }
            L("p->" + m->mGetInstanceName() + ".b.inputPinCount = " + std::to_string(m->mGetNumberOfInputs()) + ";");
            if (inVec) PinTypeVector(m, false);
            L("p->" + m->mGetInstanceName() + ".b.outputPinCount = " + std::to_string(m->mGetNumberOfOutputs()) + ";");
            if (outVec) PinTypeVector(m, true);
        }
        L(std::string(m->mGetTopLevelStructName()) + "_Render(&(p->" + m->mGetInstanceName() + "),buffs,tickSize);");
        if (block) {
            --level;
            L("}");
        }
    }
};

// Up to eight pins may mix types freely. From the ninth on they must share one type, or the
// separate array is needed: mono at 8 and stereo at 9 give true, mono at both gives false.
bool NeedsVector(const std::vector<CZtBaseSymbol*>& pins)
{
    if (pins.size() <= 8) return false;
    const int ref = SubsystemPinType(pins[8]->mGetModuleName().c_str());
    for (std::size_t i = 9; i < pins.size(); ++i)
        if (SubsystemPinType(pins[i]->mGetModuleName().c_str()) != ref) return true;
    return false;
}

std::string PinList(const std::vector<CZtBaseSymbol*>& pins)
{
    std::string s;
    for (std::size_t i = 0; i < pins.size(); ++i)
        s += std::string(i ? "|" : "") + SubsystemPinMacro(pins[i]->mGetModuleName().c_str()) + "(" + std::to_string(i) + ")";
    return s;
}

// Puts eight pins into one array element: "|" joins pins inside an element and a comma starts the
// next. The macros get the pin's full number, so the ninth pin passes 8 and not 0.
void BitVectors(std::string& out, const std::vector<CZtBaseSymbol*>& pins, const std::string& name, const char* dir)
{
    out += "static SEG_MOD_SLOW_CONST const unsigned " + name + dir + "BitVectors[] = {";
    for (std::size_t i = 0; i < pins.size(); ++i) {
        if (i % 8 == 0) out += i == 0 ? "\n" : ",\n";
        out += std::string(i % 8 ? "|" : "") + SubsystemPinMacro(pins[i]->mGetModuleName().c_str()) + "(" +
               std::to_string(i) + ")";
    }
    out += "\n};\n\n";
}

}  // namespace

void WriteSubsystemSource(std::string* text)
{
    const SubsystemRun& r = g_run;
    std::string& out = *text;
    out += FormatGeneratedFileBanner(r.systemName.c_str());
    out += "#include \"QMX_" + r.name + ".h\"\n\n";
    out += "#include <string.h>\n\n";
    Line(out, 0, "void SEG_MOD_FAST_CODE QMX_" + r.name + "_Render(QMX_" + r.name +
                     " * restrict p,QMX_Signal * restrict * buffers,int tickSize) {");
    // Kept apart from out until the loop is done, because BUFF_COUNT and the fftSize declaration
    // stand in front of the body but depend on what it contains.
    std::string body;
    SrcWriter w{body};
    for (const RunModule& m : RunModules()) {
        const std::string& c = m.module->mGetModuleName();
        if (IsSubsystemInputClass(c)) w.PinCopy(m.module, m.record, true);
        else if (IsSubsystemOutputClass(c)) w.PinCopy(m.module, m.record, false);
        else if (IsOrdinaryModule(c.c_str())) w.Part(m.module, m.record);
    }
    // A C array needs at least one element, also when no part takes buffers.
    out += "#define BUFF_COUNT " + std::to_string(std::max(1, w.maxBuffs)) + "\n\n";
    // Declared only when some part is rendered, so that the file compiles without warnings.
    if (w.maxBuffs > 0) Line(out, 1, "QMX_Signal *buffs[BUFF_COUNT];");
    // Clears and copies for inner parts can name fftSize even when the new module has no spectrum
    // pins, so the body is searched too. The generated line falls back to tickSize without a
    // grouping.
    if (r.spectrum || body.find("fftSize") != std::string::npos)
        Line(out, 1, "int fftSize = (p->b.grouping) ? p->b.grouping->freqDomainInfo->fftSize : tickSize;");
    out += body;
    Line(out, 0, "}");
    out += "\n";

    const bool inVec = NeedsVector(r.inputs), outVec = NeedsVector(r.outputs);
    if (inVec) BitVectors(out, r.inputs, r.name, "Input");
    if (outVec) BitVectors(out, r.outputs, r.name, "Output");
    Line(out, 0, "SEG_MOD_SLOW_CONST const QMX_ModuleClass QMXClass" + r.name + " = {");
    std::string flags = inVec ? "QMXModuleClassFlag_INDIRECT_INPUT_PIN_TYPE" : "";
    if (outVec) flags += std::string(inVec ? " |" : "") + " QMXModuleClassFlag_INDIRECT_OUTPUT_PIN_TYPE";
    // The comma belongs to this text, because one added behind the "//" remark would be lost in
    // it. Without type arrays the version value stands alone; otherwise "|" joins it to the flags.
    flags += std::string(inVec || outVec ? " |" : "") + " (2<<16), // version 2 layout support";
    Line(out, 1, flags);
    Line(out, 1, "(QMX_RenderFunction)QMX_" + r.name + "_Render, // render function ");
    Line(out, 1, "(void *)0, // No custom bypass");
    for (int pass = 0; pass < 2; ++pass) {
        const auto& pins = pass == 0 ? r.inputs : r.outputs;
        const bool vec = pass == 0 ? inVec : outVec;
        Line(out, 1, std::to_string(pins.size()) + (pass == 0 ? ", // numInputs" : ", // numOutputs"));
        // The array's address goes into the same integer member that otherwise holds the inline
        // pin list; the flags written above tell the two cases apart.
        if (vec) Line(out, 1, "(unsigned int)" + r.name + (pass == 0 ? "InputBitVectors," : "OutputBitVectors,"));
        else if (pins.empty()) Line(out, 1, "0,");
        else Line(out, 1, PinList(pins) + ",");
    }
    Line(out, 0, "};");
}

void WriteSubsystemHeader(std::string* text)
{
    const SubsystemRun& r = g_run;
    std::string& out = *text;
    out += "#ifndef _QMX_" + r.name + "_\n#define _QMX_" + r.name + "_\n\n";
    out += "#include \"AudioProcessing.h\"\n\n";
    // Instances of one class name the same headers; the set lets each one out once, in order of
    // first use.
    std::set<std::string> seen;
    const std::vector<RunModule> modules = RunModules();
    for (const RunModule& m : modules) {
        if (!IsOrdinaryModule(m.module->mGetModuleName().c_str())) continue;
        std::vector<std::string> files = m.module->m_hFiles;
        if (files.empty()) files.push_back(std::string(m.module->mGetTopLevelStructName()) + ".h");
        for (const std::string& f : files)
            if (seen.insert(f).second) out += "#include \"" + f + "\"\n";
    }
    out += "\n";
    Line(out, 0, "typedef struct {");
    // The base structure stands first, so in C a pointer to the instance can also serve as a
    // pointer to its QMX_Module.
    Line(out, 1, "QMX_Module b;");
    for (const RunModule& m : modules)
        if (IsOrdinaryModule(m.module->mGetModuleName().c_str()))
            Line(out, 1, std::string(m.module->mGetTopLevelStructName()) + " " + m.module->mGetInstanceName() + ";");
    if (r.needsZero) Line(out, 1, "QMX_Signal *pZeroBuffer;");
    // Counts from 1 to match the feedback codes that Ptr turns into member names.
    for (std::size_t k = 1; k <= r.feedbackPinTypes.size(); ++k)
        Line(out, 1, "QMX_Signal *pFeedbackBuffer" + std::to_string(k) + ";");
    Line(out, 0, "} QMX_" + r.name + ";");
    out += "\n";
    Line(out, 0, "extern const QMX_ModuleClass QMXClass" + r.name + ";");
    out += "\n";
    // Must stay in step with the definition that WriteSubsystemSource writes, which includes this
    // header.
    Line(out, 0, "void QMX_" + r.name + "_Render(QMX_" + r.name +
                     " * restrict p, QMX_Signal * restrict * buffers, int tickSize);");
    Line(out, 0, "#endif");
}

}  // namespace subsys
