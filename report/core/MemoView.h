#pragma once

// The text object: a multi-line text with bracketed expressions, filled from a data field or its
// expressions while printing, formatted by its display format, highlighted under a condition and
// laid out by the shared text layout engine.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/Variant.h"
#include "report/core/DrawText.h"
#include "report/core/Views.h"
#include "report/core/WideStrings.h"

class TfrxDrawText;
class TfrxReport;

enum TfrxFormatKind { fkText, fkNumeric, fkDateTime, fkBoolean };

const TTypeInfo *HAlignType();
const TTypeInfo *VAlignType();
const TTypeInfo *FormatKindType();

// The font and colour a memo takes while its condition holds.
class TfrxHighlight : public TPersistent
{
    KILNAR_CLASS(TfrxHighlight, TPersistent)
public:
    TfrxHighlight();
    ~TfrxHighlight() override;
    static void PublishProperties(TPublisher<TfrxHighlight> &p);
    // Font, colour and condition; Active stays.
    void Assign(TPersistent *source) override;

    TFont *Font() const { return &FFont; }
    void SetFont(TFont *value) { FFont.Assign(value); }

    bool Active = false;
    TColor Color = clTransparent;
    QString Condition;

private:
    // Held in place, as every memo has one; changed through a const highlight too.
    mutable TFont FFont;
};

class TfrxFormat : public TPersistent
{
    KILNAR_CLASS(TfrxFormat, TPersistent)
public:
    static void PublishProperties(TPublisher<TfrxFormat> &p);
    void Assign(TPersistent *source) override;

    QString DecimalSeparator;
    QString ThousandSeparator;
    QString FormatStr;
    TfrxFormatKind Kind = fkText;
};

// The text a split memo has left for its later parts. It is held as the rest of the lines the
// last part laid out, followed by the source lines no part has reached (the first of them
// perhaps begun already), and joined into one text only when asked for: each part then costs
// what it lays out, not the whole remaining text, within one long paragraph too.
class TfrxMemoPartText
{
public:
    // The whole text, the lines of text.
    void Start(const QString &text);
    // As Start(QString()) leaves it.
    void Reset();
    TfrxMemoPartText &operator=(const QString &text);
    bool isEmpty() const { return FHead.isEmpty() && FNext >= FLines.Count(); }
    QString Text() const;
    operator QString() const { return Text(); }

    // Moves the text's first lines into lines: those the last part left, then source lines until
    // there are count lines or they hold chars characters. A source line longer than the room
    // left is cut, and only its beginning taken: answers whether the last line is so cut.
    bool TakeLines(TWideStrings &lines, int count, qsizetype chars);
    // Whether every source line has been taken.
    bool AllTaken() const { return FNext >= FLines.Count(); }
    // The part laid out left rest over: it goes before the lines not taken (after a cut line,
    // its last line runs on into the rest of the line cut).
    void PutBack(const QString &rest);
    // The characters the next part starts from: those the last part showed, and some more.
    qsizetype Window() const { return FWindow; }
    void SetShown(qsizetype chars) { FWindow = chars + chars / 2 + 64; }

private:
    QString FHead;         // the text before the lines from FNext on
    TWideStrings FLines;   // lines before FNext are taken (and emptied)
    int FNext = 0;
    qsizetype FOffset = 0; // characters of line FNext taken already
    bool FCut = false;     // the last TakeLines cut line FNext
    static constexpr qsizetype FirstWindow = 16384;
    qsizetype FWindow = FirstWindow;
};

class TfrxCustomMemoView : public TfrxStretcheable
{
    KILNAR_CLASS(TfrxCustomMemoView, TfrxStretcheable)
public:
    explicit TfrxCustomMemoView(TComponent *owner);
    TfrxCustomMemoView(TComponent *owner, quint16 flags);
    ~TfrxCustomMemoView() override;
    // Text objects are the most numerous objects of prepared pages, each page's made and freed
    // whenever the page is rebuilt: their memory is kept by the thread for the next ones.
    static void *operator new(std::size_t size);
    static void operator delete(void *block, std::size_t size) noexcept;
    static void PublishProperties(TPublisher<TfrxCustomMemoView> &) {}
    void Notification(TComponent *component, TOperation operation) override;
    QString GetDescription() const override;

