// Layout input and output pins.
#include "ztapp/model/layout/rwlayoutiopin.h"

#include "platform/services/strutil.h"
#include "ztapp/model/layout/rwmoduleiopin.h"

// Builds and maintains the small triangle that stands for one audio input or output, carrying a
// pin and a label. Its lasting state sits in the symbol's properties: creation writes name,
// direction and kind there, while m_name, m_dirText and m_kind are copies that their getters fill
// again on each call. Creation shares the body drawing with the conversion of old layouts and the
// label style with relabelling, so a pin looks alike whichever path made it.
ZT_IMPLEMENT_SERIAL(CZtBaseIOPort, zt::diagram::SymbolComponent, 0 | zt::archive::VERSIONABLE_SCHEMA)

using zt::diagram::LabelComponent;
using zt::diagram::Point;

// The font is set before FitToText, because the fitted size depends on it, and the label is placed
// once its size is known.
void CZtBaseIOPort::_mSetLabelStyle(LabelComponent* label)
{
    label->m_fontFace = "Tahoma";
    label->m_fontPointSize = 8;
    label->m_fontWeight = 400;
    label->m_textColor = 0;
    label->Line().visible = false;   // transparent frame
    label->Fill().visible = false;
    label->Edit().canSelect = false;
    label->Edit().readOnly = true;
    label->FitToText();
    PlaceLabel(label);
}

// The name joins signal, direction and index: mono input 0 becomes MIn0, stereo output 1 becomes
// SOut1. Pass only 0 or 1 as direction, since it is stored as given and mIsOutputPin tests for
// exactly 0.
int CZtBaseIOPort::mCreate(int stereo, int direction, int x, int y, int index, const std::string& label)
{
    const bool input = direction == 1;
    const char* dirText = input ? "In" : "Out";
    const std::string name = zt::StrPrintf("%s%s%i", stereo == 1 ? "S" : "M", dirText, index);
    SetStringProperty(kPropLabelName, name);
    SetStringProperty(kPropDirText, dirText);
    SetIntProperty(kPropKind, input ? 1 : 2);
    SetIntProperty(kPropDirection, direction);
    SetName(name);
    mRefreshName();

    _mDrawBody(stereo);

    auto pin = std::make_unique<CZtBasePort>();
    pin->mCreate(stereo, input, {0, 0}, 0);
    // The body's tip is at (24, 12): an input pin's port sits on the tip, an output pin's port on
    // the middle of the left edge.
    pin->MoveTo(input ? Point{24, 12} : Point{0, 12});
    AddPort(std::move(pin));

    MoveTo({x, y});
    auto& edit = Edit();
    edit.canRotate = edit.canScale = edit.canStretch = edit.canSelect = false;
    edit.canMove = true;
    edit.readOnly = true;

    LabelComponent* l = AddLabel(label, 0, input ? Point{10, 20} : Point{-10, 25});
    _mSetLabelStyle(l);
    return 1;
}

void CZtBaseIOPort::_mDrawBody(int stereo)
{
    auto body = std::make_unique<zt::diagram::PolygonComponent>();
    body->SetVertices({{0, 0}, {24, 12}, {0, 24}});
    body->Line() = {kStereoFill, 1, 0, true};
    body->Fill() = {stereo == 1 ? kStereoFill : kMonoFill, true};
    Add(std::move(body));
}

bool CZtBaseIOPort::mSetPlatformLabel(const std::string& text, int outputFlag)
{
    const LabelComponent* old = GetLabel(0);
    if (!old) return false;
    // The new label stands in the old one's place under its id: opening a layout relabels every pin,
    // and an unchanged layout saved again must be the same file.
    const int id = old->GetId();
    RemoveLabel(0);
    // Flag value 1 selects the offset mCreate uses for an input pin's label, any other value the
    // one for an output pin's.
    LabelComponent* l = outputFlag == 1 ? AddLabel(text, 0, {10, 20}) : AddLabel(text, 2, {-10, 25});
    l->SetId(id);
    if (outputFlag == 1) l->SetIntProperty(zt::diagram::kPropHorzAlign, 2);
    _mSetLabelStyle(l);
    NotifyChanged();
    return true;
}

void CZtBaseIOPort::mConvertOldForm(CZtModel*)
{
    // Runs from the last child down, so a removal does not shift the indexes still to be visited.
    for (std::size_t i = GetChildCount(); i-- > 0;) {
        zt::diagram::Component* c = GetChild(i);
        if (c->IsKindOf(zt::diagram::PolygonComponent::GetThisClass())) RemoveChild(c);
    }
    for (LabelComponent* l : GetLabels()) {
        l->Line().visible = false;
        l->Fill().visible = false;
    }
    // The body takes the colour of the signal its pin carries.
    CZtBasePort* pin = mGetPort();
    _mDrawBody(pin && pin->mGetPinType() == kPinStereo ? 1 : 0);
    NotifyChanged();
}

const std::string& CZtBaseIOPort::mRefreshName()
{
    m_name = GetName();
    return m_name;
}

int CZtBaseIOPort::mGetPinKind()
{
    m_kind = GetIntProperty(kPropKind);
    return m_kind;
}

CZtBasePort* CZtBaseIOPort::mGetInputPinPort(int i) const
{
    const auto ports = GetPorts();
    if (i < 0 || static_cast<std::size_t>(i) >= ports.size()) return nullptr;
    zt::diagram::PortComponent* p = ports[static_cast<std::size_t>(i)];
    return p->IsKindOf(CZtBasePort::GetThisClass()) ? static_cast<CZtBasePort*>(p) : nullptr;
}

// Both directions share one port list, so this returns the same port as the input getter.
CZtBasePort* CZtBaseIOPort::mGetOutputPinPort(int i) const { return mGetInputPinPort(i); }

const std::string& CZtBaseIOPort::mGetDirectionText()
{
    m_dirText = GetStringProperty(kPropDirText);
    return m_dirText;
}

void CZtBaseIOPort::Serialize(zt::archive::CArchive& ar)
{
    SymbolComponent::Serialize(ar);
    if (ar.IsStoring()) {
        ar << std::int32_t(kRecordVersion);
    } else {
        std::int32_t version = 0;
        ar >> version;   // any value: the properties carry the pin
        // m_name is not in the record itself; it is filled from the properties that the base class
        // has just read.
        mRefreshName();
    }
}
