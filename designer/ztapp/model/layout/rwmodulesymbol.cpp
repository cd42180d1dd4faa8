// The module instance: building from a definition, re-initialising, names, status and its record
// in the layout file.
#include "ztapp/model/layout/rwmodulesymbol.h"

#include <algorithm>
#include <cstring>

#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "platform/services/trace.h"
#include "platform/services/tuninghost.h"
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"

// Builds a module instance from its XML definition, brings it up to date when the definition is
// read again, and stores it in the layout file. Creating and re-initialising share _mReadHeader
// and _mReadBody, but only creation builds the pin groups anew; re-initialising adjusts the
// existing ones. Serialize writes the fields in a fixed order and, on loading, checks the tables
// and names before accepting the record. The instance name lives in the component's properties,
// and m_instanceName is a copy of it. A status change goes to the inspector and then to the tuning
// host.
ZT_IMPLEMENT_SERIAL(CZtBaseSymbol, zt::diagram::SymbolComponent, 0 | zt::archive::VERSIONABLE_SCHEMA)

IInstanceInspectorHost* g_pInstanceInspectorHost = nullptr;
// While this is null, mSetInstanceName renames the instance without telling the presets.
ZtPresetRenameFn g_pfnPresetRenameModule = nullptr;
static void DefaultTrace(const char* text) { ZtTrace(text); }
// Can be replaced, but not by null: mSetModuleStatus calls it without a test.
void (*g_pfnInstanceTrace)(const char* text) = DefaultTrace;
// Shared by all instances. While it is on, mSetModuleStatus marks an instance whose status really
// changes.
bool CZtBaseSymbol::s_recordChanges = false;
// Grows with each mSetRecordChanges(true), even when recording is already on; switching off leaves
// it as it is.
unsigned CZtBaseSymbol::s_recordingsStarted = 0;

namespace {

// Pin counts a stored or requested group may have; no module has more pins in one group.
constexpr int kMaxGroupPins = 1024;

// Copies at most N - 1 bytes and zeroes the rest, so the field ends in a zero and no old bytes
// reach the layout file. Returns false when the text was cut: the 64-byte m_name keeps 63
// characters of a name of 70.
template <std::size_t N>
bool CopyBounded(char (&dst)[N], const std::string& text)
{
    std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, 0, N - n);
    return n == text.size();
}

// strnlen stops at the field's end, so a field with no terminating zero still gives at most N
// characters.
template <std::size_t N>
std::string ReadBounded(const char (&src)[N])
{
    return std::string(src, strnlen(src, N));
}

// A file name of a module's lists: a bare name inside the module's own folders.
bool IsBareFileName(const std::string& name) { return zt::IsPlainFileName(name); }

// An empty list passes.
bool AllBare(const std::vector<std::string>& names)
{
    return std::all_of(names.begin(), names.end(), IsBareFileName);
}

// Empty text passes, so a definition may leave out its class variable or structure name.
bool IdentifierOrEmpty(const std::string& text)
{
    return text.empty() || IsValidCIdentifier(text.c_str());
}

// "2.10" gives 2 and 10, and "3" gives 3 and 0. atoi stops at the first character that is no
// digit, so "1.2.5" gives 1 and 2.
void ReadVersion(const std::string& text, int& major, int& minor)
{
    std::size_t dot = text.find('.');
    major = std::atoi(text.substr(0, dot).c_str());
    minor = dot == std::string::npos ? 0 : std::atoi(text.substr(dot + 1).c_str());
}

template <class T>
void SerializeBoolArray(zt::archive::CArchive& ar, std::vector<T>& values)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(values.size()));
        for (bool b : values)
            ar << b;
        return;
    }
    std::uint32_t n = ar.ReadCount(1);
    values.assign(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Read through a local bool, because an element of std::vector<bool> is a proxy that no
        // bool reference can bind to.
        bool b = false;
        ar >> b;
        values[i] = b;
    }
}

void SerializePins(zt::archive::CArchive& ar, std::vector<IOport>& pins)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(pins.size()));
        for (const IOport& p : pins)
            ar << p.m_shapeId << p.m_portId << p.m_group;
        return;
    }
    std::uint32_t n = ar.ReadCount(IOport::kRecordSize);
    pins.assign(n, IOport{});
    for (IOport& p : pins)
        ar >> p.m_shapeId >> p.m_portId >> p.m_group;
}

void SerializeGroups(zt::archive::CArchive& ar, std::vector<IOgroup>& groups)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(groups.size()));
        for (const IOgroup& g : groups)
            g.mWrite(ar);
        return;
    }
    std::uint32_t n = ar.ReadCount(IOgroup::kRecordSize);
    groups.assign(n, IOgroup{});
    for (IOgroup& g : groups)
        g.mRead(ar);
}

