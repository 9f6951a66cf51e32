#pragma once

// The PDF export filter: writes a prepared report as one PDF 1.5 file, streamed as the pages come.
// The header goes out at Start, each page's content stream and page object at FinishPage; fonts,
// the page tree, the document information, the outline, the link annotations, the catalog, the
// cross-reference table and the trailer at Finish. Object numbers follow the order of writing,
// except for numbers reserved ahead (the page tree, fonts, links) whose objects come later.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Extended.h"
#include "report/core/ExportFilter.h"
#include "report/export/PDFFonts.h"
#include "report/export/PDFSecurity.h"

class SafeFileWriter;
class TBitmap;
class TFont;
class TfrxCustomLineView;
class TfrxCustomMemoView;
class TfrxCheckBoxView;
class TfrxFrame;
struct TfrxIntRect;
class TfrxShapeView;
class TMemoryStream;
class TfrxCustomOutline;
class TfrxView;

struct TfrxPDFPage
{
    Extended HeightPt = 0;
};

// Page content operators built up in memory: appending is a bounds check and a copy.
class TfrxPDFOps
{
public:
    void Clear() { size_ = 0; }
    const char *Data() const { return data_.get(); }
    size_t Size() const { return size_; }
    void Append(const char *bytes, size_t count)
    {
        std::memcpy(Room(count), bytes, count);
        size_ += count;
    }
    void Append(char c)
    {
        *Room(1) = c;
        ++size_;
    }
    // Space for count more bytes at the end; Commit tells how many were written there.
    char *Room(size_t count)
    {
        if (count > capacity_ - size_)
            Grow(count);
        return data_.get() + size_;
    }
    void Commit(size_t count) { size_ += count; }

private:
    void Grow(size_t count);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// A link annotation: its number is reserved when the view registers it, the object is written at
// Finish.
struct TfrxPDFAnnot
{
    int ObjectNumber = 0;
    QByteArray RectText;
    // The URI's bytes (ASCII) for a link to a target outside the document; empty for a page link.
    QByteArray UriBytes;
    // 0-based page index in the prepared report; -1: no page of the report.
    int TargetPage = -1;
    int TargetY = 0;
};

// A picture object of the document: its number and the MD5 of its JPEG bytes. Entries are zeroed
// after every page, so a picture is shared only within the page that wrote it.
using TfrxPDFXObjectHash = std::array<quint8, 16>;
struct TfrxPDFXObject
{
    int ObjectNumber = 0;
    TfrxPDFXObjectHash Hash{};
};

class TfrxPDFOutlineNode
{
public:
    ~TfrxPDFOutlineNode();
    QString ItemText;
    int TargetPage = -1;
    int TargetTop = 0;
    TfrxPDFOutlineNode *PriorNode = nullptr;
    TfrxPDFOutlineNode *NextNode = nullptr;    // owned
    TfrxPDFOutlineNode *FirstChild = nullptr;  // owned
    TfrxPDFOutlineNode *LastChild = nullptr;
    TfrxPDFOutlineNode *ParentNode = nullptr;
    int ChildCount = 0;
    int SubtreeCount = 0;
    int ObjectNumber = 0;
};

// A number of page content: whole numbers without decimals, others at two decimals. Writes at
// most 40 characters to out and answers their count.
int PdfFormatNumber(Extended value, char *out);

// Texts of numbers written lately, by the bits of their value: page coordinates repeat from object
// to object (a column's edges, a row's top and bottom), and copying a text costs less than
// formatting it again. Writes what PdfFormatNumber writes; out needs room for 48 characters.
class TfrxPDFNumberTexts
{
public:
    int Format(Extended value, char *out);

private:
    struct Slot
    {
        quint64 Bits = 0;
        char Text[23] = {};
        quint8 Length = 0;  // 0: empty
    };
    std::array<Slot, 1024> slots_{};
};

// A URI as an ASCII literal string (with its parentheses): characters outside 32..126 are
// percent-encoded as UTF-8, "(", ")" and "\" escaped.
QByteArray PdfString(const QString &uri);
// The bytes a URI's literal string stands for (before escaping).
QByteArray PdfUriBytes(const QString &uri);

class TfrxPDFExport : public TfrxCustomExportFilter
{
    KILNAR_CLASS(TfrxPDFExport, TfrxCustomExportFilter)
public:
    explicit TfrxPDFExport(TComponent *owner);
    ~TfrxPDFExport() override;
    static void PublishProperties(TPublisher<TfrxPDFExport> &p);