    // A memo that sizes its own width never writes " w=".
    bool DiffWritesWidth() const override { return !AutoWidth; }
    // The serializer writes the lines as the object's "Text" attribute.
    bool IsMemo() const override { return true; }
    QString GetMemoText() const override { return Text(); }
    void SetMemoText(const QString &text) override { SetText(text); }

    // ---- text ----
    TWideStrings *Memo() const { return &FMemo; }
    void SetMemo(TWideStrings *value) { FMemo.Assign(value); }
    QString Text() const { return FMemo.GetTextStr(); }
    void SetText(const QString &value) { FMemo.SetTextStr(value); }
    // The text through the code page of the font's charset.
    QByteArray AnsiText() const;
    void SetAnsiText(const QByteArray &value);

    // ---- properties ----
    TfrxFormat *DisplayFormat() const { return &FDisplayFormat; }
    void SetDisplayFormat(TfrxFormat *value) { FDisplayFormat.Assign(value); }
    TfrxHighlight *Highlight() const { return &FHighlight; }
    void SetHighlight(TfrxHighlight *value) { FHighlight.Assign(value); }
    TfrxCustomMemoView *FlowTo() const { return FFlowTo; }
    void SetFlowTo(TfrxCustomMemoView *value);
    int Rotation() const { return FRotation; }
    // Modulo 360; the sign follows the value.
    void SetRotation(int value) { FRotation = value % 360; }
    const QString &Style() const { return FStyle; }
    // Stores the name and applies the report's style of that name, when there is one.
    void SetStyle(const QString &value);

    bool AllowExpressions = true;
    bool AllowHTMLTags = false;
    bool AutoWidth = false;
    Extended CharSpacing = 0;
    bool Clipped = true;
    QString ExpressionDelimiters = QStringLiteral("[,]");
    bool FirstParaBreak = false;
    Extended GapX = 2;
    Extended GapY = 1;
    TfrxHAlign HAlign = haLeft;
    bool HideZeros = false;
    bool LastParaBreak = false;
    Extended LineSpacing = 2;
    Extended ParagraphGap = 0;
    TfrxMemoPartText PartText;
    bool RTLReading = false;
    bool SuppressRepeated = false;
    bool Underlines = false;
    TfrxVAlign VAlign = vaTop;
    Variant CurrentValue = Variant::MakeNull();
    bool WordBreak = false;
    bool WordWrap = true;
    bool Wysiwyg = true;
    bool UseDefaultCharset = false;
    Variant PreviousText;
    int MacroTotalPages = 0;
    int MacroCopyNo = 0;
    TfrxIntRect TextArea;
    Extended PrintZoom = 1;

    // ---- printing cycle ----
    void BeforePrint() override;
    void GetData() override;
    void AfterPrint() override;
    void ResetSuppress() { PreviousText = QString(); }
    // The inner text of one expression, evaluated and formatted (" #" format suffix honoured).
    QString CalcAndFormat(const QString &expression);
    // The same in the given report (the memo's own, or nullptr), found once for all the memo's
    // expressions.
    QString CalcAndFormat(const QString &expression, TfrxReport *report);
    // The value as text by the format (nullptr: DisplayFormat); a value that does not fit falls
    // back to its plain text.
    QString FormatData(const Variant &value, TfrxFormat *format = nullptr);
    void ExtractMacros();
    QString GetComponentText() override;