// A stored group and its pins must describe something the instance can draw and route.
bool CheckPinTables(const std::vector<IOgroup>& groups, const std::vector<IOport>& pins, std::string& fault)
{
    // A fixed group only has to keep within the overall limits; a variable group must also accept
    // its own count.
    for (const IOgroup& g : groups) {
        if (g.m_count < 0 || g.m_count > kMaxGroupPins || g.m_minCount < 0 || g.m_maxCount > kMaxGroupPins ||
            (g.m_isVariable && !g.mAcceptsCount(g.m_count))) {
            fault = zt::StrPrintf("pin group \"%s\" has a pin count of %d", g.mGetName().c_str(), g.m_count);
            return false;
        }
    }
    // Pins must be listed group by group in rising order. With three groups, pins of groups 0, 0,
    // 2 pass, while 0, 1, 0 fails at the third pin.
    int last = 0;
    for (const IOport& p : pins) {
        if (p.m_group < 0 || static_cast<std::size_t>(p.m_group) >= groups.size() || p.m_group < last) {
            fault = zt::StrPrintf("a pin names the pin group %d", p.m_group);
            return false;
        }
        last = p.m_group;
    }
    return true;
}

}  // namespace

// ---- IOgroup ------------------------------------------------------------------------------------

static_assert(offsetof(IOgroup, m_name) == 4 && offsetof(IOgroup, m_countName) == 68 &&
              offsetof(IOgroup, m_description) == 141 && offsetof(IOgroup, m_minCount) == 272 &&
              offsetof(IOgroup, m_countIsExpression) == 288 && offsetof(IOgroup, m_countExpression) == 289 &&
              offsetof(IOgroup, m_isVariable) == 1313 && sizeof(IOgroup) == IOgroup::kRecordSize,
              "the pin group record is part of the layout file");

IOgroup::IOgroup() { mClear(); }

// Zeroes the object as raw bytes, padding included. This works only while IOgroup holds plain
// fields; a std::string or a virtual method in it would be destroyed here.
void IOgroup::mClear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

bool IOgroup::mSetName(const std::string& text) { return CopyBounded(m_name, text); }
bool IOgroup::mSetCountName(const std::string& text) { return CopyBounded(m_countName, text); }
bool IOgroup::mSetDescription(const std::string& text) { return CopyBounded(m_description, text); }
bool IOgroup::mSetCountExpression(const std::string& text) { return CopyBounded(m_countExpression, text); }
std::string IOgroup::mGetName() const { return ReadBounded(m_name); }
std::string IOgroup::mGetCountName() const { return ReadBounded(m_countName); }
std::string IOgroup::mGetDescription() const { return ReadBounded(m_description); }
std::string IOgroup::mGetCountExpression() const { return ReadBounded(m_countExpression); }

// Writes field by field and fills the gaps with zeros, so the record has the same offsets as the
// struct. The description ends at 269 and three zeros lead to m_minCount at 272; m_isVariable sits
// at 1313, and two zeros complete the 1316 bytes. A changed field size needs new padding here and
// in mRead.
void IOgroup::mWrite(zt::archive::CArchive& ar) const
{
    static const char zeros[3] = {0, 0, 0};
    ar << m_type;
    ar.Write(m_name, sizeof m_name);
    ar.Write(m_countName, sizeof m_countName);
    ar.Write(m_description, sizeof m_description);
    ar.Write(zeros, 3);
    ar << m_minCount << m_maxCount << m_count << m_defaultCount << m_countIsExpression;
    ar.Write(m_countExpression, sizeof m_countExpression);
    ar << m_isVariable;
    ar.Write(zeros, 2);
}

// Mirrors mWrite step by step. The padding is read only to move past it, so its content does not
// matter.
void IOgroup::mRead(zt::archive::CArchive& ar)
{
    char pad[3];
    ar >> m_type;
    ar.Read(m_name, sizeof m_name);
    ar.Read(m_countName, sizeof m_countName);
    ar.Read(m_description, sizeof m_description);
    ar.Read(pad, 3);
    ar >> m_minCount >> m_maxCount >> m_count >> m_defaultCount >> m_countIsExpression;
    ar.Read(m_countExpression, sizeof m_countExpression);
    ar >> m_isVariable;
    ar.Read(pad, 2);
    // A stored text may fill its field: it ends at the field's end.
    m_name[sizeof m_name - 1] = 0;
    m_countName[sizeof m_countName - 1] = 0;
    m_description[sizeof m_description - 1] = 0;
    m_countExpression[sizeof m_countExpression - 1] = 0;
}

// ---- targets ------------------------------------------------------------------------------------

void StoreTarget(zt::archive::CArchive& ar, const CTarget& target)
{
    ar << target.m_processor;
    ar.WriteStringArray(target.m_libraryFiles);
    ar.WriteStringArray(target.m_objectFiles);
}

// Must read in the order in which StoreTarget writes.
void LoadTarget(zt::archive::CArchive& ar, CTarget& target)
{
    ar >> target.m_processor;
    ar.SerializeStringArray(target.m_libraryFiles);
    ar.SerializeStringArray(target.m_objectFiles);
}

const char* ZtModuleStatusSettingName(int status)
{
    // Indexed by the status value, 0 to 3, the same range that mSetModuleStatus accepts and
    // Serialize demands of a loaded record.
    static const char* const names[] = {"QMXModuleStatus_INACTIVE", "QMXModuleStatus_ACTIVE", "QMXModuleStatus_MUTED",
                                        "QMXModuleStatus_BYPASSED"};
    return status >= 0 && status < 4 ? names[status] : "";
}

// ---- construction -------------------------------------------------------------------------------

CZtBaseSymbol::CZtBaseSymbol() = default;

