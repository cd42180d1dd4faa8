/*
 * Carries a patch cord's data into a dialog and its edited name back out. mSetData copies the
 * caller's record and fills the boxes from it; accept writes the name box into that copy, and
 * mGetData returns it. The caller's own record is not touched, so the result has to be fetched
 * after OK. After Cancel the copy still has the name it was given.
 */
#include "ztapp/shell/editor/dlgcableprop.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ztapp/uikit/ztkit.h"

const char* ZtPatchGroupText(int type)
{
    static const char* const texts[] = {"Mono Patch",          "Stereo Patch",          "Control Patch",
                                        "Real Spectrum Patch", "Complex Spectrum Patch", "Half Real Spectrum Patch",
                                        "Half Complex Spectrum Patch"};
    // Types 0 to 6 index the table; others, such as -1 or 7, get the plain "Patch". A further kind
    // needs both a text and a higher bound.
    return type >= 0 && type < 7 ? texts[type] : "Patch";
}

CCablePropDlg::CCablePropDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Patch Cord"));
    setObjectName(QStringLiteral("PatchCord"));
    m_group = new QGroupBox(this);
    ZtSetDlgCtrlID(m_group, IDC_GROUP);
    m_name = new QLineEdit(m_group);
    ZtSetDlgCtrlID(m_name, IDC_NAME);
    m_from = new QLineEdit(m_group);
    ZtSetDlgCtrlID(m_from, IDC_FROM);
    m_from->setReadOnly(true);
    m_to = new QLineEdit(m_group);
    ZtSetDlgCtrlID(m_to, IDC_TO);
    m_to->setReadOnly(true);
    auto* form = new QFormLayout(m_group);
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("From:"), m_from);
    form->addRow(QStringLiteral("To:"), m_to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addWidget(buttons);
    setMinimumWidth(300);
}

void CCablePropDlg::mSetData(const CCablePropData& data, int wireType)
{
    m_data = data;
    m_group->setTitle(QString::fromLatin1(ZtPatchGroupText(wireType)));
    m_name->setText(ZtQ(data.name));
    m_from->setText(ZtQ(data.from));
    m_to->setText(ZtQ(data.to));
    m_name->selectAll();
}

void CCablePropDlg::accept()
{
    // Stored before the base class ends the dialog, so whatever reacts to its closing already
    // finds the new name.
    m_data.name = ZtS(m_name->text());
    QDialog::accept();
}
