#pragma once

// Test equipment of the PDF export tests: A4 pages, a walker that drives a filter in the export
// order of calls, an outline of items on given pages, a line of text put into a page through the
// font registration, and the reader (pdf_probe.py: pikepdf and fontTools) whose answers the tests
// check.

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Bands.h"
#include "report/core/ReportPages.h"
#include "report/core/Services.h"
#include "report/core/Utils.h"
#include "report/export/PDFExport.h"

namespace pdftest {

// An A4 page as the store hands it over: its size from the paper, margins in millimetres and the
// page moved to them (pixels).
inline std::unique_ptr<TfrxReportPage> A4Page(Extended leftMargin = 10, Extended topMargin = 10)
{
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    page->SetWidth(210 * fr01cm);
    page->SetHeight(297 * fr01cm);
    page->LeftMargin = leftMargin;
    page->TopMargin = topMargin;
    page->SetLeft(leftMargin * fr01cm);
    page->SetTop(topMargin * fr01cm);
    return page;
}

// A filter with a fixed identifier and clock.
inline std::unique_ptr<TfrxPDFExport> FixedExport()
{
    auto pdf = std::make_unique<TfrxPDFExport>(nullptr);
    pdf->NewGuidText = [] { return QStringLiteral("{0123ABCD-4567-89EF-0123-456789ABCDEF}"); };
    pdf->Now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
    pdf->ShowDialog = false;
    return pdf;
}

// Drives the filter as the export walker does: Start, then per chosen page StartPage, the page's
// objects (fill may also throw), FinishPage also when the page raised, and Finish also after an
// exception. An error lands in errors; answers false then. prepare may set up each page (its
// colour) before StartPage.
inline bool Walk(TfrxPDFExport &pdf, int pageCount, const std::function<void(TfrxReportPage *, int)> &fill,
                 QStringList *errors = nullptr, const std::function<void(TfrxReportPage *)> &prepare = nullptr)
{
    TStringList list;
    try {
        frxParsePageNumbers(pdf.PageNumbers, &list, pageCount);
        if (!pdf.Start())
            return true;
        try {
            for (int i = 0; i < pageCount; ++i) {
                if (list.Count() > 0 && list.IndexOf(QString::number(i + 1)) < 0)
                    continue;
                auto page = A4Page();
                if (prepare)
                    prepare(page.get());
                pdf.StartPage(page.get(), i);
                try {
                    if (fill)
                        fill(page.get(), i);
                } catch (...) {
                    pdf.FinishPage(page.get(), i);
                    throw;
                }
                pdf.FinishPage(page.get(), i);
            }
        } catch (...) {
            pdf.Finish();
            throw;
        }
        pdf.Finish();
    } catch (const std::exception &e) {
        if (errors)
            *errors << QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// Puts one line of text at (x, y) points into the current page through the font registration.
inline QString PutText(TfrxPDFExport &pdf, const TFont &font, const QString &text, double x, double y,
                       bool rtl = false)
{
    const int index = pdf.RegisterFont(&font);
    TfrxPDFFont *pdfFont = pdf.PageFont(index);
    const QString glyphs = pdfFont->RemapString(text, rtl);
    QByteArray hex;
    for (QChar g : glyphs)
        hex += QByteArray::number(g.unicode(), 16).toUpper().rightJustified(4, '0');
    pdf.PageContent->WriteBuffer("BT\r\n" + pdfFont->ResourceName.toLatin1() + " 12 Tf\r\n" + QByteArray::number(x)
                                 + " " + QByteArray::number(y) + " Td\r\n<" + hex + "> Tj\r\nET\r\n");
    return glyphs;
}

inline std::unique_ptr<TFont> Font(const QString &name, TFontStyles style = {})
{
    auto font = std::make_unique<TFont>();
    font->SetName(name);
    font->SetSize(12);
    font->SetStyle(style);
    return font;
}

// An outline of items (text, page index, top, depth), depth-first.
class TestOutline : public TfrxCustomOutline
{
public:
    struct Item
    {
        QString Text;
        int Page = 0;
        int Top = 0;
        std::vector<Item> Children;
    };
    explicit TestOutline(TfrxCustomPreviewPages *pages) : TfrxCustomOutline(pages) {}
    int GetCount() override { return int(Current()->Children.size()); }
    void AddItem(const QString &, int) override {}
    void LevelDown(int index) override { path_.push_back(index); }
    void LevelRoot() override { path_.clear(); }
    void LevelUp() override
    {
        if (!path_.empty())
            path_.pop_back();
    }
    void GetItem(int index, QString &text, int &page, int &top) override
    {
        const Item &item = Current()->Children.at(size_t(index));
        text = item.Text;
        page = item.Page;
        top = item.Top;
    }
    void ShiftItems(TfrxXMLItem *, int) override {}
    TfrxXMLItem *GetCurPosition() override { return nullptr; }

    Item Root;

private:
    Item *Current()
    {
        Item *item = &Root;
        for (int k : path_)
            item = &item->Children.at(size_t(k));
        return item;
    }
    std::vector<int> path_;
};

// qpdf --check: empty for a sound file, else what qpdf said (a fault, or a warning).
inline std::string QpdfCheck(const QString &file, const QString &password = QString())
{
    QStringList args{QStringLiteral("--check")};
    if (!password.isEmpty())
        args << QStringLiteral("--password=") + password;
    const ToolRun run = RunToolCaptured(Tool("qpdf"), args << file);
    if (run.exitCode == 0 && run.err.isEmpty())
        return {};
    return (QString::number(run.exitCode) + QLatin1Char(' ') + QString::fromUtf8(run.out + run.err)).toStdString();
}

// ImageMagick's normalised root-mean-square difference of two pictures of one size (0 equal,
// 1 opposite).
inline double Rmse(const QString &a, const QString &b)
{
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/compare"),
                                        {QStringLiteral("-metric"), QStringLiteral("RMSE"), a, b,
                                         QStringLiteral("null:")});
    static const QRegularExpression normalised(QStringLiteral("\\(([0-9.eE+-]+)\\)"));
    const auto m = normalised.match(QString::fromUtf8(run.err));
    EXPECT_TRUE(m.hasMatch()) << run.err.toStdString();
    return m.captured(1).toDouble();
}

// What pdf_probe.py reads back.
inline QJsonObject Probe(const QString &file, const QString &password = QString())
{
    QStringList args{QStringLiteral(KILNAR_TEST_DIR "/pdf_probe.py"), file};
    if (!password.isEmpty())
        args << password;
    const QByteArray out = RunTool(QStringLiteral("/usr/bin/python3"), args);
    return QJsonDocument::fromJson(out).object();
}

struct TextLine {
    QString text;
    double top = 0, bottom = 0;  // points from the page top
};

struct TextWord {
    QString text;
    double left = 0, top = 0, right = 0, bottom = 0;  // points from the page's top left corner
};

// The words of each page, each with its line, as pdftotext -bbox-layout boxes them.
inline QList<QList<std::pair<TextLine, QList<TextWord>>>> PageBoxes(const QString &pdf)
{
    QList<QList<std::pair<TextLine, QList<TextWord>>>> pages;
    QXmlStreamReader reader(RunTool(Tool("pdftotext"), {QStringLiteral("-bbox-layout"), pdf, QStringLiteral("-")}));
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const auto attribute = [&](const char *name) { return reader.attributes().value(QLatin1String(name)).toDouble(); };
        if (reader.name() == QLatin1String("page")) {
            pages.append(QList<std::pair<TextLine, QList<TextWord>>>());
        } else if (reader.name() == QLatin1String("line")) {
            pages.last().append({TextLine{QString(), attribute("yMin"), attribute("yMax")}, {}});
        } else if (reader.name() == QLatin1String("word")) {
            TextWord word{QString(), attribute("xMin"), attribute("yMin"), attribute("xMax"), attribute("yMax")};
            word.text = reader.readElementText();
            pages.last().last().second.append(word);
        }
    }
    return pages;
}

// The text lines of each page as pdftotext -bbox-layout boxes them (their words joined by a blank),
// from the top down.
inline QList<QList<TextLine>> PageLines(const QString &pdf)
{
    QList<QList<TextLine>> pages;
    for (const auto &boxes : PageBoxes(pdf)) {
        QList<TextLine> page;
        for (const auto &[line, words] : boxes) {
            QStringList texts;
            for (const TextWord &word : words)
                texts << word.text;
            page.append({texts.join(u' '), line.top, line.bottom});
        }
        std::stable_sort(page.begin(), page.end(), [](const TextLine &a, const TextLine &b) { return a.top < b.top; });
        pages.append(page);
    }
    return pages;
}

} // namespace pdftest
