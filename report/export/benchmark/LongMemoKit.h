#pragma once

// A report whose one stretching memo holds a long text of ordinary prose, split over as many A4
// pages as it needs; prepared, every page drawn as the preview draws it, and exported to PDF.
// Shared by the long-memo benchmark and the test that holds such a memo to a memory limit.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/Streams.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/export/PDFExport.h"
#include "report/preview/PreviewPages.h"

namespace memokit {

// Sentences of everyday words, in paragraphs of some paragraph characters, until the text holds
// chars characters. With tags, one word in seven is bold, italic or coloured.
inline QString Prose(qsizetype chars, bool tags, qsizetype paragraphChars = 600)
{
    static const QStringList words = {
        QStringLiteral("the"),     QStringLiteral("kiln"),     QStringLiteral("was"),    QStringLiteral("fired"),
        QStringLiteral("slowly"),  QStringLiteral("through"),  QStringLiteral("night"),  QStringLiteral("and"),
        QStringLiteral("glaze"),   QStringLiteral("settled"),  QStringLiteral("on"),     QStringLiteral("every"),
        QStringLiteral("shelf"),   QStringLiteral("while"),    QStringLiteral("we"),     QStringLiteral("watched"),
        QStringLiteral("readings"), QStringLiteral("climb"),   QStringLiteral("towards"), QStringLiteral("cone"),
        QStringLiteral("temperature"), QStringLiteral("of"),   QStringLiteral("a"),      QStringLiteral("quiet"),
        QStringLiteral("workshop"), QStringLiteral("morning"), QStringLiteral("clay"),   QStringLiteral("pots"),
    };
    static const char *const opens[] = {"<b>", "<i>", "<font color=\"#A03010\">"};
    static const char *const closes[] = {"</b>", "</i>", "</font>"};
    QString text;
    text.reserve(chars + 64);
    quint32 seed = 12345;
    qsizetype paragraph = 0;
    bool sentenceStart = true;
    for (int n = 0; text.size() < chars; ++n) {
        seed = seed * 1103515245u + 12345u;
        QString word = words[int((seed >> 16) % quint32(words.size()))];
        if (sentenceStart)
            word[0] = word[0].toUpper();
        sentenceStart = false;
        if (tags && n % 7 == 3) {
            const int k = n % 3;
            word = QLatin1String(opens[k]) + word + QLatin1String(closes[k]);
        }
        text += word;
        paragraph += word.size() + 1;
        if ((seed >> 8) % 9 == 0) {
            text += u'.';
            sentenceStart = true;
        }
        if (sentenceStart && paragraph > paragraphChars) {
            text += QStringLiteral("\r\n");
            paragraph = 0;
        } else {
            text += u' ';
        }
    }
    text.truncate(chars);
    return text;
}

// The page and the memo of the template: by default an A4 page whose data band holds the memo,
// full width, in the default font.
struct Layout
{
    bool tags = false;
    Extended paperHeight = 297;  // millimetres; 210 wide, margins of 10
    Extended memoWidth = 718.1;
    QString fontName;            // the default font when empty
    int fontHeight = -13;        // pixels, negative: the character height (10 pt)
    Extended headerHeight = 0;   // page header and footer bands of that height, none when 0
    bool wordBreak = false;
};

// The template: a page whose data band holds the memo, stretching and split.
inline QByteArray Template(const Layout &layout)
{
    const QByteArray font = layout.fontName.isEmpty()
        ? QByteArray()
        : " ParentFont=\"False\" Font.Name=\"" + layout.fontName.toUtf8() + "\" Font.Height=\""
              + QByteArray::number(layout.fontHeight) + "\"";
    QByteArray bands;
    if (layout.headerHeight > 0) {
        const QByteArray height = QByteArray::number(double(layout.headerHeight));
        bands = "    <TfrxPageHeader Name=\"PageHeader1\" Left=\"0\" Top=\"0\" Width=\"718.1\" Height=\"" + height
            + "\"/>\n    <TfrxPageFooter Name=\"PageFooter1\" Left=\"0\" Top=\"300\" Width=\"718.1\" Height=\""
            + height + "\"/>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<TfrxReport Name=\"LongMemo\">\n"
           "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\""
        + QByteArray::number(double(layout.paperHeight))
        + "\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n" + bands
        + "    <TfrxMasterData Name=\"MasterData1\" Left=\"0\" Top=\"0\" Width=\"718.1\" Height=\"20\" "
          "DataSetName=\"Rows\" AllowSplit=\"True\" Stretched=\"True\">\n"
          "      <TfrxMemoView Name=\"Story\" Left=\"0\" Top=\"0\" Width=\""
        + QByteArray::number(double(layout.memoWidth)) + "\" Height=\"20\" StretchMode=\"smActualHeight\" AllowHTMLTags=\""
        + (layout.tags ? "True" : "False") + "\" WordBreak=\"" + (layout.wordBreak ? "True" : "False") + "\"" + font
        + " Text=\"[Body]\"/>\n"
          "    </TfrxMasterData>\n"
          "  </TfrxReportPage>\n"
          "</TfrxReport>\n";
}

inline QByteArray Template(bool tags)
{
    Layout layout;
    layout.tags = tags;
    return Template(layout);
}

// The report library started as a program starts it.
inline void Start()
{
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();
}

struct Run
{
    TfrxUserDataSet rows{nullptr};
    std::unique_ptr<TfrxReport> report;
    QString body;

    // Prepares the report over one row whose memo holds text; false when it failed.
    bool Prepare(QString text, bool tags)
    {
        Layout layout;
        layout.tags = tags;
        return Prepare(std::move(text), layout);
    }
    bool Prepare(QString text, const Layout &layout)
    {
        body = std::move(text);
        rows.SetUserName(QStringLiteral("Rows"));
        rows.RangeEnd = reCount;
        rows.RangeEndCount = 1;
        report = std::make_unique<TfrxReport>(nullptr);
        TMemoryStream stream;
        const QByteArray xml = Template(layout);
        stream.Write(xml.constData(), xml.size());
        stream.SetPosition(0);
        report->LoadFromStream(&stream);
        report->EngineOptions()->NewSilentMode = simSilent;
        report->ShowProgress = false;
        report->OnGetValue = [this](const QString &name, Variant &value) {
            if (name.compare(QLatin1String("Body"), Qt::CaseInsensitive) == 0)
                value = body;
        };
        const bool prepared = report->PrepareReport();
        // The text lives on in the memo's parts.
        body.clear();
        body.squeeze();
        return prepared;
    }

    int Pages() { return report->PreviewPages()->GetCount(); }

    // Every page drawn at zoom 1 into a page-sized picture, as the preview paints a page; answers
    // the number of pages drawn.
    int DrawPages()
    {
        TfrxCustomPreviewPages *pages = report->PreviewPages();
        const int count = pages->GetCount();
        for (int i = 0; i < count; ++i) {
            const TfrxPoint size = pages->GetPageSize(i);
            QImage image(int(size.X) + 1, int(size.Y) + 1, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            QtCanvas canvas(&painter, ckScreen, 96);
            pages->DrawPage(i, &canvas, 1, 1, 0, 0);
        }
        return count;
    }

    // The PDF export of every page into file; false when it failed. The filter writes a memo whose
    // text holds tags as a picture of it when htmlTags is on (a cost per page that the length of
    // the text does not change); with it off the text is laid out, its tags taken out, and written
    // as text.
    bool ExportPDF(const QString &file, bool htmlTags = true)
    {
        TfrxPDFExport pdf(nullptr);
        pdf.ShowDialog = false;
        pdf.ShowProgress = false;
        pdf.HTMLTags = htmlTags;
        pdf.FileName = file;
        return report->Export(&pdf);
    }
};

}  // namespace memokit