CZtBaseSymbol::~CZtBaseSymbol()
{
    _mDeleteVariables();
    m_evaluator.reset();
    // Hands this to the inspector host, so it runs in the destructor's body, while the members
    // still exist.
    mUnloadCustomInspector();
    m_targets.clear();
    DestroyChildren();
}

// The instance owns the variables of both lists through plain pointers. Clearing m_variablesNamed
// makes the next mSetLayoutName give symbol names to whatever variables replace them.
void CZtBaseSymbol::_mDeleteVariables()
{
    m_variablesNamed = false;
    for (CModuleVariable* v : m_variables)
        delete v;
    m_variables.clear();
    for (CModuleVariable* v : m_arrayDefinitions)
        delete v;
    m_arrayDefinitions.clear();
}

// Null when the instance is in no model or in a model of another class, so the result needs a test
// before use.
CZtModel* CZtBaseSymbol::mGetOwningModel() const
{
    zt::diagram::Model* m = GetModel();
    return m ? dynamic_cast<CZtModel*>(m) : nullptr;
}

// With withInspector false, as in mReinitFromXML, the inspector ids and the icon keep their values
// and an invalid module name is not reported.
void CZtBaseSymbol::_mReadHeader(CXMLModule& def, bool withInspector)
{
    if (withInspector) {
        def.mGetInspectorProgId(m_inspectorProgId);
        def.mGetInspectorInterfaceId(m_inspectorInterfaceId);
        def.mGetModuleIcon(m_moduleIcon);
    }
    def.mGetDescription(m_description);
    std::string name;
    def.mGetName(name);
    // This only reports: reading goes on and the name is kept. A bad class variable or structure
    // name, in contrast, stops the build in mDefinitionNamesAreSafe.
    if (withInspector && !IsValidCIdentifier(name.c_str()) && g_pOutputWnd)
        g_pOutputWnd->AddMessage(zt::StrPrintf("The name \"%s\" in module %s is not a valid C Variable name, please "
                                               "edit the XML so the name is a valid C Variable",
                                               name.c_str(), m_xmlPath.c_str()),
                                 CRWStatusWnd::kError);
    m_moduleName = name;
    def.mGetClassVariable(m_classVariable);
    // A definition without a version leaves the major and minor numbers unchanged.
    if (def.mGetVersion(m_versionText))
        ReadVersion(m_versionText, m_majorVersion, m_minorVersion);
    def.mGetTopLevelStructName(m_topLevelStructName);
    def.mGetLabel(m_label);
    m_usesModules.clear();
    if (def.mReadUsesModules())
        def.mGetUsesModules(m_usesModules);
    def.mIsCustomGroup(m_isCustomModule);
}

// Replaces one list of groups: the outputs when which is 1, otherwise the inputs. If the pin
// section cannot be read, the list stays empty. Groups get their counts here, but no pins are
// added to m_inputPins or m_outputPins.
void CZtBaseSymbol::_mFillGroups(CXMLModule& def, int which)
{
    bool out = which == 1;
    std::vector<IOgroup>& groups = out ? m_outputGroups : m_inputGroups;
    groups.clear();
    if (!def.mReadIO(which))
        return;
    int n = 0;
    out ? def.mGetOutputGroupCount(n) : def.mGetInputGroupCount(n);
    for (int i = 0; i < n; ++i) {
        IOgroup g;
        int type = 0;
        out ? def.mGetOutputGroupType(i, type) : def.mGetInputGroupType(i, type);
        g.m_type = type;
        out ? def.mGetOutputGroupMinPins(i, g.m_minCount) : def.mGetInputGroupMinPins(i, g.m_minCount);
        out ? def.mGetOutputGroupMaxPins(i, g.m_maxCount) : def.mGetInputGroupMaxPins(i, g.m_maxCount);
        g.m_minCount = std::clamp<int>(g.m_minCount, 0, kMaxGroupPins);
        g.m_maxCount = std::clamp<int>(g.m_maxCount, 0, kMaxGroupPins);
        // The limits are compared after clamping, so a range of 2000 to 3000 becomes 1024 to 1024
        // and counts as fixed.
        if (g.m_minCount != g.m_maxCount) {
            g.m_isVariable = true;
            m_hasVariablePinCounts = true;
        }
        // A maximum below the minimum leaves the minimum as the only count, as the default count's
        // clamp already takes it; the group then holds a count its own range accepts.
        g.m_maxCount = std::max(g.m_minCount, g.m_maxCount);
        bool isExpr = false;
        int count = 0;
        std::string expr, name, description;
        out ? def.mGetOutputGroupPinCount(i, isExpr, count, expr) : def.mGetInputGroupPinCount(i, isExpr, count, expr);
        g.m_countIsExpression = isExpr;
        g.m_defaultCount = std::clamp(count, 0, kMaxGroupPins);
        // A default outside a variable group's range is pulled into it: 1 in a range of 2 to 8
        // becomes 2. A fixed group keeps the count it declares.
        if (g.m_isVariable)
            g.m_defaultCount = std::clamp<int>(g.m_defaultCount, g.m_minCount, g.m_maxCount);
        bool fits = g.mSetCountExpression(expr);
        out ? def.mGetOutputGroupName(i, name) : def.mGetInputGroupName(i, name);
        // The setter stands before the && so that it runs even when an earlier text was cut; the
        // other way round, the name would be left empty.
        fits = g.mSetName(name) && fits;
        // A variable input group called side gets the count name "inputs.side"; for a fixed group
        // the count name stays empty.
        if (g.m_isVariable)
            fits = g.mSetCountName((out ? "outputs." : "inputs.") + name) && fits;
        out ? def.mGetOutputGroupDescription(i, description) : def.mGetInputGroupDescription(i, description);
        // The result is ignored, so a description that had to be cut brings no message.
        g.mSetDescription(description);
        if (!fits && g_pOutputWnd)
            g_pOutputWnd->AddMessage(zt::StrPrintf("The pin group \"%s\" in module %s has a name or count expression "
                                                   "too long to keep; it is cut",
                                                   name.c_str(), m_moduleName.c_str()),
                                     CRWStatusWnd::kError);
        g.m_count = g.m_defaultCount;
        groups.push_back(g);
    }
}

