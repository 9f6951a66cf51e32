// libFuzzer target: the text layout of text objects on random texts, with and without tags, in
// real fonts. Five leading bytes choose the options (tags, word break, word wrap, font, style and
// size, width, paragraph gap, character spacing, the lines a part holds and where a window of the
// text is cut); the rest is the text, in UTF-8, its line feeds ending paragraphs. Besides what the
// sanitizers see, each input is held to what the layout promises:
// - every wrapped line has one format record per character, and each points into the source;
// - measuring alone, a window of a paragraph at a time, counts the lines of the whole layout;
// - a paragraph cut anywhere gives the whole paragraph's lines as far as it calls them final, and
//   the rest a part of those lines leaves over is laid out as the rest of the whole text;
// - the text a part keeps and the text it leaves over are together the source: nothing lost,
//   doubled or moved but the blank the lines were broken at, and the kept lines' characters all in
//   the kept text;
// - the text a part leaves over, laid out again, gives the lines and formats that followed in the
//   whole layout;
// - the lines draw, and measure a width.
// Built with clang and the address and undefined-behaviour sanitizers.

#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/testmain/FuzzCheck.h"
#include "report/core/DrawText.h"

#include <QRegularExpression>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace {

const char *const Faces[] = {"Liberation Sans", "DejaVu Sans", "Liberation Serif", "Liberation Mono"};

struct Options {
    bool tags, wordBreak, wordWrap;
    TFontStyles style;
    int face, size, width, partLines;
    Extended gap, spacing;
    qsizetype cutAt;
};

// Each wrapped line has a record per character, pointing into the source text.
void CheckRecords(const TfrxDrawText &dt)
{
    CHECK(dt.TagLines.Count() == dt.WrappedLines.Count());
    for (int k = 0; k < dt.WrappedLines.Count(); ++k) {
        const TfrxHTMLTags &tags = dt.TagLines.GetItems(k);
        CHECK(tags.Count() == dt.WrappedLines.Get(k).size());
        for (int j = 0; j < tags.Count(); ++j)
            CHECK(tags[j].SourcePos >= 1 && tags[j].SourcePos <= dt.SourceText.size());
    }
}

// The text a part keeps and the text it leaves over are together the text laid out: the kept text
// is its beginning (a broken word's hyphen added), and the rest its end behind the formats in force
// there (tags only) and without the blank the lines were broken at, if any. That blank is on no
// line; every character of the kept lines lies in the kept text.
void CheckSplit(const QString &laidOut, QString kept, const QString &rest, const Options &o,
                const std::vector<int> &keptRecords, const std::set<int> &recorded)
{
    if (o.wordBreak && !laidOut.startsWith(kept) && kept.endsWith(u'-'))
        kept.chop(1);
    CHECK(laidOut.startsWith(kept));
    for (const int pos : keptRecords)
        CHECK(pos <= kept.size());
    const QString tail = laidOut.mid(kept.size());
    if (rest.isEmpty()) {
        CHECK(tail.isEmpty());
        return;
    }
    qsizetype restStart = rest.size() - tail.size();
    if (!rest.endsWith(tail)) {
        CHECK(tail.startsWith(u' ') && rest.endsWith(QStringView(tail).mid(1)));
        CHECK(recorded.count(int(kept.size()) + 1) == 0);
        restStart = rest.size() - (tail.size() - 1);
    }
    // What comes ahead of the rest is tags and nothing else.
    static const QRegularExpression tags(QStringLiteral("^(?:<[^<>]*>)*$"));
    const QString prefix = rest.left(restStart);
    CHECK(o.tags ? tags.match(prefix).hasMatch() : prefix.isEmpty());
}

struct Whole {
    QStringList lines;
    std::vector<std::vector<TfrxHTMLTag>> records;
};

Whole Snapshot(const TfrxDrawText &dt)
{
    Whole w;
    for (int k = 0; k < dt.WrappedLines.Count(); ++k) {
        w.lines << dt.WrappedLines.Get(k);
        const TfrxHTMLTags &tags = dt.TagLines.GetItems(k);
        std::vector<TfrxHTMLTag> line;
        for (int j = 0; j < tags.Count(); ++j)
            line.push_back(tags[j]);
        w.records.push_back(std::move(line));
    }
    return w;
}

void SetUp(TfrxDrawText &dt, const Options &o, int height)
{
    TFont font;
    font.SetName(QString::fromLatin1(Faces[o.face]));
    font.SetSize(o.size);
    font.SetStyle(o.style);
    font.SetColor(clBlack);
    dt.SetFont(&font);
    dt.SetOptions(o.wordWrap, o.tags, false, o.wordBreak, false, true, 0);
    dt.SetGaps(o.gap, o.spacing, 0);
    const TfrxIntRect area{0, 0, o.width, height};
    dt.SetDimensions(1, 1, 1, area, area);
}

