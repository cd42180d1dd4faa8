// CZtBaseLink: a wire from an output pin to an input pin, with the look of its pin type, the rules
// by which its ends may attach and the texts that explain a refusal.
#pragma once

#include <cstdint>
#include <string>

#include "platform/diagram/diagram.h"

class CZtBasePort;
class CZtModel;

// The last refusal text of CZtBaseLink::OnValidateEnd (empty when the end was allowed).
extern std::string g_strLinkError;

// Look of a wire by pin type; "any other" type gets colour 0, width 1, dashed, no name.
struct ZtWireStyle {
    std::uint32_t color;
    int width;
    int penStyle;
    const char* name;
};
const ZtWireStyle& ZtWireStyleFor(int type);

// What the "Patch Cord" properties dialog shows and edits.
struct CCablePropData {
    std::string group;   // "Mono Patch" for a mono wire, else "Stereo Patch"
    std::string name, from, to;
};

class CZtBaseLink : public zt::diagram::LinkComponent {
    ZT_DECLARE_SERIAL(CZtBaseLink)
public:
    static constexpr int kPropWireType = 65737;   // int 0..6
    static constexpr int kPropWireName = 65738;   // string
    static constexpr int kPropSource = 65740;     // string: symbol at the start
    static constexpr int kPropDestination = 65741;// string: symbol at the end
    static constexpr int kRecordVersion = 2504;
    static constexpr int kArrowLength = 10;
    static constexpr int kArrowWidth = 7;

    // Styles the wire for its pin type; returns 1.
    int mCreate(int type);
    int mCreateAt(int type, zt::diagram::Point from, zt::diagram::Point to);
    int _mSetType(int type);

    int OnValidateEnd(zt::diagram::LinkEnd end, zt::diagram::PortComponent* candidate) override;
    zt::diagram::Connection* OnConnect(zt::diagram::Connection* c) override;
    zt::diagram::Connection* OnDisconnect(zt::diagram::Connection* c) override;
    // The shell shows the dialog from mGetCableProps and stores the edited name with mSetCableName.
    int OnShowProperties() override { return 1; }
    CCablePropData mGetCableProps() const;
    void mSetCableName(const std::string& name);

    CZtBasePort* mGetSourcePort() const;
    CZtBasePort* mGetTargetPort() const;
    const std::string& mRefreshName();
    int mRefreshType();
    int mGetCachedType() const { return m_type; }
    const std::string& mGetCachedName() const { return m_name; }
    std::string mGetSourceName() const { return GetStringProperty(kPropSource); }
    std::string mGetDestinationName() const { return GetStringProperty(kPropDestination); }
    bool mIsConnectionInProgress() const { return m_connecting; }
    // Colour and width from the stored type, after a load of an old layout file.
    void mConvertOldForm(CZtModel* model);

    static void _mSetStatusText(const std::string& text);

    void Serialize(zt::archive::CArchive& ar) override;

private:
    void _mRefreshEndNames();

    std::string m_name, m_source, m_destination;
    int m_type = -1;
    // The wire being drawn.
    bool m_connecting = false;
    CZtBasePort* m_startPort = nullptr;
    zt::diagram::SymbolComponent* m_startOwner = nullptr;
    int m_startType = -1;
    bool m_startIsLayoutPin = false;
};