// Each list is emptied before its section is read, so a section missing from the definition leaves
// no entries of an earlier one behind.
void CZtBaseSymbol::_mReadBody(CXMLModule& def)
{
    m_targets.clear();
    if (def.mReadTargets())
        def.mGetTargets(m_targets);
    def.mGetNoAlias(m_noAlias);

    m_scratchSizes.clear();
    m_scratchSizeIsExpression.clear();
    m_scratchSizeExpressions.clear();
    m_scratchMemorySpaces.clear();
    m_scratchPriorities.clear();
    m_scratchNames.clear();
    m_scratchCount = 0;
    if (def.mReadScratchBuffers()) {
        def.mGetScratchBufferCount(m_scratchCount);
        for (int i = 0; i < m_scratchCount; ++i) {
            int size = 0;
            bool isExpr = false;
            std::string expr, space, priority;
            def.mGetScratchBufferSize(i, size);
            def.mIsScratchBufferSizeExpression(i, isExpr);
            if (isExpr)
                def.mGetScratchBufferSizeExpression(i, expr);
            def.mGetScratchBufferMemorySpace(i, space);
            def.mGetScratchBufferPriority(i, priority);
            // Each buffer adds one entry to all five parallel lists, even when its text is empty,
            // so that one index means the same buffer in each. Serialize refuses a record whose
            // lists differ in length.
            m_scratchSizes.push_back(size);
            m_scratchSizeIsExpression.push_back(isExpr);
            m_scratchSizeExpressions.push_back(expr);
            m_scratchMemorySpaces.push_back(space);
            m_scratchPriorities.push_back(priority);
            // Only buffers sized by an expression get a name, and they are numbered among
            // themselves. One fixed buffer followed by two with expressions gives scratch.0 and
            // scratch.1. Serialize checks this numbering when it loads.
            if (isExpr)
                m_scratchNames.push_back(zt::StrPrintf("scratch.%d", static_cast<int>(m_scratchNames.size())));
        }
    }

    m_asmFiles.clear();
    m_cFiles.clear();
    m_hFiles.clear();
    if (def.mReadModuleFiles()) {
        def.mGetAsmFiles(m_asmFiles);
        def.mGetCFiles(m_cFiles);
        def.mGetHFiles(m_hFiles);
    }

    // Old variables are not deleted here; a caller that may have some must run _mDeleteVariables
    // first, as mReinitFromXML does.
    def.mReadInstanceVariables(m_arrayDefinitions, m_variables);
    m_variablesNamed = false;
}

bool CZtBaseSymbol::mDefinitionNamesAreSafe(CXMLModule& def, const std::string& path)
{
    // The class variable and the structure name become C identifiers of every generated layout (and
    // the structure name a header file name); a layout file holding other names is refused, so an
    // instance is never built with them. The module name is only a key and is used as it is.
    std::string classVariable, structName;
    // Read into locals and not into the members, so that a refused definition leaves the instance
    // as it was.
    def.mGetClassVariable(classVariable);
    def.mGetTopLevelStructName(structName);
    bool safe = true;
    for (const auto& [what, name] : {std::pair<const char*, const std::string&>{"class variable", classVariable},
                                     std::pair<const char*, const std::string&>{"structure name", structName}}) {
        if (IdentifierOrEmpty(name))
            continue;
        // The loop goes on after a bad name, so two bad names give two messages.
        safe = false;
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(std::string("The ") + what + " \"" + name + "\" in module " + path +
                                         " is not a valid C identifier; the module cannot be used.",
                                     CRWStatusWnd::kError);
    }
    return safe;
}

