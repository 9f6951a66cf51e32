#pragma once

// The spreadsheet export by automation: every page goes onto one export matrix, and at the end a
// spreadsheet server registered as "Excel.Application" is driven through its dispatch interface to
// build the workbook (margins, row heights, column widths, one named style per matrix style, the
// cell values in one array, styles, borders, number formats, merges and pictures) and save it in
// the Excel 97 format. TfrxExcel is the thin wrapper that makes those calls.
//
// Pictures reach the server through the process's picture slot (platform/rtl/PictureSlot.h).

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "platform/rtl/Extended.h"
#include "platform/rtl/Variant.h"
#include "report/core/ExportFilter.h"
#include "report/core/PrinterDefaults.h"
#include "report/core/Views.h"

class TfrxIEMatrix;
class TfrxIEMObject;
class TfrxProgressWindow;

// One entry of the batch lists: an address or a "format=address" text, tagged.
struct TfrxXLSListEntry
{
    QString Text;
    int Tag = 0;
};
// The lists take entries in the middle by the thousand: moved as bytes, not one by one.
Q_DECLARE_TYPEINFO(TfrxXLSListEntry, Q_RELOCATABLE_TYPE);
using TfrxXLSList = QList<TfrxXLSListEntry>;

class TfrxExcel
{
public:
    TfrxExcel() = default;
    // Releases the server without telling it anything more.
    ~TfrxExcel() = default;

    // Starts the server and makes a new workbook; Opened only when every call succeeded, else the
    // error goes on.
    void OpenExcel();
    void SetVisible(bool value);
    void SetPageMargin(Extended left, Extended right, Extended top, Extended bottom, TPrinterOrientation orientation);
    void SetColSize(int col, Extended width);
    void SetRowSize(int row, Extended height);
    void SetRange(int x, int y, int dx, int dy);
    void MergeCells();
    void SetCellFrame(TfrxFrameTypes sides);
    void ApplyStyle(const QString &address, int index);
    void ApplyFrame(const QString &address, int sides);
    void ApplyFormat(const QString &address, const QString &format);
    // Kind 0 styles, 1 borders, 2 merges, 3 text wrapping; neighbouring equal tags joined with the
    // list separator.
    void ApplyStyles(const TfrxXLSList &list, int kind, TfrxProgressWindow *progress);
    // Entries "format=address"; neighbouring equal formats joined.
    void ApplyFormats(const QStringList &list, TfrxProgressWindow *progress);
    // The row groups tagged with height indexes; MainIndex's height goes to all rows first.
    void SetRowsSize(const TfrxXLSList &rows, const QList<Currency> &heights, int mainIndex, int rowCount,
                     TfrxProgressWindow *progress);

    static TfrxFrameTypes ByteToFrameTypes(int value);

    bool Opened = false;
    bool Shown = false;
    Variant ServerApp;
    Variant Book;
    Variant Sheet;
    Variant CurrentRange;
};

class TfrxXLSExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxXLSExport, TfrxCustomExportFilter)
public:
    explicit TfrxXLSExport(TComponent *owner);
    ~TfrxXLSExport() override;
    static void PublishProperties(TPublisher<TfrxXLSExport> &p);

    QString GetDescription() const override;
    int ShowModal() override;
    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void Finish() override;

    bool ExportEMF = true;
    bool ExportStyles = true;
    bool ExportPictures = true;
    bool MergeCells = true;
    bool OpenExcelAfterExport = false;
    bool Wysiwyg = true;
    bool AsText = false;
    bool Background = true;
    bool FastExport = true;
    bool PageBreaks = true;
    bool EmptyLines = true;
    bool TruncateLongTexts = true;
    bool GridLines = true;

    // ---- small members ----
    static int FrameTypesToByte(TfrxFrameTypes sides);
    // Binary search over entries in ascending tag order: the first equal tag met, else where the
    // tag keeps the order.
    static int GetNewIndex(const TfrxXLSList &list, int tag);
    // Column letters of a 1-based column number: 1 "A", 27 "AA", 52 "AZ".
    static QString Pos2Str(int pos);
    static QString IntToCoord(int col, int row);
    // CRs removed, then line feeds at the end.
    static QString CleanReturns(const QString &text);
    // The spreadsheet number format, in the process's separators, of a numeric display format
    // ("%2.2f", "#,##0.00"): its decimals and grouping; empty where its numbers have no fixed
    // layout ("%g").
    static QString NumberFormat(const QString &formatStr);
    // At most 900 UTF-16 units, never half of a surrogate pair.
    static QString CutText(const QString &text);
    // A row height in pixels as points in quarters, halves to even.
    static Currency QuarterPoints(Extended pixels);

    TfrxIEMatrix *Matrix() const { return FMatrix.get(); }

private:
    void ExportPage();
    void ExportPage_Fast();
    // Each object once, in row-major order of its top-left cell, marked as written; a row at a
    // time until the run is cancelled.
    void ForEachObject(const std::function<void(TfrxIEMObject *, int x, int y, int dx, int dy)> &visit);
    void CreateStyles(bool fast);
    // The picture of a non-text object into the picture slot; false when it has none.
    bool PutPicture(TfrxIEMObject *obj);
    void PasteAt(TfrxIEMObject *obj, int pictureNo, bool shift);
    bool Cancelled() const;
    void StartPass(int max, const QString &text);
    // The window's text for a step without a count (no Cancel: the step cannot stop half way).
    void StartWait(const QString &text);
    void Tick();
    Extended GetObjWidth(TfrxIEMObject *obj) const;
    Extended GetObjHeight(TfrxIEMObject *obj) const;
    QString CellText(TfrxIEMObject *obj) const;
    // A text cell that shows several lines: the page broke its text, or the text has line breaks.
    static bool WrapsText(TfrxIEMObject *obj, const QString &text);
    void Cleanup();

    bool FFirstPage = false;
    Extended FMarginLeft = 0, FMarginRight = 0, FMarginTop = 0, FMarginBottom = 0;
    TPrinterOrientation FOrientation = poPortrait;
    std::unique_ptr<TfrxIEMatrix> FMatrix;
    std::unique_ptr<TfrxExcel> FExcel;
    std::unique_ptr<TfrxProgressWindow> FProgress;
    bool FCancelled = false;
};
