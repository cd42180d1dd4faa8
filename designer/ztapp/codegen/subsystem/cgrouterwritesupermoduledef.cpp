// The new module's definition file: header texts, pins, scratch buffers, the parts' variables under
// their instance names, the user's extra meta variables, aux structures and arrays, and the zero and
// feedback buffers. Every text taken from the layout or a part is XML-escaped.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermoduleinternal.h"
#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace subsys {

// Filled by the SubExposeOrMapVar loop in WriteSubsystemDefinition and keyed by the text the user
// typed. A false return is reported there as a duplicate name.
bool AddExposure(const std::string& key, const std::string& expression);
// Looked up with "instance.variable" as key. The return value says whether the variable is
// exposed, and a non-empty mapping replaces the variable's own default expression.
bool LookUpExposure(const std::string& key, std::string* mapping);

namespace {

// Indexed directly by pin type, so the order of the texts must follow the numbering of the pin
// types. Compound texts carry their own parentheses, which keeps their value intact inside a
// larger expression. None holds a character that XML needs escaped, so the scratch buffer loop
// writes them raw.
const char* const kEnvSizeTexts[7] = {"env.tickSize",        "(env.tickSize*2)",   "1",
                                      "env.fftSize",         "(env.fftSize*2)",    "(env.fftSize/2+2)",
                                      "(env.fftSize+2)"};

// A pin type outside 0 to 6 gets the size "1" instead of reading past the table.
const char* EnvSizeText(int pinType) { return pinType >= 0 && pinType < 7 ? kEnvSizeTexts[pinType] : "1"; }

// Works character by character and does not recognise text that is already escaped: "a&lt;b"
// becomes "a&amp;lt;b". A text must therefore pass through here exactly once, either in Elem or by
// an explicit call before L.
std::string Esc(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// A comment cannot hold "--"; the text is otherwise kept.
std::string CommentText(const std::string& s)
{
    // A space goes between two neighbouring hyphens, so "a--b" becomes "a- -b" and "---" becomes
    // "- - -" before the final check.
    std::string out;
    for (char c : s) {
        if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c;
    }
    // A hyphen at the very end would join the closing marker of the comment, so it gets a space
    // after it.
    if (!out.empty() && out.back() == '-') out += ' ';
    return out;
}

// The value is escaped here but the tag is not, so tags have to be literals of this code. Passing
// a value that was already escaped would double the entities.
std::string Elem(const char* tag, const std::string& value)
{
    return std::string("<") + tag + ">" + Esc(value) + "</" + tag + ">";
}

std::string IntText(int v) { return std::to_string(v); }

// Blanks as the number classifier knows them.
std::string TrimNumberText(const std::string& s)
{
    const char* blanks = " \t\n\f";
    // An empty or all-blank text has no first non-blank character and returns empty. Past that
    // check the search from the end must succeed, so the length in the last line cannot underflow.
    const std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Array types have names of their own here, such as "intArray", for variables that carry their
// size inside the element. AuxArray uses the plain element names instead, because there the
// surrounding array element holds the size.
const char* ElementName(int type)
{
    switch (type) {
    case intType: return "int";
    case int16Type: return "int16";
    case intArrayType: return "intArray";
    case int16ArrayType: return "int16Array";
    case floatType: return "float";
    case fract32Type: return "fract32";
    case fract16Type: return "fract16";
    case floatArrayType: return "floatArray";
    case fract32ArrayType: return "fract32Array";
    case fract16ArrayType: return "fract16Array";
    default: return "";
    }
}
// "%f" (six decimals), unless that loses the value: 0.0009765625 or 1e-7 are written so that they
// read back as they are.
std::string RealText(double v)
{
    // 0.5 prints as "0.500000", reads back equal and is kept. 0.0009765625 prints as "0.000977",
    // which reads back as another number, so FormatDouble writes it instead.
    const std::string six = zt::StrPrintf("%f", v);
    const std::optional<double> back = zt::ParseDouble(six);
    return back && *back == v ? six : zt::FormatDouble(v);
}

// Appends to a string owned by the caller, which must outlive the writer. L takes finished markup
// and escapes nothing, while E escapes its value; texts from the layout go through E, or through
// Esc or CommentText before L.
struct DefWriter {
    std::string& out;

    void L(int level, const std::string& text) { Line(out, level, text); }
    void E(int level, const char* tag, const std::string& value) { L(level, Elem(tag, value)); }
    void Flag(int level, const char* tag, bool v) { E(level, tag, v ? "true" : "false"); }

    // Targets common to every module of the run list; "x" names stand for ten digits.
    void Targets(const std::vector<RunModule>& modules)
    {
        // The first module seeds the list, each later module strikes out what it does not support,
        // and full decades are folded back at the end. A first module with "21x" gives "210" to
        // "219"; a second one with only "213" leaves just that name. A module without targets
        // empties the list.
        std::vector<std::string> names;
        bool first = true;
        for (const RunModule& m : modules) {
            if (first) {
                for (const auto& t : m.module->m_targets) {
                    const std::string& p = t->m_processor;
                    if (!p.empty() && p.back() == 'x')
                        for (char d = '0'; d <= '9'; ++d) names.push_back(p.substr(0, p.size() - 1) + d);
                    else
                        names.push_back(p);
                }
                first = false;
                continue;
            }
            std::vector<std::string> kept;
            for (const std::string& n : names) {
                bool match = false;
                for (const auto& t : m.module->m_targets) {
                    const std::string& p = t->m_processor;
                    // The conditional covers the whole test: a name ending in "x" matches by its
                    // stem as a prefix, while any other name must be equal.
                    if (!p.empty() && p.back() == 'x' ? n.rfind(p.substr(0, p.size() - 1), 0) == 0 : n == p) match = true;
                }
                if (match) kept.push_back(n);
            }
            // Filtering keeps the order of the names, and the folding below depends on this
            // because it looks for ten neighbours with rising digits.
            names.swap(kept);
        }
        for (std::size_t i = 0; i < names.size();) {
            // Folding needs ten entries from here on and a non-empty name, otherwise the stem
            // could not be cut. The loop below stops at the first name that is not stem plus the
            // expected digit, so a decade lacking "215" is written as nine single targets.
            bool fold = i + 10 <= names.size() && !names[i].empty();
            const std::string stem = fold ? names[i].substr(0, names[i].size() - 1) : std::string();
            for (int d = 0; fold && d < 10; ++d)
                fold = names[i + static_cast<std::size_t>(d)] == stem + static_cast<char>('0' + d);
            const std::string name = fold ? stem + "x" : names[i];
            L(2, "<target>");
            E(3, "processor", name);
            L(2, "</target>");
            // A folded decade consumes its ten names at once; a single name consumes itself.
            i += fold ? 10 : 1;
        }
    }

    void UsedModules(const std::vector<RunModule>& modules)
    {
        // The table is sized at twice the number of modules in the model, or in the run list when
        // there is no model, with a floor of two. If it cannot be created, no usesModule element
        // is written and nothing has been allocated yet.
        CZtModel* model = g_generatorContext.model;
        const int count = model ? model->mGetModuleCount() : static_cast<int>(modules.size());
        HashTable* table = nullptr;
        if (hashCreate(std::max(2, 2 * count), hashString, hashStringEqual, &table, nullptr) != HASH_OK) return;
        // The table stores pointers to one-element arrays whose first field is the key, the same
        // shape as the address of key used for lookups. This vector keeps the ownership of both
        // the arrays and the strings.
        std::vector<char**> owned;
        auto add = [&](const std::string& name) {
            const char* key = name.c_str();
            void* found = nullptr;
            // An empty name or one already present is dropped here, so a module used by several
            // parts is listed once.
            if (name.empty() || hashFind(table, &key, &found) == HASH_OK) return;
            auto** e = new char*[1];
            e[0] = strdup(key);
            // Recorded before the null check so that the array is released even when the string
            // could not be copied; free accepts the null.
            owned.push_back(e);
            if (e[0]) hashInsert(table, e);
        };
        for (const RunModule& m : modules) {
            // Modules that are not ordinary, such as the Sub modules that only configure this
            // definition, contribute neither their own name nor the modules they use.
            if (!IsOrdinaryModule(m.module->mGetModuleName().c_str())) continue;
            add(m.module->mGetModuleName());
            for (const std::string& u : m.module->m_usesModules) add(u);
        }
        // The elements come out in the table's iteration order, which need not be the run order.
        HashCursor* cursor = nullptr;
        void* entry = nullptr;
        while (hashNext(table, &cursor, &entry) == HASH_OK)
            if (entry && static_cast<char**>(entry)[0]) E(2, "usesModule", static_cast<char**>(entry)[0]);
        // The table goes first, while its entries are still valid; the entries themselves are
        // released from the owned list afterwards.
        hashDestroy(table, nullptr);
        for (char** e : owned) {
            std::free(e[0]);
            delete[] e;
        }
    }

    // min/max/default of the user's meta variable from its texts.
    void MetaBound(const char* tag, const std::string& text, bool modify)
    {
        // The modify attribute is put on number elements only. Class 0 is written as an expression
        // in the "x" form of the tag, where the attribute is dropped.
        const std::string attr = modify ? " modify=\"true\"" : "";
        switch (ClassifyNumberText(text.c_str())) {
        case 0: L(4, std::string("<") + tag + "x>" + Esc(text) + "</" + tag + "x>"); break;
        case 1:
        case 2: L(4, std::string("<") + tag + attr + ">" + Esc(TrimNumberText(text)) + "</" + tag + ">"); break;
        case 3: {
            // Leading blanks and an upper-case X keep their value.
            std::string t = TrimNumberText(text);
            // For example " 0X1F" is trimmed to "0X1F", turned into "0x1F" and written as the
            // decimal 31. The size check guards the access to the second character.
            if (t.size() > 1) t[1] = 'x';
            L(4, std::string("<") + tag + attr + ">" + IntText(mxeParseHex(t.c_str())) + "</" + tag + ">");
            break;
        }
        // A text in none of the handled classes is written as 0, so the element is still present.
        default: L(4, std::string("<") + tag + attr + ">0</" + tag + ">");
        }
    }

    // Unlike the variables of a part, this one is named by the instance name alone, without a
    // prefix and dot. Its values are read from the module's own settings by name.
    void UserMetaVariable(CZtBaseSymbol* m)
    {
        L(2, "<!-- user-inserted meta-variable -->");
        L(2, "<metaVariable>");
        E(3, "description", ReadSubsystemText(m, "description"));
        E(3, "name", m->mGetInstanceName());
        const char* type = ReadSubsystemInt(m, "isInteger") ? "int" : "float";
        L(3, std::string("<") + type + ">");
        MetaBound("min", ReadSubsystemText(m, "min"), ReadSubsystemInt(m, "modifyMin") != 0);
        MetaBound("max", ReadSubsystemText(m, "max"), ReadSubsystemInt(m, "modifyMax") != 0);
        // The default has no modify setting, so the flag is fixed to false.
        MetaBound("default", ReadSubsystemText(m, "default"), false);
        const std::string ctrl = ReadSubsystemText(m, "ctrlType");
        if (!ctrl.empty()) E(4, "ctrlType", ctrl);
        L(3, std::string("</") + type + ">");
        Flag(3, "designSettable", ReadSubsystemInt(m, "designSettable") != 0);
        Flag(3, "tunable", ReadSubsystemInt(m, "tunable") != 0);
        L(2, "</metaVariable>");
    }

    template <class T>
    static std::string DefaultList(const std::vector<T>& values, std::string (*text)(T))
    {
        // An empty array still needs a default, so it gets the text of a zero value.
        if (values.empty()) return text(T{});
        // The size serves as the mark for "no differing element found". The loop counts down to
        // find the last element unlike the final one, so the run of equal values at the end can be
        // written once.
        std::size_t lastDiffer = values.size();
        for (std::size_t i = values.size(); i-- > 0;)
            if (values[i] != values.back()) {
                lastDiffer = i;
                break;
            }
        if (lastDiffer == values.size()) return text(values.back());
        // 1, 2, 0, 0, 0 has its last differing element at index 1 and gives "{1, 2, 0}". An array
        // of 5, 5, 5 never gets here and is written as plain "5".
        std::string s = "{";
        for (std::size_t i = 0; i <= lastDiffer; ++i) s += text(values[i]) + ", ";
        return s + text(values.back()) + "}";
    }
    static std::string IntT(int v) { return IntText(v); }
    static std::string RealT(double v) { return RealText(v); }

    // Size, bounds and default of a number or number array, at `level`.
    // An aux array has its size outside the element type (withSize false) but its default is still
    // the list of its current elements.
    void NumberBody(int level, CModuleVariable* v, const std::string& inst, CZtBaseSymbol* part,
                    const std::string& mapping, bool array, bool withSize = true)
    {
        // Rewriting comes before escaping: the rewriter must see the real operators, such as "<",
        // and not their entities.
        auto rw = [&](const std::string& e) { return Esc(RewriteModuleExpression(inst, part, e)); };
        // Types that are not int use the m_float fields for their bounds and default, fixed-point
        // types included.
        const bool isInt = IsIntScalarType(v->m_type) || IsIntArrayType(v->m_type);
        if (array && withSize) {
            if (v->m_arraySizeIsExpression) L(level, "<sizex>" + rw(v->m_arraySizeExpression) + "</sizex>");
            else L(level, "<size>" + IntText(v->m_arraySize) + "</size>");
        }
        // An expression bound goes into the "x" form of the tag and loses its modify attribute.
        // Only one of iv and rv counts, chosen by isInt, so callers pass 0 for the other.
        auto bound = [&](const char* tag, bool isExpr, const std::string& expr, bool modify, int iv, double rv) {
            if (isExpr) {
                L(level, std::string("<") + tag + "x>" + rw(expr) + "</" + tag + "x>");
            } else {
                const std::string open = std::string("<") + tag + (modify ? " modify=\"true\">" : ">");
                L(level, open + (isInt ? IntText(iv) : RealText(rv)) + "</" + tag + ">");
            }
        };
        if (isInt) {
            bound("min", v->m_intMinIsExpression, v->m_intMinExpression, v->m_minModify, v->m_intMin, 0);
            bound("max", v->m_intMaxIsExpression, v->m_intMaxExpression, v->m_maxModify, v->m_intMax, 0);
        } else {
            bound("min", v->m_floatMinIsExpression, v->m_floatMinExpression, v->m_minModify, 0, v->m_floatMin);
            bound("max", v->m_floatMaxIsExpression, v->m_floatMaxExpression, v->m_maxModify, 0, v->m_floatMax);
        }
        const bool defIsExpr = isInt ? v->m_intDefaultIsExpression : v->m_floatDefaultIsExpression;
        // A mapping from the user wins over both a constant and an expression default.
        if (mapping.empty() && !defIsExpr) {
            std::string d;
            if (!array) d = isInt ? IntText(v->m_intDefault) : RealText(v->m_floatDefault);
            else if (isInt) d = DefaultList<int>(v->m_intArray, &IntT);
            else d = DefaultList<double>(v->m_floatArray, &RealT);
            L(level, "<default>" + d + "</default>");
        } else {
            const std::string& e = isInt ? v->m_intDefaultExpression : v->m_floatDefaultExpression;
            // The part's own expression is rewritten for its instance, but the user's mapping is
            // taken as typed and merely escaped.
            L(level, "<defaultx>" + (mapping.empty() ? rw(e) : Esc(mapping)) + "</defaultx>");
        }
    }

    void SettableFlags(int level, CModuleVariable* v, CZtBaseSymbol* part, const std::string& inst, bool exposed,
                       const std::string& mapping)
    {
        const bool own = v->m_designSettable || v->m_tunable;
        // A part with a custom inspector that has a settable or tunable variable gets neither flag
        // element, unless the variable is mapped. The warning appears only when the user had asked
        // to expose it.
        if (mapping.empty() && part->mGetCustomInspector() && own) {
            if (exposed && g_pOutputWnd) {
                // Names are data: the whole line is built here and never used as a format.
                g_pOutputWnd->AddMessage("Module " + inst + " requires a custom inspector. Variable " + v->m_name +
                                             " will be written as not settable/tunable.",
                                         CRWStatusWnd::kWarning);
            }
            return;
        }
        bool ds = false, tu = false;
        const bool isNumber = !IsPointerType(v->m_type);
        const bool isInt = IsIntScalarType(v->m_type) || IsIntArrayType(v->m_type);
        const bool defIsExpr = isInt ? v->m_intDefaultIsExpression : v->m_floatDefaultIsExpression;
        // The variable's own flags count if it is exposed, is a pointer, or has an expression as
        // default. An unexposed number with a constant default is written with both flags false,
        // even if the part declares it tunable.
        if (exposed || !isNumber || defIsExpr) {
            ds = v->m_designSettable;
            tu = v->m_tunable;
        }
        Flag(level, "designSettable", ds);
        Flag(level, "tunable", tu);
    }

    // One variable element. In the structure pass names are the members' own (they name C members
    // of the part's own structure type).
    void Variable(int level, CModuleVariable* v, const std::string& inst, CZtBaseSymbol* part, bool meta,
                  bool structPass)
    {
        const char* kind = meta ? "metaVariable" : "renderVariable";
        L(level, std::string("<") + kind + ">");
        E(level + 1, "description", v->m_description);
        // The exposure key uses the instance prefix in both passes. In the structure pass only the
        // written name is shortened, so a member is still looked up as "instance.member".
        const std::string key = inst + "." + v->m_name;
        std::string mapping;
        const bool exposed = LookUpExposure(key, &mapping);
        E(level + 1, "name", structPass ? v->m_name : key);
        const int t = v->m_type;
        const int in = level + 1;
        if (IsIntScalarType(t) || IsIntArrayType(t) || IsFloatScalarType(t) || IsFloatArrayType(t)) {
            const char* tag = ElementName(t);
            L(in, std::string("<") + tag + ">");
            NumberBody(in + 1, v, inst, part, mapping, IsArrayType(t));
            if (!v->m_ctrlType.empty()) E(in + 1, "ctrlType", v->m_ctrlType);
            L(in, std::string("</") + tag + ">");
        } else if (t == ptrType) {
            L(in, "<ptr>");
            // This name must agree with the struct name written in WriteSubsystemDefinition or the
            // array name written in AuxArray; both are built as instance, underscore and
            // m_ptrType.
            E(in + 1, "ptrType", inst + "_" + v->m_ptrType);
            E(in + 1, "memorySpace", v->m_memorySpace);
            E(in + 1, "priority", v->m_priority);
            E(in + 1, "alloc", v->m_alloc);
            L(in, "</ptr>");
        } else if (t == slavePtrType) {
            L(in, "<slavePtr>");
            // The shared pointer is renamed like every variable of the part.
            E(in + 1, "source", structPass ? v->m_ptrType : inst + "." + v->m_ptrType);
            L(in, "</slavePtr>");
        } else if (t == userPtrType) {
            L(in, "<userPtr></userPtr>");
        } else {
            for (int i = 0; i < in; ++i) out += "    ";
            out += "<!-- Unsupported type found -->";
        }
        // Meta variables have no usage element.
        if (!meta) E(in, "usage", v->m_usage);
        SettableFlags(in, v, part, inst, exposed, mapping);
        L(level, std::string("</") + kind + ">");
    }

    void Variables(int level, const RunModule& m, bool meta, bool structPass, const CModuleVariableList& list)
    {
        const std::string inst = m.module->mGetInstanceName();
        // A list holds meta and render variables mixed, so the caller goes through it once for
        // each kind. In the structure pass meta is false, which leaves meta members out of the
        // struct.
        for (CModuleVariable* v : list)
            if (v && v->m_isMeta == meta) Variable(level, v, inst, m.module, meta, structPass);
    }

    // Each ordinary part gets this integer array ahead of its own render variables. It has 9 words
    // if the part has variable pin counts and 5 otherwise.
    void HeaderVariable(int level, CZtBaseSymbol* m)
    {
        L(level, "<renderVariable>");
        E(level + 1, "description", m->mGetInstanceName() + "Header");
        E(level + 1, "name", m->mGetInstanceName() + ".b");
        L(level + 1, "<intArray>");
        L(level + 2, "<size>" + IntText(m->mHasVariablePinCounts() ? 9 : 5) + "</size>");
        L(level + 2, "<min>0</min>");
        L(level + 2, "<max>0</max>");
        L(level + 2, "<default>0</default>");
        L(level + 1, "</intArray>");
        L(level + 1, "<usage>constant</usage>");
        Flag(level + 1, "designSettable", false);
        Flag(level + 1, "tunable", false);
        L(level, "</renderVariable>");
    }

    // The type has to equal the name of an array written by StateArray after the top-level struct,
    // for example pFeedbackBuffer2 with the type feedbackBuffer2.
    void PointerVariable(const std::string& description, const std::string& name, const std::string& type)
    {
        L(3, "<renderVariable>");
        E(4, "description", description);
        E(4, "name", name);
        L(4, "<ptr>");
        E(5, "ptrType", type);
        L(5, "<memorySpace>dm</memorySpace>");
        L(5, "<priority>high</priority>");
        L(5, "<alloc>auto</alloc>");
        L(4, "</ptr>");
        L(4, "<usage>parameter</usage>");
        Flag(4, "designSettable", false);
        Flag(4, "tunable", false);
        L(3, "</renderVariable>");
    }

    // The size is an expression text and is written as sizex, escaped by E.
    void StateArray(const std::string& description, const std::string& name, const std::string& size)
    {
        L(2, "<array>");
        E(3, "description", description);
        E(3, "name", name);
        E(3, "sizex", size);
        // The array is signal memory that the header's QMX_Signal pointer points at: its elements are
        // the platform's signal type (float on the floating-point family), so that the layout C file's
        // pointer initialiser has the pointer's own type.
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        // Without a system manager the element type falls back to int.
        const char* type = sys && !sys->mIsFixedPointProcessor() ? "float" : "int";
        L(3, std::string("<") + type + ">");
        L(4, "<min>0</min>");
        L(4, "<max>0</max>");
        L(4, "<default>0</default>");
        L(3, std::string("</") + type + ">");
        L(3, "<usage>state</usage>");
        Flag(3, "designSettable", false);
        Flag(3, "tunable", false);
        L(2, "</array>");
    }

    void AuxArray(const RunModule& m, CModuleVariable* ptr)
    {
        // The pointee is used without a check, so callers must pass a pointer variable that has
        // one.
        CModuleVariable* a = ptr->m_pointee;
        const std::string inst = m.module->mGetInstanceName();
        L(2, "<array>");
        E(3, "description", a->m_description);
        // Named as the pointer names its target, so that the reader pairs them.
        E(3, "name", inst + "_" + ptr->m_ptrType);
        std::string mapping;
        // The exposure is looked up under the array's own variable name, not under the
        // pointer-derived name written above.
        const bool exposed = LookUpExposure(inst + "." + a->m_name, &mapping);
        auto rw = [&](const std::string& e) { return Esc(RewriteModuleExpression(inst, m.module, e)); };
        if (a->m_arraySizeIsExpression) L(3, "<sizex>" + rw(a->m_arraySizeExpression) + "</sizex>");
        else L(3, "<size>" + IntText(a->m_arraySize) + "</size>");
        const char* element = nullptr;
        switch (a->m_type) {
        case intArrayType: element = "int"; break;
        case int16ArrayType: element = "int16"; break;
        case floatArrayType: element = "float"; break;
        case fract32ArrayType: element = "fract32"; break;
        case fract16ArrayType: element = "fract16"; break;
        default: break;
        }
        if (element) {
            L(3, std::string("<") + element + ">");
            // The size was written outside the element type, so it is suppressed here; the array
            // argument stays true to get the list form of the default.
            NumberBody(4, a, inst, m.module, mapping, true, false);
            L(3, std::string("</") + element + ">");
        } else {
            L(3, "<!-- Unsupported type found -->");
        }
        E(3, "usage", a->m_usage);
        SettableFlags(3, a, m.module, inst, exposed, mapping);
        if (!a->m_ctrlType.empty()) E(3, "ctrlType", a->m_ctrlType);
        if (a->m_alignmentIsExpression) L(3, "<alignmentx>" + rw(a->m_alignmentExpression) + "</alignmentx>");
        else L(3, "<alignment>" + IntText(a->m_alignment) + "</alignment>");
        L(2, "</array>");
    }
};

// One zero buffer serves every pin type in the mask, so it must fit the largest. In both groups
// the larger size is tested first: at fftSize 256 the frequency sizes are 512, 258, 256 and 130.
std::string ZeroBufferSize(int mask)
{
    std::string a, b;
    if (mask & (1 << PIN_STEREO)) a = "env.tickSize * 2";
    else if (mask & (1 << PIN_MONO)) a = "env.tickSize";
    if (mask & (1 << PIN_COMPLEX)) b = "env.fftSize*2";
    else if (mask & (1 << PIN_HALF_COMPLEX)) b = "(env.fftSize/2+1)*2";
    else if (mask & (1 << PIN_REAL)) b = "env.fftSize";
    else if (mask & (1 << PIN_HALF_REAL)) b = "(env.fftSize/2+2)";
    // Tick size and FFT size are independent, so the larger one cannot be picked here and is left
    // to max(). Stereo with half real gives "max((env.fftSize/2+2),env.tickSize * 2)".
    if (!a.empty() && !b.empty()) return "max(" + b + "," + a + ")";
    if (!a.empty()) return a;
    if (!b.empty()) return b;
    // With no known pin type in the mask the buffer still gets one element.
    return "1";
}

}  // namespace

// Rebuilds both lists from the current run, so it has to run before WriteSubsystemDefinition,
// which writes the merged list as it finds it. Parts can share a buffer, but two buffers of the
// same part never do.
void MergeModuleScratchBuffers()
{
    std::vector<MergedScratch>& merged = g_run.mergedScratch;
    merged.clear();
    g_run.partScratch.clear();
    for (const RunModule& m : RunModules()) {
        if (!IsOrdinaryModule(m.module->mGetModuleName().c_str())) continue;
        // The used mark belongs to the part being handled and is cleared for the next one, which
        // may then share the same buffers.
        for (MergedScratch& k : merged) k.used = false;
        std::vector<int> slices;
        for (int s = 0; s < m.module->mGetNumberOfScratchBuffers(); ++s) {
            const std::string& space = m.module->mGetScratchBufferMemorySpace(s);
            const std::string& priority = m.module->mGetScratchBufferPriority(s);
            std::string size = m.module->mGetScratchBufferSizeExpr(s);
            // A buffer of constant size has no expression: its number stands for it.
            size = size.empty() ? std::to_string(m.module->mGetScratchBufferSize(s))
                                : RewriteModuleExpression(m.module->mGetInstanceName(), m.module, size);
            int first = -1;
            // The search does not stop at the first match. If a part left two dm/high buffers of
            // 10 and 20, the next part's single buffer of 15 turns them into "max(10,15)" and
            // "max(20,15)", marks both used and gets index 0. A second such buffer of that part
            // would then find none free and be appended as a third.
            for (std::size_t k = 0; k < merged.size(); ++k) {
                MergedScratch& kept = merged[k];
                if (kept.used || kept.memorySpace != space || kept.priority != priority) continue;
                kept.used = true;
                kept.size = "max(" + kept.size + "," + size + ")";
                kept.comment += ", " + m.module->mGetModuleName();
                if (first < 0) first = static_cast<int>(k);
            }
            if (first < 0) {
                // Entered as used, so that this part's next buffer cannot be merged into it.
                merged.push_back({size, space, priority, m.module->mGetModuleName(), true});
                first = static_cast<int>(merged.size()) - 1;
            }
            // The part's own buffer s is the first merged buffer it was merged into: none other of
            // this part's buffers uses that one.
            slices.push_back(first);
        }
        // Indices are relative to the merged list; FirstMergedScratchIndex gives the offset to add
        // for the position among all buffers.
        g_run.partScratch.emplace_back(m.module, std::move(slices));
    }
}

// Counts what the definition lists ahead of the merged buffers: pins, internal buffers and the
// control block. With 2 inputs, 1 output, 3 internal buffers and a control block the first merged
// buffer is 7. Writing another buffer before them means changing this sum as well.
int FirstMergedScratchIndex()
{
    return static_cast<int>(g_run.inputs.size() + g_run.outputs.size() + g_run.internalBuffers.size()) +
           (g_run.controlWords > 0 ? 1 : 0);
}

// Appends the whole definition to the given string without clearing it, and returns 0 in every
// case. It reads the run state and also changes it, by recording exposures and exposeAll.
int WriteSubsystemDefinition(std::string* text)
{
    SubsystemRun& r = g_run;
    std::string& out = *text;
    DefWriter w{out};
    const std::vector<RunModule> modules = RunModules();
    // The first SubBasicInfo module supplies the descriptive texts; further ones are ignored.
    CZtBaseSymbol* info = nullptr;
    for (const RunModule& m : modules)
        if (m.module->mGetModuleName() == "SubBasicInfo") {
            info = m.module;
            break;
        }
    auto infoText = [&](const char* var, const char* fallback) {
        const std::string t = info ? ReadSubsystemText(info, var) : std::string();
        // A missing SubBasicInfo module and an empty setting are treated alike, so these elements
        // always have some text.
        return t.empty() ? std::string(fallback) : t;
    };

    w.L(0, "<?xml version=\"1.0\"?>");
    w.L(0, "<root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"../QMX.xsd\" "
           "id=\"apm100\">");
    out += "<!-- This file contains auto-generated xml for an audio module based on the system \"" +
           CommentText(r.systemName) + "\", layout \"" + CommentText(r.layoutName) + "\"\n -->\n\n";
    w.L(1, "<apm>");
    w.E(2, "label", infoText("label", "subsystem"));
    w.E(2, "description", infoText("description", "subsystem"));
    w.E(2, "name", r.name);
    w.UsedModules(modules);
    w.E(2, "group", infoText("group", "custom"));
    w.E(2, "palettePath", infoText("palettePath", "Subsystems"));
    w.E(2, "classVariable", "QMXClass" + r.name);
    w.L(2, "<version>1.0</version>");
    w.L(2, "<layoutSupportLibraryVersion>2</layoutSupportLibraryVersion>");
    w.Targets(modules);
    w.L(2, "<minTickSize>2</minTickSize>");
    w.L(2, "<maxTickSize>65536</maxTickSize>");
    w.L(2, "<noAlias>true</noAlias>");

    for (int pass = 0; pass < 2; ++pass)
        for (CZtBaseSymbol* pin : pass == 0 ? r.inputs : r.outputs) {
            const char* tag = pass == 0 ? "input" : "output";
            w.L(2, std::string("<") + tag + ">");
            w.L(3, pass == 0 ? "<description>audio input</description>" : "<description>audio output</description>");
            w.E(3, "name", pin->mGetInstanceName());
            w.E(3, "type", SubsystemDefinitionTypeName(pin->mGetModuleName().c_str()));
            w.L(3, "<count>1</count>");
            w.L(3, "<minCount>1</minCount>");
            w.L(3, "<maxCount>1</maxCount>");
            w.L(2, std::string("</") + tag + ">");
        }

    // The new module's own signal buffers, numbered as the render function uses them.
    for (int pp : r.internalBuffers) {
        w.L(2, "<scratchBuffer>");
        w.L(3, std::string("<sizex>") + EnvSizeText(g_patchPoints[pp].pinType) + "</sizex>");
        w.L(3, "<memorySpace>dm</memorySpace>");
        w.L(3, "<priority>high</priority>");
        w.L(2, "</scratchBuffer>");
    }
    // The same condition is used in FirstMergedScratchIndex; the two must stay in step or the
    // buffer numbers shift by one.
    if (r.controlWords > 0) {
        w.L(2, "<!-- control pin block -->");
        w.L(2, "<scratchBuffer>");
        w.L(3, "<size>" + std::to_string(r.controlWords) + "</size>");
        w.L(3, "<memorySpace>dm</memorySpace>");
        w.L(3, "<priority>high</priority>");
        w.L(2, "</scratchBuffer>");
    }

    // The parts' scratch buffers, merged by memory space and priority.
    for (const MergedScratch& k : r.mergedScratch) {
        w.L(2, "<!-- scratch buffer for {" + CommentText(k.comment) + "} -->");
        w.L(2, "<scratchBuffer>");
        w.E(3, "sizex", k.size);
        w.E(3, "memorySpace", k.memorySpace);
        w.E(3, "priority", k.priority);
        w.L(2, "</scratchBuffer>");
    }

    // This loop has to come before any variable of a part is written, because Variable and
    // AuxArray look up the exposures it records. It also places the user's meta variables ahead of
    // those of the parts.
    for (const RunModule& m : modules) {
        const std::string& c = m.module->mGetModuleName();
        if (c == "SubExposeOrMapVar") {
            const std::string name = ReadSubsystemText(m.module, "name");
            if (name == "*") {
                // The name "*" is not stored as an exposure of its own; it switches on exposure
                // for the whole run.
                r.exposeAll = true;
            } else if (!AddExposure(name, ReadSubsystemText(m.module, "expression")) && g_pOutputWnd) {
                // Reached after AddExposure has refused the name. The exposure is attempted first
                // in the condition, so it is recorded even without an output window.
                g_pOutputWnd->AddMessage("Duplicate exposed variables for " + name + ".", CRWStatusWnd::kWarning);
            }
        } else if (c == "SubMetaVar") {
            w.UserMetaVariable(m.module);
        }
    }

    for (const RunModule& m : modules) {
        if (!IsOrdinaryModule(m.module->mGetModuleName().c_str())) continue;
        w.L(2, "<!-- meta variables for module " + m.module->mGetInstanceName() + " -->");
        // Meta variables stand outside the top-level struct, so this pass selects them and the one
        // inside the struct takes the rest.
        w.Variables(2, m, true, false, m.module->mGetVariables());
    }

    w.L(2, "<topLevelStruct>");
    w.E(3, "name", "QMX_" + r.name);
    for (const RunModule& m : modules) {
        if (!IsOrdinaryModule(m.module->mGetModuleName().c_str())) continue;
        w.L(3, "<!-- render variables for module " + m.module->mGetInstanceName() + " -->");
        w.HeaderVariable(3, m.module);
        w.Variables(3, m, false, false, m.module->mGetVariables());
    }
    if (r.needsZero) w.PointerVariable("zero buffer", "pZeroBuffer", "zeroBuffer");
    if (!r.feedbackPinTypes.empty()) w.L(3, "<!-- pointers to feedback buffers -->");
    // Feedback buffers are numbered from 1 in their names, while their pin types are indexed from
    // 0. The loop that writes the arrays must count the same way.
    for (std::size_t k = 1; k <= r.feedbackPinTypes.size(); ++k)
        w.PointerVariable("feedback buffer " + std::to_string(k), "pFeedbackBuffer" + std::to_string(k),
                          "feedbackBuffer" + std::to_string(k));
    w.L(2, "</topLevelStruct>");

    for (const RunModule& m : modules) {
        if (!IsOrdinaryModule(m.module->mGetModuleName().c_str())) continue;
        bool first = true;
        for (CModuleVariable* v : m.module->mGetVariables()) {
            // A variable with members describes a structure that it points to; it gets a struct
            // element of its own besides its pointer in the top-level struct.
            if (!v || v->m_members.empty()) continue;
            // The heading is held back until a first structure turns up, so parts without one
            // leave no empty heading.
            if (first) w.L(2, "<!-- aux structs for module " + m.module->mGetInstanceName() + " -->");
            first = false;
            w.L(2, "<struct>");
            w.E(3, "name", m.module->mGetInstanceName() + "_" + v->m_ptrType);
            // The element name carries the instance prefix, but the C type is shared by all
            // instances and stays unprefixed. Without a type name of its own it falls back to
            // m_ptrType.
            w.E(3, "cTypedef", v->m_structTypeName.empty() ? v->m_ptrType : v->m_structTypeName);
            w.Variables(3, m, false, true, v->m_members);
            w.L(2, "</struct>");
        }
    }
    for (const RunModule& m : modules) {
        if (!IsOrdinaryModule(m.module->mGetModuleName().c_str())) continue;
        bool first = true;
        for (CModuleVariable* v : m.module->mGetVariables()) {
            // Guarantees the non-null pointee that AuxArray relies on.
            if (!v || !v->m_pointee) continue;
            if (first) w.L(2, "<!-- aux arrays for module " + m.module->mGetInstanceName() + " -->");
            first = false;
            w.AuxArray(m, v);
        }
    }
    // Written under the same condition as pZeroBuffer, so that the pointer and its target appear
    // together.
    if (r.needsZero) w.StateArray("zeroBuffer", "zeroBuffer", ZeroBufferSize(r.zeroMask));
    if (!r.feedbackPinTypes.empty()) w.L(2, "<!-- feedback buffers -->");
    for (std::size_t k = 1; k <= r.feedbackPinTypes.size(); ++k)
        w.StateArray("feedback buffer " + std::to_string(k), "feedbackBuffer" + std::to_string(k),
                     EnvSizeText(r.feedbackPinTypes[k - 1]));
    w.L(1, "</apm>");
    w.L(0, "</root>");
    return 0;
}

}  // namespace subsys
