// zt-initial-values: what a DSP running the code generated from a system starts with. It opens the
// system with the program's own model, as the program opens it, and prints every symbol the program
// looks up when it tunes, in the order it looks them up, with the words the generated code puts
// there. zt-sim --system runs it to stand in for a DSP that runs that code.
//
//   zt-initial-values FILE.zts
//
// One symbol a line, its fields apart by a blank, numbers in hexadecimal:
//   &Layout1_Gain1                          a symbol with nothing of its own to hold (the instance)
//   &Layout1_Gain1.gain 32 3f800000         32-bit words, one an element (floats as their bits)
//   &Layout1_Delay1.mix 16 4000             16-bit values, one an element
//   &Layout1_BQ1.state & &Layout1_BQ1state  the address of another symbol (a pointer to aux data)
// The module folder is found as the program finds it: the system's module paths, then the Designer
// folder beside this program. Ends with 0; with 1 when the system cannot be read (why on stderr); with
// 2 on a wrong command line.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmldata.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/model/variables/codetext.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

namespace fs = std::filesystem;

// A float as the DSP's compiler makes it from the generated literal ("%.10g" of the value).
std::uint32_t FloatWord(double value)
{
    char text[32];
    text[FormatG10(value, text)] = '\0';
    const float f = static_cast<float>(std::strtod(text, nullptr));
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

class Printer {
public:
    explicit Printer(std::FILE* out) : m_out(out) {}

    // The symbols of one instance in the order of the program's lookup: the instance, then each
    // variable with its members and the data it points at.
    void mInstance(CZtBaseSymbol& s)
    {
        std::fprintf(m_out, "&%s_%s\n", s.m_layoutName.c_str(), s.GetName().c_str());
        for (CModuleVariable* v : s.m_variables)
            mVariable(s, *v);
    }

private:
    void mVariable(CZtBaseSymbol& s, CModuleVariable& v)
    {
        if (!v.m_isMeta)
            mValues(s, v);
        for (CModuleVariable* m : v.m_members)
            mVariable(s, *m);
        if (v.m_pointee)
            mVariable(s, *v.m_pointee);
    }

    void mWords(const CModuleVariable& v, int width, const std::vector<std::uint32_t>& words)
    {
        std::fprintf(m_out, "%s %d", v.m_symbolExpression.c_str(), width);
        for (std::uint32_t w : words)
            std::fprintf(m_out, " %" PRIx32, w);
        std::fputc('\n', m_out);
    }

    // The element values of an array, as many as the array's size (an element not stored is 0).
    template <typename T, typename F>
    static std::vector<std::uint32_t> Elements(const CModuleVariable& v, const std::vector<T>& stored, F word)
    {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < v.m_arraySize; ++i)
            out.push_back(static_cast<std::size_t>(i) < stored.size() ? word(stored[static_cast<std::size_t>(i)])
                                                                      : word(T{}));
        return out;
    }

    // The aux data a pointer of the instance owns: its generated name, or empty.
    static std::string AuxSymbol(const CZtBaseSymbol& s, const CModuleVariable& pointer)
    {
        if (pointer.m_type != ptrType || !pointer.m_isStructPointer || (!pointer.m_pointee && pointer.m_members.empty()))
            return {};
        std::string name = pointer.m_name;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return "&" + s.m_layoutName + "_" + s.GetName() + name;
    }

    void mValues(CZtBaseSymbol& s, const CModuleVariable& v)
    {
        const std::string& n = v.m_name;
        auto fract16 = [&n](double x) { return static_cast<std::uint32_t>(VariableToFract16(x, n)) & 0xFFFFu; };
        auto fract32 = [&n](double x) { return static_cast<std::uint32_t>(VariableToFract32(x, n)); };
        auto int32 = [](int x) { return static_cast<std::uint32_t>(x); };
        auto int16 = [](int x) { return static_cast<std::uint32_t>(x) & 0xFFFFu; };
        switch (v.m_type) {
        case floatType: return mWords(v, 32, {FloatWord(v.m_floatValue)});
        case fract16Type: return mWords(v, 16, {fract16(v.m_floatValue)});
        case fract32Type: return mWords(v, 32, {fract32(v.m_floatValue)});
        case intType: return mWords(v, 32, {int32(v.m_intValue)});
        case int16Type: return mWords(v, 16, {int16(v.m_intValue)});
        case intArrayType: return mWords(v, 32, Elements(v, v.m_intArray, int32));
        case int16ArrayType: return mWords(v, 16, Elements(v, v.m_intArray, int16));
        case floatArrayType: return mWords(v, 32, Elements(v, v.m_floatArray, FloatWord));
        case fract16ArrayType: return mWords(v, 16, Elements(v, v.m_floatArray, fract16));
        case fract32ArrayType: return mWords(v, 32, Elements(v, v.m_floatArray, fract32));
        case intReadType:
        case floatReadType:
        case userPtrType: return mWords(v, 32, {0});
        case ptrType:
        case slavePtrType: {
            // A slave pointer shares the aux data of the instance's pointer it names.
            const CModuleVariable* owner = &v;
            if (v.m_type == slavePtrType) {
                owner = nullptr;
                for (const CModuleVariable* other : s.m_variables)
                    if (other->m_name == v.m_ptrType && !other->m_isMeta)
                        owner = other;
            }
            const std::string aux = owner ? AuxSymbol(s, *owner) : std::string();
            if (aux.empty())
                return mWords(v, 32, {0});
            std::fprintf(m_out, "%s & %s\n", v.m_symbolExpression.c_str(), aux.c_str());
            return;
        }
        default:
            std::fprintf(m_out, "%s\n", v.m_symbolExpression.c_str());
            return;
        }
    }

    std::FILE* m_out;
};

