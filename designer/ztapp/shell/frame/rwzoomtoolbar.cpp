/*
 * Ties an editable percent box to the zoom of a view. Input goes through mApplyText to the view,
 * and the view's zoomChanged signal comes back through mShowPercent, which blocks the box's
 * signals so that showing a value does not apply it again. Until mSetView supplies a view, the box
 * shows 100% and input is ignored.
 */
#include "ztapp/shell/frame/rwzoomtoolbar.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/core/ztzoom.h"
#include "ztapp/shell/view/ztview.h"

CRWZoomToolBar::CRWZoomToolBar(QWidget* parent, const std::map<int, QAction*>& actions)
    : QToolBar(QStringLiteral("Zoom"), parent)
{
    using namespace ztcmd;
    setObjectName(QStringLiteral("ZoomToolBar"));
    setAllowedAreas(Qt::TopToolBarArea);
    setMovable(false);
    setIconSize(QSize(20, 20));
    auto add = [&](int id) {
        if (auto it = actions.find(id); it != actions.end())
            addAction(it->second);
    };
    add(ZoomOut);
    m_percent = new QComboBox(this);
    m_percent->setObjectName(QStringLiteral("ZoomPercentBox"));
    m_percent->setEditable(true);
    m_percent->setInsertPolicy(QComboBox::NoInsert);
    m_percent->setToolTip(QStringLiteral("Zoom"));
    for (int step : kZoomSteps)
        m_percent->addItem(QString::number(step) + QLatin1Char('%'), step);
    // Accepts up to three digits with optional blanks and percent sign, so "150 %" can be typed
    // and "1000" cannot. Empty text passes too and is dealt with in mApplyText.
    m_percent->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\s*[0-9]{0,3}\\s*%?\\s*")), m_percent));
    m_percent->setMinimumContentsLength(5);
    addWidget(m_percent);
    add(ZoomIn);
    add(Zoom100);
    add(ZoomToFit);
    mShowPercent(100);
    connect(m_percent, QOverload<int>::of(&QComboBox::activated), this, [this](int) { mApplyText(); });
    connect(m_percent->lineEdit(), &QLineEdit::editingFinished, this, [this] { mApplyText(); });
}

// The base class hides the bar as it goes, which may take the focus from the percent box: its
// editingFinished must not reach this half-destroyed bar.
CRWZoomToolBar::~CRWZoomToolBar()
{
    m_percent->lineEdit()->disconnect(this);
    m_percent->disconnect(this);
}

void CRWZoomToolBar::mSetView(CZTView* view)
{
    m_view = view;
    if (!view)
        return;
    mShowPercent(view->mGetZoomPercent());
    connect(view, &CZTView::zoomChanged, this, [this](int percent) { mShowPercent(percent); });
}

void CRWZoomToolBar::mShowPercent(int percent)
{
    const QSignalBlocker block(m_percent);
    // A percent that is not one of the steps gives index -1, which clears the edit text; the text
    // is therefore written after the index.
    const int index = m_percent->findData(percent);
    m_percent->setCurrentIndex(index);
    m_percent->setEditText(QString::number(percent) + QLatin1Char('%'));
}

void CRWZoomToolBar::mApplyText()
{
    if (!m_view)
        return;
    QString text = m_percent->currentText();
    text.remove(QLatin1Char('%'));
    bool ok = false;
    const int typed = text.trimmed().toInt(&ok);
    // A number outside the limits is taken as the nearest limit; no number leaves the zoom as it is.
    if (ok && typed > 0)
        m_view->mSetZoomPercent(std::clamp(typed, kZoomMinPercent, kZoomMaxPercent));
    // Reads the zoom back from the view, so a clamped number shows its limit, and empty text or 0
    // gives way to the current zoom.
    mShowPercent(m_view->mGetZoomPercent());
}
