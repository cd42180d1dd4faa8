// The layout C file: static structures of every module instance, their buffer subscripts, the copy
// modules the router added, the run-order module table, scratch descriptors, the zero and static
// buffers, the buffer table and the layout object.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

// Generates the C source of a layout: a static structure per routed instance and copy, the tables
// that point to them, and the layout object that ties them together. WriteLayoutCFile opens the
// file and prepares a LayoutWriter; WriteBody numbers the buffers, walks the run list from
// g_runListHead, then writes the tables ahead of the object that names them. Subscripts and table
// sizes rest on the numbering from BuildIndex, so the writers must agree with it. The instances'
// extern declarations are kept in g_externDeclarations for the header, and global scratch totals,
// patch point sizes and record names change.
ExternDeclarations g_externDeclarations;

// Starts a new generation with one empty piece per instance. Take ignores positions beyond this
// count, so Begin has to run before the first instance is written.
void ExternDeclarations::Begin(size_t instances)
{
    Clear();
    m_pieces.assign(instances, Piece{});
    try {
        // Clear has just stored the length of the previous text, so generating a similar layout
        // again can fill the string with little or no regrowing.
        m_text.reserve(m_lastSize);
    } catch (const std::bad_alloc&) {
        // Grown piece by piece instead.
    }
}

// Appends one instance's declarations to the shared text and records their range as offsets,
// because m_text may move when it grows. The piece's module is set only after the text is
// complete, and that pointer is what Write tests.
void ExternDeclarations::Take(size_t index, CZtBaseSymbol* m, std::string_view instanceName)
{
    if (index >= m_pieces.size()) return;
    Piece& p = m_pieces[index];
    // An earlier piece is forgotten first, so a failure below leaves no module in it and Write
    // falls back to asking the module.
    p = Piece{};
    const size_t begin = m_text.size();
    try {
        CodeText t(&m_text);
        m->mWriteExternDeclarations(t, instanceName);
        t.Flush();
    } catch (const std::bad_alloc&) {
        // Not taken: the header asks the instance itself.
        m_text.resize(begin);
        return;
    }
    p.module = m;
    p.begin = begin;
    p.end = m_text.size();
}

// Copies the kept text if the piece at this index belongs to the same module. After a failed Take,
// after Clear or for an index out of range, the module writes its declarations directly. Comparing
// the pointer keeps one instance from getting another's text.
void ExternDeclarations::Write(std::FILE* f, size_t index, CZtBaseSymbol* m)
{
    const bool taken = index < m_pieces.size() && m_pieces[index].module == m;
    if (!taken) {
        m->mWriteExternDeclarations(f);
        return;
    }
    const Piece& p = m_pieces[index];
    zt::FileWrite(f, m_text.data() + p.begin, p.end - p.begin);
}

void ExternDeclarations::Clear()
{
    // An empty text leaves the remembered size alone, so Clear followed by Begin, which clears
    // again, does not lose the estimate for the next reserve.
    if (!m_text.empty()) m_lastSize = m_text.size();
    std::string().swap(m_text);
    m_pieces.clear();
}

namespace {

// Per-file state of one layout C file.
struct LayoutWriter {
    std::FILE* f = nullptr;
    const char* layout = "";
    const char* speed = "SLOW";
    // Maps a patch point number to its subscript in the generated bufferTable, with -1 where
    // BuildIndex gave none.
    int index[kMaxPatchPoints];
    // First patch point after the layout's inputs, outputs and static buffers. Scratch descriptor
    // 0 describes bufferTable[firstGeneral], so this is also the base subtracted when an alias
    // names its parent.
    int firstGeneral = 0;
    int endGeneral = 0;          // first patch point after the general ones
    int bufferCount = 0;
    // Largest number of subscripts in one structure, written into the layout object. It starts at
    // 2 because a copier has an input and an output subscript.
    int maxSubscripts = 2;
    // Copies written so far: both the next entry of g_copyStack and the number in the _autoCopy
    // name. groupingModules takes that number from the record instead, so copies must stand in the
    // run list in their numbered order.
    int copiesMet = 0;

    // The text every instance's entry repeats between its names and numbers, the same for the whole
    // file (its layout name and speed), put together once: [1] for a module of variable pin counts,
    // whose QMX_Module values are one level deeper; [0] for the others.
    struct Pieces {
        std::string subscriptsHead;   // after " * Buffer subscripts for <instance>"
        std::string moduleHead;       // after " * <instance>"
        std::string open[2];          // after "<layout>_<instance>", up to the class variable
        std::string indicesHead[2];   // after the class variable, up to "<layout>_" before the instance
        std::string indicesMid[2];    // after the instance, up to "NUMOF(<layout>_"
        std::string indicesTail[2];   // after the instance: the rest of the QMX_Module values
        std::string noIndices[2];     // after the class variable, for an instance without buffers
        std::string count[2];         // by direction (1: outputs): up to the number of pins
        std::string typeWord[2];      // after the number, up to the pin type word
    } pieces;

