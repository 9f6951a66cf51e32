#pragma once

// The text export for dot-matrix printers: every page is drawn into a character grid of single
// bytes (memos with their frames as ASCII or box-drawing characters) and written as CR LF lines,
// with form feeds between pages, in the system ANSI page or its OEM partner. After the export the
// file can be sent raw to the current printer behind a printer initialisation string, built from
// the commands chosen for a registered printer type (TxtPrinterSetup.cpp).
//
// The filter keeps its own grid; it does not use the export matrix.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include "platform/rtl/Extended.h"
#include "report/core/DrawText.h"
#include "report/core/ExportFilter.h"
#include "report/core/Views.h"

class SafeFileWriter;
class TfrxCustomMemoView;
class TfrxCustomPrinter;
class TfrxMemoView;

// One printer command of a printer type: the bytes that switch it on and off.
struct TfrxPrinterCommand
{
    QString Name;
    QByteArray SequenceOn;
    QByteArray SequenceOff;
    bool Trigger = false;
};

struct TfrxPrinterType
{
    QString Name;
    std::vector<TfrxPrinterCommand> Commands;
};

class TfrxTXTExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxTXTExport, TfrxCustomExportFilter)
public:
    // Registered in frxExportFilters.
    explicit TfrxTXTExport(TComponent *owner);
    // Never registered (the options dialog's preview runs one of these).
    TfrxTXTExport();
    ~TfrxTXTExport() override;
    static void PublishProperties(TPublisher<TfrxTXTExport> &p);

    QString GetDescription() const override;
    int ShowModal() override;
    bool Start() override;
    void StartPage(TfrxReportPage *page, int index) override;
    void ExportObject(TfrxComponent *object) override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void Finish() override;

    // ---- options ----
    Extended ScaleWidth = 1;
    Extended ScaleHeight = 1;
    bool Borders = false;
    // The spelling stored forms use.
    bool Pseudogrpahic = false;
    bool PageBreaks = true;
    bool OEMCodepage = false;
    bool EmptyLines = false;
    bool LeadSpaces = false;
    bool PrintAfter = false;
    bool PrinterDialog = true;
    bool UseSavedProps = true;
    // Bytes sent in front of a printed copy; never part of the exported file.
    QByteArray InitString;
    QString CustomFrameSet;
    bool StripHTMLTags = false;
    // Set on the options dialog's private filter: no closing form feed.
    bool PreviewMode = false;

    // What the last page wrote: its line count and its longest line.
    int PageLines() const { return FPageLines; }
    int PageWidth() const { return FPageWidth; }

    // ---- the grid ----
    void CreateScr(int width, int height);
    void FreeScr();
    // Stores a byte of text (A0 as a blank without OEMCodepage); outside the grid nothing.
    void ScrType(int x, int y, char ch);
    void ScrString(int x, int y, const QByteArray &text);
    // count bytes from column x on, each stored as ScrType stores it.
    void ScrBytes(int x, int y, const char *bytes, qsizetype count);
    void ScrBlanks(int x, int y, qsizetype count);
    // Stores a frame character as it is (never converted) and marks the cell as frame.
    void ScrFrame(int x, int y, char ch);
    // A blank outside the grid.
    char ScrGet(int x, int y) const;
    // Whether the cell holds a frame character the filter drew.
    bool ScrIsFrame(int x, int y) const;
    int ScrWidth() const { return FScrWidth; }
    int ScrHeight() const { return FScrHeight; }
    // Joins the frames (with Borders) and writes the grid's rows.
    void FlushScr();
    // Re-chooses the frame junctions, row by row, in place.
    void JoinFrames();
    void DrawMemo(TfrxMemoView *memo);
    // The 11 frame characters in force.
    QByteArray FrameSet() const;

    // ---- writing ----
    void WriteExp(const QByteArray &bytes);
    void WriteExpLn(const QByteArray &bytes);
    void FormFeed();
    // Without one trailing CR LF.
    static QString TruncReturns(const QString &text);
    // The text in the system ANSI page's repertoire, without U+0001.
    static QString ChangeReturns(const QString &text);
    // The same in the repertoire of the ANSI page given.
    static QString ChangeReturns(const QString &text, int ansiCodePage);
    // The wrapped text of a w × h box: lines ended by CR (see DrawMemo).
    static QString WrapLines(const QString &text, int w, int h);

    // ---- printer setup (TxtPrinterSetup.cpp) ----
    int RegisterPrinterType(const QString &name);
    void RegisterPrinterCommand(int typeIndex, const QString &name, const QByteArray &on, const QByteArray &off);
    void MakeInitString();
    // CR LF lines: the type index, then "True" or "False" per command. Raises on a failed write.
    void SavePrinterInit(const QString &fileName);
    // Raises EFOpenError for a file that cannot be read and EConvertError naming the file for a
    // first line that is no registered type's index; nothing changes then.
    void LoadPrinterInit(const QString &fileName);
    // Prints the exported file when PrintAfter asks for it.
    void AfterExport(const QString &fileName);
    // One raw job of the file on the current printer, titled `title` (the file name when empty).
    void SpoolFile(const QString &fileName, const QString &title = QString());

    std::vector<TfrxPrinterType> PrinterTypes;
    int SelectedType = 0;
    int Copies = 1;

protected:
    // The printer raw jobs go to, and whether the system has one; tests put a recorder here.
    virtual bool HasPrinters() const;
    virtual TfrxCustomPrinter *CurrentPrinter() const;
    // The printer dialog; true for OK.
    virtual bool ExecutePrinterDialog();

private:
    struct NoRegistration
    {
    };
    void Init();
    void RegisterBuiltInTypes();
    void ClearPage();
    void WriteBytes(const QByteArray &bytes);
    // Hands what the page wrote to the file.
    void FlushOut();
    QByteArray ToPage(const QString &text) const;

    // What the grid takes of a memo: its place on the page, its frame sides, its alignment and
    // its text (tags already stripped when asked).
    struct TextBox
    {
        Extended Left = 0, Top = 0, Width = 0, Height = 0;
        TfrxFrameTypes Sides;
        TfrxHAlign HAlign = haLeft;
        TfrxVAlign VAlign = vaTop;
        QString Text;
    };
    // The box of a memo placed at left, top.
    static TextBox BoxOf(TfrxCustomMemoView *memo, Extended left, Extended top);
    // A box's place on the grid: its left and top columns, its width and height in characters.
    struct GridBox
    {
        int X = 0, Y = 0, W = 0, H = 0;
    };
    GridBox GridOf(const TextBox &box) const;
    void DrawBox(const TextBox &box);
    int OverlongStart(const TextBox &box, int x, int W, int row, int extra) const;

    std::vector<TextBox> FObjects;
    Extended FMaxRight = 0;
    Extended FMaxBottom = 0;
    QByteArray FScr;
    // A byte a cell (not a bit): runs of text clear their cells at once.
    std::vector<quint8> FFrameMask;
    int FScrWidth = 0;
    int FScrHeight = 0;
    QByteArray FFrames;
    // The code page of the grid's text and the system ANSI page, looked up by CreateScr.
    int FCodePage = 1251;
    int FAnsiCodePage = 1251;
    int FPageLines = 0;
    int FPageWidth = 0;
    int FPageCount = 0;
    std::unique_ptr<SafeFileWriter> FWriter;
    bool FWriteFailed = false;
    QByteArray FOut;
};