void Run(const Options &o, const QString &text)
{
    TWideStrings source;
    source.SetTextStr(text);
    if (source.Count() == 0)
        return;

    // The whole text.
    TfrxDrawText dt;
    SetUp(dt, o, 100000);
    dt.SetText(&source);
    CheckRecords(dt);
    const Whole whole = Snapshot(dt);
    CHECK(!whole.lines.isEmpty());

    // Counted alone, a window at a time.
    dt.HeightWindow = 48 + o.cutAt % 64;
    dt.SetTextForHeight(&source);
    CHECK(dt.WrappedLines.Count() == whole.lines.size());

    // The first paragraph cut: its final lines are the whole's, and the next begins as the whole's.
    const QString first = source.Get(0);
    if (o.wordWrap && first.size() > 1) {
        const qsizetype cut = 1 + o.cutAt % (first.size() - 1);
        TWideStrings cutText;
        cutText.Add(first.left(cut));
        dt.SetText(&cutText, INT_MAX, true);
        CheckRecords(dt);
        const int certain = dt.CertainLines;
        CHECK(certain < dt.WrappedLines.Count());
        CHECK(certain < whole.lines.size());
        for (int k = 0; k < certain; ++k) {
            CHECK(dt.WrappedLines.Get(k) == whole.lines[k]);
            for (int j = 0; j < whole.lines[k].size(); ++j)
                CHECK(dt.TagLines.GetItems(k)[j].SameFormat(whole.records[size_t(k)][size_t(j)]));
        }
        // Where the next line begins, and in what format, is all a part needs of the cut layout: the
        // rest a part of certain lines leaves over from it, followed by the text after the cut, is
        // laid out as the rest the whole text leaves.
        const Extended pitch = dt.LineHeight();
        const int height = int(pitch * certain);
        SetUp(dt, o, height);
        dt.SetText(&cutText, INT_MAX, true);
        bool cutBreak = false;
        QString cutRest = dt.GetOutBoundsText(cutBreak);
        CHECK(cutRest.endsWith(QStringLiteral("\r\n")));
        cutRest.chop(2);
        cutRest += first.mid(cut);
        for (int i = 1; i < source.Count(); ++i)
            cutRest += QStringLiteral("\r\n") + source.Get(i);
        cutRest += QStringLiteral("\r\n");
        SetUp(dt, o, height);
        dt.SetText(&source);
        bool wholeBreak = false;
        const QString wholeRest = dt.GetOutBoundsText(wholeBreak);
        CHECK(cutBreak == wholeBreak);
        TWideStrings cutLines, wholeLines;
        cutLines.SetTextStr(cutRest);
        wholeLines.SetTextStr(wholeRest);
        SetUp(dt, o, 100000);
        dt.SetText(&wholeLines);
        const Whole expected = Snapshot(dt);
        SetUp(dt, o, 100000);
        dt.SetText(&cutLines);
        CHECK(dt.WrappedLines.Count() == expected.lines.size());
        for (int k = 0; k < dt.WrappedLines.Count(); ++k) {
            CHECK(dt.WrappedLines.Get(k) == expected.lines[k]);
            for (int j = 0; j < expected.lines[k].size(); ++j)
                CHECK(dt.TagLines.GetItems(k)[j].SameFormat(expected.records[size_t(k)][size_t(j)]));
        }
    }

    // Drawn and measured, for the sanitizers (the layout's font is then in the style the text ended
    // in: a user of the layout sets the font before each text).
    SetUp(dt, o, 100000);
    dt.SetText(&source);
    RecordingCanvas canvas;
    dt.DrawText(&canvas, o.partLines % 4, vaTop);
    dt.CalcWidth();

    // A part of partLines lines, and the rest laid out again.
    TfrxDrawText part;
    SetUp(part, o, 0);
    const Extended pitch = part.LineHeight();
    SetUp(part, o, int(pitch * o.partLines));
    part.SetText(&source);
    const int kept = std::min(int(whole.lines.size()), part.FittingLines());
    const QString laidOut = part.SourceText;
    std::vector<int> keptRecords;
    std::set<int> recorded;
    for (int k = 0; k < part.TagLines.Count(); ++k) {
        const TfrxHTMLTags &tags = part.TagLines.GetItems(k);
        for (int j = 0; j < tags.Count(); ++j) {
            recorded.insert(tags[j].SourcePos);
            if (k < kept)
                keptRecords.push_back(tags[j].SourcePos);
        }
    }
    bool paraBreak = false;
    const QString rest = part.GetOutBoundsText(paraBreak);
    CheckSplit(laidOut, part.GetInBoundsText(), rest, o, keptRecords, recorded);
    if (rest.isEmpty())
        return;
    CHECK(part.WrappedLines.Count() == kept);
    // A paragraph gap makes the first line of the rest a first line; so does no wrapping.
    if (!o.wordWrap || (paraBreak && o.gap != 0))
        return;
    TWideStrings restLines;
    restLines.SetTextStr(rest);
    SetUp(part, o, 100000);
    part.SetText(&restLines);
    CheckRecords(part);
    CHECK(part.WrappedLines.Count() == whole.lines.size() - kept);
    for (int k = 0; k < part.WrappedLines.Count(); ++k) {
        const QString line = part.WrappedLines.Get(k);
        CHECK(line == whole.lines[kept + k]);
        for (int j = 0; j < line.size(); ++j)
            CHECK(part.TagLines.GetItems(k)[j].SameFormat(whole.records[size_t(kept + k)][size_t(j)]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    Options o;
    o.tags = data[0] & 1;
    o.wordBreak = data[0] & 2;
    o.wordWrap = (data[0] & 0x0C) != 0x0C;  // mostly wrapped
    o.face = (data[0] >> 4) & 3;
    if (data[0] & 0x40)
        o.style.Include(fsBold);
    if (data[0] & 0x80)
        o.style.Include(fsItalic);
    o.width = 2 + data[1];
    o.size = 5 + data[2] % 20;
    o.partLines = 1 + (data[2] >> 5);
    o.gap = (data[3] & 7) == 7 ? Extended(data[3] >> 3) / 2 : 0;
    o.spacing = (data[3] & 0x30) == 0x30 ? Extended((data[3] >> 6) + 1) / 2 : 0;
    o.cutAt = data[4];
    // Long enough for many lines, short enough for many inputs a second under the sanitizers.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 5), qsizetype(std::min<size_t>(size - 5, 3000)));
    TfrxDrawTextLock lock(frxDrawText());
    try {
        Run(o, text);
    } catch (const EConvertError &) {
        // A malformed hexadecimal colour is refused.
    }
    return 0;
}
