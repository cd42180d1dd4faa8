// The variables of a module definition: metaVariable, the render variables of topLevelStruct and
// of struct elements, and array elements, each read into an _RV record and made into a module
// variable through its setters.
#include <algorithm>
#include <memory>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

// The kind picks the type table in ReadDeclaration and the children it looks for: usage is not
// read for kMeta, and alignment is read just for kArray.
enum DeclarationKind { kMeta, kRender, kArray };

struct TypeElement {
    const char* name;
    int type;
};

// In the order they are looked for; the last one present decides the type.
const TypeElement kMetaTypes[] = {
    {"int", intType}, {"float", floatType}, {"intArray", intArrayType}, {"floatArray", floatArrayType}};
// Where render elements overlap, the later row wins: a declaration holding both int and float ends
// up as floatType.
const TypeElement kRenderTypes[] = {
    {"int", intType},           {"float", floatType},
    {"int16", int16Type},       {"fract16", fract16Type},
    {"fract32", fract32Type},   {"intArray", intArrayType},
    {"int16Array", int16ArrayType}, {"floatArray", floatArrayType},
    {"fract16Array", fract16ArrayType}, {"fract32Array", fract32ArrayType},
    {"ptr", ptrType},           {"slavePtr", slavePtrType},
    {"userPtr", userPtrType}};
// An array declaration names the type of its elements, so "int" maps to intArrayType. Records read
// from this table therefore hold array types, which mInitArrayVariable checks for.
const TypeElement kArrayTypes[] = {{"int", intArrayType},
                                   {"int16", int16ArrayType},
                                   {"float", floatArrayType},
                                   {"fract16", fract16ArrayType},
                                   {"fract32", fract32ArrayType}};

// Moves the list into shared ownership, so that copying an _RV into m_arrayRecords shares the
// default list instead of duplicating it. A null list gives a null pointer, meaning no default
// list.
template <typename T>
std::shared_ptr<std::vector<T>> Shared(std::unique_ptr<std::vector<T>> list)
{
    return list ? std::shared_ptr<std::vector<T>>(std::move(list)) : nullptr;
}

// The fract types are absent on purpose of the split: ReadDeclaration treats what is neither
// integer nor pointer as real, so a fract16 keeps its limits and default in the m_float fields.
bool IsIntegerType(int t) { return t == intType || t == int16Type || t == intArrayType || t == int16ArrayType; }

}  // namespace

// Overwrites flag in every case. A missing element, a missing modify attribute or a text other
// than exactly "true" gives false.
void CXMLModule::mReadModifyAttribute(XmlNode declaration, const std::string& boundPath, bool& flag)
{
    std::string text;
    XmlNode bound = mSelectNode(boundPath, declaration);
    flag = bound && mGetNodeAttribute(bound, "modify", text) && text == "true";
}

// Moves literal defaults in rv into the range, in place, and warns once per call however many
// values moved. With min 0 and max 10, the list {-3, 5, 12} becomes {0, 5, 10}. A limit given as
// an expression has no number to compare with, so that side is left unchecked.
void CXMLModule::mClipDefault(_RV& rv, bool real)
{
    bool changed = false;
    // For arrays the presence of the list decides whether there is something to clip; the
    // default's expression flag is tested for scalars only.
    if (IsArrayType(rv.m_type)) {
        if (real && rv.m_floatDefaults) {
            for (double& d : *rv.m_floatDefaults)
                if (!rv.m_floatMinIsExpression && d < rv.m_floatMin) {
                    d = rv.m_floatMin;
                    changed = true;
                }
            for (double& d : *rv.m_floatDefaults)
                if (!rv.m_floatMaxIsExpression && d > rv.m_floatMax) {
                    d = rv.m_floatMax;
                    changed = true;
                }
        } else if (!real && rv.m_intDefaults) {
            for (int& d : *rv.m_intDefaults)
                if (!rv.m_intMinIsExpression && d < rv.m_intMin) {
                    d = rv.m_intMin;
                    changed = true;
                }
            for (int& d : *rv.m_intDefaults)
                if (!rv.m_intMaxIsExpression && d > rv.m_intMax) {
                    d = rv.m_intMax;
                    changed = true;
                }
        }
    } else if (real && !rv.m_floatDefaultIsExpression) {
        // A scalar is moved at most once, while a list gets the minimum pass and then the maximum
        // pass. The difference shows when min exceeds max: with min 5, max 3 and default 1, the
        // scalar becomes 5 and the list value 3.
        if (!rv.m_floatMinIsExpression && rv.m_floatDefault < rv.m_floatMin) {
            rv.m_floatDefault = rv.m_floatMin;
            changed = true;
        } else if (!rv.m_floatMaxIsExpression && rv.m_floatDefault > rv.m_floatMax) {
            rv.m_floatDefault = rv.m_floatMax;
            changed = true;
        }
    } else if (!real && !rv.m_intDefaultIsExpression) {
        if (!rv.m_intMinIsExpression && rv.m_intDefault < rv.m_intMin) {
            rv.m_intDefault = rv.m_intMin;
            changed = true;
        } else if (!rv.m_intMaxIsExpression && rv.m_intDefault > rv.m_intMax) {
            rv.m_intDefault = rv.m_intMax;
            changed = true;
        }
    }
    // Counted even when there is no output window. mReadInstanceVariables compares this counter
    // before and after a reading, and does not memoize a reading that raised it, so the warning
    // comes again next time.
    if (changed)
        ++m_variableNotes;
    if (changed && g_pOutputWnd)
        g_pOutputWnd->AddMessage(
            zt::StrPrintf("Warning: Default value of variable %s is out of range! The value of this variable will be "
                          "clipped.",
                          rv.m_name.c_str()),
            CRWStatusWnd::kWarning);
}

