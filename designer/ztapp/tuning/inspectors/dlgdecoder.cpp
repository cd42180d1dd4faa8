/*
 * Turns a decoder's parameter list into a column of tuning controls, and draws a separate row of
 * column titles. mInit stores what it is given before it calls mBuildControls, which reads the
 * stored list and can therefore run again later without arguments. A rebuild takes two messages:
 * ZTM_REBUILD_PENDING only sets a flag, and ZTM_REBUILD_NOW builds if the flag is set. The tool
 * mode is handed to the controls after each build and whenever mSetToolMode is called.
 */
#include "ztapp/tuning/inspectors/dlgdecoder.h"

#include <QLabel>
#include <QLineEdit>

#include "platform/services/strutil.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"
#include "ztapp/tuning/inspectors/inspectormsgs.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

namespace {

void ApplyFace(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ZtColor(ZtGetInspectorLook().face));
    w->setPalette(pal);
    // A child widget does not paint its palette's window colour by itself, so without this the
    // parent would show through.
    w->setAutoFillBackground(true);
}

}  // namespace

CDlgDecoder::CDlgDecoder(QWidget* parent) : QDialog(parent)
{
    ZtRegisterInspectorBitmaps();
    setFont(ZtKitFont());
    setWindowTitle(QStringLiteral("Dialog"));
    ApplyFace(this);
    auto* caption = new QLabel(QStringLiteral("Decoder Name:"), this);
    caption->setGeometry(ZtDlu(7, 9, 54, 8));
    m_labelEdit = new QLineEdit(this);
    ZtSetDlgCtrlID(m_labelEdit, IDC_LABEL);
    m_labelEdit->setReadOnly(true);
    m_labelEdit->setGeometry(ZtDlu(63, 7, 150, 12));
    resize(ZtDluX(360), ZtDluY(173));
}

CDlgDecoder::~CDlgDecoder() { mDeleteControls(); }

void CDlgDecoder::mInit(const std::string& label, const std::string& name, CZtDecoderData* decoder,
                        const CModuleVariableList& parameters)
{
    m_pDecoder = decoder;
    m_variables = parameters;
    m_name = name;
    m_label = label;
    setWindowTitle(ZtQ(zt::StrPrintf("%s: %s", name.c_str(), label.c_str())));
    m_labelEdit->setText(ZtQ(label));
    mBuildControls();
}

void CDlgDecoder::mDeleteControls()
{
    for (QWidget* w : m_controls)
        ZtDestroyTuningControl(w);
    // Emptied so that the destructor or the next build finds no pointers to controls already taken
    // down.
    m_controls.clear();
}

int CDlgDecoder::mBuildControls()
{
    mDeleteControls();
    int y = kZtDecoderFirstY;
    for (const ZtControlChoice& c : ZtChooseDecoderControls(m_variables)) {
        QWidget* w = ZtCreateTuningControl(c, this);
        // A choice without a control uses no space: y moves on only for a control that was
        // created.
        if (!w)
            continue;
        w->move(c.x, y);
        w->show();
        m_controls.push_back(w);
        y += w->height() + kZtDecoderGap;
    }
    // The window (frame included) is 536 pixels wide.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    resize(kZtDecoderWidth - frame.width(), y + 8);
    // New controls have not been told the tool mode, so each build has to send it again.
    if (CSystemMgr::mGetInstance() && g_pFrameServices)
        mSetToolMode(g_pFrameServices->mGetToolMode());
    return 1;
}

void CDlgDecoder::mSetToolMode(int toolMode)
{
    for (QWidget* c : m_controls)
        ZtSendMessage(c, ZTM_TOOL_MODE, static_cast<std::uintptr_t>(toolMode));
    m_nToolMode = toolMode;
    repaint();
}

void CDlgDecoder::mRebuildIfPending()
{
    if (!m_bRebuildPending)
        return;
    // Cleared before the build, so that a request arriving while the controls are being built
    // stays pending instead of being lost.
    m_bRebuildPending = false;
    mBuildControls();
}

bool CDlgDecoder::event(QEvent* e)
{
    if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
        // Everything else answers 0: no help page, no help path, no module instance.
        if (m->msg() == ZTM_REBUILD_PENDING)
            m_bRebuildPending = true;
        else if (m->msg() == ZTM_REBUILD_NOW)
            mRebuildIfPending();
        m->setResult(0);
        return true;
    }
    return QDialog::event(e);
}

// ---- CDlgText ------------------------------------------------------------------------------------------------

CDlgText::CDlgText(QWidget* parent) : QDialog(parent)
{
    // QDialog makes itself a window of its own; this flag turns it back into a plain child that
    // sits inside its parent.
    setWindowFlags(Qt::Widget);
    setFont(ZtKitFont());
    ApplyFace(this);
    const struct {
        const char* text;
        int x;
    } columns[] = {{"Name:", 3}, {"Value:", 76}, {"Min:", 217}, {"Max:", 274}};
    for (const auto& c : columns) {
        auto* l = new QLabel(QString::fromLatin1(c.text), this);
        l->setGeometry(ZtDlu(c.x, 1, 40, 8));
    }
    resize(ZtDluX(320), ZtDluY(10));
}

bool CDlgText::event(QEvent* e)
{
    if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
        if (m->msg() == ZTM_TOOL_MODE) {
            m_nToolMode = static_cast<int>(m->wParam());
            repaint();
        }
        m->setResult(0);
        return true;
    }
    return QDialog::event(e);
}
