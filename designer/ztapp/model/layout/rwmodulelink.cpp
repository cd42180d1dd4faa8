// Wires: look per pin type, the rules of attaching an end, refusal texts, the wire's record.
#include "ztapp/model/layout/rwmodulelink.h"

#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"

// Styles a wire by its pin type, decides whether an end may attach to a port, and names the wire
// after the symbols it joins. OnValidateEnd works from what is already attached: without a source
// it judges a start pin, with one it judges an end pin, and a refusal leaves its reason in
// g_strLinkError. OnConnect then writes the owners' names into the wire's properties, which feed
// the cached strings and the properties dialog.
ZT_IMPLEMENT_SERIAL(CZtBaseLink, zt::diagram::LinkComponent, 0 | zt::archive::VERSIONABLE_SCHEMA)

std::string g_strLinkError;

using zt::diagram::Connection;
using zt::diagram::LinkEnd;
using zt::diagram::PortComponent;
using zt::diagram::SymbolComponent;

namespace {
// Indexed by pin type, with kZtPinTypeCount as the bound in ZtWireStyleFor, so a new type needs a
// row here in enum order. Type 1, for example, gives colour 0x8000 and width 2.
constexpr ZtWireStyle kStyles[] = {
    {0x80C000, 1, 0, "Mono Pin"},     {0x8000, 2, 0, "Stereo Pin"},       {0x524070, 1, 2, "Control Pin"},
    {0x80FF, 1, 1, "Real Pin"},       {0x800000, 1, 1, "Complex Pin"},    {0x28CCE8, 1, 1, "Half_Real Pin"},
    {0xFFA810, 1, 1, "Half_Complex Pin"},
};
constexpr ZtWireStyle kOtherStyle = {0, 1, 1, ""};

// Module instances are found by class name: their class lives beside this one in the library.
bool IsModuleInstance(const SymbolComponent* s)
{
    // Looked up once, on the first call, and then kept. The class must be registered by that time,
    // as a null result would also be kept and no symbol would count as an instance.
    static const zt::archive::CRuntimeClass* cls = zt::archive::FindRuntimeClass("CZtBaseSymbol");
    return s && cls && s->IsKindOf(cls);
}
bool IsLayoutPin(const SymbolComponent* s) { return s && s->IsKindOf(CZtBaseIOPort::GetThisClass()); }
CZtBasePort* AsPin(PortComponent* p)
{
    return p && p->IsKindOf(CZtBasePort::GetThisClass()) ? static_cast<CZtBasePort*>(p) : nullptr;
}
}  // namespace

const ZtWireStyle& ZtWireStyleFor(int type)
{
    return type >= 0 && type < kZtPinTypeCount ? kStyles[type] : kOtherStyle;
}

int CZtBaseLink::mCreate(int type) { return _mSetType(type); }

int CZtBaseLink::mCreateAt(int type, zt::diagram::Point from, zt::diagram::Point to)
{
    SetPoints({from, to});
    return _mSetType(type);
}

// Resets the wire as well as styling it: both end names are emptied and the wire takes the style's
// name. Call it before the ends are attached, since OnConnect fills those names in.
int CZtBaseLink::_mSetType(int type)
{
    const ZtWireStyle& style = ZtWireStyleFor(type);
    SetIntProperty(kPropWireType, type);
    SetStringProperty(kPropWireName, style.name);
    SetStringProperty(kPropSource, "");
    SetStringProperty(kPropDestination, "");
    SetName(style.name);
    mRefreshName();
    Line().color = style.color;
    Line().width = style.width;
    Line().penStyle = style.penStyle;
    m_arrowAtTarget = true;
    m_arrowLength = kArrowLength;
    m_arrowWidth = kArrowWidth;
    m_connecting = false;
    return 1;
}

void CZtBaseLink::_mSetStatusText(const std::string& text)
{
    if (g_pFrameServices) g_pFrameServices->SetMessageText(text);
}

