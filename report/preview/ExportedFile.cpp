/*
 * Tries the desktop's own opener first and reports a failure in an information box with the path
 * in the system's own separators.
 */
#include "report/preview/ExportedFile.h"

#include <QDir>

#include "platform/gui/Desktop.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Resources.h"

void frxOpenExportedFile(const QString &path)
{
    if (DesktopOpenFile(path))
        return;
    CurrentUi().MessageBox(Format(frxResources()->Get(QStringLiteral("clNoViewer")), {QDir::toNativeSeparators(path)}),
                           QString(), MsgButton::Ok, MsgIcon::Information);
}
