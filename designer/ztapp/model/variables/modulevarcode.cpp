// Module variable in generated code: structure initialiser entries, aux data definitions and extern
// declarations, and the structured settings of the preset tables.
#include <algorithm>
#include <cstring>

#include "platform/services/strutil.h"
#include "ztapp/model/variables/modulevarinternal.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

unsigned Fract16Text(double v, const std::string& name)
{
    return static_cast<unsigned>(static_cast<unsigned short>(VariableToFract16(v, name)));
}

unsigned long Fract32Text(double v, const std::string& name)
{
    return static_cast<unsigned long>(static_cast<std::uint32_t>(VariableToFract32(v, name)));
}

unsigned FloatBitsText(double v)
{
    float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

int Int16(int v) { return static_cast<std::int16_t>(v & 0xFFFF); }

const char* ElementCType(int type)
{
    switch (type) {
    case intArrayType: return "int";
    case floatArrayType: return "float";
    case fract16ArrayType: return "fract16";
    case fract32ArrayType: return "fract32";
    case int16ArrayType: return "int16";
    default: return nullptr;
    }
}

bool OwnsAuxData(const CModuleVariable& v)
{
    return v.m_type == ptrType && v.m_isStructPointer && (v.m_pointee || !v.m_members.empty());
}

// An array's elements, judged one by one: the flags and the scalar value field say nothing about them.
bool ArrayIsZero(const CModuleVariable& v)
{
    int n = v.m_arraySize;
    if (IsIntArrayType(v.m_type)) {
        for (int i = 0; i < n && i < static_cast<int>(v.m_intArray.size()); ++i)
            if (v.m_intArray[static_cast<size_t>(i)] != 0)
                return false;
        return true;
    }
    if (IsFloatArrayType(v.m_type)) {
        for (int i = 0; i < n && i < static_cast<int>(v.m_floatArray.size()); ++i)
            if (v.m_floatArray[static_cast<size_t>(i)] != 0)
                return false;
        return true;
    }
    return v.m_intValue == 0 && v.m_floatValue == 0;
}

bool MemberIsZero(const CModuleVariable& m)
{
    if (IsIntScalarType(m.m_type))
        return m.m_intValue == 0;
    if (IsFloatScalarType(m.m_type))
        return m.m_floatValue == 0;
    if (IsArrayType(m.m_type))
        return ArrayIsZero(m);
    if (m.m_type == userPtrType || m.m_type == floatReadType || m.m_type == intReadType)
        return true;
    // A slave pointer, or a pointer to aux data of its own, initialises to an address.
    return false;
}

std::string SectionText(const CModuleVariable& v)
{
    if (v.m_memorySpace == "sram")
        return "/** Data segment for static data in not directly-addressable static RAM (30x, etc.) */\n"
               "\n"
               "#if (__VERSIONNUM__ >= 0x07020000)  // CBLX 4.5 or later compiler\n"
               "      #pragma section(\"mod_sramsdata\", DMAONLY)\n"
               "#else\n"
               "      section(\"mod_sramsdata\")\n"
               "#endif\n";
    if (v.m_priority == "high")
        return v.m_memorySpace == "pm" ? "SEG_MOD_FAST_SDATA_PM" : "SEG_MOD_FAST_SDATA";
    return "SEG_MOD_SLOW_SDATA";
}

}  // namespace

std::string AuxCName(const std::string& name)
{
    std::string c = name;
    std::replace(c.begin(), c.end(), '.', '_');
    return c;
}

