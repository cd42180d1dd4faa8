/*
 * Asks for a system name and a platform file in a common base dialog and shows the path of the
 * system file, which lies in the platform file's folder. A change in either field runs
 * _mUpdateLocation, which copies the raw text into the public members and rebuilds the path.
 * accept() of the derived dialogs goes through _mCheckName and closes only on a valid name;
 * CDlgNewSystem checks the platform file as well. Its mWrite and mCreateFolder read the members
 * that accept() has cleaned up, so they belong after an accepted run.
 */
#include "ztapp/shell/dialogs/newsystem.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/uikit/ztkit.h"

namespace {

// Appended to each dialog's own refusal text; the line breaks at its start set the rule apart from
// that sentence.
constexpr const char* kNameRule =
    "\n\nA valid system name starts with a '_' or letter(uppercase/lowercase), followed by '_' or digit or "
    "letter(uppercase/lowercase). No spaces or punctuations are allowed.\n";

// The banner over the dialog: the program's bitmap 832 when there is one, else a drawn one.
QPixmap Banner()
{
    const QImage stored = ZtLoadBitmapResource(832);
    if (!stored.isNull())
        return QPixmap::fromImage(stored);
    QPixmap pm(380, 48);
    QPainter p(&pm);
    QLinearGradient g(0, 0, pm.width(), 0);
    g.setColorAt(0, QColor(9, 35, 128));
    g.setColorAt(1, QColor(90, 130, 200));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Zenthra Designer"));
    return pm;
}

}  // namespace

