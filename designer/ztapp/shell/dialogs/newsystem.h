// CDlgNewSystem and CDlgSaveAs: a system name, a platform file and the path where the system file will
// be created ("Zenthra System"). No command of the program opens them; the frame's own New and Save As
// are used instead.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class CDlgNewSystemBase : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2007;

    QString m_systemName;
    QString m_platformFile;
    QString m_location;

    // The location text shown: the platform file's folder and the system file name; more than 70
    // characters are shown as the first 35, "..." and the last 35.
    static QString mLocation(const QString& platformFile, const QString& systemName);
    static QString mShortLocation(const QString& location);

    QLineEdit* mGetName() const { return m_name; }
    QLineEdit* mGetPlatform() const { return m_platform; }
    QLabel* mGetLocationLabel() const { return m_locationLabel; }

protected:
    CDlgNewSystemBase(QWidget* parent, const QString& title);
    // The name check with the dialog's message; the name loses a ".zts" ending.
    bool _mCheckName(const char* message);
    void _mBrowse();

private:
    void _mUpdateLocation();

    QLineEdit* m_name;
    QLineEdit* m_platform;
    QLabel* m_locationLabel;
};

class CDlgNewSystem : public CDlgNewSystemBase {
    Q_OBJECT
public:
    explicit CDlgNewSystem(QWidget* parent = nullptr);
    void accept() override;
    // Sets name, folder and platform file in the system manager; false without one.
    bool mWrite();
    // Creates the system folder after asking; false when it does not exist afterwards.
    bool mCreateFolder();
};

class CDlgSaveAs : public CDlgNewSystemBase {
    Q_OBJECT
public:
    explicit CDlgSaveAs(QWidget* parent = nullptr);
    void accept() override;
};
