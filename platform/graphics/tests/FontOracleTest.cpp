/*
 * Measures 36 combinations of face, weight, pixel size and text with FontInstance and has a Python
 * script answer the same questions from the same font files. Each pass of the loops adds one
 * answer to ours and one request line to input. The script runs once over the whole batch and its
 * lines are matched by position, so the two lists must stay in step.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "platform/graphics/FontEngine.h"
#include "platform/testmain/TestTools.h"

// Our advances and cell heights against a reading of the same files by fontTools.
TEST(FontOracle, AdvancesAndCellHeightsEqualTheFontFilesOwn)
{
    const QStringList faces = {"Arial", "Times New Roman", "Courier New"};
    const QStringList texts = {
        QStringLiteral("Kiln firing, temperature log"),
        QStringLiteral("Печь: температура обжига"),
        QStringLiteral("0123456789 -273.15"),
    };
    QByteArray input;
    QStringList ours;
    for (const QString& face : faces)
        for (TFontStyles style : {TFontStyles(), TFontStyles({fsBold})})
            for (int ppem : {13, 83})
                for (const QString& text : texts) {
                    TFont font;
                    font.SetName(face);
                    font.SetStyle(style);
                    font.SetHeight(-ppem);
                    const FontInstance instance(font);
                    // Simulated bold would widen the advances beyond those in the font file, so a
                    // real bold file is required.
                    ASSERT_FALSE(instance.Ref().SimulateBold);
                    // CumulativeExtents writes through a bare pointer, so the list needs one slot
                    // per UTF-16 unit beforehand.
                    QList<int> sums(text.size());
                    instance.CumulativeExtents(text, sums.data());
                    QStringList parts;
                    for (int s : sums)
                        parts.append(QString::number(s));
                    ours.append(parts.join(',') + '\t' + QString::number(instance.Height()));
                    input += (instance.Ref().File + '\t' + QString::number(ppem) + '\t' + text + '\n').toUtf8();
                }
    // The system's interpreter, whose packages build.sh installs, before any other on the path.
    const QString python = QFileInfo("/usr/bin/python3").isExecutable() ? "/usr/bin/python3" : Tool("python3");
    const QByteArray out = RunTool(python, {KILNAR_TEST_DIR "/font_oracle.py"}, input);
    const QStringList theirs = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(theirs.size(), ours.size());
    const QStringList lines = QString::fromUtf8(input).split('\n');
    for (int i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << lines[i].toStdString();
}
