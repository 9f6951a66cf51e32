/*
 * Runs the emulator program once per case without a line, then reads back the archive files and
 * the flash image it wrote. Each exported file must satisfy the archive's header, length and
 * naming rules, and its header must equal the matching 16-byte slot in the image, which ties the
 * two outputs together.
 */
#include "archive/ProcessHeader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Processes the program generates and exports are archive files the program's own rules accept.
TEST(RecorderEmulatorProgram, ExportedProcessesPassTheArchiveRules)
{
    struct Case {
        const char *channels, *samples, *sensor;
        int expected; // processes kept: the ring drops the oldest when it is full
    };
    // The image holds 131072 bytes. At 4 channels, 5000 samples take 5000 * 4 * 2 = 40000 bytes,
    // so three processes fit and a fourth does not; at 5 channels, 13024 samples take 130240,
    // leaving room for one.
    const Case cases[] = {{"3", "300", "sht21", 6}, {"4", "5000", "sht15", 3}, {"5", "13024", "sht21", 1}};
    for (const Case &c : cases) {
        // A new directory per case keeps one case's files out of the next one's count.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("Data"));
        const QString image = dir.filePath(QStringLiteral("flash.bin"));
        QProcess p;
        p.start(QStringLiteral(KILNAR_BIN_DIR "/kilnar-recorder-emulator"),
                {QStringLiteral("--generate"), QStringLiteral("6"), QStringLiteral("--channels"), QLatin1String(c.channels),
                 QStringLiteral("--samples"), QLatin1String(c.samples), QStringLiteral("--period"), QStringLiteral("2"),
                 QStringLiteral("--sensor"), QLatin1String(c.sensor), QStringLiteral("--export-processes"), out,
                 QStringLiteral("--dump-image"), image, QStringLiteral("--quiet")});
        ASSERT_TRUE(p.waitForFinished(30 * 60 * 1000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();

        // Sorting by name matters: the loop below expects the k-th file to be slot k + 1.
        const QStringList files = QDir(out).entryList({QStringLiteral("??????_????.bin")}, QDir::Files, QDir::Name);
        EXPECT_EQ(files.size(), c.expected) << c.samples;
        QFile flash(image);
        ASSERT_TRUE(flash.open(QIODevice::ReadOnly));
        const QByteArray bytes = flash.readAll();
        ASSERT_EQ(bytes.size(), 0x20000);
        EXPECT_EQ(quint8(bytes[4]), QLatin1String(c.sensor) == QLatin1String("sht21") ? 0x21 : 0x15);
        for (int k = 0; k < files.size(); ++k) {
            QFile f(QDir(out).filePath(files[k]));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray data = f.readAll();
            const ProcessHeader h = ProcessHeader::FromBytes(data);
            EXPECT_EQ(CheckProcessHeader(h), 0) << files[k].toStdString();
            EXPECT_TRUE(IsProcessFileComplete(data.size(), h)) << files[k].toStdString();
            EXPECT_EQ(ProcessFileName(h), files[k]);
            EXPECT_EQ(h.Slot(), k + 1);
            EXPECT_EQ(h.IsSht21(), QLatin1String(c.sensor) == QLatin1String("sht21"));
            // The header is the image's slot k.
            EXPECT_EQ(bytes.mid(16 * (k + 1), 16), data.left(16));
        }
    }
}