    QString GetDescription() const override;
    int ShowModal() override;
    bool Start() override;
    void ExportObject(TfrxComponent *object) override;
    void Finish() override;
    void FinishPage(TfrxReportPage *page, int index) override;
    void StartPage(TfrxReportPage *page, int index) override;

    // ---- options ----
    bool Compressed = true;
    bool EmbeddedFonts = false;
    bool EmbedFontsIfProtected = true;
    bool OpenAfterExport = false;
    bool PrintOptimized = false;
    bool Outline = false;
    bool Background = false;
    bool HTMLTags = true;
    int Quality = 95;
    QString Title;
    QString Author = QStringLiteral("ZovaRizoza");
    QString Subject = QStringLiteral("ZovaRizoza PDF export");
    QString Keywords;
    QString Creator;
    QString Producer;
    QString UserPassword;
    QString OwnerPassword;
    bool HideToolbar = false;
    bool HideMenubar = false;
    bool HideWindowUI = false;
    bool FitWindow = false;
    bool CenterWindow = false;
    bool PrintScaling = false;
    TfrxPDFEncBits ProtectionFlags() const { return FSecurity.ProtectionFlags(); }
    void SetProtectionFlags(TfrxPDFEncBits flags) { FSecurity.SetProtectionFlags(flags); }
    qint32 PermissionValue() const { return FSecurity.PermissionValue(); }

    // ---- writer services ----
    static void Write(TStream *stream, const QByteArray &text);
    // The text and CR LF.
    static void WriteLn(TStream *stream, const QByteArray &text);
    // Records the output's current offset as the next object's and answers that object's number.
    // Called right before an object's header line, or to reserve a number whose offset is put in
    // place later (SetObjectOffset).
    int UpdateXRef();
    void SetObjectOffset(int objectNumber);
    static QByteArray ObjNumber(int number);     // "n 0 obj"
    static QByteArray ObjNumberRef(int number);  // "n 0 R"
    static QByteArray PrepXrefPos(qint64 offset);  // ten digits
    void AddPage(TfrxReportPage *page);
    // A text string of the information dictionary or the outline: UTF-16 hex with the byte-order
    // mark, or, encrypted under the object's key, a literal string.
    QByteArray PrepareString(const QString &text, int objectNumber, bool encrypt) const;
    void Clear();

    // ---- fonts ----
    // The index in PageFontList of the PDF font serving the view font, made at its first use.
    int RegisterFont(const TFont *font);
    TfrxPDFFont *PageFont(int index) const { return PageFontList.at(index); }
    void WriteFont(TfrxPDFFont *font);
    // Whether the font programs are embedded in this run (EmbedFontsIfProtected for a protected
    // document, else EmbeddedFonts).
    bool EmbeddingFonts() const { return FEmbedFonts; }

    // ---- a view on the current page ----
    // Registers the view's link; the view's drawing goes into PageContent.
    void AddObject(TfrxView *view);
    // The operands of "rg" and "RG" for a colour (system colours resolved).
    QByteArray GetPDFColor(TColor color);
    // The dash operator for a frame style and a line width in report pixels.
    static QByteArray DashText(int style, Extended width);
    // Pictures: the MD5 of the stream's bytes; the table index of a hash or -1; a new entry.
    static void GetStreamHash(TfrxPDFXObjectHash &digest, TStream *stream);
    int FindXObject(const TfrxPDFXObjectHash &hash) const;
    int AddXObject(int objectNumber, const TfrxPDFXObjectHash &hash);
    void ClearXObject();
    // Page coordinates in points from report pixels.
    Extended X(Extended value) const { return value * 0.75 + MarginShiftX; }
    Extended Y(Extended value) const { return PageHeightPt - MarginShiftY - value * 0.75; }

