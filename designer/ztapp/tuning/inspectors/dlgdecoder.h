// CDlgDecoder: the tuning panel of one decoder of an old layout configuration: the decoder's name and one
// control per inspectable parameter stacked in a column. CDlgText: a header row "Name:", "Value:",
// "Min:", "Max:" that follows the tool mode like a control (nothing places one).
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "ztapp/model/variables/modulevariable.h"

class CZtDecoderData;
class QLineEdit;

class CDlgDecoder : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1609;
    enum { IDC_LABEL = 649 };

    explicit CDlgDecoder(QWidget* parent = nullptr);
    ~CDlgDecoder() override;

    void mInit(const std::string& label, const std::string& name, CZtDecoderData* decoder,
               const CModuleVariableList& parameters);
    int mBuildControls();
    void mSetToolMode(int toolMode);
    void mDeleteControls();
    void mRebuildIfPending();

    const std::vector<QWidget*>& mGetControls() const { return m_controls; }
    int mGetToolMode() const { return m_nToolMode; }
    CZtDecoderData* mGetDecoder() const { return m_pDecoder; }
    QLineEdit* mGetLabelEdit() const { return m_labelEdit; }

protected:
    bool event(QEvent* e) override;
    void accept() override {}   // Enter does nothing
    void reject() override { hide(); }

private:
    std::vector<QWidget*> m_controls;
    CModuleVariableList m_variables;
    CZtDecoderData* m_pDecoder = nullptr;
    std::string m_name, m_label;
    bool m_bRebuildPending = false;
    int m_nToolMode = 0;
    QLineEdit* m_labelEdit = nullptr;
};

class CDlgText : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1602;
    explicit CDlgText(QWidget* parent = nullptr);
    void mMoveTo(int x, int y) { move(x, y); }
    int mGetToolMode() const { return m_nToolMode; }

protected:
    bool event(QEvent* e) override;
    void accept() override {}
    void reject() override {}

private:
    int m_nToolMode = 0;
};
