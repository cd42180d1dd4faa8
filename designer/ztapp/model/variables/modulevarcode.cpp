// Module variable in generated code: structure initialiser entries, aux data definitions and extern
// declarations, and the structured settings of the preset tables.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/services/strutil.h"
#include "ztapp/model/variables/codetext.h"
#include "ztapp/model/variables/modulevarinternal.h"
#include "ztapp/model/variables/modulevariable.h"

// Builds text in two ways. Source code pieces are gathered in a CodeText buffer that ends in a
// file or a string, while setting tables are printed straight to the file. For source text the
// FILE* overloads wrap the file in a CodeText and hand over to the overload that does the work.
// OwnsAuxData decides whether a variable has a definition, an extern or pointer settings, and the
// three must agree on the C name. For settings, WriteStructuredSettingRuns groups changed
// neighbours into runs, WriteStructuredSettingRun prints a run's header, and mWriteSettingValues
// prints the values while sharing the word count and the half-filled word with its caller.
CodeText& CodeText::Spill(const char* text, size_t n)
{
    // Text already buffered has to leave first, or the new piece would overtake it in the output.
    Flush();
    // A piece larger than the whole buffer could not be copied in even when it is empty, so it
    // goes straight to the file or string.
    if (n > sizeof m_buffer) {
        if (m_f) zt::FileWrite(m_f, text, n);
        else if (m_out) m_out->append(text, n);
        return *this;
    }
    // The copy starts at offset 0 and m_size is set rather than increased, which relies on Flush
    // having emptied the buffer.
    std::memcpy(m_buffer, text, n);
    m_size = n;
    return *this;
}

