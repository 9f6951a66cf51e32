#pragma once

// Matrix dumps against their golden files (rewritten only with KILNAR_UPDATE_GOLDEN=1), and the
// independent checker run over fresh dumps.

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/testmain/TestTools.h"

// Compares a dump with golden/<name>.txt; the fresh dump is kept beside the other matrix
// artefacts for reading a difference.
inline void CompareMatrixGolden(const QString &name, const QString &dump)
{
    const QString path = QStringLiteral(KILNAR_TEST_DIR "/golden/") + name + QStringLiteral(".txt");
    const QByteArray bytes = dump.toUtf8();
    QFile actual(QStringLiteral(KILNAR_MATRIX_ARTEFACTS_DIR "/") + name + QStringLiteral(".txt"));
    if (actual.open(QIODevice::WriteOnly | QIODevice::Truncate))
        actual.write(bytes);
    if (qEnvironmentVariableIsSet("KILNAR_UPDATE_GOLDEN")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return;
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << "no golden " << path.toStdString();
    EXPECT_TRUE(golden.readAll() == bytes) << "dump differs from " << path.toStdString() << "; actual in "
                                           << actual.fileName().toStdString();
}

// Runs the checker on the dumps; every fault it reports fails the test.
inline void ExpectCheckerAccepts(const QStringList &dumps)
{
    QTemporaryDir dir;
    for (int i = 0; i < dumps.size(); ++i) {
        QFile f(dir.filePath(QStringLiteral("dump%1.txt").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dumps[i].toUtf8());
    }
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KILNAR_CHECK_MATRIX), dir.path()});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
}