// "/p/board.xml" and "amp" give "/p/amp.zts"; without a platform file the result is the bare
// "amp.zts". A platform file in the root has the folder "/", which already ends in a separator,
// hence the test before one is added.
QString CDlgNewSystemBase::mLocation(const QString& platformFile, const QString& systemName)
{
    QString folder = QFileInfo(platformFile).path();
    if (platformFile.isEmpty()) folder.clear();
    QString name = systemName;
    // The ending is compared with letter case, so "amp.zts" stays as it is while "amp.ZTS" becomes
    // "amp.ZTS.zts".
    if (!name.endsWith(QLatin1String(".zts"))) name += QStringLiteral(".zts");
    if (folder.isEmpty()) return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString CDlgNewSystemBase::mShortLocation(const QString& location)
{
    if (location.size() <= 70)
        return location;
    // A location of 100 characters becomes 35 + 3 + 35 = 73 and loses its middle 30.
    return location.left(35) + QStringLiteral("...") + location.right(35);
}

CDlgNewSystemBase::CDlgNewSystemBase(QWidget* parent, const QString& title) : QDialog(parent)
{
    setWindowTitle(title);
    auto* banner = new QLabel(this);
    ZtSetDlgCtrlID(banner, 832);
    banner->setPixmap(Banner());
    m_name = new QLineEdit(this);
    ZtSetDlgCtrlID(m_name, 812);
    m_platform = new QLineEdit(this);
    ZtSetDlgCtrlID(m_platform, 854);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Choose Zenthra Platform File"));
    m_locationLabel = new QLabel(this);
    ZtSetDlgCtrlID(m_locationLabel, 857);
    m_locationLabel->setToolTip(QStringLiteral("Zenthra system file path"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ZtSetDlgCtrlID(ok, IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ZtSetDlgCtrlID(cancel, IDCANCEL);

    auto* form = new QFormLayout;
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(new QLabel(QStringLiteral(".zts"), this));
    form->addRow(QStringLiteral("System Name:"), nameRow);
    auto* platformRow = new QHBoxLayout;
    platformRow->addWidget(m_platform, 1);
    platformRow->addWidget(browse);
    form->addRow(QStringLiteral("Platform:"), platformRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(banner);
    top->addLayout(form);
    top->addWidget(new QLabel(QStringLiteral("System will be created at:"), this));
    top->addWidget(m_locationLabel);
    top->addLayout(buttons);

    // textChanged also fires for setText, so a file picked in _mBrowse refreshes the location in
    // the same way as typing does.
    connect(m_name, &QLineEdit::textChanged, this, [this] { _mUpdateLocation(); });
    connect(m_platform, &QLineEdit::textChanged, this, [this] { _mUpdateLocation(); });
    connect(browse, &QToolButton::clicked, this, [this] { _mBrowse(); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CDlgNewSystemBase::_mUpdateLocation()
{
    // These are the fields' texts as typed; _mCheckName and CDlgNewSystem::accept put the cleaned
    // values in their place when OK is pressed.
    m_systemName = m_name->text();
    m_platformFile = m_platform->text();
    m_location = mLocation(m_platformFile, m_systemName);
    m_locationLabel->setText(mShortLocation(m_location));
    // The label may show a shortened path, so the tooltip carries the whole one.
    m_locationLabel->setToolTip(m_location);
}

void CDlgNewSystemBase::_mBrowse()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choose Zenthra Platform File"),
                                                      QFileInfo(m_platform->text()).path(),
                                                      QStringLiteral("Zenthra Platform Files(*.xml)"));
    // A cancelled file dialog answers an empty string, and the path already in the field is kept.
    if (!file.isEmpty())
        m_platform->setText(file);
}

// The field already shows ".zts" beside it, so a typed ending is dropped before the test:
// "amp.zts" is checked and stored as "amp". m_systemName is set ahead of the verdict and thus also
// changes when the name is refused; the message is the caller's, the answer false.
bool CDlgNewSystemBase::_mCheckName(const char* message)
{
    QString name = m_name->text();
    if (name.endsWith(QLatin1String(".zts")))
        name.chop(4);
    m_systemName = name;
    const std::string n = ZtS(name);
    if (n.empty() || !IsValidCIdentifier(n.c_str())) {
        AppMessageBox(message);
        return false;
    }
    return true;
}

CDlgNewSystem::CDlgNewSystem(QWidget* parent) : CDlgNewSystemBase(parent, QStringLiteral("New Zenthra System")) {}

// The checks run from the name to the platform file, and the first that fails leaves the dialog
// open with the fields as they are.
void CDlgNewSystem::accept()
{
    if (!_mCheckName((std::string("Please enter a valid system name.") + kNameRule).c_str()))
        return;
    const std::string platform = ToPosixPath(ZtS(mGetPlatform()->text().trimmed()));
    if (platform.empty()) {
        AppMessageBox("Please specify a platform file.");
        return;
    }
    if (!FileName::isAbsolute(platform)) {
        AppMessageBox("Please enter an absolute path as platform file location.");
        return;
    }
    if (!QFileInfo(ZtQ(platform)).isReadable())
        return;
    // The trimmed and converted path replaces the raw text, because mWrite and mCreateFolder take
    // the system folder from m_platformFile.
    m_platformFile = ZtQ(platform);
    QDialog::accept();
}

bool CDlgNewSystem::mWrite()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys)
        return false;
    sys->mSetSystemName(ZtS(m_systemName));
    sys->mSetSystemFolder(ZtS(QFileInfo(m_platformFile).path()));
    sys->mSetPlatformFile(ZtS(m_platformFile));
    return true;
}

bool CDlgNewSystem::mCreateFolder()
{
    const std::string folder = ZtS(QFileInfo(m_platformFile).path());
    if (fileExists(folder))
        return true;
    if (AppMessageBox("The specified system directory does not exist. Do you want to create it?",
                      MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    // With an error_code a failed creation does not throw. Missing parent folders are created too,
    // and the existence test that follows decides the answer, not the code.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return fileExists(folder);
}

CDlgSaveAs::CDlgSaveAs(QWidget* parent) : CDlgNewSystemBase(parent, QStringLiteral("Save As")) {}

void CDlgSaveAs::accept()
{
    // The name is the one thing checked here; the platform field may be empty or hold anything.
    if (!_mCheckName((std::string("The Save As operation was aborted because an invalid system name was entered. "
                                  "Please try again.") +
                      kNameRule)
                         .c_str()))
        return;
    QDialog::accept();
}