namespace {

// Reads one declaration into rv; false when it holds no type element.
bool ReadDeclaration(CXMLModule& x, XmlNode decl, DeclarationKind kind, _RV& rv)
{
    // Starts from a fresh record, so nothing of an earlier declaration carries over. The return
    // value relies on m_type staying -1 until a type element is found.
    rv = _RV();
    std::string text;
    x.mGetChildText(decl, "name", rv.m_name);
    x.mGetChildText(decl, "description", rv.m_description);
    if (kind != kMeta)
        x.mGetChildText(decl, "usage", rv.m_usage);
    // A missing child and a text other than "true" both leave the flag false; the same holds for
    // tunable.
    rv.m_designSettable = x.mGetChildText(decl, "designSettable", text) && text == "true";
    text.clear();
    rv.m_tunable = x.mGetChildText(decl, "tunable", text) && text == "true";
    if (kind == kArray) {
        // An array declaration carries size and ctrlType as its own children. For the other kinds
        // they sit inside the type element and are read in the loop below.
        x.mGetChildInt(decl, "size", &rv.m_sizeIsExpression, &rv.m_size, &rv.m_sizeExpression);
        x.mGetChildText(decl, "ctrlType", rv.m_ctrlType);
        x.mGetChildInt(decl, "alignment", &rv.m_alignmentIsExpression, &rv.m_alignment, &rv.m_alignmentExpression);
    }

    // The table and its count are chosen by the same test on kind and must stay in step, or the
    // loop would run past the end of a shorter table.
    const TypeElement* table = kind == kMeta ? kMetaTypes : kind == kRender ? kRenderTypes : kArrayTypes;
    size_t count = kind == kMeta     ? std::size(kMetaTypes)
                   : kind == kRender ? std::size(kRenderTypes)
                                     : std::size(kArrayTypes);
    // Does not stop at the first match. Values read for an earlier type stay in the record: with
    // int and float both present, the int limits remain in the m_int fields, but FillVariable goes
    // by the final m_type and passes the float ones.
    for (size_t k = 0; k < count; ++k) {
        const std::string tag = table[k].name;
        XmlNode t = x.mSelectNode(tag, decl);
        if (!t)
            continue;
        int type = table[k].type;
        rv.m_type = type;
        bool integer = IsIntegerType(type);
        // Pointers have no range, default or size. The four texts are cleared first so that an
        // earlier ptr element leaves nothing behind for a later slavePtr or userPtr; slavePtr then
        // keeps its source in m_ptrType, and userPtr leaves all four empty.
        if (IsPointerType(type)) {
            rv.m_ptrType.clear();
            rv.m_ptrMemorySpace.clear();
            rv.m_ptrPriority.clear();
            rv.m_ptrAlloc.clear();
            if (type == ptrType) {
                x.mGetChildText(t, "ptrType", rv.m_ptrType);
                x.mGetChildText(t, "memorySpace", rv.m_ptrMemorySpace);
                x.mGetChildText(t, "priority", rv.m_ptrPriority);
                x.mGetChildText(t, "alloc", rv.m_ptrAlloc);
            } else if (type == slavePtrType) {
                x.mGetChildText(t, "source", rv.m_ptrType);
            }
            continue;
        }
        if (integer) {
            x.mGetChildInt(t, "min", &rv.m_intMinIsExpression, &rv.m_intMin, &rv.m_intMinExpression);
            x.mGetChildInt(t, "max", &rv.m_intMaxIsExpression, &rv.m_intMax, &rv.m_intMaxExpression);
        } else {
            x.mGetChildDouble(t, "min", &rv.m_floatMinIsExpression, &rv.m_floatMin, &rv.m_floatMinExpression);
            x.mGetChildDouble(t, "max", &rv.m_floatMaxIsExpression, &rv.m_floatMax, &rv.m_floatMaxExpression);
        }
        if (!IsArrayType(type)) {
            // The modify flags are read only for limits given as numbers, and for scalars only;
            // FillVariable passes no modify flags for arrays.
            bool minExpr = integer ? rv.m_intMinIsExpression : rv.m_floatMinIsExpression;
            bool maxExpr = integer ? rv.m_intMaxIsExpression : rv.m_floatMaxIsExpression;
            if (!minExpr)
                x.mReadModifyAttribute(decl, tag + "/min", rv.m_minModify);
            if (!maxExpr)
                x.mReadModifyAttribute(decl, tag + "/max", rv.m_maxModify);
            if (integer)
                x.mGetChildInt(t, "default", &rv.m_intDefaultIsExpression, &rv.m_intDefault,
                               &rv.m_intDefaultExpression);
            else
                x.mGetChildDouble(t, "default", &rv.m_floatDefaultIsExpression, &rv.m_floatDefault,
                                  &rv.m_floatDefaultExpression);
        } else {
            if (integer) {
                std::unique_ptr<std::vector<int>> list;
                // The list is taken over only when the call succeeds; otherwise m_intDefaults
                // stays as it was, null in a record with no earlier integer array element.
                if (x.mGetChildIntList(t, "default", &rv.m_intDefaultIsExpression, &list, &rv.m_intDefaultExpression))
                    rv.m_intDefaults = Shared(std::move(list));
            } else {
                std::unique_ptr<std::vector<double>> list;
                if (x.mGetChildDoubleList(t, "default", &rv.m_floatDefaultIsExpression, &list,
                                          &rv.m_floatDefaultExpression))
                    rv.m_floatDefaults = Shared(std::move(list));
            }
            // For kArray the size was already read from the declaration itself, so the type
            // element is not asked for it.
            if (kind != kArray)
                x.mGetChildInt(t, "size", &rv.m_sizeIsExpression, &rv.m_size, &rv.m_sizeExpression);
        }
        if (kind != kArray)
            x.mGetChildText(t, "ctrlType", rv.m_ctrlType);
    }
    return rv.m_type != -1;
}

// Passes the record to the setter that fits its type. Clipping comes first in each ranged branch,
// so the setter receives the corrected default, and rv itself is changed for the caller too.
// Without aligned, arrays get alignment 0, no expression flag and an empty expression.
void FillVariable(CXMLModule& x, _RV& rv, CModuleVariable* v, bool aligned)
{
    int t = rv.m_type;
    if (IsIntScalarType(t)) {
        x.mClipDefault(rv, false);
        v->mSetIntRange(rv.m_intMin, rv.m_intMinIsExpression, rv.m_intMinExpression, rv.m_minModify, rv.m_intMax,
                        rv.m_intMaxIsExpression, rv.m_intMaxExpression, rv.m_maxModify, rv.m_intDefault,
                        rv.m_intDefaultIsExpression, rv.m_intDefaultExpression);
    } else if (IsFloatScalarType(t)) {
        x.mClipDefault(rv, true);
        v->mSetFloatRange(rv.m_floatMin, rv.m_floatMinIsExpression, rv.m_floatMinExpression, rv.m_minModify,
                          rv.m_floatMax, rv.m_floatMaxIsExpression, rv.m_floatMaxExpression, rv.m_maxModify,
                          rv.m_floatDefault, rv.m_floatDefaultIsExpression, rv.m_floatDefaultExpression);
    } else if (IsIntArrayType(t)) {
        x.mClipDefault(rv, false);
        // get() lends the list to the setter; the record still holds its share of it.
        v->mSetIntArrayRangeAligned(rv.m_size, rv.m_sizeIsExpression, rv.m_sizeExpression, rv.m_intMin,
                                    rv.m_intMinIsExpression, rv.m_intMinExpression, rv.m_intMax,
                                    rv.m_intMaxIsExpression, rv.m_intMaxExpression, rv.m_intDefaults.get(),
                                    rv.m_intDefaultIsExpression, rv.m_intDefaultExpression,
                                    aligned ? rv.m_alignment : 0, aligned && rv.m_alignmentIsExpression,
                                    aligned ? rv.m_alignmentExpression : std::string());
    } else if (IsFloatArrayType(t)) {
        x.mClipDefault(rv, true);
        v->mSetFloatArrayRangeAligned(rv.m_size, rv.m_sizeIsExpression, rv.m_sizeExpression, rv.m_floatMin,
                                      rv.m_floatMinIsExpression, rv.m_floatMinExpression, rv.m_floatMax,
                                      rv.m_floatMaxIsExpression, rv.m_floatMaxExpression, rv.m_floatDefaults.get(),
                                      rv.m_floatDefaultIsExpression, rv.m_floatDefaultExpression,
                                      aligned ? rv.m_alignment : 0, aligned && rv.m_alignmentIsExpression,
                                      aligned ? rv.m_alignmentExpression : std::string());
    } else if (IsPointerType(t)) {
        v->mSetPointerInfo(rv.m_ptrType, rv.m_ptrMemorySpace, rv.m_ptrPriority, rv.m_ptrAlloc);
    }
}

// Takes the elements one more array variable of rv holds from the definition's allowance: its size,
// or its default list when that is longer. False (with one error line) when they do not fit.
bool TakeElements(CXMLModule& x, const _RV& rv)
{
    if (!IsArrayType(rv.m_type))
        return true;
    // A size given as an expression has no number yet and counts as 0, as does a negative size.
    // The default list can still raise the count: size 4 with 6 defaults takes 6, and an
    // expression size with 3 defaults takes 3.
    long long n = rv.m_sizeIsExpression ? 0 : std::max(rv.m_size, 0);
    if (rv.m_intDefaults)
        n = std::max<long long>(n, static_cast<long long>(rv.m_intDefaults->size()));
    if (rv.m_floatDefaults)
        n = std::max<long long>(n, static_cast<long long>(rv.m_floatDefaults->size()));
    // The total grows only when the elements fit, so a refused array takes nothing and a smaller
    // one after it may still be read. A total exactly at the limit is accepted.
    if (x.m_elementsRead + n <= CXMLModule::kMaxDefinitionElements) {
        x.m_elementsRead += n;
        return true;
    }
    // Raised with or without an output window, so that a reading which left an array out is not
    // memoized.
    ++x.m_variableNotes;
    if (g_pOutputWnd) {
        std::string module;
        if (!x.mGetName(module))
            module = x.m_path;
        g_pOutputWnd->AddMessage(
            zt::StrPrintf("Error: Module %s declares more than %lld array elements in all; the array variable %s "
                          "is not read.",
                          module.c_str(), CXMLModule::kMaxDefinitionElements, rv.m_name.c_str()),
            CRWStatusWnd::kError);
    }
    return false;
}

// Returns a variable made with new; ReadAll puts it in the caller's list. rv comes back with its
// default clipped.
CModuleVariable* MakeVariable(CXMLModule& x, _RV& rv, DeclarationKind kind)
{
    auto* v = new CModuleVariable(rv.m_type);
    v->mSetAttributes(rv.m_name, rv.m_description, rv.m_usage, rv.m_designSettable, rv.m_tunable,
                      rv.m_ctrlType.c_str());
    // Meta and render variables end up in the same list in _mReadInstanceVariables, and this mark
    // is what tells them apart there.
    if (kind == kMeta)
        v->m_isMeta = true;
    FillVariable(x, rv, v, kind == kArray);
    return v;
}

// Appends a variable for each readable declaration. One without a type element is skipped without
// affecting the result; one that does not fit the element allowance is skipped too, but makes the
// result false while the remaining nodes are still read.
bool ReadAll(CXMLModule& x, const std::vector<XmlNode>& nodes, DeclarationKind kind, CModuleVariableList& list,
             std::vector<_RV>* records)
{
    bool all = true;
    for (XmlNode n : nodes) {
        _RV rv;
        if (!ReadDeclaration(x, n, kind, rv))
            continue;
        if (!TakeElements(x, rv)) {
            all = false;
            continue;
        }
        // Made before the record is stored, so the record holds the clipped default. A pointer
        // that uses the array later then finds it in range, provided min is not above max, and
        // gives no second warning.
        list.push_back(MakeVariable(x, rv, kind));
        if (records)
            records->push_back(rv);
    }
    return all;
}

}  // namespace