int CZtBaseSymbol::mCreateFromXML(CXMLModule& def, const std::string& path)
{
    if (!mDefinitionNamesAreSafe(def, path))
        return 0;
    // Must be set before _mReadHeader, whose message about an invalid module name quotes this
    // path.
    m_xmlPath = path;
    _mReadHeader(def, true);
    m_evaluator.reset();
    SetIntProperty(kPropNodeKind, 0);
    m_xmlPath = path;
    SetType(m_moduleName);
    m_instanceName = GetName();

    auto body = std::make_unique<zt::diagram::TextComponent>();
    body->SetRect({0, 0, kBoxWidth, 48});
    // Body and label are text components of the same size; the role tag tells them apart.
    body->SetIntProperty(kPropRoleTag, kTagBody);
    body->Line() = {0x000080, 1, 0, true};
    // The same choice of colour as in mSetEnabled, so an instance disabled before it was built
    // starts with the right fill.
    body->Fill() = {m_enabled ? kEnabledFill : kDisabledFill, true};
    body->SetBoolProperty(zt::diagram::kPropMultiline, true);
    body->SetBoolProperty(zt::diagram::kPropWordbreak, true);
    body->SetIntProperty(zt::diagram::kPropHorzAlign, 0);
    auto label = std::make_unique<zt::diagram::TextComponent>();
    label->SetRect({0, 0, kBoxWidth, 48});
    label->SetIntProperty(kPropRoleTag, kTagLabel);
    label->SetBoolProperty(zt::diagram::kPropMultiline, true);
    label->SetIntProperty(zt::diagram::kPropHorzAlign, 1);
    // Ownership passes to the symbol, so the two local pointers must not be used after this.
    AddChild(std::move(body));
    AddChild(std::move(label));

    // Cleared once for both calls, because _mFillGroups only sets it: a variable group on either
    // side leaves it true.
    m_hasVariablePinCounts = false;
    _mFillGroups(def, 0);
    _mFillGroups(def, 1);
    Edit().canRotate = Edit().canScale = Edit().canStretch = false;

    _mReadBody(def);
    std::string folder = path;
    mCheckModuleFiles(m_asmFiles, folder, 4);
    mCheckModuleFiles(m_cFiles, folder, 2);
    mCheckModuleFiles(m_hFiles, folder, 1);
    // Names the generator joins to folders stay inside them.
    auto dropUnsafe = [](std::vector<std::string>& names) {
        names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !IsBareFileName(n); }),
                    names.end());
    };
    dropUnsafe(m_asmFiles);
    dropUnsafe(m_cFiles);
    dropUnsafe(m_hFiles);
    return 1;
}

// Applies a definition that was read again to an instance already in use. The instance name, the
// status and the drawn components are not rebuilt. Returns 0, with nothing changed, when the
// definition's names are refused.
int CZtBaseSymbol::mReinitFromXML(CXMLModule& def, const std::string& path)
{
    if (!mDefinitionNamesAreSafe(def, path))
        return 0;
    // The window is closed before the variables are deleted, so that it is not left open on
    // variables that are gone.
    if (g_pInstanceInspectorHost)
        g_pInstanceInspectorHost->mDestroyInspectorWindow(this);
    m_evaluator.reset();
    _mDeleteVariables();
    m_targets.clear();
    m_usesModules.clear();

    _mReadHeader(def, false);
    m_xmlPath = path;
    _mReadBody(def);
    for (auto* list : {&m_asmFiles, &m_cFiles, &m_hFiles})
        list->erase(std::remove_if(list->begin(), list->end(), [](const std::string& n) { return !IsBareFileName(n); }),
                    list->end());

    // Fixed groups follow the definition's count; groups are matched by index.
    for (int which = 0; which < 2; ++which) {
        bool out = which == 1;
        // Without a readable pin section the groups of this direction stay as they are, whereas
        // _mFillGroups would leave them empty.
        if (!def.mReadIO(which))
            continue;
        int n = 0;
        out ? def.mGetOutputGroupCount(n) : def.mGetInputGroupCount(n);
        std::vector<IOgroup>& groups = out ? m_outputGroups : m_inputGroups;
        // Stops at the end of the shorter list, so groups are neither added nor removed: with
        // three in the definition and two in the instance, the third is passed over.
        for (int i = 0; i < n && static_cast<std::size_t>(i) < groups.size(); ++i) {
            int lo = 0, hi = 0, count = 0;
            bool isExpr = false;
            std::string expr;
            out ? def.mGetOutputGroupMinPins(i, lo) : def.mGetInputGroupMinPins(i, lo);
            out ? def.mGetOutputGroupMaxPins(i, hi) : def.mGetInputGroupMaxPins(i, hi);
            out ? def.mGetOutputGroupPinCount(i, isExpr, count, expr) : def.mGetInputGroupPinCount(i, isExpr, count, expr);
            IOgroup& g = groups[static_cast<std::size_t>(i)];
            // Only a group whose minimum, maximum and count agree is changed, and only if the
            // instance has another count. A definition of 2, 2, 2 changes a group that now has 1
            // pin, while a range of 1 to 4 leaves the present count alone.
            if (lo != hi || hi != count || count == g.m_count || count < 0 || count > kMaxGroupPins)
                continue;
            // The limits are set first, so the new count lies within the group's own range when
            // the pins are changed.
            g.m_minCount = g.m_maxCount = g.m_defaultCount = count;
            out ? mSetNumberOfOutputs(g, i, count) : mSetNumberOfInputs(g, i, count);
        }
    }
    // These two calls come last, once the variables, scratch tables and pin counts of the new
    // definition are in place.
    mInitExpressions();
    mSetSamplingRate(m_samplingRate);
    return 1;
}

