/*
 * Builds three shell windows in code, without form files. The splash paints itself on each paint
 * event, the symbol window starts as a busy bar that its caller turns into a counted one and
 * finally closes, and the About box is laid out once in its constructor. Splash and About take the
 * release from the same function, so both show one text.
 */
#include "ztapp/shell/frame/ztdialogs.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ztapp/shell/frame/zticons.h"

#ifndef ZT_RELEASE
// Used when the build defines no release; the value must be a string literal because it is
// returned as a const char*.
#define ZT_RELEASE "1.0"
#endif

const char* ZtReleaseText() { return ZT_RELEASE; }
// The compiler fills in date and time when it compiles this source, so an incremental build that
// skips it keeps the earlier time.
const char* ZtBuildText() { return __DATE__ " " __TIME__; }

CSplashDialog::CSplashDialog() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("Splash");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Slightly see-through, as the banner floats over the desktop while the program starts.
    setWindowOpacity(200.0 / 255.0);
    resize(465, 260);
}

void CSplashDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, ZtBanner(width(), height(), true));
    p.setPen(QColor(0xc9, 0xd8, 0xea));
    QFont f = font();
    f.setPixelSize(11);
    p.setFont(f);
    // The text box is inset 24 pixels left and right and 18 at the bottom: in a 465 by 260 window
    // it is 417 wide and 242 high.
    p.drawText(rect().adjusted(24, 0, -24, -18), Qt::AlignLeft | Qt::AlignBottom,
               QString("Release %1 - starting...").arg(ZtReleaseText()));
}

CSymbolLoadDialog::CSymbolLoadDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("LoadingSymbols");
    setWindowTitle("Loading Symbols");
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 makes the bar show motion without a percentage until a count is known.
    m_progress->setRange(0, 0);
    m_progress->setMinimumWidth(280);
    layout->addWidget(m_progress);
    setModal(false);
}

// Zero or a negative count, such as -5, gives the range 0 to 0 and so the busy display again.
void CSymbolLoadDialog::mSetRange(int n) { m_progress->setRange(0, std::max(0, n)); }

void CSymbolLoadDialog::mSetPos(int i) { m_progress->setValue(i); }

// The window deletes itself once control is back in the event loop, so it must live on the heap
// and its pointer must not be used after this call.
void CSymbolLoadDialog::Close()
{
    hide();
    deleteLater();
}

CDlgAboutZT::CDlgAboutZT(QWidget* parent) : QDialog(parent)
{
    setObjectName("About");
    setWindowTitle(QString::fromUtf8("About Zenthra\u00AE Designer"));
    auto* layout = new QVBoxLayout(this);
    auto* banner = new QLabel(this);
    banner->setPixmap(ZtBanner(500, 110, false));
    layout->addWidget(banner);
    auto* product = new QLabel(QString::fromUtf8("<b>Zenthra\u00AE Designer</b>"), this);
    product->setAlignment(Qt::AlignHCenter);
    QFont pf = product->font();
    pf.setPointSizeF(pf.pointSizeF() * 1.4);
    product->setFont(pf);
    layout->addWidget(product);
    auto* group = new QGroupBox(this);
    auto* inner = new QVBoxLayout(group);
    m_version = new QLabel(QString("(Release : %1)").arg(ZtReleaseText()), group);
    m_version->setObjectName("Version");
    m_version->setAlignment(Qt::AlignHCenter);
    m_build = new QLabel(QString("Built at %1").arg(ZtBuildText()), group);
    m_build->setObjectName("Build");
    m_build->setAlignment(Qt::AlignHCenter);
    inner->addWidget(m_version);
    inner->addWidget(m_build);
    inner->addWidget(new QLabel("Designs the signal processing of a DSP product, generates its code\n"
                                "and tunes it live on the target.",
                                group));
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
