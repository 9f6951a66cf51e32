// Long memos prepared by the engine with the real fonts, split over many pages, exported to PDF as
// text and read back by poppler's pdftotext: every word of the source is there in its order, and
// every line of text lies within the memo part it belongs to. One paragraph, many paragraphs, runs
// of subscript, superscript and bold over page breaks, and words longer than a line.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/testmain/TestTools.h"
#include "report/core/MemoView.h"
#include "report/export/benchmark/LongMemoKit.h"
#include "report/export/tests/PDFTestTools.h"

namespace {

// The text without its tags and blanks: what the pages must show, in order.
QString Letters(const QString &text, bool tags)
{
    QString out = text;
    if (tags)
        out.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

// Runs of the given tag, each some runChars characters long, every so often in text, beginning and
// ending between words.
QString WithRuns(const QString &text, const QStringList &tags, qsizetype runChars, qsizetype every)
{
    QString out;
    qsizetype from = 0;
    for (int k = 0; from < text.size(); ++k) {
        qsizetype start = text.indexOf(u' ', from + every);
        if (start < 0)
            break;
        qsizetype end = text.indexOf(u' ', start + runChars);
        if (end < 0)
            end = text.size();
        const QString &tag = tags[k % tags.size()];
        out += text.mid(from, start + 1 - from) + u'<' + tag + u'>' + text.mid(start + 1, end - start - 1) + QStringLiteral("</")
             + tag + u'>';
        from = end;
    }
    return out + text.mid(from);
}

// Words longer than a line, put in place of every fifteenth word.
QString WithLongWords(const QString &text)
{
    QStringList words = text.split(u' ');
    for (qsizetype i = 7; i < words.size(); i += 15)
        words[i] = QStringLiteral("Temperaturüberwachungseinrichtung").repeated(3) + QString::number(i);
    return words.join(u' ');
}

struct Case {
    const char *name;
    QString text;
    memokit::Layout layout;
};

memokit::Layout Layout(bool tags, Extended paperHeight, Extended memoWidth, const char *font)
{
    memokit::Layout layout;
    layout.tags = tags;
    layout.paperHeight = paperHeight;
    layout.memoWidth = memoWidth;
    layout.fontName = QString::fromLatin1(font);
    layout.headerHeight = 18.9;
    return layout;
}

} // namespace

TEST(LongMemoPDF, EveryWordIsPrintedInOrderWithinItsMemo)
{
    memokit::Start();
    const QString prose = memokit::Prose(40000, false, 1 << 20);
    const QString paragraphs = memokit::Prose(40000, false, 900);
    const Case cases[] = {
        {"one paragraph", prose, Layout(false, 297, 300, "DejaVu Sans")},
        {"one paragraph on small pages", prose.left(6000), Layout(false, 46, 300, "DejaVu Sans")},
        {"many paragraphs", paragraphs, Layout(false, 150, 450, "Liberation Serif")},
        {"subscript, superscript and bold runs", WithRuns(prose, {"sub", "sup", "b"}, 2500, 1500),
         Layout(true, 150, 300, "Liberation Sans")},
        {"one subscript run", QStringLiteral("<sub>") + prose.left(6000) + QStringLiteral("</sub>"), Layout(true, 50, 300, "Liberation Sans")},
        {"runs over paragraphs", WithRuns(paragraphs, {"sup", "b", "sub"}, 3000, 800),
         Layout(true, 297, 300, "DejaVu Sans")},
        {"words longer than the line", WithLongWords(paragraphs.left(12000)), Layout(false, 100, 300, "DejaVu Sans")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memokit::Run run;
        ASSERT_TRUE(run.Prepare(c.text, c.layout));
        ASSERT_GT(run.Pages(), 3);
        const QString file = dir.filePath(QStringLiteral("memo.pdf"));
        ASSERT_TRUE(run.ExportPDF(file, false));

        const QList<QList<pdftest::TextLine>> pages = pdftest::PageLines(file);
        ASSERT_EQ(pages.size(), run.Pages());
        QString read;
        for (int p = 0; p < pages.size(); ++p) {
            // The memo's part on the page, in points from the page top as the export places it (the
            // objects moved by the margin).
            TfrxReportPage *page = run.report->PreviewPages()->GetPage(p);
            TfrxComponent *found = page->FindObject(QStringLiteral("Story"));
            auto *story = found ? found->As<TfrxCustomMemoView>() : nullptr;
            ASSERT_NE(story, nullptr) << "page " << p + 1;
            const double top = page->TopMargin * 0.05 + double(story->AbsTop() + page->TopMargin * fr01cm) * 0.75;
            const double bottom = top + double(story->Height()) * 0.75;
            for (const pdftest::TextLine &line : pages[p]) {
                read += line.text;
                EXPECT_GE(line.top, top - 2) << "page " << p + 1 << ": " << line.text.toStdString();
                EXPECT_LE(line.bottom, bottom + 2) << "page " << p + 1 << ": " << line.text.toStdString();
            }
        }
        const QString want = Letters(c.text, c.layout.tags);
        read = Letters(read, false);
        qsizetype same = 0;
        while (same < want.size() && same < read.size() && want.at(same) == read.at(same))
            ++same;
        EXPECT_EQ(same, want.size()) << "read " << read.size() << " of " << want.size() << " letters; from letter "
                                     << same << " the source has \"" << want.mid(same, 60).toStdString()
                                     << "\", the PDF \"" << read.mid(same, 60).toStdString() << '"';
    }
}
