/*
 * Backs the kit's shared helpers with process-wide state: strings and bitmaps kept by id, a few
 * int flags, and one event filter on the application. The filter sees events before their
 * receivers do; it keeps the menu and activation flags current and offers input events to the
 * pre-translating widgets up the parent chain. Control ids live as a dynamic property on the
 * widgets, so the text helpers find a control by searching the parent's descendants. The filter
 * works only once ZtInstallKitEventWatcher has run with an application in existence.
 */
#include "ztapp/uikit/ztkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QInputEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyle>

#include <map>

#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/uikit/pretranslate.h"

int g_bMenuLoopActive = 0;
// Taken as active until the first state change event reports otherwise.
int g_bAppActive = 1;
int g_bThemesAvailable = 0;
int g_bThemeChanged = 0;

namespace {

const char* const kCtrlIdProperty = "ztCtrlId";
COLORREF g_inspectorFaceColor = ZtRGB(230, 230, 230);

std::map<unsigned, QString>& Strings()
{
    // Built on first call, so another file's static initialiser can register strings without
    // depending on initialisation order.
    static std::map<unsigned, QString> strings = {
        {9, QStringLiteral("Help")},
        {53, QStringLiteral("Cancel")},
        {101, QStringLiteral("Close")},
        {41, QStringLiteral("Zenthra Platform Files(*.xml)|*.xml||")},
        {20634, QStringLiteral("Select Directory")},
    };
    return strings;
}

std::map<unsigned, QImage>& Bitmaps()
{
    static std::map<unsigned, QImage> bitmaps;
    return bitmaps;
}

// One watcher for the whole application: the menu flag, the activation flag, and the walk of every
// input event up the window chain through the kit's pre-translation (as the message loop of the
// windowing system does for queued messages).
class KitEventWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Show:
            // Menus are counted because submenus overlap: opening a menu and its submenu counts 1,
            // 2, and closing them 1, 0, so the flag drops only with the last one.
            if (qobject_cast<QMenu*>(watched)) ++m_openMenus, g_bMenuLoopActive = 1;
            return false;
        case QEvent::Hide:
            // The test for a positive count ignores the hide of a menu whose show was never
            // counted, such as one opened before the filter was installed.
            if (qobject_cast<QMenu*>(watched) && m_openMenus > 0 && --m_openMenus == 0) g_bMenuLoopActive = 0;
            return false;
        case QEvent::ApplicationStateChange:
            if (watched == qApp)
                g_bAppActive = QGuiApplication::applicationState() == Qt::ApplicationActive ? 1 : 0;
            return false;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            break;
        default:
            return false;
        }
        // An application filter also sees events sent to objects that are not widgets, such as the
        // native window object that gets input first; those pass through untouched.
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            return false;
        // A mouse or key event a child ignored reaches its parent as a copy (same time, place and type);
        // the chain is walked once, for the first receiver.
        if (auto* in = dynamic_cast<QInputEvent*>(e)) {
            // Stays at (0, 0) for key events, which have no position, so these are compared by
            // time and type alone.
            QPointF where;
            if (auto* pe = dynamic_cast<QSinglePointEvent*>(e)) where = pe->globalPosition();
            // Only an ancestor of the last target counts as a repeat. If a button ignores a press,
            // its parent gets the same stamp, type and position and is skipped here, since the
            // walk from the button already passed it. Focus events are not input events and are
            // walked each time.
            if (in->timestamp() == m_lastStamp && e->type() == m_lastType && where == m_lastWhere && m_lastTarget &&
                w != m_lastTarget && w->isAncestorOf(m_lastTarget))
                return false;
            m_lastStamp = in->timestamp();
            m_lastType = e->type();
            m_lastWhere = where;
            m_lastTarget = w;
        }
        // The innermost widget is asked first. The first one to answer true ends the walk, and the
        // filter's true keeps the event from its receiver.
        for (QWidget* p = w; p; p = p->parentWidget()) {
            if (auto* t = dynamic_cast<IZtPreTranslate*>(p))
                if (t->PreTranslateMessage(w, e))
                    return true;
            // A window that has a parent does not end the walk: events in an owned dialog climb on
            // into its owner.
            if (p->isWindow() && !p->parentWidget())
                break;
        }
        return false;
    }

private:
    int m_openMenus = 0;
    quint64 m_lastStamp = 0;
    QEvent::Type m_lastType = QEvent::None;
    QPointF m_lastWhere;
    QPointer<QWidget> m_lastTarget;
};

}  // namespace