// The folder this program lies in.
std::string OwnFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: zt-initial-values FILE.zts\n");
        return 2;
    }
    std::error_code ec;
    const std::string path = fs::absolute(argv[1], ec).lexically_normal().string();
    if (ec || !fs::is_regular_file(path, ec)) {
        std::fprintf(stderr, "zt-initial-values: no system file %s\n", argv[1]);
        return 1;
    }

    // The program's settings are read as the program reads them, from a copy: opening a system notes
    // it in the settings (the recent folder), which is the user's program's business, not this tool's.
    char scratchPattern[] = "/tmp/zt-initial-values-XXXXXX";
    const char* scratch = ::mkdtemp(scratchPattern);
    if (!scratch) {
        std::fprintf(stderr, "zt-initial-values: cannot make a temporary folder\n");
        return 1;
    }
    struct Scratch {
        std::string folder;
        ~Scratch()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removeScratch{scratch};
    const std::string settings = removeScratch.folder + "/Zenthra.ini";
    fs::copy_file(zt::profile::App().IniPath(), settings, ec);
    zt::profile::ScopedIniPath settingsCopy(settings);

    ScopedServices services;
    ZtInstallSystemModelLink();
    ZtInstallModelLinks();
    CXMLData::mSetDesignerFolder(OwnFolder() + "/Designer/");
    CSystemMgr sys;
    g_pSystemMgr = &sys;
    CZtModel model;
    services.frame.activeModel = &model;
    model.mAttach(&services.frame.document, nullptr);
    // A refused file says why in the output window, whose lines are printed below.
    const bool opened = sys.mOnOpenSystem(path) == S_OK && model.mInitLayout(&services.frame.document, true) &&
                        !g_bLayoutFileInvalid;
    if (!opened) {
        std::fprintf(stderr, "zt-initial-values: cannot read the system %s\n%s", path.c_str(),
                     services.output.Text().c_str());
        g_pSystemMgr = nullptr;
        return 1;
    }
    // The names the generated code and the program's lookup give the symbols.
    model.mUpdateModuleLayoutNames();
    Printer printer(stdout);
    for (int i = 0; i < model.mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = model.mGetModule(i))
            printer.mInstance(*s);
    g_pSystemMgr = nullptr;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zt-initial-values: cannot write the values\n");
        return 1;
    }
    return 0;
}