    // Turns a router slot into a subscript. SLOT_ZERO is first replaced by the shared zero patch
    // point; numbers outside the array and patch points without an entry come back unchanged.
    int Index(int pp) const
    {
        if (pp == SLOT_ZERO) pp = g_zeroPatchPoint;
        if (pp < 0 || pp >= kMaxPatchPoints) return pp;
        return index[pp] >= 0 ? index[pp] : pp;
    }
    void Indent(int level) const { WriteIndent(f, level); }
    void Line(int level, const char* text) const
    {
        Indent(level);
        zt::FilePuts(text, f);
    }
};

bool IsControl(const PatchPoint& p) { return p.size == 1 && p.memoryClass == MEM_DATA; }

// Needs w.layout and w.speed to be set already, since their text is copied into the pieces and a
// later change would not reach them.
void BuildPieces(LayoutWriter& w)
{
    LayoutWriter::Pieces& p = w.pieces;
    const std::string layout = w.layout, speed = w.speed;
    p.subscriptsHead = ".\n */\nstatic SEG_MOD_" + speed + "_CONST int " + layout + "_";
    p.moduleHead = " module\n */\nSEG_MOD_" + speed + "_SDATA ";
    // The index has two meanings: for the QMX_Module text, 1 is a module of variable pin counts;
    // for count and typeWord at the end of the loop, 1 is the output direction.
    for (int variable = 0; variable < 2; ++variable) {
        const std::string in = variable ? "            " : "        ";
        p.open[variable] = std::string(" =\n{\n") +
                           (variable ? "    { /* Values for QMX_ModuleVariable */\n"
                                       "        { /* Values for QMX_Module */\n"
                                     : "    { /* Values for QMX_Module */\n") +
                           in + "/* Class instance. */\n" + in + (variable ? "(QMX_ModuleClass *)&" : "&");
        p.indicesHead[variable] = ",\n\n" + in + "/* Buffer indices. */\n" + in + layout + "_";
        // The pieces join around the instance name. For layout Lay and instance Gain1 they give
        // Lay_Gain1Indices and then NUMOF(Lay_Gain1Indices), which must match the array name
        // written in WriteModuleInstance.
        p.indicesMid[variable] = "Indices,\n\n" + in + "/* Number of buffers */\n" + in + "NUMOF(" + layout + "_";
        const std::string tail = in + "/* Part of the top level grouping. */\n" + in + "&" + layout +
                                 ".topLevelGrouping,\n\n" + in +
                                 "/* This will be filled in when the module is initialized. */\n" + in +
                                 "(QMX_RenderFunction)0\n" + (variable ? "        " : "    ") + "},\n" +
                                 (variable ? "        \n" : "");
        p.indicesTail[variable] = "Indices),\n\n" + tail;
        p.noIndices[variable] = ",\n\n" + in + "/* Buffer indices. */\n" + in + "NULL,\n\n" + in +
                                "/* Number of buffers */\n" + in + "0,\n\n" + tail;
        const std::string dir = variable ? "output" : "input";
        p.count[variable] = "        /* Number of " + dir + "s */\n        ";
        p.typeWord[variable] = ",\n\n        /* Bit vector indicating " + dir + " pin types */\n        0x";
    }
}

const char* ScratchSpecName(int memoryClass)
{
    if (memoryClass == MEM_PM) return "QMXScratchSpec_PM_HEAP";
    if (memoryClass == MEM_SLOW) return "QMXScratchSpec_SLOW_HEAP";
    return "";
}

// Gives patch points their places in bufferTable: inputs, outputs and static buffers keep their
// numbers, then come the general buffers that are not control words, then the control words. With
// 2 inputs, 2 outputs and 1 static buffer, firstGeneral is 5. If 6 is a control word and 5 and 7
// are not, patch point 5 gets subscript 5, 7 gets 6 and 6 gets 7.
void BuildIndex(LayoutWriter& w)
{
    const GeneratorContext& g = g_generatorContext;
    std::fill(std::begin(w.index), std::end(w.index), -1);
    w.firstGeneral = static_cast<int>(g.inputPins.size() + g.outputPins.size()) + g_staticBufferCount;
    int pos = 0;
    for (; pos < w.firstGeneral && pos < kMaxPatchPoints; ++pos) w.index[pos] = pos;
    int pp = w.firstGeneral;
    // The general region ends at the zero patch point or at the first one of size 0, so it has to
    // be contiguous: a buffer after a gap would get neither a subscript here nor a descriptor.
    for (; pp < kMaxPatchPoints && pp != g_zeroPatchPoint && g_patchPoints[pp].size != 0; ++pp)
        if (!IsControl(g_patchPoints[pp])) w.index[pp] = pos++;
    w.endGeneral = pp;
    // A second pass, because the control words start after the last of the other buffers. Their
    // shared descriptor also comes last in scratchBuffers, so the two orders match.
    for (pp = w.firstGeneral; pp < w.endGeneral; ++pp)
        if (IsControl(g_patchPoints[pp])) w.index[pp] = pos++;
    if (g_zeroPatchPoint >= 0 && g_zeroPatchPoint < kMaxPatchPoints) {
        // The zero buffer keeps its own number. WriteBody puts the zero pointer at subscript
        // endGeneral, which is this number when the zero patch point directly follows the general
        // buffers.
        w.index[g_zeroPatchPoint] = g_zeroPatchPoint;
        pos = std::max(pos, g_zeroPatchPoint + 1);
    }
    w.bufferCount = pos;
}

// The graph node (the position among the layout's instances) of the instance with this name, or -1.
int FindModule(const char* name)
{
    const std::vector<CZtBaseSymbol*>& modules = g_generatorContext.modules;
    // Used when a record cannot be tied to its node directly. The first match wins, null modules
    // are skipped, and a null name gives -1.
    for (size_t i = 0; name && i < modules.size(); ++i)
        if (modules[i] && modules[i]->mGetInstanceName() == name) return static_cast<int>(i);
    return -1;
}

// Slots are read from the front up to the first SLOT_UNASSIGNED. A record that uses all
// kRouterPinSlots has no such end mark, so the bound is tested before the slot is read.
int SlotCount(const RoutingRecord* r)
{
    int n = 0;
    while (n < kRouterPinSlots && r->pins[n] != SLOT_UNASSIGNED) ++n;
    return n;
}

void WritePinTypeVector(GenText& text, const LayoutWriter& w, std::string_view inst, int node, bool output)
{
    TextBurst t(text);
    const std::string_view dir = output ? "Output" : "Input";
    t << "/* \n * " << dir << " pin type bit vector for " << inst << ".\n */\n";
    t << "static SEG_MOD_" << w.speed << "_CONST const int " << w.layout << "_" << inst << dir << "PinTypes[] = \n{\n";
    const int n = RoutedPinCount(node, output);
    // Each word covers eight pins. 10 pins give two words, for starts 0 and 8; 8 pins give one,
    // since 0 + 8 >= 8 already closes the array. max(n, 1) makes a module without pins write one
    // word, so the array is neither empty nor left open.
    for (int start = 0; start < std::max(n, 1); start += 8) {
        t << "    0x";
        t.Hex(RoutedPinTypeWord(node, output, start));
        t << (start + 8 >= n ? "\n};\n\n" : ",\n");
    }
}

// A variable-pin-count module's number of inputs or outputs and their types: the word of types, or
// a pointer to the instance's vector of them.
void WritePinCountAndTypes(GenText& text, const LayoutWriter& w, std::string_view inst, int node, bool output, bool vector)
{
    TextBurst t(text);
    const std::string_view dir = output ? "output" : "input";
    t << w.pieces.count[output] << RoutedPinCount(node, output);
    // The flag must be the one that decided whether WritePinTypeVector ran, or the generated
    // pointer would name an array that does not exist.
    if (vector) {
        t << ",\n\n"
          << "        /* Pointer to pin type bit vector indicating " << dir << " pin types */\n"
          << "        (unsigned int)(&" << w.layout << "_" << inst << (output ? "Output" : "Input") << "PinTypes[0]),\n\n";
    } else {
        // The word written in place starts at pin 0 and no second one follows, so pins from the
        // ninth on need the vector form.
        t << w.pieces.typeWord[output];
        t.Hex(RoutedPinTypeWord(node, output, 0));
        t << ",\n\n";
    }
}

// Writes what one instance needs with the subscript and pin type arrays ahead of the structure
// that refers to them. node is the position in the module list and picks the checked name, while r
// supplies the routed name and the slots.
void WriteModuleInstance(LayoutWriter& w, CZtBaseSymbol* m, int node, const RoutingRecord* r)
{
    const std::string_view inst = r->name;
    const std::string_view layout = w.layout;
    // The name this run checked and routed the instance by; reading it again from the instance's
    // properties would cost a search of them for every instance.
    const std::vector<std::string>& names = g_generatorContext.instanceNames;
    const std::string& name = static_cast<size_t>(node) < names.size() ? names[static_cast<size_t>(node)]
                                                                          : m->mGetInstanceName();
    GenText text(w.f);
    WriteSectionBanner(text, inst);
    m->mWriteVariableDefinitions(text, name);
    const int slots = SlotCount(r);
    // An instance without slots gets no Indices array, and its structure then takes the noIndices
    // text with NULL and a count of 0. Both tests of slots have to agree.
    if (slots > 0) {
        TextBurst t(text);
        t << "/* \n"
             " * Buffer subscripts for " << inst << w.pieces.subscriptsHead << inst << "Indices[] = \n"
             "{\n";
        // Slots hold patch point numbers or SLOT_ZERO, while bufferTable has the control words
        // moved to the end, so each slot must pass through Index.
        for (int s = 0; s < slots; ++s) t << "    " << w.Index(r->pins[s]) << ",\n";
        t << "};\n\n";
        w.maxSubscripts = std::max(w.maxSubscripts, slots);
    }
    const bool inVector = m->mNeedsInputPinTypeVector();
    const bool outVector = m->mNeedsOutputPinTypeVector();
    if (inVector) WritePinTypeVector(text, w, inst, node, false);
    if (outVector) WritePinTypeVector(text, w, inst, node, true);

    // The QMX_Module values, one level deeper inside the QMX_ModuleVariable values of variable pin
    // counts; each line below is one generated line.
    const bool variable = m->mHasVariablePinCounts();
    {
        TextBurst t(text);
        const LayoutWriter::Pieces& p = w.pieces;
        t << "/*\n"
             " * " << inst << p.moduleHead << m->m_topLevelStructName << " " << layout << "_" << inst
          << p.open[variable] << m->m_classVariable;
        if (slots > 0)
            t << p.indicesHead[variable] << inst << p.indicesMid[variable] << inst << p.indicesTail[variable];
        else
            t << p.noIndices[variable];
    }
    if (variable) {
        // Inputs come before outputs because these lines fill the fields of QMX_ModuleVariable by
        // position.
        WritePinCountAndTypes(text, w, inst, node, false, inVector);
        WritePinCountAndTypes(text, w, inst, node, true, outVector);
        text << "    },\n";
    }
    // Nothing here closes the outer structure, so the initializers written by the module have to
    // end it.
    m->mWriteRenderInitializers(text);
    // The copy writers and WriteBody write to the same file directly, so text still held here has
    // to go out first to keep the generated order.
    text.Flush();
    g_externDeclarations.Take(static_cast<size_t>(node), m, name);
}

// Leaves the structure open after the QMX_Module values. The caller writes the closing brace,
// which lets WriteCopyModule add a size for a spectrum copy. The subscript array must already be
// written under the same name and number.
void WriteCopierBody(LayoutWriter& w, const char* name, int number, const char* suffix)
{
    GenPrintf(w.f, "/*\n * %s%d module\n */\n", name, number);
    GenPrintf(w.f, "SEG_MOD_%s_SDATA QMX_Copier%s %s%d =\n", w.speed, suffix, name, number);
    zt::FilePuts("{\n", w.f);
    w.Line(1, "{ /* Values for QMX_Module */\n");
    w.Line(2, "/* Class instance. */\n");
    w.Indent(2);
    GenPrintf(w.f, "&QMXClassCopier%s,\n\n", suffix);
    w.Line(2, "/* Buffer indices. */\n");
    w.Indent(2);
    GenPrintf(w.f, "%s%dIndices,\n\n", name, number);
    w.Line(2, "/* Number of buffers */\n");
    // Matches the two entries that WriteCopyIndices writes, so the two must be changed together.
    w.Line(2, "2,\n\n");
    w.Line(2, "/* Part of the top level grouping. */\n");
    w.Indent(2);
    GenPrintf(w.f, "&%s.topLevelGrouping,\n\n", w.layout);
    w.Line(2, "/* This will be filled in when the module is initialized. */\n");
    w.Line(2, "(QMX_RenderFunction)0\n");
    w.Line(1, "},\n");
}

// Takes bufferTable subscripts, not router slots: callers pass a slot through Index first, except
// for a layout input, whose position is its subscript.
void WriteCopyIndices(LayoutWriter& w, const char* name, int number, int input, int output)
{
    GenPrintf(w.f, "/* \n * Buffer subscripts for %s%d.\n */\n", name, number);
    GenPrintf(w.f, "static SEG_MOD_%s_CONST int %s%dIndices[] = \n{\n", w.speed, name, number);
    w.Indent(1);
    GenPrintf(w.f, "%d, /* Input */\n", input);
    w.Indent(1);
    GenPrintf(w.f, "%d, /* Output */\n", output);
    zt::FilePuts("};\n\n", w.f);
}

void WriteCopyModule(LayoutWriter& w, int k)
{
    const CopyEntry& c = g_copyStack[k];
    WriteCopyIndices(w, "_autoCopy", k, w.Index(c.record.pins[0]), w.Index(c.record.pins[1]));
    const char* suffix = "";
    // Tests a range, so it relies on the spectrum pin types being numbered consecutively from
    // PIN_REAL to PIN_HALF_COMPLEX.
    const bool spectrum = c.pinType >= PIN_REAL && c.pinType <= PIN_HALF_COMPLEX;
    if (c.pinType == PIN_STEREO) suffix = "_S";
    else if (c.pinType == PIN_CONTROL) suffix = "_C";
    else if (spectrum) suffix = "_G";
    WriteCopierBody(w, "_autoCopy", k, suffix);
    // The _G copier has one more field after the QMX_Module values, the copy size. The other
    // copiers are closed straight away.
    if (spectrum) {
        zt::FilePuts("/* copy size. */\n", w.f);
        GenPrintf(w.f, "%d,\n", BufferSizeForPinType(c.pinType));
    }
    zt::FilePuts("};\n\n", w.f);
}

// The graph numbers modules first and layout inputs after them, so subtracting the module count
// gives the input's position. With 7 modules, node 8 is input 1, which is also its bufferTable
// subscript because BuildIndex leaves the pins' numbers alone.
int LayoutInputOf(const RoutingRecord* r) { return r->node - static_cast<int>(g_generatorContext.modules.size()); }

// When the copy's slot is the input's own buffer, source and target are the same and no copier is
// written. The groupingModules table asks the same question, or it would name a structure that
// does not exist.
bool AudioInputCopyWritten(const RoutingRecord* r) { return r->pins[0] != LayoutInputOf(r); }

void WriteAudioInputCopy(LayoutWriter& w, const RoutingRecord* r)
{
    if (!AudioInputCopyWritten(r)) return;
    WriteCopyIndices(w, "_audioInputAutoCopy", r->number, LayoutInputOf(r), w.Index(r->pins[0]));
    WriteCopierBody(w, "_audioInputAutoCopy", r->number, "");
    zt::FilePuts("};\n\n", w.f);
}

// The module files and those of the modules a module's implementation uses.
void RegisterModuleFiles(HashTable* names)
{
    for (CZtBaseSymbol* m : g_generatorContext.modules) {
        if (!m) continue;
        CollectModuleFiles(m, names);
        // Each used module is loaded into a temporary symbol just long enough to collect its
        // files. This loop does not go on to the modules which that one uses in turn.
        for (const std::string& used : m->m_usesModules) {
            const std::string path = g_pFrameServices ? g_pFrameServices->mFindModuleFile(used) : std::string();
            // Read as every other module definition: validated when the user asked for it.
            CXMLModule def(ZtValidateOnParse() != 0);
            auto tmp = std::make_unique<CZtBaseSymbol>();
            // The order matters: loading needs a path, and creating the module needs a loaded
            // definition. A failure of any of the three gives the same warning, and the layout
            // file is still written.
            if (path.empty() || !def.mLoad(path) || tmp->mCreateFromXML(def, path) == 0) {
                const std::string text = "Module " + used + ", required by the implementation of module " +
                                         m->mGetModuleName() + ", was not found in the module search path.";
                PrintGeneratorMessage("%s", text.c_str(), CRWStatusWnd::kWarning);
                continue;
            }
            CollectModuleFiles(tmp.get(), names);
        }
    }
    if (g_copyCount > 0 || g_audioInputCopyCount > 0)
        for (const char* h : {"QMX_Copier.h", "QMX_Copier_S.h", "QMX_Copier_C.h"})
            RegisterFile(h, nullptr, names, FILE_HEADER);
}

// Writes the descriptors of the general buffers and adds their sizes to the scratch totals. Entry
// i belongs to bufferTable[firstGeneral + i], so the walk must keep the order of BuildIndex.
// opened tells the caller whether the array exists, and controls how many words its last entry
// covers.
void WriteScratchDescriptors(LayoutWriter& w, bool& opened, int& controls)
{
    const int tick = g_generatorContext.tickSize;
    int mono = 0, stereo = 0, other = 0;
    opened = false;
    controls = 0;
    for (int pp = w.firstGeneral; pp < w.endGeneral; ++pp) {
        PatchPoint& p = g_patchPoints[pp];
        // Opened at the first general buffer, so a layout with none gets no array and the layout
        // object receives NULL and 0 instead.
        if (!opened) {
            zt::FilePuts(
                "\n/*\n * The following array of structs specifies size and order of buffers to be allocated from\n"
                " * the simple heaps.\n * \n * If the lower 24 bits of scratchBuffers[i].spec are zero, then "
                "scratchBuffers[i].size\n * is the size of the dynamically allocated buffer to be put at\n"
                " * bufferTable[inputCount+outputCount+staticBufferCount+i].  The top 8 bits of "
                "scratchBuffers[i].spec\n * indicates allocation details, such as whether the buffer should be "
                "allocated from the 'fast'\n * (on chip dm) heap, the PM heap (on chip) or the 'slow' (possibly off "
                "chip) heap.\n * There is one exception: if the value QMXScratchSpec_CONTROL_HEAP is specified,\n"
                " * then the block represents a group of individual one-word pointers beginning at \n"
                " * bufferTable[inputCount+outputCount+staticBufferCount+i]. This spec is always last and \n"
                " * there is never more than one of them.\n * \n * If the lower 24 bits of scratchBuffers[i].spec "
                "are non-zero then they constitute the\n * baseIndex and scratchBuffers[i].size is the offset of an "
                "aliased buffer such that:\n *\n *   bufferTable[audioInputCount+audioOutputCount+staticBufferCount+i] "
                "=\n *       bufferTable[audioInputCount+audioOutputCount+staticBufferCount+(baseIndex-1)] + offset\n"
                " *\n */\n",
                w.f);
            zt::FilePuts("static SEG_MOD_SLOW_CONST const QMX_ScratchBufferDescript scratchBuffers[] =\n{\n", w.f);
            opened = true;
        }
        if (pp % 10 == 1 && pp != 1) {
            w.Indent(1);
            zt::FilePuts("\n", w.f);
        }
        const char* spec = ScratchSpecName(p.memoryClass);
        // A smaller buffer inside a larger one is written as its offset and its parent's entry.
        // Parents count from 1, because 0 in those bits means a buffer of its own. With
        // firstGeneral 5 and the parent at subscript 7, the parent number is 7 - 5 + 1 = 3.
        // Nothing is added to the totals, since the memory belongs to the parent.
        if (p.alias1 && p.alias1->size > p.size) {
            const int parent = w.Index(p.alias1->number) - w.firstGeneral + 1;
            if (*spec) GenPrintf(w.f, "{%d, %d|%s},", p.offset, parent, spec);
            else GenPrintf(w.f, "{%d, %d},", p.offset, parent);
        } else if (IsControl(p)) {
            ++controls;
        } else {
            // Rounds an odd size up, 33 becoming 34, and stores it back in g_patchPoints, so the
            // descriptor, the totals and later readers see the same value.
            if (p.size % 2) ++p.size;
            if (*spec) GenPrintf(w.f, "{%d, %s},", p.size, spec);
            else GenPrintf(w.f, "{%d, 0},", p.size);
            if (p.memoryClass == MEM_PM) g_pmScratchTotal += p.size;
            else if (p.memoryClass == MEM_SLOW) g_slowScratchTotal += p.size;
            else g_fastScratchTotal += p.size;
            // Compares the rounded size with the tick: for a tick of 32, 32 counts as mono, 64 as
            // stereo and 48 as other. These counts serve only the message below.
            if (p.size == tick) ++mono;
            else if (p.size == 2 * tick) ++stereo;
            else ++other;
        }
    }
    // Three control words give the single entry {3, QMXScratchSpec_CONTROL_HEAP} and 3 more words
    // in the fast total. The size of bufferTable makes up for the 2 places this entry does not
    // count.
    if (controls > 0) {
        GenPrintf(w.f, "{%d, QMXScratchSpec_CONTROL_HEAP},", controls);
        g_fastScratchTotal += controls;
    }
    zt::FilePuts(opened ? "\n};\n\n" : "\n", w.f);
    if (g_pOutputWnd) {
        g_pOutputWnd->AddMessage(zt::StrPrintf("Layout tick size = %d", tick), CRWStatusWnd::kPlain);
        g_pOutputWnd->AddMessage(zt::StrPrintf("Layout scratch buffer usage: %d mono, %d stereo, %d control, %d other",
                                               mono, stereo, controls, other),
                                 CRWStatusWnd::kPlain);
        g_pOutputWnd->AddMessage(zt::StrPrintf("In 32-bit words: %d fast, %d pm, %d slow", g_fastScratchTotal,
                                               g_pmScratchTotal, g_slowScratchTotal),
                                 CRWStatusWnd::kPlain);
    }
}

// The initializer is positional, so a line moved or dropped would shift the values after it into
// the wrong fields. The flags say which optional arrays WriteBody has written; for an absent one
// NULL or 0 is written, so that its name does not appear.
void WriteLayoutObject(LayoutWriter& w, bool modulePointers, bool allActive, bool descriptors, int libraryVersion)
{
    const char* n = w.layout;
    std::FILE* f = w.f;
    zt::FilePuts("/*\n * The layout object. \n * The object is externally visible.\n */\n", f);
    GenPrintf(f, "SEG_MOD_%s_SDATA QMX_Layout %s = \n{\n", w.speed, n);
    w.Line(1, "/* QMX_Grouping topLevelGrouping */\n");
    w.Line(1, "{\n");
    w.Line(2, "/* QMX_ModuleVariable b */\n");
    w.Line(2, "{\n");
    w.Line(3, "/* QMX_Module b */\n");
    w.Line(3, "{\n");
    w.Line(4, "/* Reference to the base class. */\n");
    w.Line(4, "(const QMX_ModuleClass *)&QMXClassGrouping,\n\n");
    w.Line(4, "/* No need for index table here, since we're the top level grouping. */\n\n");
    w.Line(4, "0,\n");
    w.Line(4, "/* The number of buffer indexes needed by the grouping. */\n");
    w.Indent(4);
    GenPrintf(f, "(%s_INPUT_PIN_COUNT + %s_OUTPUT_PIN_COUNT),\n\n", n, n);
    w.Line(4, "/* Grouping. Top level grouping is not part of any grouping */\n");
    w.Line(4, "(QMX_Grouping *) 0,\n\n");
    w.Line(4, "/* Current render function.\t Since we start active, this is the render function */\n");
    w.Line(4, "(QMX_RenderFunction) QMX_Grouping_Render\n");
    w.Line(3, "},\n\n");
    w.Line(3, "/* Number of input pins to the grouping. */\n");
    w.Indent(3);
    GenPrintf(f, "%s_INPUT_PIN_COUNT,\n\n", n);
    w.Line(3, "/* Top level grouping has all mono inputs. */\n");
    w.Line(3, "0x0,\n\n");
    w.Line(3, "/* Number of output pins to the grouping. */\n");
    w.Indent(3);
    GenPrintf(f, "%s_OUTPUT_PIN_COUNT,\n", n);
    w.Line(3, "/* Unused */\n");
    w.Indent(3);
    GenPrintf(f, "0x%x,\n\n", g_generatorContext.outputStereoMask);
    w.Line(2, "},\n\n");
    w.Line(2, "/* Top level tick size */\n");
    w.Indent(2);
    GenPrintf(f, "%s_TICK_SIZE,\n\n", n);
    w.Line(2, "/* Sample rate ratio (this multiplied by FW_Master.SampleRate is the sample rate of the group.) */\n");
    w.Line(2, "1.0,\n\n");
    w.Line(2, "/* The number of modules in the grouping. */\n");
    w.Line(2, modulePointers ? "NUMOF(groupingModules),\n\n" : "0,\n\n");
    w.Line(2, "/* Reference to the array of module pointers. */\n");
    w.Line(2, modulePointers ? "groupingModules,\n\n" : "NULL,\n\n");
    // The field is filled in both cases, so those after it keep their places. The test must match
    // the one in WriteBody that writes freqDomainInfo.
    if (libraryVersion > 1) {
        w.Line(2, "/* Frequency domain information */\n");
        w.Line(2, "&freqDomainInfo,\n\n");
    } else {
        w.Line(2, "/* unused */\n");
        w.Line(2, "0,\n\n");
    }
    w.Line(2, "/* Array describing initial status of each module, packed in 2 bit units.\n");
    w.Line(2, " * If omitted, all modules default to active as their initial status.\n");
    w.Line(2, " */\n");
    w.Line(2, allActive ? "NULL,\n\n" : "&initialStatusBits[0],\n\n");
    w.Line(2, "/* Maximum array size needed for passing buffer list to modules. */\n");
    w.Indent(2);
    // This value is final only after all instances have been written, so the object cannot be
    // written before the run list has been walked.
    GenPrintf(f, "%d,\n\n", w.maxSubscripts);
    w.Line(2, "/* Layout (pointer to this structure for top level grouping) */\n");
    w.Indent(2);
    GenPrintf(f, "&%s\n", n);
    w.Line(1, "},\n\n");
    w.Line(1, "/* The number of static connection buffers (for feedback) */\n");
    w.Indent(1);
    GenPrintf(f, "%d,\n\n", g_staticBufferCount);
    w.Line(1, "/* The number of scratch buffers to allocate... */\n");
    w.Line(1, descriptors ? "NUMOF(scratchBuffers),\n\n" : "0,\n\n");
    w.Line(1, "/* ...and their sizes... */\n");
    w.Line(1, descriptors ? "scratchBuffers,\n\n" : "NULL,\n\n");
    w.Line(1, "/* Reference to the statically allocated buffer table. */\n");
    w.Line(1, "bufferTable,\n\n");
    w.Line(1, "/* The following give the amount of scratch needed for the post-processing.\n");
    w.Line(1, " * It does not include the scratch needed by the decoders (which may overlap\n");
    w.Line(1, " * the post-processing scratch.)\n");
    w.Line(1, " */\n");
    w.Line(1, "/* fastScratchCount */\n");
    w.Indent(1);
    // The scratch counts are written as names built from the layout's name, not as the totals
    // summed here, so the generated file must be able to see their definitions.
    GenPrintf(f, "%s_SCRATCH_COUNT,\n\n", n);
    w.Line(1, "/* pmScratchCount */\n");
    w.Indent(1);
    GenPrintf(f, "%s_PM_SCRATCH_COUNT,\n\n", n);
    w.Line(1, "/* slowScratchCount */\n");
    w.Indent(1);
    GenPrintf(f, "%s_SLOW_SCRATCH_COUNT,\n\n", n);
    w.Line(1, "/* pOutputBuffer (filled in at run-time by framework) */\n");
    w.Line(1, "NULL,\n\n");
    w.Line(1, "/* Initial assumed sample rate */\n");
    w.Indent(1);
    GenPrintf(f, "%s_INITIAL_ASSUMED_SAMPLE_RATE,\n", n);
    zt::FilePuts("};\n\n", f);
}

int WriteBody(LayoutWriter& w, const char* systemName)
{
    std::FILE* f = w.f;
    const GeneratorContext& g = g_generatorContext;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    // Without a system manager the version is 0, so freqDomainInfo is left out and the layout
    // object gets a 0 in its place.
    const int libraryVersion = sys ? sys->mGetLayoutSupportLibraryVersion() : 0;
    zt::FilePuts(FormatGeneratedFileBanner(systemName).c_str(), f);
    GenPrintf(f,
              "/*\n * This file contains static structure definitions for post-processing audio\n * modules that are "
              "unique to the layout called \"%s\"\n */\n\n",
              w.layout);
    zt::FilePuts("#include <stdlib.h>\n#include \"ZTLayouts.h\"\n", f);
    zt::FilePuts("/* Numof macro. This macro returns the number of items in a static array. */\n", f);
    zt::FilePuts("#define NUMOF(x)\t( sizeof(x) / sizeof((x)[0]))\n\n", f);

    // Has to precede the run list loop, in which the instances hand over their declarations.
    g_externDeclarations.Begin(g.modules.size());
    HashTable* names = CreateNameSet();
    RegisterModuleFiles(names);
    FreeNameSet(names);
    // Has to precede the run list loop as well, since subscripts are read from the index while the
    // structures are written.
    BuildIndex(w);

    bool anyRecord = false, allActive = true;
    for (RoutingRecord* r = g_runListHead; r; r = r->next) {
        anyRecord = true;
        if (r->status != 1) allActive = false;
        if (r->recordKind == RECORD_MODULE) {
            // The record's node is the instance's position when the node carries the record; the
            // record's name (taken when it was routed) is the instance's name.
            int node = r->node >= 0 && r->node < static_cast<int>(g.modules.size()) ? r->node : -1;
            // The stored node is used only if the graph holds this very record for it. Otherwise
            // the name decides, and a record whose name matches no instance gets no structure.
            if (node < 0 || !g.modules[node] || g_routingContext.graph->mGetRoutingRecord(node) != r)
                node = FindModule(r->name);
            if (node >= 0 && r->name) WriteModuleInstance(w, g.modules[node], node, r);
        } else if (r->recordKind == RECORD_AUDIO_INPUT_COPY) {
            WriteAudioInputCopy(w, r);
        } else if (r->recordKind == RECORD_COPY) {
            if (w.copiesMet == 0) WriteSectionBanner(f, "Auto-copy modules");
            WriteCopyModule(w, w.copiesMet++);
        }
    }
    WriteSectionBanner(f, "The layout");
    zt::FilePuts("/*\n * All of the following are static and are referenced via the layout below.\n */\n", f);
    if (anyRecord) {
        zt::FilePuts("/*\n * Array of module instance pointers.\n */\n", f);
        GenPrintf(f, "static SEG_MOD_%s_CONST QMX_Module *const groupingModules[] = \n{\n", w.speed);
        GenText t(f);
        const std::string_view layout = w.layout;
        // Walks the same run list as the loop above, so the pointers stand in run order.
        for (RoutingRecord* r = g_runListHead; r; r = r->next) {
            if (r->recordKind == RECORD_MODULE) {
                t << "    (QMX_Module *) &" << layout << "_" << (r->name ? r->name : "") << ",\n";
                // The name is dropped after its last use. FindModule and WriteModuleInstance need
                // it, so this loop has to stay behind the one that writes the structures.
                r->name = nullptr;
            } else if (r->recordKind == RECORD_COPY) {
                t << "    (QMX_Module *) &_autoCopy" << r->number << ",\n";
            } else if (r->recordKind == RECORD_AUDIO_INPUT_COPY && AudioInputCopyWritten(r)) {
                t << "    (QMX_Module *) &_audioInputAutoCopy" << r->number << ",\n";
            }
        }
        t << "};\n\n";
        t.Flush();
    }
    if (!allActive) {
        zt::FilePuts("/*\n * Initial status for each module, packed. */\n", f);
        zt::FilePuts("static SEG_MOD_SLOW_CONST const unsigned int initialStatusBits[] = {\n", f);
        unsigned word = 0;
        int n = 0;
        for (RoutingRecord* r = g_runListHead; r; r = r->next) {
            // Two bits per record and 16 records to a word, the first in the lowest bits. Statuses
            // 1, 1, 2 give 1 + 4 + 32 = 0x25. The mask keeps a larger value from spilling into its
            // neighbours.
            word |= (static_cast<unsigned>(r->status) & 3u) << (2 * (n % 16));
            if (++n % 16 == 0) {
                w.Indent(1);
                GenPrintf(f, "0x%x,\n", word);
                word = 0;
            }
        }
        // Writes a last word that is not full: 17 records give one whole word in the loop and one
        // here.
        if (n % 16) {
            w.Indent(1);
            GenPrintf(f, "0x%x,\n", word);
        }
        zt::FilePuts("};\n\n", f);
    }
    bool descriptors = false;
    int controls = 0;
    // Must run before the buffer table is written, whose size uses NUMOF(scratchBuffers) and the
    // number of control words.
    WriteScratchDescriptors(w, descriptors, controls);
    if (g_zeroBufferSize != 0) {
        zt::FilePuts("/* Zero buffer (used for unconnected inputs).\n */\n", f);
        GenPrintf(f, "static SEG_MOD_FAST_CONST const QMX_Signal zeroBuffer[%d] = {0};\n\n", g_zeroBufferSize);
    }
    const int pins = static_cast<int>(g.inputPins.size() + g.outputPins.size());
    int staticWords = 0;
    // The static buffers' patch points directly follow those of the layout pins, so static buffer
    // s is patch point pins + s.
    for (int s = 0; s < g_staticBufferCount; ++s) staticWords += g_patchPoints[pins + s].size;
    if (g_staticBufferCount > 0) {
        zt::FilePuts("/* Feedback requires static connection data.\n */\n", f);
        GenPrintf(f, "static SEG_MOD_FAST_SDATA QMX_Signal staticConnectionBuffers[%d] = {0};\n\n", staticWords);
    }
    zt::FilePuts("/* Buffer pointers needed by the grouping.\n */\n", f);
    GenPrintf(f, "static SEG_MOD_%s_SDATA QMX_Signal *bufferTable[%s_INPUT_PIN_COUNT + %s_OUTPUT_PIN_COUNT", w.speed,
              w.layout, w.layout);
    if (descriptors) zt::FilePuts(" + NUMOF(scratchBuffers)", f);
    // The control words share one descriptor but need a place each. 4 other buffers and 3 control
    // words make 5 descriptors, and 5 + 2 gives the 7 places.
    if (controls > 1) GenPrintf(f, " + %d", controls - 1);
    if (g_staticBufferCount > 0) GenPrintf(f, " + /* STATIC_BUFFER_COUNT */ %d", g_staticBufferCount);
    // With neither a zero buffer nor static buffers there is nothing to preset, and the table
    // starts as null pointers. Otherwise it gets one more place, and its entries are listed in
    // subscript order.
    if (g_zeroBufferSize == 0 && g_staticBufferCount == 0) {
        zt::FilePuts("] = {0};\n\n", f);
    } else {
        zt::FilePuts(" + 1] = {\n", f);
        w.Line(1, "/* Inputs and outputs (will be filled in on the fly) */\n");
        w.Indent(1);
        for (int i = 0; i < pins; ++i) zt::FilePuts("0,", f);
        zt::FilePuts("\n", f);
        if (g_staticBufferCount > 0) {
            w.Line(1, "/* Static buffers */\n");
            int offset = 0;
            for (int s = 0; s < g_staticBufferCount; ++s) {
                w.Indent(1);
                // The offsets run through one shared array in patch point order. Sizes 32 and 64
                // give an array of 96 and pointers to elements 0 and 32.
                GenPrintf(f, "&staticConnectionBuffers[%d],\n", offset);
                offset += g_patchPoints[pins + s].size;
            }
        }
        if (descriptors) w.Line(1, "/* Scratch buffers (will be filled in at init time) */\n");
        if (g_zeroBufferSize != 0) {
            w.Indent(1);
            // Writes one null per general patch point, control words included, so that the zero
            // pointer lands on subscript endGeneral. With 5 places before them and 3 general
            // buffers, that is subscript 8.
            for (int pp = w.firstGeneral; pp < w.endGeneral; ++pp) zt::FilePuts("0,", f);
            zt::FilePuts("\n", f);
            w.Line(1, "/* Zero pointer */\n");
            w.Line(1, "(QMX_Signal *)&zeroBuffer[0]\n");
            zt::FilePuts("};\n\n", f);
        } else {
            // The places not listed need no text, because C sets the remaining elements of an
            // initialized array to zero.
            w.Line(1, descriptors ? "0};\n\n" : "};\n\n");
        }
    }
    if (libraryVersion > 1) {
        zt::FilePuts("/* Freq domain info */\n", f);
        GenPrintf(f, "static SEG_MOD_%s_SDATA QMX_FreqDomainInfo freqDomainInfo = \n{\n", w.speed);
        w.Line(1, "/* FFT size (number of real or complex points for full FFT) */\n");
        w.Indent(1);
        GenPrintf(f, "%d,\n\n", sys ? sys->mGetFFTSize() : 0);
        w.Line(1, "/* Ticks per frequency domain hop. */\n");
        w.Indent(1);
        GenPrintf(f, "%d,\n\n", sys ? sys->mGetTicksPerHop() : 0);
        w.Line(1, "/* Ticks since last hop. */\n");
        w.Line(1, "0,\n\n");
        w.Line(1, "0\n};\n");
    }
    WriteLayoutObject(w, anyRecord, allActive, descriptors, libraryVersion);
    zt::FilePuts("/*\n * @}\n *\n * End of file.\n */\n", f);
    return 0;
}

}  // namespace