// The end passed in is ignored; whether this is a start or an end follows from the ports already
// attached.
int CZtBaseLink::OnValidateEnd(LinkEnd, PortComponent* candidate)
{
    // A refusal stores its text and leaves the status line alone, while an allowed end clears
    // both.
    auto refuse = [](const std::string& text) {
        g_strLinkError = text;
        return 0;
    };
    auto allow = []() {
        g_strLinkError.clear();
        _mSetStatusText("");
        return 1;
    };
    CZtBasePort* pin = AsPin(candidate);
    if (GetTargetPort()) return refuse("wire is already connected at both ends");

    CZtBasePort* start = AsPin(GetSourcePort());
    if (!GetSourcePort()) {
        // Starting a wire.
        if (!pin) return refuse("not a module pin");
        if (pin->mIsOutput() != 1) return refuse("can't start connections from module input");
        m_startPort = pin;
        m_startOwner = pin->mGetOwner();
        m_startType = pin->mRefreshPinType();
        m_startIsLayoutPin = IsLayoutPin(m_startOwner);
        // Stays set until OnConnect finds a module instance or layout pin at the target, or
        // _mSetType resets the wire.
        m_connecting = true;
        return allow();
    }

    // Ending a wire. The start is the pin actually attached, so wires made by the program or read
    // from a file are judged the same way as those drawn by the user.
    if (!pin) return refuse("not a module pin");
    if (!start) return refuse("wire starts at no module pin");
    SymbolComponent* startOwner = start->mGetOwner();
    const int startType = start->mRefreshPinType();
    // Tested before direction and type, so a pin of the same owner gets this text whatever its
    // type is.
    if (pin == start || pin->mGetOwner() == startOwner) return refuse("must be different modules");
    if (pin->mIsOutput() != 0) return refuse("module output to module output");
    const int type = pin->mRefreshPinType();
    if (type == startType) {
        // An input takes one wire, but an output may start several, which is why the start branch
        // above has no such count.
        if (pin->mGetConnectionCount() > 0) return refuse("module inputs can only have one connection");
        return allow();
    }
    // From here on the types differ and the end is refused in each case; the branches only choose
    // the text. A mono output of A on a stereo input of B gives "A is mono, B is stereo". Layout
    // pins are called source or destination and not named.
    SymbolComponent* owner = pin->mGetOwner();
    const char* startWord = ZtPinTypeRefusalWord(startType);
    const char* word = ZtPinTypeRefusalWord(type);
    const bool startModule = IsModuleInstance(startOwner), startLayout = IsLayoutPin(startOwner);
    const bool module = IsModuleInstance(owner), layout = IsLayoutPin(owner);
    if (!module && !layout) return refuse("types don't match (stereo/mono)");
    if (startModule && module)
        return refuse(zt::StrPrintf("%s is %s, %s is %s", startOwner->GetName().c_str(), startWord,
                                    owner->GetName().c_str(), word));
    if (startLayout && module)
        return refuse(zt::StrPrintf("source is %s, %s is %s", startWord, owner->GetName().c_str(), word));
    if (startModule && layout)
        return refuse(zt::StrPrintf("%s is %s, destination is %s", startOwner->GetName().c_str(), startWord, word));
    if (startLayout && layout) return refuse(zt::StrPrintf("source is %s, destination is %s", startWord, word));
    return refuse("types don't match (stereo/mono)");
}

void CZtBaseLink::_mRefreshEndNames()
{
    m_source = GetStringProperty(kPropSource);
    m_destination = GetStringProperty(kPropDestination);
}

Connection* CZtBaseLink::OnConnect(Connection* c)
{
    _mRefreshEndNames();
    Connection* result = LinkComponent::OnConnect(c);
    auto symbolName = [](SymbolComponent* s) -> std::string {
        if (IsLayoutPin(s)) return static_cast<CZtBaseIOPort*>(s)->mRefreshName();
        return s->GetName();
    };
    SymbolComponent* source = GetSourcePort() ? GetSourcePort()->GetOwner() : nullptr;
    if (source && (IsModuleInstance(source) || IsLayoutPin(source))) {
        const std::string name = symbolName(source);
        // A source named Gain1 names the wire "Gain1Out". This replaces a name given through
        // mSetCableName whenever the wire connects again.
        SetStringProperty(kPropWireName, name + "Out");
        SetName(name + "Out");
        SetStringProperty(kPropSource, name);
        mRefreshName();
    }
    SymbolComponent* target = GetTargetPort() ? GetTargetPort()->GetOwner() : nullptr;
    if (target && (IsModuleInstance(target) || IsLayoutPin(target))) {
        SetStringProperty(kPropDestination, symbolName(target));
        m_connecting = false;
    }
    // Read a second time because the properties may have changed since the call at the top.
    _mRefreshEndNames();
    return result;
}

Connection* CZtBaseLink::OnDisconnect(Connection* c) { return LinkComponent::OnDisconnect(c); }

CCablePropData CZtBaseLink::mGetCableProps() const
{
    CCablePropData d;
    d.group = GetIntProperty(kPropWireType) == kPinMono ? "Mono Patch" : "Stereo Patch";
    d.name = GetStringProperty(kPropWireName);
    d.from = GetStringProperty(kPropSource);
    d.to = GetStringProperty(kPropDestination);
    return d;
}

void CZtBaseLink::mSetCableName(const std::string& name)
{
    SetStringProperty(kPropWireName, name);
    mRefreshName();
}

// Null when the end is free or attached to a port of another class.
CZtBasePort* CZtBaseLink::mGetSourcePort() const { return AsPin(GetSourcePort()); }
CZtBasePort* CZtBaseLink::mGetTargetPort() const { return AsPin(GetTargetPort()); }

const std::string& CZtBaseLink::mRefreshName()
{
    m_name = GetStringProperty(kPropWireName);
    return m_name;
}

int CZtBaseLink::mRefreshType()
{
    m_type = GetIntProperty(kPropWireType);
    return m_type;
}

void CZtBaseLink::mConvertOldForm(CZtModel*)
{
    // The default of -1 gives a wire without a stored type the fallback style instead of the mono
    // one. Pen style and arrow stay as loaded.
    const int type = GetIntProperty(kPropWireType, -1);
    const ZtWireStyle& style = ZtWireStyleFor(type);
    Line().color = style.color;
    Line().width = style.width;
    NotifyChanged();
}

void CZtBaseLink::Serialize(zt::archive::CArchive& ar)
{
    LinkComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << std::int32_t(kRecordVersion);
    } else {
        std::int32_t version = 0;
        ar >> version;   // any value: the properties carry the wire
        mRefreshName();
        _mRefreshEndNames();
    }
}