    // ---- layout ----
    Extended CalcHeight() override;
    virtual Extended CalcWidth();
    void InitPart() override;
    Extended DrawPart() override;
    // The text as the layout engine sees it: wrapped into lines, or without its tags.
    QString WrapText(bool wrapped);
    void BeginDraw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
    // The box the lines are laid out in at scale 1 (inside the frame and the gaps): of the memo's
    // size alone, not of where it stands, so that the engine measuring it in its band and every
    // output drawing it on its page break its lines alike.
    TfrxIntRect LayoutArea() const;
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
    // Extra height and width of frame, gaps and shadow around the text.
    Extended VerticalAllowance() const;
    Extended HorizontalAllowance() const;

    // ---- attribute text ----
    QString Diff(TfrxComponent *templ) override;

    // The layout engine this memo uses: the report's, or the process's without a report.
    TfrxDrawText *LayoutEngine() const;

    // ---- reuse ----
    // Whether MakeLike may take the memo once out of its parent: without children, owning and
    // referring to nothing, and referred to by nothing.
    bool CanBeMadeFresh() const;
    // Every field as like holds it: an unused memo of the same class read without owner (from a
    // source's text). Such a memo read into a parent then is the memo read into a new one there.
    void MakeLike(const TfrxCustomMemoView &like);

protected:
    // The text object's published run in its order, for each class that publishes it whole.
    template <class T>
    static void PublishMemoRun(TPublisher<T> &p);

private:
    void Init();
    bool Converting() const;
    void SetDrawParams(TfrxDrawText *dt, TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                       Extended offsetY);
    // SetDrawParams up to the text.
    void SetLayoutParams(TfrxDrawText *dt, TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                         Extended offsetY);
    void ApplyFontAndOptions(TfrxDrawText *dt);
    // The text area of a box (whole pixels) less the frame and the gaps at that scale.
    TfrxIntRect InnerArea(int left, int top, int right, int bottom, Extended scaleX, Extended scaleY) const;
    void DrawUnderlines(TfrxDrawText *dt);

    // The text cut at its expressions: the text before each one with the expression, and the
    // text after the last. It depends on the text and the delimiters alone, so it is kept for the
    // rows that print the same template text.
    struct ExpressionCut {
        TWideStrings Lines;
        QString Delimiters;
        bool HasOpening = false; // the text holds an opening delimiter
        std::vector<std::pair<QString, QString>> Pieces;
        QString Tail;           // without the break after the last line, when it ends with one
        bool TailBreak = false; // the text ends with that break
    };
    std::shared_ptr<const ExpressionCut> CutAtExpressions(const QString &delimiters, QStringView open,
                                                          QStringView close);

    // Held in place (a memo is made for every text of every page); parts of the memo's state,
    // changed through const memos too.
    mutable TWideStrings FMemo;
    // The lines before printing (BeforePrint), put back after it (AfterPrint).
    TWideStrings FSavedMemo;
    mutable TfrxFormat FDisplayFormat;
    mutable TfrxHighlight FHighlight;
    TfrxCustomMemoView *FFlowTo = nullptr;
    int FRotation = 0;
    QString FStyle;
    TColor FSavedColor = clTransparent;
    std::shared_ptr<const ExpressionCut> FExpressionCut;
};

class TfrxMemoView : public TfrxCustomMemoView
{
    KILNAR_CLASS(TfrxMemoView, TfrxCustomMemoView)
public:
    using TfrxCustomMemoView::TfrxCustomMemoView;
    static void PublishProperties(TPublisher<TfrxMemoView> &p);
};

class TfrxSysMemoView : public TfrxCustomMemoView
{
    KILNAR_CLASS(TfrxSysMemoView, TfrxCustomMemoView)
public:
    using TfrxCustomMemoView::TfrxCustomMemoView;
    static void PublishProperties(TPublisher<TfrxSysMemoView> &p);
    QString GetDescription() const override;
};

// Registers the text classes by name; the stop unregisters them.
void frxMemoUnitStart();
void frxMemoUnitStop();