namespace {

// "%.10g" of a value with a short exact decimal: a number of few bits over a power of two (0.5, 3,
// 0.375) is an integer of its decimal digits over a power of ten, so when those digits number ten or
// fewer they are printf's without rounding and laid out here. 0 for any other value.
size_t ShortG10(double v, char* out)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Field 0 (zero and subnormals) and 0x7FF (infinity and NaN) do not have the implicit leading
    // one added below, so they are left to the caller's general path.
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    if (field == 0 || field == 0x7FF)
        return 0;
    std::uint64_t mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    // The mantissa is never zero here because bit 52 was just set. Stripping its trailing zeros
    // gives the smallest possible power of two: 0.375 has field 1021 and 51 zeros, so mantissa 3
    // and power 1021 - 1075 + 51 = -3.
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    const int power = field - 1075 + zeros;   // value = mantissa * 2^power
    std::uint64_t whole;                     // value = whole / 10^places
    int places = 0;
    if (power >= 0) {
        // A mantissa has at most 53 bits, so a shift of up to 10 stays within 63 bits and cannot
        // overflow.
        if (power > 10)
            return 0;
        whole = mantissa << power;
    } else {
        places = -power;
        // 5^27 is the largest power of five that fits in 64 bits, so more places would overflow
        // the loop below.
        if (places > 27)
            return 0;
        std::uint64_t five = 1;
        // Dividing by 2^p equals multiplying by 5^p and dividing by 10^p. For 0.375 that is 3 *
        // 125 = 375 with three places.
        for (int i = 0; i < places; ++i)
            five *= 5;
        // The product may still exceed 64 bits for a long mantissa; the value then has too many
        // digits for this path anyway.
        if (__builtin_mul_overflow(mantissa, five, &whole))
            return 0;
    }
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, whole);
    const int length = static_cast<int>(r.ptr - digits);
    // %g drops trailing zeros, so k counts the significant digits that remain. At least one digit
    // is kept.
    int k = length;
    while (k > 1 && digits[k - 1] == '0')
        --k;
    // More than ten significant digits would need rounding, which this path does not do.
    if (k > 10)
        return 0;
    const int x = length - 1 - places;   // the decimal exponent of the first digit
    char* o = out;
    // The sign is taken from the raw bits because whole holds the magnitude alone.
    if (bits >> 63)
        *o++ = '-';
    // This is %g's own rule for precision 10: scientific form below 1e-4 and from 1e10 up.
    // 12345678900 has x = 10 and k = 9, which gives 1.23456789e+10.
    if (x < -4 || x >= 10) {
        *o++ = digits[0];
        if (k > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<size_t>(k - 1));
            o += k - 1;
        }
        *o++ = 'e';
        *o++ = x < 0 ? '-' : '+';
        const int e = x < 0 ? -x : x;
        // printf writes at least two exponent digits, so a single digit gets a leading zero, as in
        // e-05.
        if (e < 10)
            *o++ = '0';
        o = std::to_chars(o, o + 4, e).ptr;
    } else if (x < 0) {
        *o++ = '0';
        *o++ = '.';
        // Puts the zeros between the point and the first digit. 2^-9 has digits 1953125 and x =
        // -3, so two zeros are written and the result is 0.001953125.
        for (int z = -1; z > x; --z)
            *o++ = '0';
        std::memcpy(o, digits, static_cast<size_t>(k));
        o += k;
    } else {
        // Restores the integer zeros that the trimming removed: 1500 has k = 2 and x = 3, so the
        // digits 1 and 5 are followed by two zeros.
        for (int i = 0; i <= x; ++i)
            *o++ = i < k ? digits[i] : '0';
        // A fraction is written only when significant digits are left beyond the integer part, so
        // 3 gets no point.
        if (k > x + 1) {
            *o++ = '.';
            std::memcpy(o, digits + x + 1, static_cast<size_t>(k - x - 1));
            o += k - x - 1;
        }
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

// Returns the length and writes no terminator, so callers must pass the count on. The buffer needs
// room for 32 characters, the limit given to the general conversion. Zero is settled first, then
// the short exact path is tried, and a length of 0 from it means that the general conversion has
// to do the work.
size_t FormatG10(double v, char* out)
{
    if (v == 0) {
        // Both zeros compare equal to 0, so the sign bit is needed to print -0 as printf does.
        if (!std::signbit(v)) {
            out[0] = '0';
            return 1;
        }
        out[0] = '-';
        out[1] = '0';
        return 2;
    }
    if (const size_t n = ShortG10(v, out))
        return n;
    // General format with a precision is defined as printf's "%.*g" in the C locale: at most 17
    // characters ("-1.234567891e-308").
    const auto r = std::to_chars(out, out + 32, v, std::chars_format::general, 10);
    return static_cast<size_t>(r.ptr - out);
}

CodeText& CodeText::G10(double v)
{
    char text[32];
    return Put(text, FormatG10(v, text));
}

// Writes the run in slices of the constant string, so n may be larger than that string. The -1
// keeps its terminator out of the output, and n = 0 writes nothing.
CodeText& CodeText::Spaces(size_t n)
{
    static const char kSpaces[] = "                                                                ";
    while (n > 0) {
        const size_t k = std::min(n, sizeof kSpaces - 1);
        Put(kSpaces, k);
        n -= k;
    }
    return *this;
}

namespace {

// The step through unsigned short keeps a negative fraction to four hex digits: -1 becomes 0xffff,
// not 0xffffffff.
unsigned Fract16Text(double v, const std::string& name)
{
    return static_cast<unsigned>(static_cast<unsigned short>(VariableToFract16(v, name)));
}

// Going through a 32-bit unsigned type first stops a negative value from being sign-extended where
// unsigned long has 64 bits.
unsigned long Fract32Text(double v, const std::string& name)
{
    return static_cast<unsigned long>(static_cast<std::uint32_t>(VariableToFract32(v, name)));
}

// Narrows to float first, since the target word is a 32-bit float, then copies its bits unchanged.
// 1.0 gives 0x3f800000.
unsigned FloatBitsText(double v)
{
    float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Keeps the low 16 bits and reads them as signed, so 40000 becomes -25536 and 65535 becomes -1.
int Int16(int v) { return static_cast<std::int16_t>(v & 0xFFFF); }

// Null stands for a type without an element name here; the callers then write int together with a
// remark in the generated code.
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

// The common gate for definitions, externs, pointer settings and address entries. A struct pointer
// without a pointee or members owns nothing, and its entry is written as NULL.
bool OwnsAuxData(const CModuleVariable& v)
{
    return v.m_type == ptrType && v.m_isStructPointer && (v.m_pointee || !v.m_members.empty());
}

// An array's elements, judged one by one: the flags and the scalar value field say nothing about them.
bool ArrayIsZero(const CModuleVariable& v)
{
    // The scan stops at the shorter of the declared size and the stored values, so elements
    // without a stored value count as zero, and an empty array is zero.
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
    // Reached for a pointee that is not of an array type; its scalar fields decide.
    return v.m_intValue == 0 && v.m_floatValue == 0;
}

// Tells whether a member may be covered by the single 0 that replaces a whole struct initialiser.
// One false answer makes mWriteAuxDefinition write out the entries of all members.
bool MemberIsZero(const CModuleVariable& m)
{
    if (IsIntScalarType(m.m_type))
        return m.m_intValue == 0;
    if (IsFloatScalarType(m.m_type))
        return m.m_floatValue == 0;
    if (IsArrayType(m.m_type))
        return ArrayIsZero(m);
    // Their entries are NULL, 0.0 and 0 whatever the variable stores, so the short form gives the
    // same result.
    if (m.m_type == userPtrType || m.m_type == floatReadType || m.m_type == intReadType)
        return true;
    // A slave pointer, or a pointer to aux data of its own, initialises to an address.
    return false;
}

// Memory space sram wins over the priority. Otherwise the PM section needs both high priority and
// pm; pm without high priority lands in the slow section. The sram text ends in a line break
// because its preprocessor lines must stand alone.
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

// A point is not allowed in a C identifier, so a.b becomes a_b. PutAuxCName must apply the same
// rule, because the settings refer by this name to data whose definition is written by the other.
std::string AuxCName(const std::string& name)
{
    std::string c = name;
    std::replace(c.begin(), c.end(), '.', '_');
    return c;
}

namespace {

// The aux data's C name written in place: the name with its points as underscores.
void PutAuxCName(TextBurst& t, const std::string& name)
{
    // Copies the stretch before each point, then an underscore, and finally the tail. A name
    // without points is written by the last Put alone.
    size_t from = 0;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', from)) {
        t.Put(name.data() + from, dot - from).Put("_", 1);
        from = dot + 1;
    }
    t.Put(name.data() + from, name.size() - from);
}

// Finishes the comment that the caller has opened and writes the address. The comment names v
// while the address uses the target's name, which differ for a slave pointer; for a pointer with
// its own data both are the same variable.
void WriteAuxPointerEntry(TextBurst& t, const CModuleVariable& v, const CModuleVariable& target)
{
    if (target.m_pointee)
        t << "aux array " << v.m_name << " **/\n\t &";
    else
        t << "aux struct\tpointer\t" << v.m_name << " **/\n\t &";
    t << v.m_className << "_" << v.m_instanceName;
    PutAuxCName(t, target.m_name);
    if (target.m_pointee)
        t << "[0],\n\n";
    else
        t << ",\n\n";
}

// Writes a NULL entry for a pointer that the generated code cannot fill. The entry still has to be
// there, since the initialiser is positional.
void WriteUserPointerEntry(TextBurst& t, std::string_view kind, const std::string& name)
{
    t << "aux\t";
    t.Text(kind) << " " << name << " (must\tbe set by user control code\t**/\n\t NULL,\n\n";
}

// Each element on a line of its own: `indent`, the value (an integer as "%i", a float as "%.10g",
// a fraction as its "%#hx"/"%#lx" word and "%.10g" value) and ",\n".
void WriteElements(TextBurst& t, const CModuleVariable& v, std::string_view indent)
{
    const std::string& n = v.m_name;
    // A negative size is treated as 0. A positive one must not exceed the stored values, because
    // the loops index them without a check.
    const size_t count = v.m_arraySize > 0 ? static_cast<size_t>(v.m_arraySize) : 0;
    switch (v.m_type) {
    case intArrayType:
    case int16ArrayType:
        for (size_t i = 0; i < count; ++i) {
            const int e = v.m_intArray[i];
            t.Text(indent).Int(v.m_type == int16ArrayType ? Int16(e) : e) << ",\n";
        }
        break;
    case floatArrayType:
        for (size_t i = 0; i < count; ++i)
            t.Text(indent).G10(v.m_floatArray[i]) << ",\n";
        break;
    case fract16ArrayType:
    case fract32ArrayType:
        for (size_t i = 0; i < count; ++i) {
            const double e = v.m_floatArray[i];
            // Fraction elements use their own fixed indent and ignore the parameter.
            t << "\t ";
            t.AltHex(v.m_type == fract16ArrayType ? Fract16Text(e, n) : Fract32Text(e, n)) << " /* ";
            t.G10(e) << " */,\n";
        }
        break;
    default:
        break;
    }
}

// Writes one member's entry as a comment with type and name followed by the value. C matches
// initialisers to struct members by position, so entries must be written in member order.
void WriteInitializer(TextBurst& t, CModuleVariable& v)
{
    // "\t/**\t<type> <name> **/" and the value on the next line; a meta variable without the marks.
    const std::string_view open = v.m_isMeta ? std::string_view("\t") : std::string_view("\t/**\t");
    const std::string_view close = v.m_isMeta ? std::string_view() : std::string_view(" **/");
    const std::string& N = v.m_name;
    // Writes the part common to the value types and returns the burst, so the case can chain the
    // closing mark and the value.
    auto head = [&](std::string_view type) -> TextBurst& {
        t.Text(open).Text(type);
        return t << N;
    };
    switch (v.m_type) {
    case floatType:
        head("float ").Text(close) << "\n\t   ";
        t.G10(v.m_floatValue) << ",\n\n";
        break;
    case fract16Type:
    case fract32Type:
        head(v.m_type == fract16Type ? "fract16 " : "fract32 ").Text(close) << "\n\t   ";
        // The comma stands before the readable value, which is in a comment; the compiler sees the
        // hex word alone.
        t.AltHex(v.m_type == fract16Type ? Fract16Text(v.m_floatValue, N) : Fract32Text(v.m_floatValue, N)) << ", /* ";
        t.G10(v.m_floatValue) << " */\n\n";
        break;
    case intType:
        head("integer ").Text(close) << "\n\t   ";
        t.Int(v.m_intValue) << ",\n\n";
        break;
    case int16Type:
        head("int16 ").Text(close) << "\n\t   ";
        t.Int(Int16(v.m_intValue)) << ",\n\n";
        break;
    case intArrayType:
    case int16ArrayType:
    case floatArrayType:
    case fract16ArrayType:
    case fract32ArrayType: {
        const std::string_view element = v.m_type == intArrayType     ? "integer array "
                                         : v.m_type == int16ArrayType ? "int16 array "
                                         : v.m_type == floatArrayType ? "float array "
                                         : v.m_type == fract16ArrayType ? "fract16 array "
                                                                        : "fract32 array ";
        head(element).Text(close) << "\n\t   {\n";
        WriteElements(t, v, "\t\t ");
        t << "\t },\n\n";
        break;
    }
    // Read variables start at a constant zero; a value stored in the variable does not reach the
    // generated code.
    case intReadType:
        head("intReadType ").Text(close) << "\n\t   0,\n\n";
        break;
    case floatReadType:
        head("floatReadType ").Text(close) << "\n\t   0.0,\n\n";
        break;
    case ptrType:
        t.Text(open);
        if (OwnsAuxData(v))
            WriteAuxPointerEntry(t, v, v);
        else
            WriteUserPointerEntry(t, "struct", N);
        break;
    case userPtrType:
        // A user pointer is NULL in both cases; the pointee changes only the word in the comment.
        t.Text(open);
        WriteUserPointerEntry(t, v.m_pointee ? "array" : "struct", N);
        break;
    case slavePtrType: {
        t.Text(open);
        // m_ptrType names the variable whose data the slave shares. Without an evaluator nothing
        // can be looked up, and the target counts as missing.
        CModuleVariable* target = v.m_evaluator ? EvaluatorFindPointerVariable(v.m_evaluator, v.m_ptrType) : nullptr;
        // A missing or meta target still gets a NULL entry, so that later members keep their
        // positions. The error is reported through the evaluator if there is one and is visible in
        // the generated text in both cases.
        if (!target || target->m_isMeta) {
            if (v.m_evaluator)
                EvaluatorReportError(v.m_evaluator, "Module XML file\terror. ", -295);
            t << "ERROR: Slave pointer with reference\tto undefined render\tvariable. " << v.m_ptrType
              << " **/\n\t  NULL,\n\n";
        } else if (OwnsAuxData(*target)) {
            WriteAuxPointerEntry(t, v, *target);
        } else {
            WriteUserPointerEntry(t, "struct", N);
        }
        break;
    }
    default:
        t.Text(open) << "unknown\t";
        t.Text(close) << "\n";
        break;
    }
}

}  // namespace

bool CModuleVariable::mWriteInitializer(std::FILE* f)
{
    CodeText t(f);
    mWriteInitializer(t);
    return true;
}

void CModuleVariable::mWriteInitializer(CodeText& text)
{
    TextBurst t(text);
    WriteInitializer(t, *this);
}

bool CModuleVariable::mWriteAuxDefinition(std::FILE* f)
{
    CodeText t(f);
    mWriteAuxDefinition(t);
    return true;
}

// Writes nothing for a variable without aux data, so it can be called for variables of other
// kinds. A pointee gives an array definition, otherwise the members give a struct.
void CModuleVariable::mWriteAuxDefinition(CodeText& text)
{
    if (!OwnsAuxData(*this))
        return;
    TextBurst t(text);
    const std::string S = SectionText(*this);
    if (m_pointee) {
        const CModuleVariable& p = *m_pointee;
        const char* E = ElementCType(p.m_type);
        // C does not allow an array of length zero, so an empty one is defined with a single
        // element. The extern declaration applies the same minimum, and the two must stay equal.
        const int Z = p.m_arraySize < 1 ? 1 : p.m_arraySize;
        t << "/*\tAux\tarray " << m_className << "_" << m_instanceName;
        PutAuxCName(t, m_name);
        t << " **/\n\n";
        if (p.m_alignment != 0) {
            t << "#pragma align ";
            t.Int(p.m_alignment) << "\n";
        }
        t << S << "\t";
        t.Text(E ? std::string_view(E) : std::string_view("/* unknownType! using int */ int"))
            << " " << m_className << "_" << m_instanceName;
        PutAuxCName(t, m_name);
        t << "[";
        t.Int(Z) << "] = {\n";
        // A single 0 is enough because C sets the remaining elements to zero. This also serves the
        // empty array, which would otherwise get an empty brace pair.
        if (ArrayIsZero(p)) {
            t << "\t0\n};\n\n";
        } else {
            WriteElements(t, p, "\t ");
            t << "};\n\n";
        }
        return;
    }
    // The struct type name falls back to the pointer's type name when none is set; the extern
    // declaration makes the same choice.
    const std::string& T = m_structTypeName.empty() ? m_ptrType : m_structTypeName;
    t << "/*\tAux\tStruct " << m_className << "_" << m_instanceName;
    PutAuxCName(t, m_name);
    t << "\t**/\n\n" << S << "\t" << T << " " << m_className << "_" << m_instanceName;
    PutAuxCName(t, m_name);
    t << " = {\n";
    // One non-zero member is enough to need the full list, since entries are positional and the
    // zero members before it cannot be left out.
    bool zero = true;
    for (const CModuleVariable* m : m_members)
        if (!MemberIsZero(*m)) {
            zero = false;
            break;
        }
    if (zero) {
        t << "\t0\n};\n\n";
        return;
    }
    for (CModuleVariable* m : m_members)
        WriteInitializer(t, *m);
    t << "};\n\n";
}

void CModuleVariable::mWriteExternDeclaration(std::FILE* f)
{
    CodeText t(f);
    mWriteExternDeclaration(t);
}

// Must repeat the name, element type and array length that mWriteAuxDefinition produces, or the
// generated code would declare something other than what it defines.
void CModuleVariable::mWriteExternDeclaration(CodeText& text)
{
    if (!OwnsAuxData(*this))
        return;
    TextBurst t(text);
    const bool sram = m_memorySpace == "sram";
    // For sram the declaration is wrapped in a C comment, closed at the end, so it remains
    // readable without taking effect.
    if (sram)
        t << "/* SRAM: ";
    t << "extern ";
    // The pm qualifier needs the same pair of conditions for which SectionText picks the PM
    // section.
    if (m_priority == "high" && m_memorySpace == "pm")
        t << "pm ";
    else
        t << " ";
    if (m_pointee) {
        const char* E = ElementCType(m_pointee->m_type);
        const int Z = m_pointee->m_arraySize < 1 ? 1 : m_pointee->m_arraySize;
        t.Text(E ? std::string_view(E) : std::string_view("/* unknownType! Using int */ int"))
            << " " << m_className << "_" << m_instanceName;
        PutAuxCName(t, m_name);
        t << "[";
        t.Int(Z) << "];\n";
    } else {
        t << (m_structTypeName.empty() ? m_ptrType : m_structTypeName) << " " << m_className << "_"
          << m_instanceName;
        PutAuxCName(t, m_name);
        t << ";\n";
    }
    if (sram)
        t << " */\n";
}

// ---- structured settings -----------------------------------------------------------------

namespace {

int ElementCount(const CModuleVariable& v) { return IsArrayType(v.m_type) ? v.m_arraySize : 1; }
int ElementWidth(const CModuleVariable& v) { return Is16BitType(v.m_type) ? 16 : 32; }

// Ends the line after elements 10, 20 and so on and after the last one, so the first line of a
// long array holds elements 0 to 10.
void Separator(std::FILE* f, int i, int last)
{
    zt::FilePuts(((i != 0 && i % 10 == 0) || i == last) ? ",\n" : ",", f);
}

}  // namespace

// Adds the number of finished 32-bit words to *wc. Two 16-bit values share a word, and *pending
// tells that the upper half is written and its word still open. It carries over from one variable
// to the next, so the caller starts with false and closes a word left open at the end.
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
        // The table consists of integer words, so a float is written as its bit pattern, with the
        // readable value in a comment.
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
        // The first 16-bit value goes to the upper half without a comma, and the next one is
        // joined by OR to finish the word. 0x4000 followed by 0x2000 gives 0x40002000 and counts
        // as one word.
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
            // The lower half is masked because a negative number would carry its sign bits into
            // the upper half: -1 is written as 65535.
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
            // The array may begin in the lower half if the variable before it left a word open.
            // Three elements from a fresh word add one to *wc and leave the word of the third
            // open.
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
            // Comma and count belong to a finished word, so they follow the lower half alone.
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

// Writes one run: operation and count, address, a skip vector for a sparse run, then the values of
// the changed variables from first up to but not including endIndex. Returns the number of entries
// written, 0 or 1.
int WriteStructuredSettingRun(std::FILE* f, const CModuleVariableList& list, const std::string& symbol, int count,
                              std::uint32_t mask, int first, int startAddress, int endIndex, int* wc, bool atomic,
                              int width)
{
    // An empty run writes nothing, so the caller may close a run without checking whether one is
    // open.
    if (count <= 0)
        return 0;
    // Bit b of the mask stands for slot b + 1, as the first slot is present by definition. If a
    // gap lies inside the run, at least one of the lowest count - 1 bits is set; gaps after the
    // last value leave them clear. The test for 32 avoids a shift by the full width.
    std::uint32_t inRun = count - 1 >= 32 ? 0xFFFFFFFFu : ((1u << (count - 1)) - 1u);
    bool sparse = width == 32 && (mask & inRun) != 0;
    const char* op = width == 16 ? "(QMXStructuredSetting_ARRAY16<<QMXStructuredSetting_OP_SHIFT)"
                     : sparse    ? "(QMXStructuredSetting_SPARSE_ARRAY<<QMXStructuredSetting_OP_SHIFT)"
                                 : "(QMXStructuredSetting_ARRAY<<QMXStructuredSetting_OP_SHIFT)";
    zt::FilePrintf(f, atomic ? "    %s|%d|QMXStructuredSetting_ATOMIC,\n" : "    %s|%d,\n", op, count);
    zt::FilePrintf(f, "    QMX_MakeStructuredSettingAddress(%s,%d),\n", symbol.c_str(), startAddress);
    *wc += 2;
    if (sparse) {
        // Walks the mask until all count values are found, then cuts off the gaps behind the last
        // one. Changed, unchanged, changed gives count 2 and mask 1: bit 0 is a gap, bit 1 is the
        // second value, so walked is 2 and the skip vector is 0x1.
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
    // Packing starts afresh for each run, because a run has its own address.
    bool pending = false;
    for (int i = first; i < endIndex && i < static_cast<int>(list.size()); ++i) {
        CModuleVariable* v = list[static_cast<size_t>(i)];
        // Applies the same selection by which the caller counted the values, so the count in the
        // header matches what follows.
        if (v->m_modified && !v->m_isMeta)
            v->mWriteSettingValues(f, wc, &pending);
    }
    // An odd number of 16-bit values leaves the last word open; it is closed with its lower half
    // zero and counted.
    if (pending) {
        zt::FilePuts(",\n", f);
        *wc += 1;
    }
    return 1;
}

// Splits the list into runs of changed variables of equal width and returns the number of entries
// written. Meta variables take no slot and no address.
int WriteStructuredSettingRuns(std::FILE* f, const CModuleVariableList& list, const std::string& symbol,
                               int startOffset, int* wc)
{
    bool byteAddressed = g_pModuleVariableEnv && g_pModuleVariableEnv->mIsFixedPointProcessor();
    // startOffset is in words. A byte-addressed target needs four times as much, so offset 3
    // becomes address 12.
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
        // Slots are numbered from the start of the run, and end is the slot of this variable's
        // last element.
        int end = lastSlot + n;
        if (!seenFirst) {
            runWidth = w;
            seenFirst = true;
        }
        bool changed = v->m_modified;
        // A run with skipped slots cannot reach past the 32 slots its skip vector describes.
        bool beyondMask = changed && count > 0 && mask != 0 && end > 32;
        // A run ends when the width changes, at an unchanged 16-bit variable, since skip vectors
        // exist for 32-bit runs alone, and where a gap would reach past slot 32. A run without
        // gaps may be longer than 32 slots.
        if (w != runWidth || (!changed && (w == 16 || end > 32)) || beyondMask) {
            entries += WriteStructuredSettingRun(f, list, symbol, count, mask, first, start, i, wc, atomic, runWidth);
            mask = 0;
            count = 0;
            end = 0;
            runWidth = w;
        }
        if (!changed) {
            // Marks this variable's slots as gaps. With lastSlot 0 and one element, bit 0 is set,
            // which stands for slot 1.
            for (int b = lastSlot; b < end; ++b)
                if (b >= 0 && b < 32)
                    mask |= 1u << b;
        } else {
            atomic = atomic || v->m_modifiedInAtomicGroup;
            // The first changed variable fixes index and address of the run and renumbers the
            // slots from 0. Gaps noted before it are dropped, because the run does not cover them.
            if (count == 0) {
                first = i;
                start = pos;
                mask = 0;
                end = n - 1;
            }
            count += n;
        }
        lastSlot = end;
        // The address moves on for unchanged variables too. Five 16-bit elements take 10 bytes on
        // a byte-addressed target and five addresses elsewhere.
        pos += byteAddressed ? n * w / 8 : n;
    }
    // Closes the run still open at the end of the list; with none open this adds 0.
    entries += WriteStructuredSettingRun(f, list, symbol, count, mask, first, start, static_cast<int>(list.size()), wc,
                                         atomic, runWidth);
    return entries;
}

// Writes settings for the data behind the pointer, not for the pointer itself, and returns the
// number of entries. A changed pointee array is sent whole, whereas a struct sends runs of its
// changed members.
int CModuleVariable::mWritePointerSettings(std::FILE* f, int* wc)
{
    if (!OwnsAuxData(*this))
        return 0;
    // Must give the same C name as the aux definition, because the address macro refers to that
    // symbol.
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
    // The members start at the beginning of the struct, hence offset 0.
    return WriteStructuredSettingRuns(f, m_members, A, 0, wc);
}

// For a pointer the change marks are held by the pointee or the members, so those are cleared and
// the pointer's own flags are left alone.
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
    // This resets a depth shared by all variables. If a message group is open at that moment, its
    // later decrement would go below zero, which EndMessage corrects.
    g_nAtomicVariableGroups = 0;
}