// Returns 0 on success and CG_E_FILE when the file cannot be opened or committed. After a
// successful call the global scratch totals hold this layout's figures.
int WriteLayoutCFile(const char* basePath, const char* systemName, const char* layoutName, const std::string& root,
                     zt::SaveGroup* group)
{
    const std::string path = std::string(basePath ? basePath : "") + ".c";
    // WriteScratchDescriptors adds to these totals, so without the reset a second layout would
    // start from the sums of the first.
    g_fastScratchTotal = g_pmScratchTotal = g_slowScratchTotal = 0;
    GenFile file;
    if (!file.Open(path, root, group)) {
        PrintGeneratorMessage("Error: Couldn't write %s", path.c_str(), CRWStatusWnd::kError);
        return CG_E_FILE;
    }
    PrintGeneratorMessage("Writing %s", path.c_str(), CRWStatusWnd::kPlain);
    auto w = std::make_unique<LayoutWriter>();
    w->f = file.f;
    // The writer keeps the pointer, not a copy, so layoutName has to stay valid until WriteBody
    // has returned.
    w->layout = layoutName ? layoutName : "";
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    w->speed = sys && (sys->mGetQmxSupportCode() & 0x02) ? "FAST" : "SLOW";
    BuildPieces(*w);
    WriteBody(*w, systemName);
    if (!file.Commit()) {
        PrintGeneratorMessage("Error: Couldn't write %s", path.c_str(), CRWStatusWnd::kError);
        return CG_E_FILE;
    }
    return 0;
}