void ZtInstallKitEventWatcher()
{
    static KitEventWatcher* watcher = nullptr;
    // Without an application the pointer stays null, so a later call can still install the filter.
    if (watcher || !qApp)
        return;
    watcher = new KitEventWatcher;
    // The application owns the watcher and deletes it with itself.
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
}

COLORREF ZtGetSysColor(ZtSysColor which)
{
    const QPalette pal = QApplication::palette();
    switch (which) {
    case ZtSysColor::ButtonFace: return ZtColorRef(pal.color(QPalette::Button));
    case ZtSysColor::HighlightText: return ZtColorRef(pal.color(QPalette::HighlightedText));
    case ZtSysColor::GrayText: return ZtColorRef(pal.color(QPalette::Disabled, QPalette::Text));
    case ZtSysColor::MenuText: return ZtColorRef(pal.color(QPalette::WindowText));
    case ZtSysColor::Highlight: return ZtColorRef(pal.color(QPalette::Highlight));
    case ZtSysColor::Menu: return ZtColorRef(pal.color(QPalette::Window));
    case ZtSysColor::InfoBackground: return ZtColorRef(pal.color(QPalette::ToolTipBase));
    case ZtSysColor::Light3D: return ZtColorRef(pal.color(QPalette::Midlight));
    }
    return 0;
}

COLORREF ZtInspectorFaceColor() { return g_inspectorFaceColor; }
void ZtSetInspectorFaceColor(COLORREF color) { g_inspectorFaceColor = color; }

void LoadThemeLibrary()
{
    // While no application exists the flag stays 0 and the next call tries again; FreeThemeLibrary
    // also makes a new attempt possible.
    if (g_bThemesAvailable)
        return;
    g_bThemesAvailable = (qApp && QApplication::style()) ? 1 : 0;
}

void FreeThemeLibrary() { g_bThemesAvailable = 0; }

int ZtGetDlgCtrlID(const QWidget* w)
{
    if (!w)
        return 0;
    const QVariant v = w->property(kCtrlIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

void ZtSetDlgCtrlID(QWidget* w, int id)
{
    if (w)
        w->setProperty(kCtrlIdProperty, id);
}

// Pass a non-zero id: widgets without one answer 0 and would match it.
QWidget* ZtGetDlgItem(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    for (QWidget* w : parent->findChildren<QWidget*>())
        if (ZtGetDlgCtrlID(w) == id)
            return w;
    return nullptr;
}

QString ZtGetDlgItemText(const QWidget* parent, int id)
{
    // A missing control needs no test of its own: each cast of null gives null, and the last line
    // answers an empty string.
    QWidget* w = ZtGetDlgItem(parent, id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return w ? w->windowTitle() : QString();
}

bool ZtSetDlgItemText(QWidget* parent, int id, const QString& text)
{
    QWidget* w = ZtGetDlgItem(parent, id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) c->setEditText(text);
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) t->setPlainText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    else if (w) w->setWindowTitle(text);
    return w != nullptr;
}

QString ZtLoadString(unsigned id)
{
    auto it = Strings().find(id);
    // Found by id, not by content: a registered text wins over the core's table even when it is
    // empty.
    if (it != Strings().end())
        return it->second;
    return QString::fromUtf8(LoadAppString(id));
}

void ZtRegisterString(unsigned id, const QString& text) { Strings()[id] = text; }

QImage ZtLoadBitmapResource(unsigned id)
{
    auto it = Bitmaps().find(id);
    if (it != Bitmaps().end())
        return it->second;
    // For id 120 this tries 120.bmp, then 120.png; a file that exists but cannot be decoded falls
    // through to the next extension.
    for (const char* ext : {".bmp", ".png"}) {
        const QString path = QStringLiteral(":/bitmaps/%1%2").arg(id).arg(QLatin1String(ext));
        if (QFile::exists(path)) {
            QImage image(path);
            if (!image.isNull())
                return image;
        }
    }
    return QImage();
}

void ZtRegisterBitmap(unsigned id, const QImage& image) { Bitmaps()[id] = image; }

QFont ZtKitFont(int tenthsOfPoint, const char* face)
{
    QFont f(QString::fromLatin1(face ? face : kZtDefaultFaceName));
    f.setStyleHint(QFont::SansSerif);
    // Small dialog text is drawn crisp, without smoothing, in its exact colours.
    f.setStyleStrategy(QFont::NoAntialias);
    // 85 gives 8.5 points; zero or a negative size gives 8.
    f.setPointSizeF(tenthsOfPoint > 0 ? tenthsOfPoint / 10.0 : 8.0);
    return f;
}