// False means either that no nodes were selected or that an array did not fit; in the second case
// list may still have grown. No records are kept, as only array declarations are looked up again
// by name.
bool CXMLModule::mReadMetaVariables(CModuleVariableList& list)
{
    std::vector<XmlNode> nodes;
    if (!mSelectNodes("root/apm/metaVariable", nodes))
        return false;
    return ReadAll(*this, nodes, kMeta, list, nullptr);
}

bool CXMLModule::mGetTopLevelStructName(std::string& text) const
{
    return mGetText("root/apm/topLevelStruct/name", text);
}

// Source 0 reads the top-level struct. Source 1 reads the struct that mFindStruct last selected,
// so a successful mFindStruct has to come first. Other values read nothing and return false.
bool CXMLModule::mReadRenderVariables(CModuleVariableList& list, int source)
{
    std::vector<XmlNode> nodes;
    if (source == 0) {
        if (!mSelectNodes("root/apm/topLevelStruct/renderVariable", nodes))
            return false;
    } else if (source == 1) {
        if (!m_structNode || !mSelectNodes("renderVariable", nodes, m_structNode))
            return false;
    } else {
        return false;
    }
    return ReadAll(*this, nodes, kRender, list, nullptr);
}

// Selects a struct for mReadRenderVariables(list, 1) and mGetStructTypedef. The old selection is
// dropped before searching, so after a failed search both of them return false instead of
// answering for the previous struct. With duplicate names the first one wins.
bool CXMLModule::mFindStruct(const std::string& typeName)
{
    m_structTypedef.clear();
    m_structNode = XmlNode();
    std::vector<XmlNode> nodes;
    if (!mSelectNodes("root/apm/struct", nodes))
        return false;
    for (XmlNode n : nodes) {
        std::string name;
        if (!mGetChildText(n, "name", name) || name != typeName)
            continue;
        m_structNode = n;
        mGetChildText(n, "cTypedef", m_structTypedef);
        return true;
    }
    return false;
}

