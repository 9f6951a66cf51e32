#include <gtest/gtest.h>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/tests/ExternalTools.h"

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
                    ASSERT_FALSE(instance.Ref().SimulateBold);
                    QList<int> sums(text.size());
                    instance.CumulativeExtents(text, sums.data());
                    QStringList parts;
                    for (int s : sums)
                        parts.append(QString::number(s));
                    ours.append(parts.join(',') + '\t' + QString::number(instance.Height()));
                    input += (instance.Ref().File + '\t' + QString::number(ppem) + '\t' + text + '\n').toUtf8();
                }
    const ToolResult r = RunTool("python3", {KILNAR_TEST_DIR "/font_oracle.py"}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList theirs = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(theirs.size(), ours.size());
    const QStringList lines = QString::fromUtf8(input).split('\n');
    for (int i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << lines[i].toStdString();
}