    // ---- replaceable for tests ----
    // The new GUID's text, 38 characters with braces and hyphens in upper case.
    std::function<QString()> NewGuidText;
    std::function<QDateTime()> Now;
    // Finds an anchor of the prepared report: its page index and top. Without it (or when it
    // answers false) a "#" link registers nothing.
    std::function<bool(const QString &name, int &page, int &top)> FindAnchor;
    // Encodes a view's bitmap as JPEG bytes at a quality.
    std::function<QByteArray(TBitmap &bitmap, int quality)> EncodeJpeg;

    // ---- per-document state ----
    TStream *OutputStream = nullptr;
    QList<QByteArray> ObjectOffsets;  // entry n-1: the ten-digit offset of object n
    int PagesObject = 1;
    QList<TfrxPDFPage> PageRecords;
    QList<int> PageObjectNumbers;
    std::vector<std::unique_ptr<TfrxPDFFont>> DocumentFonts;
    QList<TfrxPDFFont *> PageFontList;
    std::vector<TfrxPDFAnnot> LinkRecords;
    std::unique_ptr<TMemoryStream> PageLinkRefs;
    std::unique_ptr<TMemoryStream> PageContent;
    Extended PageWidthPt = 0, PageHeightPt = 0, MarginShiftX = 0, MarginShiftY = 0;
    QString DocumentId;
    TfrxCustomOutline *OutlineSource = nullptr;
    qint64 XRefStart = 0;
    std::vector<TfrxPDFXObject> PictureTable;
    QList<int> PagePictureUses;
    TColor LastColor = 0;
    QByteArray LastColorText = "0 0 0";
    bool Protected() const { return FSecurity.Protected; }
    const TfrxPDFSecurity &Security() const { return FSecurity; }

private:
    struct WrittenPage
    {
        int ObjectNumber = 0;
        Extended HeightPt = 0;
    };
    qint64 Offset() const;
    QByteArray StreamBytes(const QByteArray &data, int objectNumber) const;
    // packed, when given, is the data compressed already (compress set).
    void WriteStreamObject(int objectNumber, const QByteArray &data, bool compress, bool lineEndAfterData,
                           std::future<QByteArray> *packed = nullptr);
    void AddLink(TfrxView *view);
    int WriteOutline();
    void WriteOutlineNode(TfrxPDFOutlineNode *node);
    QByteArray DestPage(int pageIndex) const;
    void WriteLinks();
    QString DateText() const;
    void CloseOutput(bool commit);
    // The kinds of views (the page content writer).
    void FrameLines(TfrxPDFOps &out, TfrxFrame *frame, Extended x1, Extended y1, Extended x2, Extended y2);
    void AddMemo(TfrxCustomMemoView *memo);
    // A memo's text as the layout wraps it in its box and the PDF font shapes it. What the result
    // depends on is the key: memos alike in all of it (a report's repeated values) are laid out
    // once a run.
    // The font's name is kept beside the key (MemoText::FontName).
    struct MemoTextKey
    {
        int FontSize = 0;
        quint32 FontStyle = 0;
        int FontCharset = 0;
        TColor FontColor = 0;
        int Options = 0;  // wrapping, tags, direction, word breaks, clipping, Wysiwyg, default charset
        int Rotation = 0;
        int BoxWidth = 0, BoxHeight = 0;
        // Bit patterns: values that differ in any bit are different keys.
        quint64 ParagraphGap = 0, CharSpacing = 0, LineSpacing = 0;
        bool operator==(const MemoTextKey &) const = default;
    };
    struct MemoTextLine
    {
        bool Empty = true;     // nothing is written for it
        QByteArray GlyphHex;   // the glyph codes, four hexadecimal digits each
        // The line's text in UTF-16 (big-endian, with its byte order mark) as hexadecimal digits,
        // where its glyphs do not read back as it; else empty.
        QByteArray ActualTextHex;
        Extended Width = 0;    // as drawn, in report pixels
    };
    struct MemoText
    {
        MemoTextKey Key;
        QString FontName;
        std::vector<QString> Source;  // the memo's lines
        Extended LineHeight = 0;
        int FontIndex = -1;           // in PageFontList; registered when there are lines
        // With lines: the font's operators (font, size, colour, character spacing), the colour's
        // operands, and whether bold and italic are simulated.
        QByteArray FontOperators;
        QByteArray TextColor;
        bool Simulated = false;
        std::vector<MemoTextLine> Lines;
    };
    const MemoText &LayOutMemoText(TfrxCustomMemoView *memo, TFont *font, const TfrxIntRect &box);
    // The font operators and text colour of the last memo text laid out, by what they are made of.
    struct FontOperatorsKey
    {
        int FontIndex = -1;
        int Size = 0;
        TColor Color = 0;
        quint64 CharSpacing = 0;  // bit pattern
        bool operator==(const FontOperatorsKey &) const = default;
    };
    struct FontOperators
    {
        bool Valid = false;
        FontOperatorsKey Key;
        QByteArray Operators, TextColor;
    };
    FontOperators FFontOperators;
    void AddLine(TfrxCustomLineView *line);
    void AddArrow(TfrxCustomLineView *line, Extended xt, Extended yt, Extended xs, Extended ys);
    bool AddShape(TfrxShapeView *shape);
    void AddCheckBox(TfrxCheckBoxView *box);
    void AddPicture(TfrxView *view);
    // A picture's JPEG bytes and their MD5, by its pixels and the quality.
    struct EncodedPicture
    {
        QImage Pixels;
        int Quality = 0;
        QByteArray Jpeg;
        TfrxPDFXObjectHash Hash{};
    };
    EncodedPicture EncodePicture(TBitmap &bitmap, int quality);
    void PageColor(TfrxReportPage *page);

