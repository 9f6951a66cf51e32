#pragma once

// A layout engine that measures with round numbers: every character 60 units wide at 600 dots per
// inch (9.6 screen pixels), a blank 30, a cell 100 high (16 screen pixels).

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/rtl/SysUtils.h"
#include "report/core/DrawText.h"

class FakeMeasurer : public TfrxTextMeasurer
{
public:
    static constexpr int Char = 60;
    static constexpr int Blank = 30;
    static constexpr int Cell = 100;

    void Extents(const TFont&, const QString& text, int* out) override
    {
        int sum = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            sum += text.at(i) == u' ' ? Blank : Char;
            out[i] = sum;
        }
    }
    int CellHeight(const TFont&) override { return Cell; }
};

inline QStringList WrappedLines(const TfrxDrawText& dt)
{
    QStringList out;
    for (int i = 0; i < dt.WrappedLines.Count(); ++i)
        out << dt.WrappedLines.Get(i);
    return out;
}

inline QList<int> ParagraphFlags(const TfrxDrawText& dt)
{
    QList<int> out;
    for (int i = 0; i < dt.WrappedLines.Count(); ++i)
        out << dt.ParagraphFlags(i);
    return out;
}

inline void SetLines(TfrxDrawText& dt, const QStringList& lines)
{
    TWideStrings text;
    for (const QString& line : lines)
        text.Add(line);
    dt.SetText(&text);
}

// Every wrapped line has one record per character, and each record points at its character in
// the source text: the hyphen's at the character before it, the blank of a line that held only
// tags at the line's end.
inline void ExpectRecordsMatchCharacters(const TfrxDrawText& dt)
{
    ASSERT_EQ(dt.TagLines.Count(), dt.WrappedLines.Count());
    for (int k = 0; k < dt.WrappedLines.Count(); ++k) {
        const QString line = dt.WrappedLines.Get(k);
        const TfrxHTMLTags& tags = dt.TagLines.GetItems(k);
        ASSERT_EQ(tags.Count(), line.size()) << "line " << k << ": " << line.toStdString();
        for (int j = 0; j < line.size(); ++j) {
            const int pos = tags[j].SourcePos;
            ASSERT_GE(pos, 1);
            ASSERT_LE(pos, dt.SourceText.size());
            const QChar source = dt.SourceText.at(pos - 1);
            const bool hyphen = j > 0 && j == line.size() - 1 && line.at(j) == u'-' && pos == tags[j - 1].SourcePos;
            const bool tagsOnly = line == QStringLiteral(" ") && source == u'\r';
            EXPECT_TRUE(source == line.at(j) || hyphen || tagsOnly)
                << "line " << k << " char " << j << " '" << QString(line.at(j)).toStdString() << "' at "
                << pos << " '" << QString(source).toStdString() << "'";
        }
    }
}

// A font of the given face and size at screen resolution.
inline std::unique_ptr<TFont> MakeFont(const QString& name = QStringLiteral("Arial"), int size = 10,
                                       TFontStyles style = {})
{
    auto font = std::make_unique<TFont>();
    font->SetName(name);
    font->SetSize(size);
    font->SetStyle(style);
    font->SetColor(clBlack);
    return font;
}

// The engine with the round-number measurer, Arial 10 pt, word wrap and tags on, a layout width
// (and clip rectangle) of width x height at the origin.
struct FakeLayout
{
    TfrxDrawText dt;
    FakeLayout(int width = 96, int height = 100)
    {
        dt.SetMeasurer(std::make_shared<FakeMeasurer>());
        dt.SetFont(MakeFont().get());
        Options();
        Size(width, height);
    }
    void Options(bool wordBreak = false, bool tags = true, int rotation = 0, bool rtl = false)
    {
        dt.SetOptions(true, tags, rtl, wordBreak, false, true, rotation);
    }
    void Size(int width, int height, Extended scale = 1)
    {
        const TfrxIntRect layout{0, 0, width, height};
        const TfrxIntRect clip{0, 0, int(Round(width * scale)), int(Round(height * scale))};
        dt.SetDimensions(scale, scale, 1, layout, clip);
    }
};
