// CCablePropDlg: the "Patch Cord" dialog of a wire: its name (editable), where it comes from and where
// it goes (read only), in a group that names the wire's kind.
#pragma once

#include <QDialog>

#include "ztapp/model/layout/rwmodulelink.h"

class QGroupBox;
class QLineEdit;

// The group's text for a wire type: "Mono Patch", "Stereo Patch", "Control Patch", and the spectrum kinds.
const char* ZtPatchGroupText(int wireType);

class CCablePropDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 1100;
    enum { IDC_NAME = 1101, IDC_GROUP = 1102, IDC_FROM = 1103, IDC_TO = 1104 };

    explicit CCablePropDlg(QWidget* parent);
    void mSetData(const CCablePropData& data, int wireType);
    // The fields as they stand; OK has taken the edited name.
    const CCablePropData& mGetData() const { return m_data; }

    // OK: checks and takes the typed values.
    void accept() override;

private:
    CCablePropData m_data;
    QGroupBox* m_group;
    QLineEdit* m_name;
    QLineEdit* m_from;
    QLineEdit* m_to;
};
