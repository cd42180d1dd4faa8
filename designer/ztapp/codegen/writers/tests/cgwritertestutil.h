// A layout on a temporary copy of a sample platform, generated through the layout model's
// "Generate Code" road, with the generated files read back for golden comparison.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/layout/tests/layouttestutil.h"

namespace fs = std::filesystem;

// Returns the whole file byte for byte: binary mode keeps line endings as they are on disk. A file
// that can't be opened yields an empty string rather than an error, so callers see a missing file
// as empty text.
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Variables record their changes while presets are compiled, as under the application.
class RecordingVariableEnv : public IModuleVariableEnv {
public:
    // Asks the symbol class's static flag on each call and keeps no state, so one environment
    // serves all symbols and a change of the flag shows at once.
    bool mIsRecordingChanges() override { return CZtBaseSymbol::mIsRecordingChanges(); }
};

// Fixture for code generation tests. SetUp swaps in fixed global hooks and a copied platform; a
// test then builds a layout with Pins and Preset, generates, and checks the files with
// ExpectGolden or CompileGenerated. Both read from the folder in "out", so generation must come
// first.
class GenTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        // The current environment is saved before it is replaced, so that TearDown can put it back
        // for tests outside this fixture.
        m_prevEnv = g_pModuleVariableEnv;
        g_pModuleVariableEnv = &m_env;
        UsePlatform("KoralEval");
        // Fixed user, host and time keep the banners of generated files the same on every run and
        // machine; real values would make each golden comparison fail.
        m_facts = {"tester", "buildhost", "14:05:09, 13 Dec 2026"};
        SetBannerFactsOverride(&m_facts);
        ZtInstallModelGenerator();
        ZtInstallPresetLink();
        svc.frame.moduleFiles["Fft"] = LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_Fft.xml";
    }
    void TearDown() override
    {
        // The override and the environment point at members of this fixture, so both are detached
        // before the object goes away. The base class is torn down last, the reverse of SetUp.
        SetBannerFactsOverride(nullptr);
        g_pModuleVariableEnv = m_prevEnv;
        g_pModelGenerator = nullptr;
        LayoutTest::TearDown();
    }
    // The platform file is read from a copy, so that "ZTGenerated" lands in the temporary folder.
    void UsePlatform(const std::string& name)
    {
        // SetUp already calls this with a default platform. A test may call it again with another
        // name, which gets its own folder and moves "out" there.
        const fs::path dir = fs::path(tmp.path) / name;
        fs::create_directories(dir / "ZTGenerated");
        fs::copy_file(LayoutSourceDir() + "/designer/Designer/Platforms/" + name + "/" + name + ".xml",
                      dir / (name + ".xml"), fs::copy_options::overwrite_existing);
        ASSERT_EQ(sys.mParsePlatformFile((dir / (name + ".xml")).string()), 0) << svc.output.Text();
        sys.mSetPlatformFile((dir / (name + ".xml")).string());
        model.mSetTickSize(32);
        model.mSetAssumedSamplingRate(48000.0f);
        // The trailing slash matters: readers append bare file names, as in out + "ZTLayout1.c".
        out = (dir / "ZTGenerated").string() + "/";
    }
    CZtBasePort* In(int i) { return model.mGetInputPin(i)->mGetPort(); }
    CZtBasePort* Out(int i) { return model.mGetOutputPin(i)->mGetPort(); }
    void Pins(int inputs, int outputs)
    {
        ASSERT_TRUE(model.mSetNumberOfInputPins(inputs));
        ASSERT_TRUE(model.mSetNumberOfOutputPins(outputs));
    }
    // Makes a preset from its text and adds it to the model's list, marked for compiling. A
    // negative load result fails the test but does not stop it, so the preset is still added and
    // returned.
    CPresetMgr* Preset(const std::string& name, const std::string& text, int rate = 48000)
    {
        auto* p = new CPresetMgr(name, ZtPresetLayoutOf(&model));
        p->mSetAssumedSamplingRate(rate);
        EXPECT_GE(p->mLoadText(text), 0) << text;
        p->mSetCompile(true);
        model.m_presets.push_back(p);
        return p;
    }
    // Every generated file, source folder paths masked.
    std::string Generated() const
    {
        std::string all;
        for (const char* f : {"ZTLayouts.h", "ZTLayout1.c", "ZTLayout1Presets.c", "ZTLayout1Presets.h",
                              "ZTAssemblerCmds.txt", "ZTCompilerCmds.txt", "ZTLinkerCmds.txt"}) {
            // The heading is written even when the file is missing or empty, so a lost file shows
            // up as an empty section in the golden comparison.
            all += std::string("==== ") + f + "\n";
            all += ReadText(out + f);
        }
        // Searches again from the start after each replacement until no source path is left.
        // SortPathRuns later recognises path lines by this "$SRC" mark, so masking has to come
        // first.
        for (size_t at; (at = all.find(LayoutSourceDir())) != std::string::npos;)
            all.replace(at, LayoutSourceDir().size(), "$SRC");
        return all;
    }
    // The include lines and path lists follow the file list's hash of full paths, so their order
    // depends on where the sources sit; runs of such lines are compared in sorted order.
    static std::string SortPathRuns(const std::string& text)
    {
        std::istringstream in(text);
        std::string line, out;
        std::vector<std::string> run;
        // Sorts the lines gathered so far and writes them out. With an empty run it does nothing,
        // so it can be called before every ordinary line.
        auto flush = [&] {
            std::sort(run.begin(), run.end());
            for (const std::string& l : run) out += l + "\n";
            run.clear();
        };
        while (std::getline(in, line)) {
            // A line joins the run when it begins with "#include" or holds a masked path. Lines
            // b.h, a.h, then "int x;" come out as a.h, b.h, "int x;": sorting never crosses an
            // ordinary line.
            if (line.rfind("#include", 0) == 0 || line.find("$SRC") != std::string::npos) {
                run.push_back(line);
                continue;
            }
            flush();
            out += line + "\n";
        }
        // The text may end inside a run, which would otherwise be lost.
        flush();
        return out;
    }
    void ExpectGolden(const std::string& name)
    {
        const std::string path = LayoutSourceDir() + "/designer/ztapp/codegen/writers/tests/golden/" + name + ".txt";
        const std::string now = Generated();
        // With this variable set, the golden file is rewritten and nothing is compared. The text
        // is stored masked but unsorted, since sorting is applied to both sides at comparison
        // time.
        if (std::getenv("ZT_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << now;
            return;
        }
        const std::string want = SortPathRuns(ReadText(path));
        const std::string got = SortPathRuns(now);
        if (got == want) return;
        // The first differing line with a little context, rather than both files whole.
        std::istringstream a(got), b(want);
        std::string la, lb, context;
        for (int line = 1;; ++line) {
            // Both streams are read on every pass to stay in step. Comparing ha with hb catches a
            // side that has run out when the other's next line is blank, where the two strings
            // would look equal.
            const bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
            if (!ha && !hb) break;
            if (la != lb || ha != hb) {
                ADD_FAILURE() << "golden " << path << " line " << line << "\n" << context << "- " << lb << "\n+ " << la;
                return;
            }
            // Once the context exceeds 400 characters, its oldest line is dropped before the new
            // one is added, so the message stays short however far down the difference lies.
            context = context.size() > 400 ? context.substr(context.find('\n') + 1) + "  " + la + "\n"
                                           : context + "  " + la + "\n";
        }
        ADD_FAILURE() << "golden " << path << " differs";
    }

    // The members of a structure declared from definition variables (meta variables are none).
    static std::string CMembers(const CModuleVariableList& vars)
    {
        static const std::map<int, std::string> scalar = {
            {intType, "int"},   {int16Type, "int16"},  {floatType, "float"},    {fract16Type, "fract16"},
            {fract32Type, "fract32"}, {intReadType, "int"}, {floatReadType, "float"}};
        static const std::map<int, std::string> element = {{intArrayType, "int"},       {int16ArrayType, "int16"},
                                                           {floatArrayType, "float"},   {fract16ArrayType, "fract16"},
                                                           {fract32ArrayType, "fract32"}};
        std::string s;
        for (const CModuleVariable* v : vars) {
            if (v->m_isMeta) continue;
            const std::string n = " " + v->m_name;
            // An array size of 0 is raised to 1, because standard C has no zero-length arrays and
            // the struct would not compile.
            if (scalar.count(v->m_type)) s += " " + scalar.at(v->m_type) + n + ";";
            else if (element.count(v->m_type)) s += " " + element.at(v->m_type) + n + "[" + std::to_string(std::max(1, v->m_arraySize)) + "];";
            else if (v->m_type == ptrType && v->m_pointee && element.count(v->m_pointee->m_type))
                s += " " + element.at(v->m_pointee->m_type) + " *" + v->m_name + ";";
            else if (v->m_type == ptrType && !v->m_members.empty())
                s += " " + (v->m_structTypeName.empty() ? v->m_ptrType : v->m_structTypeName) + " *" + v->m_name + ";";
            else s += " void *" + v->m_name + ";";
        }
        return s;
    }

    // A framework header made from what the generated code names, empty headers for every other
    // include, then the generated C files checked by a 32-bit C99 compiler with warnings as errors
    // (the DSP compiler's own pragmas aside). "" when they compile.
    std::string CompileGenerated()
    {
        const std::string stub = tmp.path + "/stub";
        fs::create_directories(stub);
        // Memory qualifiers and placement macros are defined as nothing and the fractional types
        // as plain integers, so an ordinary compiler can parse the code. Only names, types and
        // initialiser shapes are checked here, not DSP behaviour.
        std::string layout = R"(#ifndef LAYOUT_H
#define LAYOUT_H
#include <stddef.h>
#define __VERSIONNUM__ 0x07020000
#define SEG_MOD_FAST_CONST
#define SEG_MOD_SLOW_CONST
#define SEG_MOD_FAST_SDATA
#define SEG_MOD_SLOW_SDATA
#define SEG_MOD_FAST_SDATA_PM
#define SEG_MOD_SLOW_SDATA_PM
#define pm
#define section(x)
typedef short int16;
typedef short fract16;
typedef int fract32;
typedef int QMX_Signal;
typedef struct QMX_ModuleClass { int size; } QMX_ModuleClass;
typedef void (*QMX_RenderFunction)(void*);
struct QMX_Grouping;
typedef struct QMX_Module { const QMX_ModuleClass* moduleClass; const int* indices; int indexCount;
    struct QMX_Grouping* grouping; QMX_RenderFunction render; } QMX_Module;
typedef struct QMX_ModuleVariable { QMX_Module b; int inputCount; unsigned int inputTypes; int outputCount;
    unsigned int outputTypes; } QMX_ModuleVariable;
typedef struct QMX_FreqDomainInfo { int fftSize; int ticksPerHop; int ticksSinceHop; int reserved; } QMX_FreqDomainInfo;
struct QMX_Layout;
typedef struct QMX_Grouping { QMX_ModuleVariable b; int tickSize; float rateRatio; int moduleCount;
    QMX_Module* const* modules; QMX_FreqDomainInfo* freqDomain; const unsigned int* initialStatus;
    int maxIndexCount; struct QMX_Layout* layout; } QMX_Grouping;
enum { QMXScratchSpec_PM_HEAP = 0x1000000, QMXScratchSpec_SLOW_HEAP = 0x2000000, QMXScratchSpec_CONTROL_HEAP = 0x3000000 };
typedef struct QMX_ScratchBufferDescript { int size; int spec; } QMX_ScratchBufferDescript;
typedef struct QMX_Layout { QMX_Grouping topLevelGrouping; int staticBufferCount; int scratchCount;
    const QMX_ScratchBufferDescript* scratch; QMX_Signal** bufferTable; int fastScratch; int pmScratch;
    int slowScratch; QMX_Signal* outputBuffer; int sampleRate; } QMX_Layout;
extern const QMX_ModuleClass QMXClassGrouping;
void QMX_Grouping_Render(void*);
typedef struct { QMX_Module b; } QMX_Copier;
typedef struct { QMX_Module b; } QMX_Copier_S;
typedef struct { QMX_Module b; } QMX_Copier_C;
typedef struct { QMX_Module b; int copySize; } QMX_Copier_G;
extern const QMX_ModuleClass QMXClassCopier, QMXClassCopier_S, QMXClassCopier_C, QMXClassCopier_G;
)";
        // Module structures as the definitions declare them: the framework header, then every
        // render variable with its own C type; aux structures from their members.
        std::set<std::string> types;
        for (int i = 0; i < model.mGetModuleCount(); ++i) {
            CZtBaseSymbol* m = model.mGetModule(i);
            // Several modules can share one structure, and a second typedef of it would be an
            // error in C99, so each name is emitted once. The same set also guards the auxiliary
            // and header types below.
            if (!types.insert(m->mGetTopLevelStructName()).second) continue;
            for (CModuleVariable* v : m->mGetVariables()) {
                if (v->m_isMeta || v->m_members.empty()) continue;
                const std::string t = v->m_structTypeName.empty() ? v->m_ptrType : v->m_structTypeName;
                // Auxiliary structures are written before the module structure, whose members
                // point to them by this name. The name is chosen as in CMembers, and the two must
                // stay in agreement.
                if (types.insert(t).second) layout += "typedef struct {" + CMembers(v->m_members) + " } " + t + ";\n";
            }
            layout += std::string("typedef struct { ") + (m->mHasVariablePinCounts() ? "QMX_ModuleVariable" : "QMX_Module") +
                      " b;" + CMembers(m->mGetVariables()) + " } " + m->mGetTopLevelStructName() +
                      ";\nextern const QMX_ModuleClass " + m->mGetClassVariable() + ";\n";
        }
        std::istringstream header(ReadText(out + "ZTLayouts.h"));
        std::vector<std::string> includes = {"Tuning_Defines.h", "placePresets.h"};
        for (std::string line; std::getline(header, line);) {
            std::istringstream words(line);
            std::string first, type;
            words >> first >> type;
            // Strips the delimiters, so "\"Fft.h\"" becomes Fft.h. Layout.h is left out because
            // its contents are built here.
            if (first == "#include" && type != "\"Layout.h\"") includes.push_back(type.substr(1, type.size() - 2));
            static const std::set<std::string> known = {"int", "float", "int16", "fract16", "fract32", "pm", "QMX_Layout"};
            if (first == "extern" && type == "pm") words >> type;
            // A type named only in an extern declaration gets a placeholder structure, enough for
            // its objects to be declared and have their address taken.
            if (first == "extern" && !known.count(type) && types.insert(type).second)
                layout += "typedef struct { int v[4096]; } " + type + ";\n";
        }
        layout += "#endif\n";
        std::ofstream(stub + "/Layout.h") << layout;
        // These empty files are written first; Tuning_Defines.h is in the list and is overwritten
        // with its real contents below.
        for (const std::string& inc : includes) std::ofstream(stub + "/" + inc) << "\n";
        // The tuning defines: every setting and status constant the presets name.
        std::set<std::string> constants;
        const std::string presets = ReadText(out + "ZTLayout1Presets.c");
        const std::regex name("QMX(StructuredSetting|ModuleStatus)_[A-Za-z0-9_]+");
        for (auto it = std::sregex_iterator(presets.begin(), presets.end(), name); it != std::sregex_iterator(); ++it)
            constants.insert(it->str());
        // The constants take values from 0 in name order, which is enough for a syntax check. The
        // closing QMXTuningDefinesEnd keeps the enum valid when the presets name no constants.
        std::string tuning = "enum {\n";
        for (const std::string& c : constants) tuning += "    " + c + ",\n";
        std::ofstream(stub + "/Tuning_Defines.h")
            << tuning << "    QMXTuningDefinesEnd\n};\n"
            << "#define QMX_MakeStructuredSettingAddress(s, w) ((unsigned int)&(s) + 4u * (w))\n";
        std::string failures;
        for (const char* c : {"ZTLayout1.c", "ZTLayout1Presets.c"}) {
            const std::string log = tmp.path + "/cc.log";
            // Syntax checking produces no object and no link step, so the extern classes need no
            // definitions. The 32-bit mode lets the address macro cast a pointer to unsigned int
            // without a size warning, which would count as an error.
            const std::string cmd = "gcc -m32 -std=c99 -fsyntax-only -Wall -Wextra -Werror -Wno-unknown-pragmas -I'" + stub + "' -I'" + out +
                                    "' '" + out + c + "' >'" + log + "' 2>&1";
            // Both files are compiled even if the first fails. The log is read at once because the
            // next command overwrites it.
            if (std::system(cmd.c_str()) != 0) failures += std::string(c) + ":\n" + ReadText(log);
        }
        return failures;
    }

    // Must outlive the override set in SetUp, which holds its address.
    BannerFacts m_facts;
    RecordingVariableEnv m_env;
    IModuleVariableEnv* m_prevEnv = nullptr;
    std::string out;
};
