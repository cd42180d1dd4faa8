// The QApplication of the kit's and the dialogs' widget tests (offscreen), and where they render PNGs.
#pragma once

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

#include <cstdlib>

inline QApplication* ZtTestApp()
{
    static int argc = 1;
    static char arg0[] = "zt_widget_test";
    static char* argv[] = {arg0, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
    return qobject_cast<QApplication*>(qApp);
}

// <build>/renders/<name>.png; the folder is made on first use.
inline QString ZtRenderPath(const QString& name)
{
    const char* bin = std::getenv("ZT_BIN_DIR");
    QDir dir(bin ? QString::fromLocal8Bit(bin) + QStringLiteral("/../renders") : QStringLiteral("renders"));
    dir.mkpath(QStringLiteral("."));
    return dir.absoluteFilePath(name + QStringLiteral(".png"));
}

inline bool ZtRender(QWidget* w, const QString& name) { return w->grab().save(ZtRenderPath(name)); }
