#pragma once

// The OpenDocument export filters: one implementation writing either a spreadsheet (.ods) or a
// text document (.odt). Every page goes into one export matrix; Finish makes the document's parts
// in memory and packs them ("mimetype" first, stored, then the others in name order).
// Each page becomes one table, or all pages one table with SingleSheet. The tables are written
// straight as text while the matrix is read; the small parts around them are built as trees.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Extended.h"
#include "report/core/ExportFilter.h"
#include "report/export/PictureOutput.h"

class TBitmap;
class TfrxIEMatrix;
class TfrxIEMObject;
class TfrxIEMStyle;
class TfrxODFContentWriter;
class TfrxProgressWindow;
class TfrxXMLItem;

class TfrxODFExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxODFExport, TfrxCustomExportFilter)
public:
    explicit TfrxODFExport(TComponent *owner);
    ~TfrxODFExport() override;
    static void PublishProperties(TPublisher<TfrxODFExport> &p);

    QString GetDescription() const override { return QString(); }
    int ShowModal() override;
    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void Finish() override;

    // ---- options ----
    TfrxPictureType PictureType = gpPNG;
    bool ExportStyles = true; // kept for stored settings; no effect on the output
    bool ExportPageBreaks = true;
    bool OpenAfterExport = false;
    bool Wysiwyg = true;
    bool Background = true;
    QString Creator = QStringLiteral("ZovaRizoza");
    bool EmptyLines = true;
    bool SingleSheet = false;
    QString Language = QStringLiteral("en");

    // "spreadsheet" or "text".
    QString ExportType;
    QString DialogCaption;

    // ---- text steps, open for tests ----
    // A final CR LF removed; "&", '"', "<", ">" escaped; line feeds dropped.
    static QString PrepareText(const QString &text);
    // Runs of spaces as "<text:s/>" elements (see the cpp for which stay plain).
    static QString EncodeSpaces(const QString &text);
    // The "office:value" of a numeric cell's text, or empty when it is no valid decimal number.
    static QString NumericValue(const QString &text, const QString &styleSeparator);

    TfrxIEMatrix *Matrix() const { return FMatrix.get(); }

private:
    void WriteDocument(TStream *out);
    QByteArray MakeStyles();
    // The content part: the automatic styles and the tables.
    QByteArray MakeContent();
    QByteArray MakeManifest();
    QByteArray MakeMeta();
    void AddNamespaces(TfrxXMLItem *root);
    void AddTable(TfrxODFContentWriter &body, int first, int last, int page);
    void AddCell(TfrxODFContentWriter &row, TfrxIEMObject *obj, int col, int rowIndex, int colSpan, int rowSpan);
    void AddPicture(TfrxODFContentWriter &parent, TfrxIEMObject *obj, int col, int row, int colSpan, int rowSpan);
    Extended SpannedCm(int first, int count, bool columns) const;
    const QByteArray &RowStyle(int row, bool pageBreak);
    QString SpanStyle(TColor color, TFontStyles style);
    QString CellLineMarkup(const TfrxIEMObject *obj, const QString &line);
    void AddTextProperties(TfrxXMLItem *parent, const TfrxIEMStyle *style);
    void AddParagraphProperties(TfrxXMLItem *parent, const TfrxIEMStyle *style);
    // Whether the document being written is a text document (set from ExportType for the run).
    bool IsText() const { return FTextDocument; }
    void ClearRun();

    std::unique_ptr<TfrxIEMatrix> FMatrix;
    std::unique_ptr<TfrxProgressWindow> FProgress;
    std::unique_ptr<TBitmap> FThumbnail;
    bool FFirstPage = false;
    Extended FMarginLeft = 0, FMarginTop = 0, FMarginRight = 0, FMarginBottom = 0;
    Extended FPageWidth = 0, FPageHeight = 0;
    // The package's parts by entry name, in name (byte) order.
    QMap<QByteArray, QByteArray> FParts;
    TfrxXMLItem *FAutoStyles = nullptr;
    struct SpanStyleEntry
    {
        TColor Color;
        TFontStyles Style;
        QString Name;
    };
    QList<SpanStyleEntry> FSpanStyles;
    // The row style of each row height met so far (and whether the row starts a page), and the
    // names of the styles written: heights that differ less than the written digits share one.
    QHash<QPair<Extended, bool>, QByteArray> FRowStyles;
    QSet<QString> FRowStyleNames;
    // The style names the tables refer to: by column, and by matrix style for cells and paragraphs.
    std::vector<QByteArray> FColumnStyles, FCellStyles, FParagraphStyles;
    // The pictures' parts, encoded while the tables are written.
    TfrxPictureJobs FPictures;
    int FPicCount = 0;
    int FPageBreakIndex = 0;
    bool FTextDocument = false;
};

class TfrxODSExport : public TfrxODFExport
{
    KILNAR_CLASS(TfrxODSExport, TfrxODFExport)
public:
    explicit TfrxODSExport(TComponent *owner);
    QString GetDescription() const override;
};

class TfrxODTExport : public TfrxODFExport
{
    KILNAR_CLASS(TfrxODTExport, TfrxODFExport)
public:
    explicit TfrxODTExport(TComponent *owner);
    QString GetDescription() const override;
};