// Also works before the body exists: the flag is kept, and mCreateFromXML takes the fill colour
// from it.
bool CZtBaseSymbol::mSetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (zt::diagram::TextComponent* body = mGetBodyComponent()) {
        body->Fill().color = enabled ? kEnabledFill : kDisabledFill;
        body->NotifyChanged();
    }
    return m_enabled;
}

// ---- names --------------------------------------------------------------------------------------

void CZtBaseSymbol::SetName(const std::string& name)
{
    CZtModel* model = dynamic_cast<CZtModel*>(GetParent());
    // The old name must be read before the base call replaces it, since the model is told both
    // once the name and label are up to date. It is read only when the parent is a CZtModel, as
    // nobody else needs it.
    const std::string old = model ? GetName() : std::string();
    SymbolComponent::SetName(name);
    m_instanceName = GetName();
    mUpdateLabel();
    if (model) model->mInstanceRenamed(this, old);
}

std::string& CZtBaseSymbol::mGetInstanceName()
{
    // Copied over the kept name, whose room is reused: no new string for each read.
    const zt::diagram::PropertyValue* v = Properties().Find(zt::diagram::kPropName);
    // get_if gives null when the property holds something other than a string, and the name then
    // reads as empty.
    const std::string* name = v ? std::get_if<std::string>(v) : nullptr;
    if (name)
        m_instanceName = *name;
    else
        m_instanceName.clear();
    return m_instanceName;
}

// Returns false, with nothing changed, when the name is already this instance's own or is held by
// another module of the model.
bool CZtBaseSymbol::mSetInstanceName(const std::string& name)
{
    CZtModel* model = mGetOwningModel();
    // Asked before the model's index, which would find this very instance under its present name.
    if (mGetInstanceName() == name)
        return false;
    // Another instance of the layout holding the name: found in the model's index of instance names.
    if (model && model->mFindModule(name, nullptr) == S_OK)
        return false;
    // Has to be a copy: mGetInstanceName returns a reference to m_instanceName, which the calls
    // below overwrite.
    std::string old = mGetInstanceName();
    SetType(name);
    SetName(name);
    m_instanceName = GetName();
    // Runs after the rename and passes each preset of the model both the old and the new name.
    if (model && g_pfnPresetRenameModule)
        for (CPresetMgr* p : model->m_presets)
            g_pfnPresetRenameModule(p, old, name);
    mUpdateLabel();
    NotifyChanged();
    mSetModified();
    return true;
}

bool CZtBaseSymbol::mRefreshName()
{
    m_instanceName = GetName();
    mUpdateLabel();
    NotifyChanged();
    return true;
}

bool CZtBaseSymbol::mSetLayoutName(const std::string&)
{
    // The system has one layout; the generated names always use its name.
    m_layoutName = CZtModel::kLayoutName;
    const std::string& instance = mGetInstanceName();
    // Set before every generation: only new variables or a new instance name change them.
    if (m_variablesNamed && m_variablesNamedFor == instance)
        return true;
    for (CModuleVariable* v : m_variables)
        v->mSetSymbolNames(m_layoutName, instance);
    m_variablesNamed = true;
    // Keeping the name beside the flag means a rename is noticed by comparison, so SetName does
    // not have to reset the flag.
    m_variablesNamedFor = instance;
    return true;
}

// Returns true even when the instance is in no model and nothing could be marked.
bool CZtBaseSymbol::mSetModified()
{
    if (zt::diagram::Model* m = GetModel())
        m->SetModifiedFlag(true);
    return true;
}

int CZtBaseSymbol::mGetNodeKind()
{
    m_nodeKind = GetIntProperty(kPropNodeKind);
    return m_nodeKind;
}

// ---- status -------------------------------------------------------------------------------------

void CZtBaseSymbol::mSetRecordChanges(bool on)
{
    if (on)
        ++s_recordingsStarted;
    s_recordChanges = on;
}
unsigned CZtBaseSymbol::mRecordingsStarted() { return s_recordingsStarted; }
bool CZtBaseSymbol::mIsRecordingChanges() { return s_recordChanges; }

bool CZtBaseSymbol::mSetModuleStatus(int status, bool updatePanel, bool standardOnly)
{
    // Only the four known statuses have a name in generated settings and a meaning on the DSP.
    if (status < 0 || status > 3)
        return false;
    // Must come before the assignment below, as it compares with the old status. Setting the same
    // status again while recording adds no mark.
    if (mIsRecordingChanges() && status != m_status)
        m_statusChanged = true;
    m_status = status;
    ICustomInspector* ci = mGetCustomInspector();
    // The custom inspector is told only if standardOnly is false, an inspector program id is set
    // and the object exists. In the other cases the standard panel is updated, and only there does
    // updatePanel matter.
    if (standardOnly || m_inspectorProgId.empty() || !ci) {
        const void* panel = updatePanel && g_pFrameServices ? g_pFrameServices->GetInspectorPanel(this) : nullptr;
        if (panel) {
            if (g_pInstanceInspectorHost)
                g_pInstanceInspectorHost->mSelectStatus(this, status);
            // g_pFrameServices needs no second test, because panel is non-null only when it was
            // set.
            g_pFrameServices->PostMessage(panel, ZTM_INSPECTOR_STATUS, 0, 0);
        }
    } else {
        HRESULT hr = ci->ModuleStatusDidChange(static_cast<std::int16_t>(status));
        // A failure is only traced: the new status stays and is still sent to the tuning host.
        if (hr != S_OK)
            g_pfnInstanceTrace(
                zt::StrPrintf("Error:CZtBaseSymbol::mSetModuleStatus:ModuleStatusDidChange() returned error(%d)\n", hr)
                    .c_str());
    }
    // Sent even when the status is the same as before, so a repeated call writes it again.
    if (g_pTuningHost)
        g_pTuningHost->mWriteModuleStatus(static_cast<std::uint32_t>(m_dspAddress), status);
    return true;
}

