#pragma once

// LibreOffice converting a CSV of the data table, for scale beside the report benchmarks.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

// One LibreOffice run converting the CSV to the format ("pdf", "xls", "html", "ods") in outDir; its time in
// milliseconds (negative when it failed).
inline double OfficeRun(const QString &office, const QString &profile, const QString &csv, const QString &outDir,
                        const QString &format = QStringLiteral("pdf"))
{
    QElapsedTimer t;
    t.start();
    QProcess run;
    run.start(office, {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + profile,
                       QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"), format,
                       QStringLiteral("--outdir"), outDir, csv});
    if (!run.waitForFinished(600000) || run.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

// A CSV field: quoted, quotes doubled.
inline QByteArray CsvField(const QString &text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return "\"" + quoted.toUtf8() + "\"";
}