// Leaves text untouched when the selected struct has no typedef or no struct is selected.
bool CXMLModule::mGetStructTypedef(std::string& text) const
{
    if (m_structTypedef.empty())
        return false;
    text = m_structTypedef;
    return true;
}

// Starts a new reading: it empties the records and sets the element count to 0. The render and
// meta readers add to that same count, so calling this after them would forget what they took.
bool CXMLModule::mReadArrays(CModuleVariableList& list)
{
    m_arrayRecords.clear();
    m_elementsRead = 0;
    std::vector<XmlNode> nodes;
    if (!mSelectNodes("root/apm/array", nodes))
        return false;
    return ReadAll(*this, nodes, kArray, list, &m_arrayRecords);
}

// Fills an existing variable from the array record of that name, the first one if names repeat. It
// needs the records of mReadArrays, so it must run before mFreeArrayDefaults.
bool CXMLModule::mInitArrayVariable(const std::string& name, CModuleVariable* v)
{
    if (!v)
        return false;
    for (_RV& rv : m_arrayRecords) {
        if (rv.m_name != name)
            continue;
        v->mSetAttributes(rv.m_name, rv.m_description, rv.m_usage, rv.m_designSettable, rv.m_tunable,
                          rv.m_ctrlType.c_str());
        // Every use takes its elements again: an array of 1000 elements that three pointers refer
        // to takes 4000 in all, 1000 in mReadArrays and 3000 here. On failure v has its attributes
        // but neither type nor range.
        if (!IsArrayType(rv.m_type) || !TakeElements(*this, rv))
            return false;
        // The pointee is created without a type, so the type is set before the range that depends
        // on it.
        v->mSetType(rv.m_type);
        FillVariable(*this, rv, v, true);
        return true;
    }
    return false;
}