namespace {

void WriteAuxPointerEntry(std::FILE* f, const CModuleVariable& v, const CModuleVariable& target)
{
    if (target.m_pointee) {
        zt::FilePrintf(f, "aux array %s **/\n", v.m_name.c_str());
        zt::FilePrintf(f, "\t &%s_%s%s[0],\n\n", v.m_className.c_str(), v.m_instanceName.c_str(),
                     AuxCName(target.m_name).c_str());
    } else {
        zt::FilePrintf(f, "aux struct\tpointer\t%s **/\n", v.m_name.c_str());
        zt::FilePrintf(f, "\t &%s_%s%s,\n\n", v.m_className.c_str(), v.m_instanceName.c_str(),
                     AuxCName(target.m_name).c_str());
    }
}

void WriteUserPointerEntry(std::FILE* f, const char* kind, const std::string& name)
{
    zt::FilePrintf(f, "aux\t%s %s (must\tbe set by user control code\t**/\n\t NULL,\n\n", kind, name.c_str());
}

void WriteElements(std::FILE* f, const CModuleVariable& v, const char* indentInt, const char* indentFixed)
{
    const std::string& n = v.m_name;
    for (int i = 0; i < v.m_arraySize; ++i) {
        switch (v.m_type) {
        case intArrayType:
            zt::FilePrintf(f, indentInt, v.m_intArray[static_cast<size_t>(i)]);
            break;
        case int16ArrayType:
            zt::FilePrintf(f, indentInt, Int16(v.m_intArray[static_cast<size_t>(i)]));
            break;
        case floatArrayType:
            zt::FilePrintf(f, indentFixed, v.m_floatArray[static_cast<size_t>(i)]);
            break;
        case fract16ArrayType: {
            double e = v.m_floatArray[static_cast<size_t>(i)];
            zt::FilePrintf(f, "\t %#hx /* %.10g */,\n", static_cast<unsigned short>(Fract16Text(e, n)), e);
            break;
        }
        case fract32ArrayType: {
            double e = v.m_floatArray[static_cast<size_t>(i)];
            zt::FilePrintf(f, "\t %#lx /* %.10g */,\n", Fract32Text(e, n), e);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

bool CModuleVariable::mWriteInitializer(std::FILE* f)
{
    // "\t/**\t<type> <name> **/" and the value on the next line; a meta variable without the marks.
    const char* open = m_isMeta ? "\t" : "\t/**\t";
    const char* close = m_isMeta ? "" : " **/";
    const char* N = m_name.c_str();
    switch (m_type) {
    case floatType:
        zt::FilePrintf(f, "%sfloat %s%s\n\t   %.10g,\n\n", open, N, close, m_floatValue);
        break;
    case fract16Type:
        zt::FilePrintf(f, "%sfract16 %s%s\n\t   %#hx, /* %.10g */\n\n", open, N, close,
                       static_cast<unsigned short>(Fract16Text(m_floatValue, m_name)), m_floatValue);
        break;
    case fract32Type:
        zt::FilePrintf(f, "%sfract32 %s%s\n\t   %#lx, /* %.10g */\n\n", open, N, close, Fract32Text(m_floatValue, m_name),
                       m_floatValue);
        break;
    case intType:
        zt::FilePrintf(f, "%sinteger %s%s\n\t   %i,\n\n", open, N, close, m_intValue);
        break;
    case int16Type:
        zt::FilePrintf(f, "%sint16 %s%s\n\t   %i,\n\n", open, N, close, Int16(m_intValue));
        break;
    case intArrayType:
    case int16ArrayType:
    case floatArrayType:
    case fract16ArrayType:
    case fract32ArrayType: {
        const char* element = m_type == intArrayType     ? "integer"
                              : m_type == int16ArrayType ? "int16"
                              : m_type == floatArrayType ? "float"
                              : m_type == fract16ArrayType ? "fract16"
                                                           : "fract32";
        zt::FilePrintf(f, "%s%s array %s%s\n\t   {\n", open, element, N, close);
        WriteElements(f, *this, "\t\t %i,\n", "\t\t %.10g,\n");
        zt::FilePuts("\t },\n\n", f);
        break;
    }
    case intReadType:
        zt::FilePrintf(f, "%sintReadType %s%s\n\t   0,\n\n", open, N, close);
        break;
    case floatReadType:
        zt::FilePrintf(f, "%sfloatReadType %s%s\n\t   0.0,\n\n", open, N, close);
        break;
    case ptrType:
        zt::FilePuts(open, f);
        if (OwnsAuxData(*this))
            WriteAuxPointerEntry(f, *this, *this);
        else
            WriteUserPointerEntry(f, "struct", m_name);
        break;
    case userPtrType:
        zt::FilePuts(open, f);
        WriteUserPointerEntry(f, m_pointee ? "array" : "struct", m_name);
        break;
    case slavePtrType: {
        zt::FilePuts(open, f);
        CModuleVariable* target = m_evaluator ? EvaluatorFindPointerVariable(m_evaluator, m_ptrType) : nullptr;
        if (!target || target->m_isMeta) {
            if (m_evaluator)
                EvaluatorReportError(m_evaluator, "Module XML file\terror. ", -295);
            zt::FilePrintf(f,
                         "ERROR: Slave pointer with reference\tto undefined render\tvariable. %s **/\n\t  NULL,\n\n",
                         m_ptrType.c_str());
        } else if (OwnsAuxData(*target)) {
            WriteAuxPointerEntry(f, *this, *target);
        } else {
            WriteUserPointerEntry(f, "struct", m_name);
        }
        break;
    }
    default:
        zt::FilePrintf(f, "%sunknown\t%s\n", open, close);
        break;
    }
    return true;
}

bool CModuleVariable::mWriteAuxDefinition(std::FILE* f)
{
    if (!OwnsAuxData(*this))
        return true;
    std::string S = SectionText(*this);
    const char* C = m_className.c_str();
    const char* I = m_instanceName.c_str();
    const std::string auxName = AuxCName(m_name);
    const char* N = auxName.c_str();
    if (m_pointee) {
        const CModuleVariable& p = *m_pointee;
        const char* E = ElementCType(p.m_type);
        int Z = p.m_arraySize < 1 ? 1 : p.m_arraySize;
        zt::FilePrintf(f, "/*\tAux\tarray %s_%s%s **/\n\n", C, I, N);
        if (p.m_alignment != 0)
            zt::FilePrintf(f, "#pragma align %d\n", p.m_alignment);
        zt::FilePrintf(f, "%s\t%s %s_%s%s[%d] = {\n", S.c_str(), E ? E : "/* unknownType! using int */ int", C, I, N, Z);
        if (ArrayIsZero(p)) {
            zt::FilePuts("\t0\n};\n\n", f);
        } else {
            WriteElements(f, p, "\t %i,\n", "\t %.10g,\n");
            zt::FilePuts("};\n\n", f);
        }
        return true;
    }
    std::string T = m_structTypeName.empty() ? m_ptrType : m_structTypeName;
    zt::FilePrintf(f, "/*\tAux\tStruct %s_%s%s\t**/\n\n", C, I, N);
    zt::FilePrintf(f, "%s\t%s %s_%s%s = {\n", S.c_str(), T.c_str(), C, I, N);
    bool zero = true;
    for (const CModuleVariable* m : m_members)
        if (!MemberIsZero(*m)) {
            zero = false;
            break;
        }
    if (zero) {
        zt::FilePuts("\t0\n};\n\n", f);
        return true;
    }
    for (CModuleVariable* m : m_members)
        m->mWriteInitializer(f);
    zt::FilePuts("};\n\n", f);
    return true;
}

void CModuleVariable::mWriteExternDeclaration(std::FILE* f)
{
    if (!OwnsAuxData(*this))
        return;
    bool sram = m_memorySpace == "sram";
    const char* Q = (m_priority == "high" && m_memorySpace == "pm") ? "pm " : " ";
    if (sram)
        zt::FilePuts("/* SRAM: ", f);
    if (m_pointee) {
        const char* E = ElementCType(m_pointee->m_type);
        int Z = m_pointee->m_arraySize < 1 ? 1 : m_pointee->m_arraySize;
        zt::FilePrintf(f, "extern %s%s %s_%s%s[%d];\n", Q, E ? E : "/* unknownType! Using int */ int",
                     m_className.c_str(), m_instanceName.c_str(), AuxCName(m_name).c_str(), Z);
    } else {
        std::string T = m_structTypeName.empty() ? m_ptrType : m_structTypeName;
        zt::FilePrintf(f, "extern %s%s %s_%s%s;\n", Q, T.c_str(), m_className.c_str(), m_instanceName.c_str(),
                     AuxCName(m_name).c_str());
    }
    if (sram)
        zt::FilePuts(" */\n", f);
}

// ---- structured settings -----------------------------------------------------------------

namespace {

int ElementCount(const CModuleVariable& v) { return IsArrayType(v.m_type) ? v.m_arraySize : 1; }
int ElementWidth(const CModuleVariable& v) { return Is16BitType(v.m_type) ? 16 : 32; }

void Separator(std::FILE* f, int i, int last)
{
    zt::FilePuts(((i != 0 && i % 10 == 0) || i == last) ? ",\n" : ",", f);
}

}  // namespace

void CModuleVariable::mWriteSettingValues(std::FILE* f, int* wc, bool* pending)
{
    const char* V = m_evalName.c_str();
    int n = m_arraySize;
    switch (m_type) {
    case intType:
        zt::FilePrintf(f, "    %d, // %s\n", m_intValue, V);
        *wc += 1;
        break;
    case floatType:
        zt::FilePrintf(f, "    0x%x, // %s (%.10g) \n", FloatBitsText(m_floatValue), V, m_floatValue);
        *wc += 1;
        break;
    case fract32Type:
        zt::FilePrintf(f, "    0x%x, // %s (%.10g) \n", static_cast<unsigned>(Fract32Text(m_floatValue, m_name)), V,
                     m_floatValue);
        *wc += 1;
        break;
    case intArrayType:
        zt::FilePrintf(f, "    // Array %s[%d]\n", V, n);
        for (int i = 0; i < n; ++i) {
            if (i % 10 == 0)
                zt::FilePuts("    ", f);
            zt::FilePrintf(f, "%d", m_intArray[static_cast<size_t>(i)]);
            Separator(f, i, n - 1);
        }
        *wc += n;
        break;
    case floatArrayType:
    case fract32ArrayType:
        zt::FilePrintf(f, m_type == floatArrayType ? "    // Array %s[%d]\n" : "    // fract32 Array %s[%d]\n", V, n);
        for (int i = 0; i < n; ++i) {
            double e = m_floatArray[static_cast<size_t>(i)];
            if (i % 10 == 0)
                zt::FilePuts("    ", f);
            unsigned bits = m_type == floatArrayType ? FloatBitsText(e) : static_cast<unsigned>(Fract32Text(e, m_name));
            zt::FilePrintf(f, "0x%x /* %.10g */", bits, e);
            Separator(f, i, n - 1);
        }
        *wc += n;
        break;
    case fract16Type:
        if (!*pending) {
            zt::FilePrintf(f, "    (0x%x<<16) /* %s (%.10g) */", Fract16Text(m_floatValue, m_name), V, m_floatValue);
            *pending = true;
        } else {
            zt::FilePrintf(f, "    |0x%x, // %s (%.10g) \n", Fract16Text(m_floatValue, m_name), V, m_floatValue);
            *pending = false;
            *wc += 1;
        }
        break;
    case int16Type:
        if (!*pending) {
            zt::FilePrintf(f, "    (%i<<16) /* %s */", Int16(m_intValue), V);
            *pending = true;
        } else {
            zt::FilePrintf(f, "    | %i, // %s \n", m_intValue & 0xFFFF, V);
            *pending = false;
            *wc += 1;
        }
        break;
    case fract16ArrayType:
    case int16ArrayType:
        zt::FilePrintf(f, m_type == fract16ArrayType ? "    // fract16 Array %s[%d]\n" : "    // int16 Array %s[%d]\n", V,
                     n);
        for (int i = 0; i < n; ++i) {
            if (i % 10 == 0)
                zt::FilePuts("    ", f);
            bool upper = !*pending;
            if (m_type == fract16ArrayType) {
                double e = m_floatArray[static_cast<size_t>(i)];
                zt::FilePrintf(f, upper ? "(0x%x<<16) /* %s (%.10g) */" : "|0x%x /* %s (%.10g) */", Fract16Text(e, m_name),
                             V, e);
            } else {
                int e = m_intArray[static_cast<size_t>(i)];
                if (upper)
                    zt::FilePrintf(f, "(%i<<16) /* %s */", Int16(e), V);
                else
                    zt::FilePrintf(f, "|%i /* %s */", e & 0xFFFF, V);
            }
            *pending = upper;
            if (!upper) {
                *wc += 1;
                Separator(f, i, n - 1);
            }
        }
        break;
    default:
        break;
    }
}

int WriteStructuredSettingRun(std::FILE* f, const CModuleVariableList& list, const std::string& symbol, int count,
                              std::uint32_t mask, int first, int startAddress, int endIndex, int* wc, bool atomic,
                              int width)
{
    if (count <= 0)
        return 0;
    std::uint32_t inRun = count - 1 >= 32 ? 0xFFFFFFFFu : ((1u << (count - 1)) - 1u);
    bool sparse = width == 32 && (mask & inRun) != 0;
    const char* op = width == 16 ? "(QMXStructuredSetting_ARRAY16<<QMXStructuredSetting_OP_SHIFT)"
                     : sparse    ? "(QMXStructuredSetting_SPARSE_ARRAY<<QMXStructuredSetting_OP_SHIFT)"
                                 : "(QMXStructuredSetting_ARRAY<<QMXStructuredSetting_OP_SHIFT)";
    zt::FilePrintf(f, atomic ? "    %s|%d|QMXStructuredSetting_ATOMIC,\n" : "    %s|%d,\n", op, count);
    zt::FilePrintf(f, "    QMX_MakeStructuredSettingAddress(%s,%d),\n", symbol.c_str(), startAddress);
    *wc += 2;
    if (sparse) {
        int present = 1, walked = 0;
        while (present < count && walked < 32) {
            if ((mask & (1u << walked)) == 0)
                ++present;
            ++walked;
        }
        std::uint32_t kept = walked >= 32 ? mask : (mask & ((1u << walked) - 1u));
        zt::FilePrintf(f, "    0x%x, // Skip vector\n", kept);
        *wc += 1;
    }
    bool pending = false;
    for (int i = first; i < endIndex && i < static_cast<int>(list.size()); ++i) {
        CModuleVariable* v = list[static_cast<size_t>(i)];
        if (v->m_modified && !v->m_isMeta)
            v->mWriteSettingValues(f, wc, &pending);
    }
    if (pending) {
        zt::FilePuts(",\n", f);
        *wc += 1;
    }
    return 1;
}

int WriteStructuredSettingRuns(std::FILE* f, const CModuleVariableList& list, const std::string& symbol,
                               int startOffset, int* wc)
{
    bool byteAddressed = g_pModuleVariableEnv && g_pModuleVariableEnv->mIsFixedPointProcessor();
    int pos = byteAddressed ? startOffset * 4 : startOffset;
    int runWidth = 32, count = 0, lastSlot = -1, first = 0, start = pos, entries = 0;
    std::uint32_t mask = 0;
    bool atomic = false, seenFirst = false;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        CModuleVariable* v = list[static_cast<size_t>(i)];
        if (v->m_isMeta)
            continue;
        int n = ElementCount(*v);
        int w = ElementWidth(*v);
        int end = lastSlot + n;
        if (!seenFirst) {
            runWidth = w;
            seenFirst = true;
        }
        bool changed = v->m_modified;
        // A run with skipped slots cannot reach past the 32 slots its skip vector describes.
        bool beyondMask = changed && count > 0 && mask != 0 && end > 32;
        if (w != runWidth || (!changed && (w == 16 || end > 32)) || beyondMask) {
            entries += WriteStructuredSettingRun(f, list, symbol, count, mask, first, start, i, wc, atomic, runWidth);
            mask = 0;
            count = 0;
            end = 0;
            runWidth = w;
        }
        if (!changed) {
            for (int b = lastSlot; b < end; ++b)
                if (b >= 0 && b < 32)
                    mask |= 1u << b;
        } else {
            atomic = atomic || v->m_modifiedInAtomicGroup;
            if (count == 0) {
                first = i;
                start = pos;
                mask = 0;
                end = n - 1;
            }
            count += n;
        }
        lastSlot = end;
        pos += byteAddressed ? n * w / 8 : n;
    }
    entries += WriteStructuredSettingRun(f, list, symbol, count, mask, first, start, static_cast<int>(list.size()), wc,
                                         atomic, runWidth);
    return entries;
}

int CModuleVariable::mWritePointerSettings(std::FILE* f, int* wc)
{
    if (!OwnsAuxData(*this))
        return 0;
    std::string A = m_className + "_" + m_instanceName + AuxCName(m_name);
    if (m_pointee) {
        CModuleVariable& p = *m_pointee;
        if (!p.m_modified)
            return 0;
        // 16-bit elements travel packed two to a word, which only the 16-bit array op describes.
        const char* op = Is16BitType(p.m_type) ? "(QMXStructuredSetting_ARRAY16<<QMXStructuredSetting_OP_SHIFT)"
                                               : "(QMXStructuredSetting_ARRAY<<QMXStructuredSetting_OP_SHIFT)";
        zt::FilePrintf(f, "    %s|%d", op, p.m_arraySize);
        if (p.m_modifiedInAtomicGroup)
            zt::FilePuts("|QMXStructuredSetting_ATOMIC", f);
        zt::FilePrintf(f, ",\n    QMX_MakeStructuredSettingAddress(%s,0),\n", A.c_str());
        *wc += 2;
        bool pending = false;
        p.mWriteSettingValues(f, wc, &pending);
        if (pending) {
            zt::FilePuts(",\n", f);
            *wc += 1;
        }
        return 1;
    }
    return WriteStructuredSettingRuns(f, m_members, A, 0, wc);
}

void CModuleVariable::mClearModified()
{
    if (m_type != ptrType) {
        m_modified = false;
        m_modifiedInAtomicGroup = false;
    } else if (m_pointee) {
        m_pointee->m_modified = false;
    } else {
        for (CModuleVariable* m : m_members) {
            m->m_modified = false;
            m->m_modifiedInAtomicGroup = false;
        }
    }
    g_nAtomicVariableGroups = 0;
}
