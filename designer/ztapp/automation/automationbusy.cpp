/*
 * Reports an active modal widget or popup, and answers false when no QApplication exists.
 */
#include "ztapp/automation/automationbusy.h"

#include <QApplication>

bool ZtUiIsBusy()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr);
}