// Drops the records with their share of the default lists and gives back the whole element
// allowance. mInitArrayVariable finds nothing after this until mReadArrays runs again.
void CXMLModule::mFreeArrayDefaults()
{
    for (_RV& rv : m_arrayRecords) {
        rv.m_intDefaults.reset();
        rv.m_floatDefaults.reset();
    }
    m_arrayRecords.clear();
    m_elementsRead = 0;
}

// Result of one clean reading, with the struct selection it left behind. It owns its variables and
// deletes them, hence no copying: two copies would delete the same pointers.
struct CXMLModule::VariablesMemo {
    std::uint64_t generation = 0;
    CModuleVariableList arrays, variables;
    XmlNode structNode;
    std::string structTypedef;

    VariablesMemo() = default;
    VariablesMemo(const VariablesMemo&) = delete;
    VariablesMemo& operator=(const VariablesMemo&) = delete;
    ~VariablesMemo()
    {
        for (CModuleVariable* v : arrays)
            delete v;
        for (CModuleVariable* v : variables)
            delete v;
    }
};

namespace {

// Appends clones, so that the memo and the caller each own their variables. The unique_ptr holds a
// clone until push_back has succeeded; releasing it earlier would leak the clone if push_back
// threw.
void AppendCopies(const CModuleVariableList& from, CModuleVariableList& to)
{
    to.reserve(to.size() + from.size());
    for (const CModuleVariable* v : from) {
        std::unique_ptr<CModuleVariable> copy(v->mClone());
        to.push_back(copy.get());
        copy.release();
    }
}

}  // namespace

