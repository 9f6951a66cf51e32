// The text export printed on the private print server's raw queue: what reaches the queue's
// device, the jobs' titles, and a queue that refuses jobs.

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "PrintServer.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/MemoView.h"
#include "report/core/Utils.h"
#include "report/export/PrnInitDialog.h"
#include "report/export/TxtExport.h"
#include "report/preview/Printers.h"

#include <QComboBox>
#include <QSpinBox>

namespace {

const QString kRaw = QStringLiteral("kilnar-raw");

// A small export of two pages into path, printed when the filter asks for it.
QByteArray ExportTo(TfrxTXTExport &f, const QString &path)
{
    f.FileName = path;
    EXPECT_TRUE(f.Start());
    for (int p = 0; p < 2; ++p) {
        f.StartPage(nullptr, p);
        TfrxMemoView m(nullptr);
        m.SetBounds(0, 0, 140, 16);
        m.SetText(QStringLiteral("Печь %1 температура").arg(p + 1));
        f.ExportObject(&m);
        f.FinishPage(nullptr, p);
    }
    f.Finish();
    return ReadFileBytes(path);
}

// Titles of the queue's completed jobs, oldest first.
QStringList CompletedTitles(const QString &queue)
{
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_COMPLETED);
    QStringList titles;
    for (int i = 0; i < n; ++i)
        titles << QString::fromUtf8(jobs[i].title);
    cupsFreeJobs(n, jobs);
    return titles;
}

struct RawQueue
{
    RawQueue()
    {
        frxPrinters()->FillPrinters();
        frxPrinters()->SetPrinterIndex(frxPrinters()->IndexOf(kRaw));
    }
};

} // namespace

TEST(TxtPrintServer, OneCopyIsInitStringThenTheExport)
{
    RawQueue queue;
    ASSERT_TRUE(frxPrinters()->HasPhysicalPrinters());
    QTemporaryDir dir;
    TfrxTXTExport f;
    f.PrintAfter = true;
    f.PrinterDialog = false;
    f.SelectedType = 1;
    f.PrinterTypes[1].Commands[0].Trigger = true;
    f.PrinterTypes[1].Commands[5].Trigger = true;
    const QString path = dir.filePath("kiln.prn");
    const QByteArray exported = ExportTo(f, path);
    PrintServer::WaitIdle(kRaw);
    const QString expected = dir.filePath("expected");
    WriteFileBytes(expected, QByteArray::fromHex("1b40121b471b351b57001b50") + exported);
    RunTool(Tool("cmp"), {expected, PrintServer::Output(kRaw)});
    EXPECT_EQ(ReadFileBytes(path), exported);
}

TEST(TxtPrintServer, ThreeCopiesAreThreeJobsTitledWithTheFile)
{
    RawQueue queue;
    QTemporaryDir dir;
    // Jobs an earlier test left in the queue finish first; then only this test's jobs are counted.
    PrintServer::WaitIdle(kRaw);
    const qsizetype before = CompletedTitles(kRaw).count(QStringLiteral("three.prn"));
    // A folder of the test's own: the other print tests run beside it and make files of their own.
    const PrivateTempFolder temp;
    const QStringList tempsBefore = QDir(GetTemporaryFolder()).entryList({QStringLiteral("fr*")}, QDir::Files);
    TfrxTXTExport f;
    f.PrintAfter = true;
    ScriptedUi ui;
    ui.ExpectModal([](QDialog &d) {
        auto &dialog = dynamic_cast<TfrxPrnInit &>(d);
        // The dialog lists the server's queues.
        EXPECT_GE(dialog.PrinterCB->findText(kRaw), 0);
        EXPECT_EQ(dialog.PrinterCB->currentText(), kRaw);
        dialog.CopiesE->setValue(3);
        dialog.resize(491, 218);
        dialog.grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/txt-printer-dialog.png"));
        return 1;
    });
    const QByteArray exported = ExportTo(f, dir.filePath("three.prn"));
    PrintServer::WaitIdle(kRaw);
    EXPECT_EQ(CompletedTitles(kRaw).count(QStringLiteral("three.prn")), before + 3);
    EXPECT_EQ(ReadFileBytes(dir.filePath("three.prn")), exported);
    EXPECT_EQ(QDir(GetTemporaryFolder()).entryList({QStringLiteral("fr*")}, QDir::Files), tempsBefore);
}

TEST(TxtPrintServer, RejectingQueueRaisesAndKeepsTheExport)
{
    RawQueue queue;
    QTemporaryDir dir;
    TfrxTXTExport f;
    f.PrintAfter = true;
    f.PrinterDialog = false;
    PrintServer::Admin(QStringLiteral("cupsreject"), {QStringLiteral("-r"), QStringLiteral("closed for the test"), kRaw});
    QString message;
    try {
        ExportTo(f, dir.filePath("refused.prn"));
    } catch (const Exception &e) {
        message = e.Message();
    }
    PrintServer::Admin(QStringLiteral("cupsaccept"), {kRaw});
    EXPECT_TRUE(message.contains(QStringLiteral("not accepting"), Qt::CaseInsensitive)) << message.toStdString();
    // The export is whole: "Печь" in 1251, two pages.
    const QByteArray kept = ReadFileBytes(dir.filePath("refused.prn"));
    EXPECT_EQ(kept.left(4), QByteArray("\xCF\xE5\xF7\xFC"));
    EXPECT_EQ(kept.count('\x0C'), 2);
}
