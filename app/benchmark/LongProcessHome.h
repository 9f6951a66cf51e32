#pragma once

// A program folder of its own holding the longest process of three channels, with the report
// library started and the staged templates found: what a benchmark of report 1 starts from. The
// main window made afterwards shows the process with ShowIn.

#include "app/FormMain.h"
#include "app/benchmark/LongProcess.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProcessFileWriter.h"
#include "platform/rtl/AppPaths.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/preview/PreviewPages.h"

#include <QDir>
#include <QTemporaryDir>

class LongProcessHome
{
public:
    explicit LongProcessHome(const char *binDir)
    {
        frxReportCoreStart();
        frxInstallEngine();
        frxInstallPreviewPages();
        SetAppDirForTesting(home_.path());
        SetExecutableDirForTesting(QString::fromLocal8Bit(binDir));
        QDir(home_.path()).mkpath(QStringLiteral("Data"));
        WriteProcessFile(ProcessFilePath(QStringLiteral("170305_1430.bin")), LongProcess(3));
    }
    ~LongProcessHome()
    {
        SetExecutableDirForTesting(QString());
        SetAppDirForTesting(QString());
        frxReportCoreStop();
    }
    LongProcessHome(const LongProcessHome &) = delete;
    LongProcessHome &operator=(const LongProcessHome &) = delete;

    // The window at its benchmark size with the process selected and shown.
    static void ShowIn(TForm1 &form)
    {
        form.resize(1000, 700);
        form.RefreshProcessList();
        form.SelectLastProcess();
    }

private:
    QTemporaryDir home_;
};
