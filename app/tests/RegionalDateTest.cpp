// The date in the title of a report in the form of the desktop's regional settings (its LC_TIME
// locale), read once as the program starts: each locale is tried in a child process of this test
// program with LANG and LC_ALL set, as a desktop session would start the program.

#include "ReportTestKit.h"

#include "platform/rtl/RegionalSettings.h"

#include <QCoreApplication>
#include <QProcess>

using namespace reportkit;

namespace {

// The child: starts the program's date forms and window as the program does, prints the first
// process's report and writes its title line to the file the parent named.
class RegionalDateInChildProcess : public ReportFixture
{
};

} // namespace

TEST_F(RegionalDateInChildProcess, PrintsTheTitle)
{
    const QString out = qEnvironmentVariable("KILNAR_TITLE_FILE");
    if (out.isEmpty())
        GTEST_SKIP() << "run by RegionalDate.ReportTitleUnderEachLocale";
    FormatSettings = RegionalFormatSettings(DesktopTimeLocale());
    TestForm &f = Start();
    Select(f, Processes[0].file);
    const std::vector<QStringList> title = Rows(Pages(Print(f)), QStringLiteral("ReportTitle1"));
    ASSERT_EQ(title.size(), 1u);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(title[0].value(0).toUtf8());
}

// Printed on 14 March 2026 (the fixture's clock).
TEST(RegionalDate, ReportTitleUnderEachLocale)
{
    const struct {
        const char *locale;
        const char *date;
    } cases[] = {
        {"ru_RU.UTF-8", "14.03.2026"},
        {"de_DE.UTF-8", "14.03.26"},
        {"en_US.UTF-8", "3/14/26"},
        {"C", "14.03.26"},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const QString out = folder.filePath(QString::fromLatin1(c.locale));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.locale));
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.locale));
        env.remove(QStringLiteral("LC_TIME"));
        env.remove(QStringLiteral("GTEST_OUTPUT"));  // the child writes no report over the parent's
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KILNAR_TITLE_FILE"), out);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RegionalDateInChildProcess.PrintsTheTitle")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray log = child.readAll();
        ASSERT_EQ(child.exitCode(), 0) << log.toStdString();
        // The locale exists on this machine: the C library took it, so Qt did not fall back to
        // its own (which it says for the C locale).
        if (qstrcmp(c.locale, "C") != 0)
            EXPECT_FALSE(log.contains("Detected locale")) << log.toStdString();
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << log.toStdString();
        EXPECT_EQ(QString::fromUtf8(file.readAll()),
                  QStringLiteral("Tarnis. Отчет о процессе регистрации. ") + QLatin1String(c.date));
    }
}