    struct FinishedPage;
    class ContentPacker;
    void WriteFinishedPage(FinishedPage &page);
    // Compresses the pages' content; made at the first compressed page of a run, let go with the
    // run.
    std::unique_ptr<ContentPacker> FPacker;
    qsizetype FLastContentSize = 0;
    // A memo's operators are built here, its capacity kept from memo to memo.
    TfrxPDFOps FMemoOps;
    TfrxPDFNumberTexts FNumberTexts;
    // The colour, dash and width operators of the last frame side written, for the next side
    // drawn alike: the dash's and the width's from their offsets in the text.
    struct FramePrefix
    {
        bool Valid = false;
        TColor Color = 0;
        int Style = 0;
        Extended Width = 0;
        QByteArray Text;
        qsizetype DashAt = 0, WidthAt = 0;
    };
    FramePrefix FFramePrefix;
    // The programs of the fonts to embed, compressing on worker threads from the font's first use:
    // they go into the file whole, whatever glyphs the pages use.
    std::vector<std::pair<const TfrxPDFFont *, std::future<QByteArray>>> FPackedFontPrograms;
    // Pictures encoded in this run, oldest first: a report's logo is drawn alike on every page, and
    // comparing its pixels costs far less than encoding them again.
    std::deque<EncodedPicture> FEncodedPictures;
    qsizetype FEncodedPictureBytes = 0;
    // Memo texts laid out in this run, by a hash of their lines, box and font size.
    std::unordered_multimap<size_t, MemoText> FMemoTexts;
    TfrxPDFSecurity FSecurity;
    bool FEmbedFonts = false;
    bool FStarted = false;
    qint64 FBase = 0;
    std::unique_ptr<SafeFileWriter> FFileWriter;
    // The file's bytes on their way to FFileWriter, gathered into large writes.
    class FileOutput;
    std::unique_ptr<FileOutput> FFileStream;
    QString FOutputFileName;
    int FCurrentPageIndex = -1;
    QHash<int, WrittenPage> FWrittenPages;  // page index -> its page object
};