void CXMLModule::mReadInstanceVariables(CModuleVariableList& arrays, CModuleVariableList& variables)
{
    // Lists that already hold variables take the whole reading below (its pointer pass covers them).
    const bool fresh = arrays.empty() && variables.empty();
    // The generation ties the memo to the state of the document it was read from; once the
    // document's generation differs, the reading is done again.
    if (fresh && m_variablesMemo && m_variablesMemo->generation == mGetDocumentGeneration()) {
        AppendCopies(m_variablesMemo->arrays, arrays);
        AppendCopies(m_variablesMemo->variables, variables);
        // As the reading leaves the reader.
        m_structNode = m_variablesMemo->structNode;
        m_structTypedef = m_variablesMemo->structTypedef;
        // A full reading ends with this call, so the shortcut makes it too and leaves the same
        // empty records and zero count.
        mFreeArrayDefaults();
        return;
    }
    m_variablesMemo.reset();
    const int notes = m_variableNotes;
    _mReadInstanceVariables(arrays, variables);
    // A reading that reported something is not kept, since answering from the memo would suppress
    // its messages. Lists that held variables beforehand are not kept either, as they contain more
    // than this document's reading.
    if (!fresh || m_variableNotes != notes)
        return;
    // Filled completely before it is assigned to m_variablesMemo, so an exception while cloning
    // leaves no half-filled memo.
    auto memo = std::make_shared<VariablesMemo>();
    memo->generation = mGetDocumentGeneration();
    AppendCopies(arrays, memo->arrays);
    AppendCopies(variables, memo->variables);
    memo->structNode = m_structNode;
    memo->structTypedef = m_structTypedef;
    m_variablesMemo = std::move(memo);
}

// The order matters: mReadArrays resets the count and fills the records, the two readers collect
// the variables, the loop resolves pointers against structs and records, and only then are the
// records freed. Return values are ignored, so a module lacking one sort of variable is still
// read.
void CXMLModule::_mReadInstanceVariables(CModuleVariableList& arrays, CModuleVariableList& variables)
{
    mReadArrays(arrays);
    mReadRenderVariables(variables, 0);
    mReadMetaVariables(variables);
    // Resolves one level only: members added to a struct pointer are not visited themselves.
    // slavePtr and userPtr variables are passed over.
    for (CModuleVariable* v : variables) {
        if (v->m_type != ptrType)
            continue;
        // The type name is looked up among the structs first, so a struct hides an array of the
        // same name.
        if (mFindStruct(v->m_ptrType)) {
            mReadRenderVariables(v->m_members, 1);
            mGetStructTypedef(v->m_structTypeName);
        } else {
            // A variable already in the list from an earlier reading may have a pointee; it is
            // deleted before being replaced.
            delete v->m_pointee;
            v->m_pointee = new CModuleVariable();
            // On failure the new pointee stays attached, without a type from the array, and the
            // note keeps this reading out of the memo.
            if (!mInitArrayVariable(v->m_ptrType, v->m_pointee)) {
                ++m_variableNotes;
                mxeMessage(zt::StrPrintf("Error: Array definition not found for type %s. Check module XML.",
                                         v->m_ptrType.c_str())
                               .c_str(),
                           1, CRWStatusWnd::kError);
            }
            // The attributes came from the array record, name included; the pointee is renamed
            // after the pointer that leads to it.
            v->m_pointee->m_name = v->m_name;
        }
    }
    mFreeArrayDefaults();
}