void CZtBaseSymbol::mRefreshInspector()
{
    if (g_pInstanceInspectorHost)
        g_pInstanceInspectorHost->mRefreshInspector(this);
}

// Clears the flag and the pointer even without a host, so a second call does nothing.
void CZtBaseSymbol::mUnloadCustomInspector()
{
    if (m_customInspectorLoaded && g_pInstanceInspectorHost)
        g_pInstanceInspectorHost->mUnloadCustomInspector(this);
    m_customInspectorLoaded = false;
    m_customInspector = nullptr;
}

// ---- layout-file record -------------------------------------------------------------------------

void CZtBaseSymbol::Serialize(zt::archive::CArchive& ar)
{
    if (ar.IsStoring()) {
        // The marks of what the user set travel among the instance's properties, which every reader
        // of the diagram keeps or passes over, so that the variable records stay as readers expect.
        const std::string marks = ZtSetMarks(m_variables);
        if (!marks.empty())
            SetStringProperty(kPropSetMarks, marks);
        SymbolComponent::Serialize(ar);
        // The property exists only while the base record is being written. Left in place, it would
        // carry old marks into a later save in which no variable is marked.
        RemoveProperty(kPropSetMarks);
        // From here on the order is the file format and must match the loading branch. The version
        // tells the loader which of the later fields a record holds, so a new field belongs at the
        // end, behind a higher version test.
        ar << static_cast<std::int32_t>(kRecordVersion) << m_versionText;
        SerializePins(ar, m_inputPins);
        SerializeGroups(ar, m_inputGroups);
        SerializePins(ar, m_outputPins);
        SerializeGroups(ar, m_outputGroups);
        ar.WriteCount(static_cast<std::uint32_t>(m_variables.size()));
        for (CModuleVariable* v : m_variables)
            ar.WriteObject(v);
        ar.SerializeIntArray(m_scratchSizes);
        SerializeBoolArray(ar, m_scratchSizeIsExpression);
        for (auto* list : {&m_scratchSizeExpressions, &m_scratchMemorySpaces, &m_scratchPriorities, &m_scratchNames,
                           &m_asmFiles, &m_cFiles, &m_hFiles})
            ar.SerializeStringArray(*list);
        // Written as a plain 32-bit number, unlike the other counts, and read back in the same
        // way; using WriteCount here would make the two branches disagree.
        ar << static_cast<std::int32_t>(m_targets.size());
        for (auto& t : m_targets)
            StoreTarget(ar, *t);
        ar << static_cast<std::int32_t>(m_reserved) << m_noAlias << m_hasVariablePinCounts << m_isCustomModule
           << static_cast<std::int32_t>(m_scratchCount) << m_samplingRate << static_cast<std::int32_t>(m_status);
        ar << m_layoutName << m_classVariable << m_topLevelStructName << m_description << m_label;
        ar << m_moduleName << m_xmlPath;
        ar << m_inspectorProgId << m_inspectorInterfaceId << m_moduleIcon << static_cast<std::int32_t>(m_majorVersion)
           << static_cast<std::int32_t>(m_minorVersion);
        ar << static_cast<std::int32_t>(m_inspectorX) << static_cast<std::int32_t>(m_inspectorY)
           << static_cast<std::int32_t>(m_inspectorWidth) << static_cast<std::int32_t>(m_inspectorHeight)
           << m_inspectorVisible;
        ar.SerializeStringArray(m_usesModules);
        return;
    }

    SymbolComponent::Serialize(ar);
    std::int32_t version = 0;
    ar >> version >> m_versionText;
    SerializePins(ar, m_inputPins);
    SerializeGroups(ar, m_inputGroups);
    SerializePins(ar, m_outputPins);
    SerializeGroups(ar, m_outputGroups);
    // Frees what the instance held before, so that loading replaces the variables and does not
    // append to them.
    _mDeleteVariables();
    std::uint32_t nvars = ar.ReadCount(1);
    for (std::uint32_t i = 0; i < nvars && !ar.IsFailed(); ++i) {
        // The static_cast below relies on the class asked for here. The instance owns the object
        // from then on and deletes it in _mDeleteVariables.
        zt::archive::CObject* o = ar.ReadOwnedObject(CModuleVariable::GetThisClass());
        if (o)
            m_variables.push_back(static_cast<CModuleVariable*>(o));
        else if (!ar.IsFailed())
            ar.SetFailed(zt::archive::ArchiveError::badData, "a module variable of an instance is missing");
    }
    // The marks arrived with the properties of the base record, but they can be applied only now
    // that all the variables have been read.
    ZtApplySetMarks(m_variables, GetStringProperty(kPropSetMarks));
    RemoveProperty(kPropSetMarks);
    ar.SerializeIntArray(m_scratchSizes);
    SerializeBoolArray(ar, m_scratchSizeIsExpression);
    for (auto* list : {&m_scratchSizeExpressions, &m_scratchMemorySpaces, &m_scratchPriorities, &m_scratchNames,
                       &m_asmFiles, &m_cFiles, &m_hFiles})
        ar.SerializeStringArray(*list);
    std::int32_t ntargets = 0;
    ar >> ntargets;
    m_targets.clear();
    // A target record takes at least its three length prefixes.
    if (ntargets < 0 || static_cast<std::size_t>(ntargets) > ar.BytesLeft() / 5)
        ar.SetFailed(zt::archive::ArchiveError::badData, "the number of targets of an instance is out of range");
    // The test for failure also covers the count refused just above, so a bad count reads no
    // targets.
    for (std::int32_t i = 0; i < ntargets && !ar.IsFailed(); ++i) {
        auto t = std::make_shared<CTarget>();
        LoadTarget(ar, *t);
        m_targets.push_back(std::move(t));
    }
    // Fixed-width locals keep these fields at 32 bits in the file, whatever types the members
    // have.
    std::int32_t reserved = 0, scratchCount = 0, status = 0;
    ar >> reserved >> m_noAlias >> m_hasVariablePinCounts >> m_isCustomModule >> scratchCount >> m_samplingRate >>
        status;
    m_reserved = reserved;
    m_scratchCount = scratchCount;
    m_status = status;
    ar >> m_layoutName >> m_classVariable >> m_topLevelStructName >> m_description >> m_label;
    // This test and the ones below pass over fields that a lower version lacks, and the members
    // then keep their values. Version 300, for example, brings the module name and path but none
    // of the fields after them.
    if (version > 199)
        ar >> m_moduleName >> m_xmlPath;
    if (version > 399) {
        std::int32_t major = 0, minor = 0;
        ar >> m_inspectorProgId >> m_inspectorInterfaceId >> m_moduleIcon >> major >> minor;
        m_majorVersion = major;
        m_minorVersion = minor;
    }
    if (version > 2011) {
        std::int32_t x = 0, y = 0, w = 0, h = 0;
        ar >> x >> y >> w >> h >> m_inspectorVisible;
        m_inspectorX = x, m_inspectorY = y, m_inspectorWidth = w, m_inspectorHeight = h;
    }
    if (version > 2502)
        ar.SerializeStringArray(m_usesModules);
    // The archive already carries its error, and tables that were only partly read are not worth
    // checking.
    if (ar.IsFailed())
        return;

    // What the generator turns into file names and C identifiers, and what indexes tables, is
    // checked before anything uses it.
    std::string fault;
    std::size_t nscratch = m_scratchSizes.size();
    // Names exist only for buffers sized by an expression, so m_scratchNames is compared with the
    // number of true flags and not with the number of buffers.
    std::size_t nexpr = static_cast<std::size_t>(std::count(m_scratchSizeIsExpression.begin(),
                                                            m_scratchSizeIsExpression.end(), true));
    // The branch is empty because CheckPinTables has already filled in fault; the else chain keeps
    // later tests from replacing that text.
    if (!CheckPinTables(m_inputGroups, m_inputPins, fault) || !CheckPinTables(m_outputGroups, m_outputPins, fault)) {
    } else if (m_scratchCount < 0 || static_cast<std::size_t>(m_scratchCount) != nscratch ||
               m_scratchSizeIsExpression.size() != nscratch || m_scratchSizeExpressions.size() != nscratch ||
               m_scratchMemorySpaces.size() != nscratch || m_scratchPriorities.size() != nscratch ||
               m_scratchNames.size() != nexpr) {
        fault = "the scratch buffer tables disagree";
    } else if (m_status < 0 || m_status > 3) {
        fault = zt::StrPrintf("the module status %d is not known", m_status);
    } else if (!AllBare(m_asmFiles) || !AllBare(m_cFiles) || !AllBare(m_hFiles)) {
        fault = "a module file name leaves the module's folders";
    } else if (!IdentifierOrEmpty(m_topLevelStructName) || !IdentifierOrEmpty(m_classVariable) ||
               !IdentifierOrEmpty(GetName())) {
        // The module name is not among them: it is never written into C, and is used as it is.
        fault = "a structure, class or instance name is not a C identifier";
    }
    // The names must be exactly scratch.0, scratch.1 and so on, as _mReadBody numbers them. An
    // earlier fault skips this loop and stays the one reported.
    for (std::size_t i = 0; fault.empty() && i < m_scratchNames.size(); ++i)
        if (m_scratchNames[i] != zt::StrPrintf("scratch.%d", static_cast<int>(i)))
            fault = "a scratch buffer name is not known";
    if (!fault.empty()) {
        ar.SetFailed(zt::archive::ArchiveError::badData, "module instance: " + fault);
        return;
    }
    // The copied name and the label are refreshed only after the record has passed its checks.
    m_instanceName = GetName();
    mUpdateLabel();
    // A loaded instance starts without the mark that mSetModuleStatus sets while changes are
    // recorded.
    m_statusChanged = false;
}
