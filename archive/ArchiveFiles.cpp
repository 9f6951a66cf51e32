/*
 * Works out where processes and their notes live in the archive folder, creates that folder, and
 * reads just enough of a process file to name or measure it. The path helpers only build strings
 * on top of DataFolder and never touch the disk. The functions that do touch it report failure by
 * their return value, and two of them first let the user retry in a message box, so they can block
 * until it is answered.
 */
#include "archive/ArchiveFiles.h"

#include "archive/Language.h"
#include "archive/ProcessHeader.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

} // namespace

QString DataFolder()
{
    return AppDir() + QStringLiteral("/Data/");
}

QString ProcessFilePath(const QString &fileName)
{
    return DataFolder() + fileName;
}

QString NoteFileName(const QString &processFileName)
{
    QString name = processFileName;
    // Only the three letters go and the dot stays, so "note" needs none of its own; a name without
    // this ending gets "note" appended whole.
    if (name.endsWith(QLatin1String("bin")))
        name.chop(3);
    return name + QStringLiteral("note");
}

QString TemporaryProcessPath(const QString &finalPath)
{
    return finalPath.left(finalPath.size() - 2);
}

QRegularExpression TemporaryProcessNames()
{
    return QRegularExpression::fromWildcard(TemporaryProcessPath(QStringLiteral("??????_????.bin")));
}

bool EnsureDataFolder()
{
    const QString folder = DataFolder();
    for (;;) {
        if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
            return true;
        const QString text = PickText("Не могу создать папку ", "Can't create a folder ",
                                      "Kann keinen Ordner erstellen ", "Impossible de creer un dossier ")
            + Quoted(folder);
        if (CurrentUi().MessageBox(text, QString(), MsgButton::Retry | MsgButton::Cancel, MsgIcon::Question,
                                   MsgButton::Cancel, true)
            != MsgButton::Retry)
            return false;
    }
}

QString ProcessNameOfFile(const QString &path, const StatusCallback &status)
{
    // Only a regular file can hold a process (a FIFO would block the open for ever).
    if (QFileInfo::exists(path) && !IsRegularFile(path))
        return QString();
    QFile file(path);
    // A missing file passes the check above and ends up here, where Retry tries the same path
    // again.
    while (!OpenRegularFile(file)) {
        if (status)
            status(PickText("Ошибка открытия файла ", "Error opening file ", "Fehler beim Offnen der Datei ",
                            "Erreur d'ouverture du fichier ")
                   + Quoted(path));
        const QString text = PickText("Не могу открыть файл ", "Can't open file ",
                                      "Datei kann nicht geoffnet werden ", "Impossible d'ouvrir le fichier ")
            + Quoted(path);
        const QString caption = PickText("Ошибка чтения файла", "Error reading file", "Fehler beim Lesen der Datei \"",
                                         "Erreur lors de la lecture du fichier");
        if (CurrentUi().MessageBox(text, caption, MsgButton::Retry | MsgButton::Cancel, MsgIcon::Warning)
            != MsgButton::Retry)
            return QString();
    }
    const QByteArray head = file.read(ProcessHeader::Size);
    file.close();
    // A short read must stop here, before FromBytes is given fewer bytes than a header.
    if (head.size() < ProcessHeader::Size)
        return QString();
    const ProcessHeader header = ProcessHeader::FromBytes(head);
    if (CheckProcessHeader(header) != 0)
        return QString();
    // Built from the header alone, so a renamed or copied file still yields its archive name.
    return ProcessFileName(header);
}

qint64 FileSizeOf(const QString &path)
{
    QFile file(path);
    // An empty file gives 0, which stays distinct from the -1 of a failed open.
    if (!OpenRegularFile(file))
        return -1;
    return file.size();
}
