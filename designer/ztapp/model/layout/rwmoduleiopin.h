// CZtBasePort: one pin of a module instance or of a layout pin, where wires attach. Also the one
// table of pin types that pins, wires, module definitions and the router share.
#pragma once

#include <string>

#include "platform/diagram/diagram.h"

class CZtBaseLink;

// Pin types.
enum ZtPinType : int {
    kPinMono = 0,
    kPinStereo = 1,
    kPinControl = 2,
    kPinReal = 3,
    kPinComplex = 4,
    kPinHalfReal = 5,
    kPinHalfComplex = 6,
};
constexpr int kZtPinTypeCount = 7;

// "mono_pcm" ... "spectrum_half_complex"; "" outside 0..6.
const char* ZtPinTypeDefinitionName(int type);
// The type of a definition name, or -1.
int ZtPinTypeFromDefinitionName(const std::string& name);
// "Mono", "Stereo", "Control", "Real", "Complex", "Half_Real", "Half_Complex"; "" outside 0..6.
const char* ZtPinTypePinWord(int type);
// "mono", "stereo", "control", "real", "complex", "half real", "half complex"; "" outside 0..6.
const char* ZtPinTypeRefusalWord(int type);

class CZtBasePort : public zt::diagram::PortComponent {
    ZT_DECLARE_SERIAL(CZtBasePort)
public:
    static constexpr int kPropPinType = 65837;   // int 0..6
    static constexpr int kPropPinName = 65838;   // string
    static constexpr int kPropIsOutput = 65840;  // int: 1 data leaves the owner
    static constexpr int kPropPinIndex = 65841;  // int: index within the owner's inputs or outputs
    static constexpr int kRecordVersion = 2504;

    // Gives the pin its identity: name "%s%s%i" (type word, "Input"/"Output", index), properties,
    // position. Returns non-zero on success.
    int mCreate(int type, bool output, zt::diagram::Point position, int index);

    const std::string& mRefreshName();
    int mRefreshPinType();
    int mGetPinType() const { return GetIntProperty(kPropPinType); }
    int mGetCachedPinType() const { return m_type; }
    const std::string& mGetCachedName() const { return m_name; }
    int mGetPinIndex() const { return GetIntProperty(kPropPinIndex); }
    void mSetPinIndex(int index) { SetIntProperty(kPropPinIndex, index); }
    int mIsOutput() const { return GetIntProperty(kPropIsOutput); }
    zt::diagram::SymbolComponent* mGetOwner() const { return GetOwner(); }
    int mGetConnectionCount() const { return static_cast<int>(GetConnectionCount()); }
    // The wire of connection i; null when i is out of range or the link is not a wire of ours.
    CZtBaseLink* mGetLink(int i) const;

    // Typed property access by id.
    void mSetIntProperty(int id, int v) { SetIntProperty(id, v); }
    void mSetBoolProperty(int id, bool v) { SetIntProperty(id, v ? 1 : 0); }
    void mSetStringProperty(int id, const std::string& v) { SetStringProperty(id, v); }
    int mGetIntProperty(int id) const { return GetIntProperty(id); }
    bool mGetBoolProperty(int id) const { return GetIntProperty(id) == 1; }
    float mGetFloatProperty(int id) const { return GetFloatProperty(id); }
    std::string mGetStringProperty(int id) const { return GetStringProperty(id); }

    void Serialize(zt::archive::CArchive& ar) override;

private:
    std::string m_name;
    int m_type = -1;
};
