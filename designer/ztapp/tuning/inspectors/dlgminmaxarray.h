// CDlgMinMaxArray: an array of at most 16 elements as a row of parameter controls, one slider or knob
// per element. It is the variable's control: element changes made elsewhere reach the element controls
// through it. "View As Text" switches the variable to the text list.
#pragma once

#include <vector>

#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"
#include "ztapp/tuning/inspectors/tuningctrl.h"

class CCtrlMinMax;

class CDlgMinMaxArray : public CBaseDialog, public IVariableControl {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 235;
    static constexpr int kMaxElements = 16;

    explicit CDlgMinMaxArray(QWidget* parent = nullptr);
    ~CDlgMinMaxArray() override;
    const char* mGetControlClass() const override { return "CDlgMinMaxArray"; }

    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    bool mRefreshElement(int index) override;
    void mReinitElement(int index);
    void mSetFloatElement(int index, double value);
    void mSetIntElement(int index, int value);
    void mViewAsText();
    void mMoveTo(int x, int y) { move(x, y); }
    void DestroyWindow();

    int mGetElementCount() const { return static_cast<int>(m_elements.size()); }
    CCtrlMinMax* mGetElement(int i) const;
    CModuleVariable* mGetVariable() const { return m_pVariable; }
    int mGetToolMode() const { return m_nToolMode; }

protected:
    void OnOK() override {}
    void OnCancel() override {}
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::string m_kind;
    std::string m_unused1, m_unused2;
    std::vector<CCtrlMinMax*> m_elements;
    QWidget* m_pParent;
    CModuleVariable* m_pVariable = nullptr;
    int m_nToolMode = 0;
    ZtAttributes m_attributes;
    bool m_destroyed = false;
};
