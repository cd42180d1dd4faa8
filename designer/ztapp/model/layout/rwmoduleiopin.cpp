// Module pins and the pin-type table.
#include "ztapp/model/layout/rwmoduleiopin.h"

#include "platform/services/strutil.h"
#include "ztapp/model/layout/rwmodulelink.h"

// Spells each pin type in three ways from one table, and gives a pin its identity as component
// properties. mCreate writes type, name, direction and index into those properties, and the
// refresh methods copy name and type back into members that can be read without a property lookup.
// On loading, the base record brings the properties first, and the cached name is then taken from
// them.
ZT_IMPLEMENT_SERIAL(CZtBasePort, zt::diagram::PortComponent, 0 | zt::archive::VERSIONABLE_SCHEMA)

namespace {
struct PinTypeNames {
    const char* definition;
    const char* pinWord;
    const char* refusalWord;
};
// Indexed directly by ZtPinType, so the rows must keep the order of the enum.
constexpr PinTypeNames kPinTypes[kZtPinTypeCount] = {
    {"mono_pcm", "Mono", "mono"},
    {"stereo_pcm", "Stereo", "stereo"},
    {"control", "Control", "control"},
    {"spectrum_real", "Real", "real"},
    {"spectrum_complex", "Complex", "complex"},
    {"spectrum_half_real", "Half_Real", "half real"},
    {"spectrum_half_complex", "Half_Complex", "half complex"},
};
bool InRange(int type) { return type >= 0 && type < kZtPinTypeCount; }
}  // namespace

const char* ZtPinTypeDefinitionName(int type) { return InRange(type) ? kPinTypes[type].definition : ""; }
const char* ZtPinTypePinWord(int type) { return InRange(type) ? kPinTypes[type].pinWord : ""; }
const char* ZtPinTypeRefusalWord(int type) { return InRange(type) ? kPinTypes[type].refusalWord : ""; }

int ZtPinTypeFromDefinitionName(const std::string& name)
{
    // The comparison is exact: "mono_pcm" gives 0, while "Mono" gives -1.
    for (int i = 0; i < kZtPinTypeCount; ++i)
        if (name == kPinTypes[i].definition) return i;
    return -1;
}

int CZtBasePort::mCreate(int type, bool output, zt::diagram::Point position, int index)
{
    MoveTo(position);
    // Type 5 as an output with index 2 becomes "Half_RealOutput2".
    m_name = zt::StrPrintf("%s%s%i", ZtPinTypePinWord(type), output ? "Output" : "Input", index);
    SetStringProperty(kPropPinName, m_name);
    SetIntProperty(kPropPinType, type);
    SetIntProperty(kPropIsOutput, output ? 1 : 0);
    SetIntProperty(kPropPinIndex, index);
    SetName(m_name);
    mRefreshName();
    return 1;
}

const std::string& CZtBasePort::mRefreshName()
{
    m_name = GetStringProperty(kPropPinName);
    return m_name;
}

int CZtBasePort::mRefreshPinType()
{
    // Neither mCreate nor Serialize sets m_type, so mGetCachedPinType gives -1 until this has run.
    m_type = GetIntProperty(kPropPinType);
    return m_type;
}

CZtBaseLink* CZtBasePort::mGetLink(int i) const
{
    const auto& connections = GetConnections();
    if (i < 0 || static_cast<std::size_t>(i) >= connections.size()) return nullptr;
    zt::diagram::LinkComponent* link = connections[static_cast<std::size_t>(i)].link;
    // The class test must precede the static_cast, which checks nothing itself.
    return link && link->IsKindOf(CZtBaseLink::GetThisClass()) ? static_cast<CZtBaseLink*>(link) : nullptr;
}

void CZtBasePort::Serialize(zt::archive::CArchive& ar)
{
    PortComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << std::int32_t(kRecordVersion);
    } else {
        std::int32_t version = 0;
        ar >> version;   // any value: the properties carry the pin
        mRefreshName();
    }
}
