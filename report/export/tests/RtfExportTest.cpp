#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/testmain/TestTools.h"
#include "report/core/Report.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/tests/RtfTestTools.h"

using namespace rtftest;

TEST(RtfExportDump, WritesFixtures)
{
    support::ScopedTestEngine engine;
    for (const RtfFixture &f : Fixtures()) {
        auto scene = f.Make();
        QFile out(QStringLiteral("/tmp/rtf71/%1.rtf").arg(QLatin1String(f.Name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(ExportBytes(*scene, f.Setup));
    }
}
#include "report/export/tests/support/MatrixTestFilter.h"
TEST(RtfExportDump, Matrix)
{
    support::ScopedTestEngine engine;
    auto scene = OnePageScene();
    TMatrixTestFilter f(mpRTF);
    f.ShowProgress = false;
    scene->Export(f);
    printf("%s\n", qPrintable(DumpMatrix(*f.Matrix())));
}
