#include "archive/ArchiveFiles.h"
#include "archive/ProcessHeader.h"
#include "link/FlashImport.h"
#include "link/RecorderLink.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/AppPaths.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Real time, the real port component and the emulator program on a pseudo-terminal: the dump gives
// the program's own image, one block answered with a wrong check on the way, and the import gives
// the files the program exports for its processes, the last of which runs over the end of the ring.
TEST(FlashImportPty, DumpAndImportInRealTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("recorder"));
    const QString image = dir.filePath(QStringLiteral("expected.bin"));
    const QString exported = dir.filePath(QStringLiteral("export"));
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    QProcess emulator;
    ASSERT_TRUE(StartEmulatorProgram(
        emulator, device,
        {QStringLiteral("--generate"), QStringLiteral("3"), QStringLiteral("--samples"), QStringLiteral("9000"),
         QStringLiteral("--dump-image"), image, QStringLiteral("--export-processes"), exported,
         QStringLiteral("--fault"), QStringLiteral("dump-bad-block-checksum 1"), QStringLiteral("--quiet")}));

    const QStringList expected = QDir(exported).entryList(QDir::Files, QDir::Name);
    // The third process overwrote the first when it ran over the end of the ring.
    ASSERT_EQ(expected.size(), 2);
    const ProcessHeader last = ProcessHeader::FromBytes(ReadFileBytes(exported + u'/' + expected.last()));
    ASSERT_GT(last.FlashAddress() + qint64(last.Count()) * last.SampleSize(), FlashImageSize);

    const ScopedLinkState state(0, home);

    PtyLink pty(dir.path(), 7, device);
    FakeLinkHost &host = pty.host;
    RecorderLink &link = pty.link;
    ASSERT_TRUE(pty.Open());

    ScriptedUi ui;
    ui.ExpectMessage(QStringLiteral("Найден процесс..."), MsgButton::Yes);
    ui.ExpectMessage(QStringLiteral("Найден процесс..."), MsgButton::Yes);
    link.AFlashExecute();
    ui.VerifyAndClear();

    EXPECT_EQ(ReadFileBytes(FlashImagePath()), ReadFileBytes(image));
    EXPECT_EQ(host.ProgressPosition, 512);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_EQ(QDir(DataFolder()).entryList(QDir::Files, QDir::Name), expected);
    for (const QString &name : expected)
        EXPECT_EQ(ReadFileBytes(DataFolder() + name), ReadFileBytes(exported + u'/' + name)) << name.toStdString();

    link.CloseComPort();
    emulator.terminate();
    emulator.waitForFinished(3000);
}
