// CZtBaseIOPort: a layout input or output pin standing for one audio input or output of the
// platform: a small triangle with a label and exactly one pin.
#pragma once

#include <string>

#include "platform/diagram/diagram.h"

class CZtBasePort;
class CZtModel;
struct RoutingRecord;

class CZtBaseIOPort : public zt::diagram::SymbolComponent {
    ZT_DECLARE_SERIAL(CZtBaseIOPort)
public:
    static constexpr int kPropKind = 65936;        // int: 1 input, 2 output
    static constexpr int kPropLabelName = 65938;   // string: MIn0, SOut1
    static constexpr int kPropDirText = 65939;     // string: "In" / "Out"
    static constexpr int kPropDirection = 65940;   // int: 1 input, 0 output
    static constexpr int kRecordVersion = 2504;
    static constexpr std::uint32_t kStereoFill = 0x8000;
    static constexpr std::uint32_t kMonoFill = 0x80C000;

    // stereo 1/0, direction 1 input / 0 output. Returns non-zero on success.
    int mCreate(int stereo, int direction, int x, int y, int index, const std::string& label);
    void _mDrawBody(int stereo);
    bool mSetPlatformLabel(const std::string& text, int outputFlag);
    void mConvertOldForm(CZtModel* model);

    const std::string& mRefreshName();
    std::string mGetName() { return mRefreshName(); }
    int mGetPinKind();
    int mGetPinKindUncached() const { return GetIntProperty(kPropKind); }
    bool mIsInputPin() const { return GetIntProperty(kPropDirection) == 1; }
    bool mIsOutputPin() const { return GetIntProperty(kPropDirection) == 0; }
    // Port i of the symbol (a layout pin has one); null when there is none.
    CZtBasePort* mGetInputPinPort(int i) const;
    CZtBasePort* mGetOutputPinPort(int i) const;
    CZtBasePort* mGetPort() const { return mGetInputPinPort(0); }
    const std::string& mGetDirectionText();

    int OnShowProperties() override { return 1; }

    void mSetIntProperty(int id, int v) { SetIntProperty(id, v); }
    void mSetBoolProperty(int id, bool v) { SetIntProperty(id, v ? 1 : 0); }
    void mSetStringProperty(int id, const std::string& v) { SetStringProperty(id, v); }
    int mGetIntProperty(int id) const { return GetIntProperty(id); }
    bool mGetBoolProperty(int id) const { return GetIntProperty(id) == 1; }
    float mGetFloatProperty(int id) const { return GetFloatProperty(id); }
    std::string mGetStringProperty(int id) const { return GetStringProperty(id); }

    void Serialize(zt::archive::CArchive& ar) override;

    RoutingRecord* m_routingRecord = nullptr;   // only during code generation

private:
    void _mSetLabelStyle(zt::diagram::LabelComponent* label);

    std::string m_name, m_dirText;
    int m_kind = -1;
};
