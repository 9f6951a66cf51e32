/*
 * Turns a prepared report into an OpenDocument package, either a spreadsheet or a text document.
 * Exported views are collected in a grid; when the run finishes, the grid is written as tables
 * into content.xml and zipped with the styles, pictures, metadata and manifest. The calls come in
 * the order Start, then StartPage, ExportObject and FinishPage for a page, then Finish. While the
 * tables are written as plain bytes, the automatic styles stay an open XML tree, because rows and
 * text spans ask for new styles as they are met. Grid, style caches and picture count belong to
 * one run and are emptied by ClearRun.
 */
#include "report/export/ODFExport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "report/preview/ExportedFile.h"
#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/HTMLTags.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/core/WideStrings.h"
#include "report/core/XMLDocument.h"
#include "report/export/ExportMatrix.h"
#include "report/export/FileUtils.h"
#include "report/export/NumberLayout.h"
#include "report/export/ZipArchive.h"
#include "platform/rtl/FileErrorTexts.h"

namespace {

// Cell geometry: pixels in centimetres, three decimals.
QString Cm(Extended pixels)
{
    // The divisor 38.5 is the one used for column widths, row heights, borders and picture sizes
    // too, so a gap keeps its proportion to its cell: 77 pixels give 2 cm.
    return frFloat2Str(pixels / 38.5, 3) + QStringLiteral("cm");
}

// Adds a child to parent and sets its attributes in the order listed. The returned item lets a
// caller nest further children or add attributes that depend on a condition.
TfrxXMLItem *Element(TfrxXMLItem *parent, const char *name,
                     std::initializer_list<std::pair<const char *, QString>> attributes = {})
{
    TfrxXMLItem *item = parent->Add(QLatin1String(name));
    for (const auto &[key, value] : attributes)
        item->SetProp(QLatin1String(key), value);
    return item;
}

void Prop(TfrxXMLItem *item, const char *name, const QString &value)
{
    item->SetProp(QLatin1String(name), value);
}

// Element text: the characters XML reserves, escaped.
QString EscapeText(const QString &text)
{
    // A single pass over the input, so the ampersand of an entity just written is not escaped a
    // second time. This step has to come before EncodeSpaces and FinishLine: the elements those
    // two insert would otherwise be escaped and show up as text.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

// Tabs as elements, other control characters dropped. A spreadsheet cell has no tab stops (an
// office reading it drops the element, joining the words on either side), so there a tab is a blank.
QString FinishLine(const QString &text, bool spreadsheet)
{
    // Expects text that is already escaped and may hold elements from EncodeSpaces; both pass
    // through unchanged, as they contain no character below 0x20. The dropped control characters
    // are ones that XML 1.0 does not allow, or line ends that were split off earlier.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\t')
            out += spreadsheet ? QLatin1String("<text:s/>") : QLatin1String("<text:tab/>");
        else if (c.unicode() >= 0x20)
            out += c;
    }
    return out;
}

// Needs n of at least 1. The count attribute may be left out for a single blank, since one is its
// default in OpenDocument.
QString EncodedSpaces(int n)
{
    return n == 1 ? QStringLiteral("<text:s/>") : QStringLiteral("<text:s text:c=\"%1\"/>").arg(n);
}

// The decimal digits of a number, made without allocating.
class Digits
{
public:
    // to_chars returns the end of what it wrote and adds no closing zero, so the length is known
    // from FEnd alone. The 24 characters hold any qint64: the longest, a minus sign and 19 digits,
    // takes 20.
    explicit Digits(qint64 value) : FEnd(std::to_chars(FText, FText + sizeof FText, value).ptr) {}
    // The view points into this object. A temporary Digits lives until the end of the full
    // expression, which is enough for a writer call that copies the bytes at once; the view itself
    // must not be kept.
    QByteArrayView View() const { return QByteArrayView(FText, FEnd - FText); }

private:
    char FText[24];
    // Points into FText of the same object, so a Digits is used where it was made and not copied.
    char *FEnd;
};

// Bytes for the content writer: a string literal's length is known when compiled (a view made of
// it would count its characters every time).
class Bytes : public QByteArrayView
{
public:
    // N counts the literal's closing zero, hence N - 1: "ce" has N = 3 and a length of 2. Another
    // char array would bind here as well and be taken at its full declared length, so a partly
    // filled buffer has to be passed as a view.
    template <size_t N>
    constexpr Bytes(const char (&literal)[N]) : QByteArrayView(literal, qsizetype(N - 1))
    {
    }
    constexpr Bytes(QByteArrayView bytes) : QByteArrayView(bytes) {}
    // No bytes are copied: the array must outlive the use of the view. That matters most for
    // Start, which keeps the element's name until End.
    Bytes(const QByteArray &bytes) : QByteArrayView(bytes) {}
};

// Saves a whole tree into memory. It serves styles.xml, meta.xml and the manifest; content.xml is
// put together differently, in MakeContent.
QByteArray XmlBytes(TfrxXMLDocument &doc)
{
    TMemoryStream data;
    doc.SaveToStream(&data);
    return data.Bytes();
}

QString DateTimeText(TDateTime value)
{
    // The value counts days, with the time of day as a fraction, so a day's 86400000 milliseconds
    // scale it. Half a millisecond is added away from zero because the cast cuts the fraction off:
    // without it a time stored as a hair under a whole second would show the second before.
    const qint64 ms = qint64(double(value) * 86400000.0 + (value >= 0 ? 0.5 : -0.5));
    // Day zero is 30 December 1899. A value of 1.5 is 129600000 ms and gives 1899-12-31T12:00:00.
    const QDateTime dt = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(ms);
    return dt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

} // namespace

// Elements written straight as UTF-8 text, in the form the document tree saves them without
// indentation: the attributes in the order given, an element left without content closed by "/>".
// The text goes into one buffer that grows by doubling; what was not written is cut off by Take.
class TfrxODFContentWriter
{
public:
    // Room for about expected bytes is taken at once (room not written to costs no memory).
    explicit TfrxODFContentWriter(qsizetype expected) { Grow(std::max<qsizetype>(expected, 256)); }

    void Start(Bytes name)
    {
        // Opening a child closes the parent's start tag, so all attributes of an element have to
        // be written before its first child.
        CloseStartTag();
        char *to = Room(name.size() + 1);
        *to++ = '<';
        FPos = Copy(to, name);
        // The -1 says that the start tag is still open and can take attributes. The name is kept
        // as a view and read again by End; the callers here pass string literals, which live long
        // enough.
        FOpen.push_back({name, -1});
    }
    // A value the writer made of letters, digits and signs that need no entity.
    void AsciiAttribute(Bytes name, Bytes value)
    {
        // The four extra bytes are the blank, the equals sign and the two quotes. Copy checks no
        // bounds, so a Room request has to cover everything written up to the next one.
        char *to = Room(name.size() + value.size() + 4);
        *to++ = ' ';
        to = Copy(to, name);
        *to++ = '=';
        *to++ = '"';
        to = Copy(to, value);
        *to++ = '"';
        FPos = to;
    }
    // Any other value, with the entities the document tree gives it.
    void Attribute(Bytes name, const QString &value)
    {
        char *to = Room(name.size() + 3);
        *to++ = ' ';
        to = Copy(to, name);
        *to++ = '=';
        *to++ = '"';
        // The position is stored before PutUtf8 runs, because that method continues from FPos and
        // may move the buffer when it grows; the local pointer is of no use after that.
        FPos = to;
        PutUtf8(frxStrToXML(value));
        Put("\"");
    }
    // Markup of the current element's content follows: its start tag is closed.
    void Content() { CloseStartTag(); }
    // Leaves an open start tag open. Content written right after Start needs a call of Content
    // first, or it would land among the attributes.
    void Put(Bytes bytes) { FPos = Copy(Room(bytes.size()), bytes); }
    // UTF-16 text appended as UTF-8, as QString::toUtf8 encodes it (a lone surrogate as "?").
    void PutUtf8(QStringView text);
    // One line of a cell without tags as paragraph content, appended as UTF-8: what EscapeText,
    // EncodeSpaces and FinishLine make of it one after the other, in one pass.
    void PutPlainLine(QStringView line, bool spreadsheet);
    void End()
    {
        // The stored content start picks the ending. While it is negative the start tag is open
        // and is simply closed as an empty element; otherwise a full end tag follows, unless
        // nothing was written since the tag was closed.
        const auto [name, contentStart] = FOpen.back();
        FOpen.pop_back();
        if (contentStart < 0) {
            Put("/>");
        } else if (contentStart == Used()) {
            // Content had closed the tag but nothing came after it. Stepping back one byte
            // overwrites the bracket, so the paragraph of an empty line comes out as one
            // self-closed element, the form the tree would give it.
            --FPos; // the start tag's ">"
            Put("/>");
        } else {
            char *to = Room(name.size() + 3);
            *to++ = '<';
            *to++ = '/';
            to = Copy(to, name);
            *to++ = '>';
            FPos = to;
        }
    }
    // The text written; the writer is empty afterwards.
    QByteArray Take()
    {
        // The buffer is usually longer than its text, and the unwritten tail must not get out. The
        // pointers are cleared because they point into the array that is handed over; with FPos
        // null, Used reports 0 again.
        FText.truncate(Used());
        FPos = FLimit = nullptr;
        return std::move(FText);
    }

private:
    // FPos is null before the first Grow and after Take, and there is no text then.
    qsizetype Used() const { return FPos ? FPos - FText.constData() : 0; }
    // Where n bytes can be written.
    char *Room(qsizetype n)
    {
        // The pointer returned is good until the next call that may grow the buffer. Room does not
        // advance FPos: the caller writes and then stores the new end.
        if (FLimit - FPos < n)
            Grow(n);
        return FPos;
    }
    void Grow(qsizetype n)
    {
        // The offset is taken before the resize, which may move the text and leave FPos pointing
        // at the old place.
        const qsizetype used = Used();
        // At least doubling keeps the number of moves small, while used + n covers one large
        // request. With 250 of 256 bytes used and 10 more wanted, the size becomes max(260, 512) =
        // 512.
        FText.resize(std::max(used + n, 2 * FText.size())); // the new bytes stay unwritten
        FPos = FText.data() + used;
        FLimit = FText.data() + FText.size();
    }
    static char *Copy(char *to, QByteArrayView bytes)
    {
        std::memcpy(to, bytes.data(), size_t(bytes.size()));
        return to + bytes.size();
    }
    void CloseStartTag()
    {
        // Does nothing without an open element or when the tag is closed already, so Start and
        // Content may both call it for the same element.
        if (FOpen.empty() || FOpen.back().second >= 0)
            return;
        Put(">");
        // Recorded after the bracket is written, so that End can tell an element without content
        // by comparing this offset with Used.
        FOpen.back().second = Used();
    }

    QByteArray FText;
    // The next byte to write; FLimit is the end of the buffer. Both point into FText, so FText may
    // be resized only where they are set again, as in Grow.
    char *FPos = nullptr;
    char *FLimit = nullptr;
    // The open elements, with where each one's content starts (-1 while its start tag is open).
    std::vector<std::pair<QByteArrayView, qsizetype>> FOpen;
};

void TfrxODFContentWriter::PutUtf8(QStringView text)
{
    const qsizetype n = text.size();
    // No UTF-16 unit takes more than three bytes (a surrogate pair takes four for two).
    char *to = Room(3 * n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // The ranges follow the lengths of UTF-8: up to 0x7F one byte, up to 0x7FF two, the rest
        // of the 16-bit range three. The euro sign U+20AC becomes E2 82 AC.
        if (c < 0x80) {
            *to++ = char(c);
        } else if (c < 0x800) {
            *to++ = char(0xC0 | (c >> 6));
            *to++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *to++ = char(0xE0 | (c >> 12));
            *to++ = char(0x80 | ((c >> 6) & 0x3F));
            *to++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            // A valid pair is joined to one code point and written as four bytes: D83D DE00 is
            // U+1F600 and becomes F0 9F 98 80. The reserved room for the two units was six bytes.
            const char32_t u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            *to++ = char(0xF0 | (u >> 18));
            *to++ = char(0x80 | ((u >> 12) & 0x3F));
            *to++ = char(0x80 | ((u >> 6) & 0x3F));
            *to++ = char(0x80 | (u & 0x3F));
            // The low half was consumed together with the high one; without this step it would be
            // taken for a lone surrogate on the next turn.
            ++i;
        } else {
            // Encoded alone: one replacement character, which has room (at most three bytes).
            const QByteArray lone = text.mid(i, 1).toUtf8();
            // Cut to three bytes, the share of one unit in the room reserved above, so the
            // unchecked copy stays within it.
            to = Copy(to, QByteArrayView(lone).first(std::min<qsizetype>(lone.size(), 3)));
        }
    }
    FPos = to;
}

void TfrxODFContentWriter::PutPlainLine(QStringView line, bool spreadsheet)
{
    const qsizetype n = line.size();
    // Ordinary characters are not written one by one: they gather from here up to the next special
    // character and then go out in one PutUtf8 call. After a special character has been dealt
    // with, the start moves behind it.
    qsizetype plain = 0; // the start of the characters not yet written that need no change
    auto flush = [&](qsizetype end) {
        if (end > plain)
            PutUtf8(line.mid(plain, end - plain));
    };
    // Writes count blanks as one element, the counterpart of EncodedSpaces. The count must be at
    // least 1.
    auto spaces = [&](qsizetype count) {
        if (count == 1) {
            Put("<text:s/>");
        } else {
            Put("<text:s text:c=\"");
            Put(Digits(count).View());
            Put("\"/>");
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = line[i].unicode();
        // Characters that need no change only move the index on. Everything that the branches
        // below handle has to be excluded here, or it would go out unescaped with the plain run.
        if (c != u' ' && c != u'&' && c != u'"' && c != u'<' && c != u'>' && c >= 0x20) {
            ++i;
            continue;
        }
        // The text before the special character has to be written before its replacement to keep
        // the order.
        flush(i);
        if (c == u' ') {
            qsizetype j = i;
            while (j < n && line[j] == u' ')
                ++j;
            const qsizetype run = j - i;
            // The three cases match EncodeSpaces, and the two have to change together: a cell with
            // tags goes through that function and a cell without them through this one, and the
            // same blanks should look the same in both.
            if (i == 0) {
                spaces(run);
            } else if (run == 1 && j == n) {
                spaces(1);
            } else {
                Put(" ");
                if (run > 1)
                    spaces(run - 1);
            }
            i = j;
        } else {
            switch (c) {
            case u'&': Put("&amp;"); break;
            case u'"': Put("&quot;"); break;
            case u'<': Put("&lt;"); break;
            case u'>': Put("&gt;"); break;
            case u'\t':
                if (spreadsheet)
                    Put("<text:s/>");
                else
                    Put("<text:tab/>");
                break;
            default: break; // other control characters are dropped
            }
            ++i;
        }
        plain = i;
    }
    // Writes what follows the last special character, or the whole line when it had none.
    flush(n);
}

// ---- construction ----------------------------------------------------------------------------

TfrxODFExport::TfrxODFExport(TComponent *owner)
    : TfrxCustomExportFilter(owner)
{
    ShowDialog = true;
}

TfrxODFExport::~TfrxODFExport()
{
    ClearRun();
}

void TfrxODFExport::PublishProperties(TPublisher<TfrxODFExport> &p)
{
    using F = TfrxODFExport;
    p.Enum("PictureType", PictureTypeInfo(), &F::PictureType, &F::PictureType).Default(gpPNG);
    p.Boolean("ExportStyles", &F::ExportStyles, &F::ExportStyles).Default(true);
    p.Boolean("ExportPageBreaks", &F::ExportPageBreaks, &F::ExportPageBreaks).Default(true);
    p.Boolean("OpenAfterExport", &F::OpenAfterExport, &F::OpenAfterExport).Default(false);
    p.Boolean("Wysiwyg", &F::Wysiwyg, &F::Wysiwyg).Default(true);
    p.Boolean("Background", &F::Background, &F::Background).Default(true);
    p.String("Creator", &F::Creator, &F::Creator);
    p.Boolean("EmptyLines", &F::EmptyLines, &F::EmptyLines).Default(true);
    p.Boolean("SingleSheet", &F::SingleSheet, &F::SingleSheet).Default(false);
    p.String("Language", &F::Language, &F::Language);
    p.Boolean("SuppressPageHeadersFooters", &F::SuppressPageHeadersFooters, &F::SuppressPageHeadersFooters)
        .Default(false);
}

TfrxODSExport::TfrxODSExport(TComponent *owner)
    : TfrxODFExport(owner)
{
    // This word ends the package's mimetype and the manifest's root entry, and WriteDocument
    // compares it with "text" to choose between the two kinds of document. It is part of the
    // format, not a caption.
    ExportType = QStringLiteral("spreadsheet");
    ResourceText(FilterDesc, [] { return frxResources()->Get(QStringLiteral("ODSExportFilter")); });
    ResourceText(DefaultExt, [] { return frxGet(8960); });
    ResourceText(DialogCaption, [] { return frxResources()->Get(QStringLiteral("ODSExport")); });
}

QString TfrxODSExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("ODSExport"));
}

TfrxODTExport::TfrxODTExport(TComponent *owner)
    : TfrxODFExport(owner)
{
    ExportType = QStringLiteral("text");
    ResourceText(FilterDesc, [] { return frxResources()->Get(QStringLiteral("ODTExportFilter")); });
    ResourceText(DefaultExt, [] { return frxGet(8961); });
    ResourceText(DialogCaption, [] { return frxResources()->Get(QStringLiteral("ODTExport")); });
}

QString TfrxODTExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("ODTExport"));
}

// ---- text steps ------------------------------------------------------------------------------

QString TfrxODFExport::PrepareText(const QString &text)
{
    QString s = text;
    // The final line end goes first, while its CR and LF are still together. If the line feeds
    // were removed before it, the last CR would stay and add an empty line. The result keeps a
    // single CR between lines: two lines "a" and "b", each ended by CR LF, become "a", CR, "b".
    if (s.endsWith(QLatin1String("\r\n")))
        s.chop(2);
    s.remove(u'\n');
    return EscapeText(s);
}

QString TfrxODFExport::EncodeSpaces(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    // Readers of OpenDocument collapse a run of blanks to one and drop blanks at the ends of a
    // paragraph, so those have to be written as elements. One ordinary blank stays inside the
    // line, which leaves a place to wrap. For "a", three blanks, "b" the output is "a", one blank,
    // an element counting 2, "b".
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != u' ') {
            out += text[i++];
            continue;
        }
        qsizetype j = i;
        while (j < n && text[j] == u' ')
            ++j;
        const int run = int(j - i);
        // At the line's start no plain blank would survive, so the whole run goes into the
        // element.
        if (i == 0) {
            out += EncodedSpaces(run);
        } else if (run == 1 && j == n) {
            // A single blank at the very end would be dropped as well. A longer run at the end
            // needs no case of its own: its last blanks are in the element anyway.
            out += EncodedSpaces(1);
        } else {
            out += u' ';
            if (run > 1)
                out += EncodedSpaces(run - 1);
        }
        i = j;
    }
    return out;
}

QString TfrxODFExport::NumericValue(const QString &text, const QString &styleSeparator)
{
    // Both the process's decimal separator and the first character of the style's own are read as
    // the point; other characters, such as a currency or a thousands separator, are left out. With
    // a comma as the only separator, "1.234,50" gives "1234.50".
    const QChar system = FormatSettings.DecimalSeparator;
    QString value;
    value.reserve(text.size());
    for (QChar c : text) {
        if (c == u'-' || (c >= u'0' && c <= u'9'))
            value += c;
        else if (c == system || (!styleSeparator.isEmpty() && c == styleSeparator[0]))
            value += u'.';
    }
    // A decimal number: an optional minus, digits, a point and digits, with digits on at least
    // one side of the point.
    const qsizetype n = value.size();
    // Checks the characters that were kept. "-.5" has no whole digits and one fraction digit and
    // passes; a lone "-" has no digits and fails; "1-2" stops at the inner minus, before the end,
    // and fails.
    qsizetype i = value.startsWith(u'-') ? 1 : 0;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && value[i] != u'.' && value[i] != u'-')
            ++i;
        return i - from;
    };
    const qsizetype whole = digits();
    qsizetype fraction = 0;
    if (i < n && value[i] == u'.') {
        ++i;
        fraction = digits();
    }
    // An empty result means that the text is no number, and AddCell then writes a string cell.
    // Where both separators occur, as in "1.234,50" with a point for the process and a comma for
    // the style, there are two points, and the result is empty.
    return i == n && whole + fraction > 0 ? value : QString();
}

// ---- the run ---------------------------------------------------------------------------------

bool TfrxODFExport::Start()
{
    // The temporary file is named after the report's template, so that an application opening it
    // shows a familiar name. Without a template only the base name of a generated temporary file
    // is used, and that file itself is removed.
    if (ToTempFile) {
        QString base = Report && !Report->TemplateFileName.isEmpty()
                           ? QFileInfo(Report->TemplateFileName).completeBaseName()
                           : QString();
        if (base.isEmpty()) {
            const QString temp = GetTempFile();
            QFile::remove(temp);
            base = QFileInfo(temp).completeBaseName();
        }
        FileName = GetTemporaryFolder() + base + DefaultExt;
    }
    // ClearRun does not drop the thumbnail, so the one from an earlier run goes here.
    FThumbnail.reset();
    // There has to be a target, a file name or a stream; otherwise the run is refused before any
    // state is built.
    if (FileName.isEmpty() && !Stream)
        return false;
    // The default folder is put in front of bare names only; a name that contains a slash is taken
    // as it is.
    if (!FileName.isEmpty() && !FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = WithTrailingSlash(DefaultPath) + FileName;
    // Removes what an earlier run may have left before the new matrix is made, so that its styles
    // and pictures cannot mix with this run's.
    ClearRun();
    FFirstPage = true;
    FMatrix = std::make_unique<TfrxIEMatrix>(UseFileCache, Report ? Report->EngineOptions()->TempDir : QString());
    FMatrix->RotatedAsPicture = false;
    FMatrix->ShowProgress = ShowProgress;
    // The matrix gets a background only when both properties are on, while ExportObject looks at
    // Background alone for the page background view.
    FMatrix->Background = Background && EmptyLines;
    FMatrix->BackgroundPicture = false;
    FMatrix->ExportNotPrintable = ExportNotPrintable;
    FMatrix->RichTextCells = PictureType != gpEMF;
    FMatrix->RichTextPlain = PictureType != gpEMF;
    FMatrix->EmptyLines = EmptyLines;
    FMatrix->WrapText = false;
    FMatrix->MetafilePictures = true;
    FMatrix->Inaccuracy = Wysiwyg ? 0.5 : 10;
    // The tags have to stay in the text, since CellLineMarkup expands them itself for cells that
    // allow them.
    FMatrix->StripHTMLTags = false;
    return true;
}

void TfrxODFExport::StartPage(TfrxReportPage *page, int index)
{
    (void)index;
    // The document has a single page layout, taken from the first page: margins, size and
    // thumbnail are set once, and later pages leave them alone.
    if (!FFirstPage || !page)
        return;
    FMarginLeft = page->LeftMargin;
    FMarginTop = page->TopMargin;
    FMarginRight = page->RightMargin;
    FMarginBottom = page->BottomMargin;
    FPageWidth = page->Width();
    FPageHeight = page->Height();
    FThumbnail = std::make_unique<TBitmap>();
    FThumbnail->SetPixelFormat(pf24bit);
    // One fifth of the page, matching the 0.2 scale with which ExportObject draws; the two must
    // change together. A page of 1000 by 1400 gives a thumbnail of 200 by 280.
    FThumbnail->SetSize(int(Round(double(FPageWidth / 5))), int(Round(double(FPageHeight / 5))));
    // A very small page rounds to a bitmap without pixels. Each use of the thumbnail tests for
    // that, and WriteDocument then leaves the part out.
    if (FThumbnail->Width() > 0 && FThumbnail->Height() > 0) {
        FThumbnail->Canvas()->Brush()->SetColor(clWhite);
        FThumbnail->Canvas()->FillRect(QRect(0, 0, FThumbnail->Width(), FThumbnail->Height()));
    }
}

void TfrxODFExport::ExportObject(TfrxComponent *object)
{
    if (!FMatrix)
        return;
    auto *view = object ? object->As<TfrxView>() : nullptr;
    if (!view)
        return;
    // The page background comes as a view with this reserved name. It is skipped when backgrounds
    // are off, and also when it has neither a picture with an area nor a colour, as it would add
    // an object that shows nothing.
    if (view->Name() == QLatin1String("_pagebackground")) {
        if (!Background)
            return;
        if (auto *picture = dynamic_cast<TfrxPictureView *>(view)) {
            const TPicture *pic = picture->Picture();
            if ((!pic || pic->Width() * pic->Height() == 0) && view->Color() == clTransparent)
                return;
        }
    }
    if (!view->Printable && !ExportNotPrintable)
        return;
    FMatrix->AddObject(view);
    // Drawn while the first page is running only; FinishPage ends that. The view is in the matrix
    // by then, so a failure to draw does not cost it its cell.
    if (FFirstPage && FThumbnail && FThumbnail->Width() > 0 && FThumbnail->Height() > 0) {
        // The view draws at its own position times the scale.
        try {
            view->Draw(FThumbnail->Canvas(), 0.2, 0.2, 0, 0);
        } catch (const Exception &) {
            // A view that cannot draw leaves the thumbnail without it.
        }
    }
}

void TfrxODFExport::FinishPage(TfrxReportPage *page, int index)
{
    // Cleared before the checks below, so that the first page counts as done even when nothing can
    // be added to the matrix.
    FFirstPage = false;
    if (!FMatrix || !page)
        return;
    // Comes after the page's objects and closes the page in the matrix with its size, margins and
    // index. The page breaks read later in MakeContent and AddTable come from the matrix.
    FMatrix->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin, page->TopMargin,
                     page->RightMargin, page->BottomMargin, page->MirrorMargins, index);
}

void TfrxODFExport::Finish()
{
    // No matrix means that Start refused the run or that it was cleared already; there is nothing
    // to write.
    if (!FMatrix)
        return;
    const bool toFile = !Stream;
    const QString target = FileName;
    // Applies to files alone: with a caller's stream, an interrupted run is still written with the
    // pages it has.
    if (toFile && RunInterrupted()) {
        // A run cut short keeps the old file.
        ClearRun();
        return;
    }
    try {
        if (ShowProgress)
            FProgress = frxCreateProgressWindow();
        // Has to run before WriteDocument, which reads rows, columns and styles from the matrix.
        FMatrix->Prepare();
        WriteDocument(Stream);
    } catch (const EExportTerminated &) {
        // Stopped in the progress window: the export is not done.
        MarkRunInterrupted();
        ClearRun();
        return;
    } catch (const Exception &e) {
        // The run's memory is released before the error is passed on, so nothing of it remains
        // whatever the handler does. Exceptions of other types are cleaned up after in the same
        // way and then thrown on.
        ClearRun();
        HandleExportError(e.Message());
        return;
    } catch (...) {
        ClearRun();
        throw;
    }
    ClearRun();
    // Reached after a successful write only, as every failure above returns or throws. A stream
    // has no file to open.
    if (OpenAfterExport && toFile)
        frxOpenExportedFile(target);
}


void TfrxODFExport::ClearRun()
{
    // Used before a run, at the exits of Finish and in the destructor, so it has to work on a
    // state that is partly filled or already empty. A new cache of style names has to be emptied
    // here too: names left over would refer to styles the next document does not contain.
    FProgress.reset();
    FMatrix.reset();
    FAutoStyles = nullptr;
    FSpanStyles.clear();
    FRowStyles.clear();
    FRowStyleNames.clear();
    FColumnStyles.clear();
    FCellStyles.clear();
    FParagraphStyles.clear();
    FPicCount = 0;
    FPictures.Clear();
    FParts.clear();
}

// ---- the document ----------------------------------------------------------------------------

void TfrxODFExport::WriteDocument(TStream *out)
{
    if (FProgress)
        FProgress->Execute(FMatrix->RowCount() - 1, frxResources()->Get(QStringLiteral("ProgressWait")), true, true);

    FParts.clear();
    FPicCount = 0;
    // Set before the parts are made, because the content depends on the kind of document.
    FTextDocument = ExportType == QLatin1String("text");

    if (FThumbnail && FThumbnail->Width() > 0 && FThumbnail->Height() > 0) {
        TJPEGImage jpeg;
        jpeg.Assign(FThumbnail.get());
        TMemoryStream data;
        jpeg.SaveToStream(&data);
        FParts.insert("Thumbnails/thumbnail.jpg", data.Bytes());
    }

    FParts.insert("styles.xml", MakeStyles());
    // The content comes before the pictures and the manifest: AddPicture hands the pictures to
    // FPictures and counts them while the tables are written, TakeAll then delivers them, and
    // MakeManifest lists as many as FPicCount says.
    FParts.insert("content.xml", MakeContent());
    for (auto &[part, bytes] : FPictures.TakeAll())
        FParts.insert(part, bytes);
    FParts.insert("META-INF/manifest.xml", MakeManifest());
    const QByteArray mimetype = "application/vnd.oasis.opendocument." + ExportType.toLatin1();
    FParts.insert("meta.xml", MakeMeta());
    // Cancelled while the content was made: a file keeps its old package (a caller's stream
    // gets what was made).
    if (!out && FProgress && FProgress->Terminated())
        throw EExportTerminated(QStringLiteral("Export terminated"));

    TfrxZipArchive zip;
    // The format wants "mimetype" as the first entry.
    zip.AddData(QStringLiteral("mimetype"), mimetype);
    for (auto part = FParts.cbegin(); part != FParts.cend(); ++part)
        zip.AddData(QString::fromUtf8(part.key()), part.value());
    FParts.clear();
    // The parts are deflated while the grid, which is no longer needed, is freed.
    zip.DeflateAhead();
    // From here on RowStyle, AddTable and SpannedCm must not be called, since they read the
    // matrix. The parts are complete and in the archive by now.
    FMatrix.reset();
    if (FProgress) {
        // Starts the progress anew with one step for an archive entry, after the steps counted by
        // rows and pages.
        FProgress->Execute(zip.GetCount(), frxResources()->Get(QStringLiteral("ProgressWait")), true, true);
        TfrxProgressWindow *progress = FProgress.get();
        // The callback holds a plain pointer. That is sound because the archive is local to this
        // method, while FProgress lives on until ClearRun.
        zip.OnProgress = [progress](TObject *) { progress->Tick(); };
    }
    if (out)
        zip.SaveToStream(out);
    else
        zip.SaveToFile(FileName);
}

void TfrxODFExport::AddNamespaces(TfrxXMLItem *root)
{
    // Both the styles and the content root carry this list, so the prefixes used in element names
    // are declared in either part. The addresses are identifiers fixed by the standards: a changed
    // letter would make readers treat the elements as unknown.
    static const char *const names[][2] = {
        {"xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
        {"xmlns:style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
        {"xmlns:text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
        {"xmlns:table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
        {"xmlns:draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
        {"xmlns:fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
        {"xmlns:xlink", "http://www.w3.org/1999/xlink"},
        {"xmlns:dc", "http://purl.org/dc/elements/1.1/"},
        {"xmlns:meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
        {"xmlns:number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
        {"xmlns:svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
        {"xmlns:chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
        {"xmlns:dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
        {"xmlns:math", "http://www.w3.org/1998/Math/MathML"},
        {"xmlns:form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
        {"xmlns:script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
        {"xmlns:dom", "http://www.w3.org/2001/xml-events"},
        {"xmlns:xforms", "http://www.w3.org/2002/xforms"},
        {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"},
        {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    };
    for (const auto &n : names)
        Prop(root, n[0], QLatin1String(n[1]));
}

// Builds styles.xml with the default paragraph style and one page layout. The link to the tables
// runs by name: style "ta1" in the content names the master page "PageDef", which names the layout
// "pm1".
QByteArray TfrxODFExport::MakeStyles()
{
    TfrxXMLDocument doc;
    doc.Indented = true;
    TfrxXMLItem *root = doc.RootItem();
    root->Name = QStringLiteral("office:document-styles");
    AddNamespaces(root);
    const QString lower = Language.toLower(), upper = Language.toUpper();
    TfrxXMLItem *styles = Element(root, "office:styles");
    TfrxXMLItem *def = Element(styles, "style:default-style", {{"style:family", QStringLiteral("paragraph")}});
    Element(def, "style:paragraph-properties",
            {{"style:text-autospace", QStringLiteral("ideograph-alpha")},
             {"style:punctuation-wrap", QStringLiteral("hanging")},
             {"style:line-break", QStringLiteral("strict")},
             {"style:writing-mode", QStringLiteral("page")}});
    Element(def, "style:text-properties",
            {{"fo:color", QStringLiteral("#000000")},
             {"style:font-name", QStringLiteral("Times New Roman")},
             {"fo:font-size", QStringLiteral("12pt")},
             {"fo:language", lower},
             {"fo:country", upper},
             {"style:font-name-asian", QStringLiteral("Arial Unicode MS")},
             {"style:font-size-asian", QStringLiteral("12pt")},
             {"style:language-asian", lower},
             {"style:country-asian", upper},
             {"style:font-name-complex", QStringLiteral("Tahoma1")},
             {"style:font-size-complex", QStringLiteral("12pt")},
             {"style:language-complex", lower},
             {"style:country-complex", upper}});
    TfrxXMLItem *automatic = Element(root, "office:automatic-styles");
    TfrxXMLItem *layout = Element(automatic, "style:page-layout", {{"style:name", QStringLiteral("pm1")}});
    // The page size is divided by 37.8, not by the 38.5 of the cells, so a width of 756 gives 20
    // cm. The margins are in tenths of a centimetre and divided by ten: 15 gives 1.5 cm.
    Element(layout, "style:page-layout-properties",
            {{"fo:page-width", frFloat2Str(FPageWidth / 37.8, 1) + QStringLiteral("cm")},
             {"fo:page-height", frFloat2Str(FPageHeight / 37.8, 1) + QStringLiteral("cm")},
             {"fo:margin-top", frFloat2Str(FMarginTop / 10, 3) + QStringLiteral("cm")},
             {"fo:margin-bottom", frFloat2Str(FMarginBottom / 10, 3) + QStringLiteral("cm")},
             {"fo:margin-left", frFloat2Str(FMarginLeft / 10, 3) + QStringLiteral("cm")},
             {"fo:margin-right", frFloat2Str(FMarginRight / 10, 3) + QStringLiteral("cm")}});
    TfrxXMLItem *master = Element(root, "office:master-styles");
    // The page header and footer bands never reach this filter's matrix: no header or footer text.
    Element(master, "style:master-page",
            {{"style:name", QStringLiteral("PageDef")}, {"style:page-layout-name", QStringLiteral("pm1")}});
    return XmlBytes(doc);
}

// Shared by the cell styles of a spreadsheet and the paragraph styles of a text document.
// Underline, italic and bold are written only when set, so a plain font says nothing about them.
void TfrxODFExport::AddTextProperties(TfrxXMLItem *props, const TfrxIEMStyle *style)
{
    TFont *font = style->Font();
    Prop(props, "style:font-name", font->Name());
    Prop(props, "fo:font-size", QString::number(font->Size()) + QStringLiteral("pt"));
    if (font->Style().Contains(fsUnderline)) {
        Prop(props, "style:text-underline-style", QStringLiteral("solid"));
        Prop(props, "style:text-underline-width", QStringLiteral("auto"));
        Prop(props, "style:text-underline-color", QStringLiteral("font-color"));
    }
    if (font->Style().Contains(fsItalic))
        Prop(props, "fo:font-style", QStringLiteral("italic"));
    if (font->Style().Contains(fsBold))
        Prop(props, "fo:font-weight", QStringLiteral("bold"));
    Prop(props, "fo:color", HTMLRGBColor(font->Color()));
}

void TfrxODFExport::AddParagraphProperties(TfrxXMLItem *props, const TfrxIEMStyle *style)
{
    switch (style->HAlign) {
    case haLeft: Prop(props, "fo:text-align", QStringLiteral("start")); break;
    case haCenter: Prop(props, "fo:text-align", QStringLiteral("center")); break;
    case haRight: Prop(props, "fo:text-align", QStringLiteral("end")); break;
    // Any other alignment writes no attribute and leaves the choice to the parent style or the
    // reader.
    default: break;
    }
    // The same gap goes on both sides; a gap of 38.5 pixels gives margins of 1 cm.
    if (style->GapX != 0) {
        Prop(props, "fo:margin-left", Cm(style->GapX));
        Prop(props, "fo:margin-right", Cm(style->GapX));
    }
}

// Works in two halves. A tree takes the fonts and automatic styles, while a byte writer takes the
// tables; the tree is saved after the tables, because RowStyle and SpanStyle still add to it
// meanwhile. Then the saved head is moved in front of the table text.
QByteArray TfrxODFExport::MakeContent()
{
    TfrxIEMatrix &m = *FMatrix;
    TfrxXMLDocument doc;
    doc.Indented = false;
    TfrxXMLItem *root = doc.RootItem();
    root->Name = QStringLiteral("office:document-content");
    AddNamespaces(root);
    Element(root, "office:scripts");

    // Several styles usually share a font, so each name is declared once; sorting makes the order
    // independent of the order of the styles.
    QStringList fonts;
    for (int i = 0; i < m.GetStylesCount(); ++i) {
        const QString name = m.GetStyleById(i)->Font()->Name();
        if (!fonts.contains(name))
            fonts << name;
    }
    fonts.sort();
    TfrxXMLItem *faces = Element(root, "office:font-face-decls");
    for (const QString &name : fonts)
        Element(faces, "style:font-face",
                {{"style:name", name},
                 {"svg:font-family", QLatin1Char('\'') + name + QLatin1Char('\'')},
                 {"style:font-pitch", QStringLiteral("variable")}});

    TfrxXMLItem *automatic = Element(root, "office:automatic-styles");
    // Points into the local document. RowStyle and SpanStyle add their styles here, so both may be
    // called only between this line and the reset below.
    FAutoStyles = automatic;
    TfrxXMLItem *pb = Element(automatic, "style:style",
                              {{"style:name", QStringLiteral("pagebreak")},
                               {"style:family", QStringLiteral("paragraph")},
                               {"style:parent-style-name", QStringLiteral("Default")}});
    Element(pb, "style:paragraph-properties", {{"fo:break-after", QStringLiteral("page")}});

    QStringList widths;
    // The matrix holds column edges, one more than there are columns, so the loop stops one short.
    // The same holds for rows.
    for (int i = 0; i + 1 < m.ColumnCount(); ++i) {
        // The rounded width is both the style's name and its value, so columns of equal width
        // share one style. The names in FColumnStyles are made by the same expression further down
        // and have to stay equal to these.
        const QString w = frFloat2Str((m.GetXPosById(i + 1) - m.GetXPosById(i)) / 38.5, 3);
        if (!widths.contains(w))
            widths << w;
    }
    widths.sort();
    for (const QString &w : widths) {
        TfrxXMLItem *s = Element(automatic, "style:style",
                                 {{"style:name", QStringLiteral("co") + w},
                                  {"style:family", QStringLiteral("table-column")}});
        Element(s, "style:table-column-properties",
                {{"fo:break-before", QStringLiteral("auto")}, {"style:column-width", w + QStringLiteral("cm")}});
    }
    TfrxXMLItem *ta = Element(automatic, "style:style",
                              {{"style:name", QStringLiteral("ta1")},
                               {"style:family", QStringLiteral("table")},
                               {"style:master-page-name", QStringLiteral("PageDef")}});
    Element(ta, "style:table-properties",
            {{"table:display", QStringLiteral("true")}, {"style:writing-mode", QStringLiteral("lr-tb")}});
    // The style for cells covered by a spanning neighbour, used by AddTable.
    Element(automatic, "style:style",
            {{"style:name", QStringLiteral("ceb")},
             {"style:family", QStringLiteral("table-cell")},
             {"style:display", QStringLiteral("false")}});

    // A numeric style whose format lays its numbers out in a fixed way shows them so; the others
    // (general, scientific) leave the value to the reader's general form.
    std::vector<bool> numeric(size_t(m.GetStylesCount()), false);
    for (int i = 0; i < m.GetStylesCount(); ++i) {
        const TfrxFormat *f = m.GetStyleById(i)->DisplayFormat();
        TfrxNumberLayout layout;
        if (!f || f->Kind != fkNumeric || !frxNumberLayout(f->FormatStr, layout))
            continue;
        // Remembered by style index, because the cell styles made next may name a number style
        // only where one exists. The names keep the style's own index, so they can have gaps:
        // styles 0 and 3 give N0 and N3.
        numeric[size_t(i)] = true;
        TfrxXMLItem *ns = Element(automatic, "number:number-style", {{"style:name", QStringLiteral("N%1").arg(i)}});
        // For a layout with 1 fixed and 2 possible decimals, as in "0.0#", this writes 2 decimal
        // places and a minimum of 1. Where both counts agree, as in "0.00", the minimum is left
        // out.
        TfrxXMLItem *number = Element(ns, "number:number",
                                      {{"number:decimal-places", QString::number(layout.MaxDecimals)},
                                       {"number:min-integer-digits", QStringLiteral("1")}});
        if (layout.Decimals != layout.MaxDecimals)
            Prop(number, "number:min-decimal-places", QString::number(layout.Decimals));
        if (layout.Grouping)
            Prop(number, "number:grouping", QStringLiteral("true"));
    }

    for (int i = 0; i < m.GetStylesCount(); ++i) {
        const TfrxIEMStyle *st = m.GetStyleById(i);
        TfrxXMLItem *s = Element(automatic, "style:style",
                                 {{"style:name", QStringLiteral("ce%1").arg(i)},
                                  {"style:family", QStringLiteral("table-cell")},
                                  {"style:parent-style-name", QStringLiteral("Default")}});
        if (numeric[size_t(i)])
            Prop(s, "style:data-style-name", QStringLiteral("N%1").arg(i));
        // In a spreadsheet the cell style carries font and alignment. In a text document the
        // paragraph styles "p" made below do that, so they are left out here.
        if (!IsText()) {
            AddTextProperties(Element(s, "style:text-properties"), st);
            AddParagraphProperties(Element(s, "style:paragraph-properties"), st);
        }
        TfrxXMLItem *cp = Element(s, "style:table-cell-properties");
        Prop(cp, "fo:background-color", st->Color == clTransparent ? QStringLiteral("transparent") : HTMLRGBColor(st->Color));
        Prop(cp, "style:repeat-content", QStringLiteral("false"));
        if (st->Rotation > 0) {
            Prop(cp, "style:rotation-angle", QString::number(st->Rotation));
            Prop(cp, "style:rotation-align", QStringLiteral("none"));
        }
        switch (st->VAlign) {
        case vaCenter: Prop(cp, "style:vertical-align", QStringLiteral("middle")); break;
        case vaTop: Prop(cp, "style:vertical-align", QStringLiteral("top")); break;
        case vaBottom: Prop(cp, "style:vertical-align", QStringLiteral("bottom")); break;
        default: break;
        }
        // One description serves all four sides: width, line and colour, such as 0.026cm, solid
        // and the colour for a width of 1. Only the sides that the style has receive it, and any
        // style other than double is written as solid.
        const QString border = frFloat2Str(Extended(st->BorderWidth) / 38.5, 3) + QStringLiteral("cm ") +
                               (st->BorderStyle == fsDouble ? QStringLiteral("double") : QStringLiteral("solid")) +
                               u' ' + HTMLRGBColor(st->BorderColor);
        const std::pair<TfrxFrameType, const char *> sides[] = {
            {ftLeft, "fo:border-left"}, {ftRight, "fo:border-right"}, {ftTop, "fo:border-top"}, {ftBottom, "fo:border-bottom"}};
        for (const auto &[side, name] : sides)
            if (st->BorderSides.Contains(side))
                Prop(cp, name, border);
        if (st->WordWrap)
            Prop(cp, "fo:wrap-option", QStringLiteral("wrap"));
    }

    if (IsText()) {
        Element(automatic, "style:style",
                {{"style:name", QStringLiteral("pb")},
                 {"style:family", QStringLiteral("paragraph")},
                 {"style:display", QStringLiteral("false")}});
        for (int i = 0; i < m.GetStylesCount(); ++i) {
            const TfrxIEMStyle *st = m.GetStyleById(i);
            TfrxXMLItem *s = Element(automatic, "style:style",
                                     {{"style:name", QStringLiteral("p%1").arg(i)},
                                      {"style:family", QStringLiteral("paragraph")},
                                      {"style:parent-style-name", QStringLiteral("Default")}});
            // Character spacing is converted at 96 pixels to the inch, so a spacing of 6 gives
            // 0.0625in.
            TfrxXMLItem *tp = Element(s, "style:text-properties",
                                      {{"fo:letter-spacing", frFloat2Str(st->CharSpacing / 96, 4) + QStringLiteral("in")}});
            AddTextProperties(tp, st);
            AddParagraphProperties(Element(s, "style:paragraph-properties"), st);
        }
    }

    // Text holds an element's attributes as ready markup, which is why the whole list is assigned
    // at once; the root's start tag below is written from its Text in the same manner.
    Element(automatic, "style:style", {{"style:name", QStringLiteral("gr1")}, {"style:family", QStringLiteral("graphic")}})
        ->Add(QStringLiteral("style:graphic-properties"))
        ->Text = QStringLiteral(
        "draw:stroke=\"none\" draw:fill=\"none\" draw:textarea-horizontal-align=\"left\" "
        "draw:textarea-vertical-align=\"top\" draw:color-mode=\"standard\" draw:luminance=\"0%\" "
        "draw:contrast=\"0%\" draw:gamma=\"100%\" draw:red=\"0%\" draw:green=\"0%\" draw:blue=\"0%\" "
        "fo:clip=\"rect(0cm 0cm 0cm 0cm)\" draw:image-opacity=\"100%\" style:mirror=\"none\"");

    // The names of the styles the tables refer to, made once.
    for (int i = 0; i < m.GetStylesCount(); ++i) {
        // The position in these lists is the style's id, which is how AddCell looks a name up, so
        // the order must follow the matrix and the lists must start empty.
        FCellStyles.push_back("ce" + QByteArray::number(i));
        FParagraphStyles.push_back("p" + QByteArray::number(i));
    }
    for (int c = 0; c + 1 < m.ColumnCount(); ++c)
        FColumnStyles.push_back("co" + frFloat2Str((m.GetXPosById(c + 1) - m.GetXPosById(c)) / 38.5, 3).toUtf8());

    // The tables go straight into text; the row and span styles they need join the automatic
    // styles above them meanwhile.
    // Room for the tables as they are usually written, so that the text is not moved as it grows.
    TfrxODFContentWriter body(qsizetype(m.GetObjectsCount()) * 192 + qsizetype(m.RowCount()) * 128 + 4096);
    body.Start("office:body");
    if (IsText()) {
        body.Start("office:text");
        body.AsciiAttribute("text:use-soft-page-breaks", "true");
    } else {
        body.Start("office:spreadsheet");
    }
    // RowCount counts row edges, so the last row has the index RowCount - 2. An empty grid gives a
    // negative index, and the loops over rows then do nothing.
    const int lastRow = m.RowCount() - 2;
    bool cancelled = false;
    if (!SingleSheet) {
        int p = 0, a = 0;
        for (int j = 0; j <= lastRow; ++j) {
            // A row that starts at or below the end of page p closes that page's table. If the
            // first break lies at the top of row 10, rows 0 to 9 become table 0, and a = 10 and p
            // = 1 start the next.
            if (p < m.GetPagesCount() && m.GetYPosById(j) >= m.GetPageBreak(p)) {
                AddTable(body, a, j - 1, p);
                // Sheets print on pages of their own; only a text document takes paragraphs here.
                if (ExportPageBreaks && IsText()) {
                    body.Start("text:p");
                    body.AsciiAttribute("text:style-name", "pagebreak");
                    body.End();
                }
                if (FProgress) {
                    FProgress->Tick();
                    if (FProgress->Terminated()) {
                        // Stops between tables, and the elements still open are closed as usual,
                        // so the text stays well formed. For a file WriteDocument then throws and
                        // keeps the old one; a caller's stream receives the tables made so far.
                        cancelled = true;
                        break;
                    }
                }
                ++p;
                a = j;
            }
        }
        // The loop writes a table when it meets the next page's first row, so the last page's rows
        // are left for this call.
        if (!cancelled)
            AddTable(body, a, lastRow, p);
    } else {
        AddTable(body, 0, lastRow, 0);
    }
    // Closes the text or spreadsheet element, then the body.
    body.End();
    body.End();
    QByteArray bodyText = body.Take();
    if (FProgress)
        FProgress->Tick();

    // The tree's start tag and parts, as the tree writes them, then the tables.
    TMemoryStream head;
    {
        // The root is written by hand, start tag and children only, because its end tag has to
        // follow the tables. This has to happen after the last table, when all row and span styles
        // are in the tree.
        TfrxXMLWriter writer(head);
        writer.Indented = doc.Indented;
        writer.WriteHeader();
        writer.WriteLn(u'<' + root->Name + u' ' + root->Text + u'>');
        for (int i = 0; i < root->GetCount(); ++i)
            writer.WriteItem(root->GetItems(i), 1);
        // Moves what the writer still buffers into the stream; the bytes are read from it right
        // after.
        writer.FlushBuffer();
    }
    // The tree ends with this method, so the pointer is dropped while it is still valid.
    FAutoStyles = nullptr;
    // The head goes in front of the tables in their own buffer, which has room for it: the text
    // moves within it instead of being copied into a new one.
    const QByteArray &headText = head.Bytes();
    const qsizetype tablesSize = bodyText.size();
    bodyText.resize(tablesSize + headText.size());
    // Source and target overlap, which memmove allows and memcpy does not. With a head of 3000
    // bytes and tables of 10000, the array grows to 13000, the tables move to offset 3000 and the
    // head fills the first 3000.
    std::memmove(bodyText.data() + headText.size(), bodyText.constData(), size_t(tablesSize));
    std::memcpy(bodyText.data(), headText.constData(), size_t(headText.size()));
    bodyText += "</" + root->Name.toUtf8() + '>';
    return bodyText;
}

// Returns the name of a row style and creates the style on first use. The exact height and the
// break flag are the key of the cache, so most rows need no number formatting. The reference
// points into the cache and is meant to be used before the next call.
const QByteArray &TfrxODFExport::RowStyle(int row, bool pageBreak)
{
    const Extended height = (FMatrix->GetYPosById(row + 1) - FMatrix->GetYPosById(row)) / 38.5;
    const auto known = FRowStyles.constFind({height, pageBreak});
    if (known != FRowStyles.cend())
        return *known;
    const QString h = frFloat2Str(height, 3);
    const QString name = QStringLiteral("ro") + h + (pageBreak ? QStringLiteral("b") : QString());
    // Different heights can round to one name: 0.5211 and 0.5212 are two keys but both give
    // "ro0.521". The set of names keeps that style from being written twice. Rows that start a
    // page get a "b" at the end, as their style differs in the break.
    if (!FRowStyleNames.contains(name)) {
        FRowStyleNames.insert(name);
        TfrxXMLItem *s = Element(FAutoStyles, "style:style",
                                 {{"style:name", name}, {"style:family", QStringLiteral("table-row")}});
        Element(s, "style:table-row-properties",
                {{"fo:break-before", pageBreak ? QStringLiteral("page") : QStringLiteral("auto")},
                 {"style:row-height", h + QStringLiteral("cm")}});
    }
    return *FRowStyles.insert({height, pageBreak}, name.toUtf8());
}

void TfrxODFExport::AddTable(TfrxODFContentWriter &x, int first, int last, int page)
{
    TfrxIEMatrix &m = *FMatrix;
    const int columns = m.ColumnCount() - 1;
    // A negative cell index means that no object lies there.
    auto emptyRow = [&](int r) {
        for (int c = 0; c < columns; ++c)
            if (m.GetCell(c, r) >= 0)
                return false;
        return true;
    };
    // Empty rows at both ends of the range are left out, those in the middle stay as spacing. A
    // range without any object gives a table with its columns and no rows.
    while (first <= last && emptyRow(first))
        ++first;
    while (last >= first && emptyRow(last))
        --last;

    x.Start("table:table");
    x.Attribute("table:name", frxGet(8322) + u' ' + QString::number(page + 1));
    x.AsciiAttribute("table:style-name", "ta1");
    x.AsciiAttribute("table:print", "false");
    // All columns of the grid are declared, used or not, so that the column positions agree with
    // the cells written below and are the same in every table.
    for (int c = 0; c < columns; ++c) {
        x.Start("table:table-column");
        x.AsciiAttribute("table:style-name", FColumnStyles[size_t(c)]);
        x.End();
    }
    // Counts the page breaks passed so far, starting with the page that this table begins on. With
    // SingleSheet one table runs over all pages, and the breaks become row styles here.
    int p = page;
    for (int r = first; r <= last; ++r) {
        bool pageBreak = false;
        if (ExportPageBreaks && p < m.GetPagesCount() && m.GetPageBreak(p) <= m.GetYPosById(r)) {
            pageBreak = true;
            // A row may lie below several breaks at once (a page without content).
            while (p < m.GetPagesCount() && m.GetPageBreak(p) <= m.GetYPosById(r))
                ++p;
        }
        x.Start("table:table-row");
        x.AsciiAttribute("table:style-name", RowStyle(r, pageBreak));
        // Counts neighbouring cells that an object written earlier already covers. They are
        // collected and written as one repeated element. An object three columns wide and two rows
        // high gives its cell and a covered element repeated 2 times in its first row, and one
        // repeated 3 times in the next.
        int pending = 0;
        auto flush = [&] {
            if (pending == 0)
                return;
            x.Start("table:covered-table-cell");
            x.AsciiAttribute("table:style-name", "ceb");
            if (pending > 1)
                x.AsciiAttribute("table:number-columns-repeated", Digits(pending).View());
            x.End();
            pending = 0;
        };
        for (int c = 0; c < columns; ++c) {
            const int i = m.GetCell(c, r);
            if (i < 0) {
                // Covered cells met before have to go out first, here and before an object's cell,
                // or the cells of the row would change places.
                flush();
                x.Start("table:table-cell");
                x.End();
                continue;
            }
            TfrxIEMObject *obj = m.GetObjectById(i);
            // An object stands in every grid cell it covers, but its content is written where it
            // is met first. The mark stays on the object, so the later cells, in this row or
            // further down, count as covered.
            if (obj->WriteCount > 0) {
                ++pending;
                continue;
            }
            flush();
            obj->WriteCount = 1;
            int col, row, dx, dy;
            m.GetObjectPos(i, col, row, dx, dy);
            AddCell(x, obj, col, row, dx, dy);
        }
        // A row can end in covered cells, which are written before the row is closed.
        flush();
        x.End();
    }
    x.End();
}

QString TfrxODFExport::SpanStyle(TColor color, TFontStyles style)
{
    // One style for each pair of colour and font style. The search is linear, over the
    // combinations that the report's tagged text really uses.
    for (const SpanStyleEntry &e : FSpanStyles)
        if (e.Color == color && e.Style == style)
            return e.Name;
    // The list only grows during a run, so its size plus one is a new number: the first style is
    // "ss-1". Needs FAutoStyles, so it works only while MakeContent writes the tables.
    const QString name = QStringLiteral("ss-%1").arg(FSpanStyles.size() + 1);
    FSpanStyles.append({color, style, name});
    TfrxXMLItem *s = Element(FAutoStyles, "style:style", {{"style:name", name}, {"style:family", QStringLiteral("text")}});
    TfrxXMLItem *tp = Element(s, "style:text-properties", {{"fo:color", HTMLRGBColor(color)}});
    if (style.Contains(fsItalic)) {
        // OpenDocument keeps separate properties for Asian and complex scripts. Without them text
        // in those scripts would stay upright; the same goes for bold below.
        Prop(tp, "fo:font-style", QStringLiteral("italic"));
        Prop(tp, "style:font-style-asian", QStringLiteral("italic"));
        Prop(tp, "style:font-style-complex", QStringLiteral("italic"));
    }
    if (style.Contains(fsBold)) {
        Prop(tp, "fo:font-weight", QStringLiteral("bold"));
        Prop(tp, "style:font-weight-asian", QStringLiteral("bold"));
        Prop(tp, "style:font-weight-complex", QStringLiteral("bold"));
    }
    if (style.Contains(fsUnderline)) {
        Prop(tp, "style:text-underline-style", QStringLiteral("solid"));
        Prop(tp, "style:text-underline-width", QStringLiteral("auto"));
        Prop(tp, "style:text-underline-color", QStringLiteral("font-color"));
    }
    return name;
}

// The paragraph content of one line of a cell that allows tags: the tags are expanded on its raw
// text and every character escaped, so that only the elements written here are markup.
QString TfrxODFExport::CellLineMarkup(const TfrxIEMObject *obj, const QString &line)
{
    const TfrxIEMStyle *st = obj->StyleRef;
    TfrxHTMLTagsList tags;
    // Text outside any tag takes the colour and style of the cell's font, or black and plain when
    // the cell has no style.
    tags.SetDefaults(st ? st->Font()->Color() : clBlack, 0, st ? st->Font()->Style() : TFontStyles());
    QString plain = line;
    // Removes the tags from the string in place and records colour and style for the characters
    // that remain.
    tags.ExpandHTMLTags(plain);
    QString out;
    if (tags.Count() == 0)
        return out;
    const TfrxHTMLTags &items = tags.GetItems(tags.Count() - 1);
    // The shorter of the two lengths, so that neither the list nor the string is read past its
    // end.
    const int n = std::min<int>(items.Count(), int(plain.size()));
    int i = 0;
    while (i < n) {
        int j = i + 1;
        // Neighbouring characters of the same colour and style share one span; other differences
        // do not split it.
        while (j < n && items[j].FontColor == items[i].FontColor && items[j].FontStyle == items[i].FontStyle)
            ++j;
        const QString run = plain.mid(i, j - i);
        // The order matters: escape first, then blanks, then tabs, as the later steps insert
        // elements. Each run is encoded on its own, so a blank at the edge of a span becomes an
        // element and is not lost: "a " followed by a bold " b" keeps both blanks.
        out += QStringLiteral("<text:span text:style-name=\"%1\">").arg(SpanStyle(items[i].FontColor, items[i].FontStyle)) +
               FinishLine(EncodeSpaces(EscapeText(run)), !IsText()) + QStringLiteral("</text:span>");
        i = j;
    }
    return out;
}

// Writes one cell: a picture, nothing for an object without a usable image, or its text with one
// paragraph for each line. A numeric text also gets its value, so that a spreadsheet can calculate
// with it.
void TfrxODFExport::AddCell(TfrxODFContentWriter &x, TfrxIEMObject *obj, int col, int rowIndex, int colSpan, int rowSpan)
{
    QByteArray unlisted; // the name of a style the matrix does not list
    auto styleName = [&](const std::vector<QByteArray> &names, const char *prefix) -> const QByteArray & {
        const int id = obj->StyleId;
        if (id >= 0 && size_t(id) < names.size())
            return names[size_t(id)];
        // A style id outside the list still gets a name by the same pattern. The reference
        // returned here lasts until the next such id, so it is passed on at once.
        unlisted = prefix + QByteArray::number(id);
        return unlisted;
    };
    x.Start("table:table-cell");
    x.AsciiAttribute("table:style-name", styleName(FCellStyles, "ce"));
    // The two spans are written together as soon as one of them exceeds 1. The positions they
    // cover are filled by the covered cells from AddTable.
    if (colSpan > 1 || rowSpan > 1) {
        x.AsciiAttribute("table:number-columns-spanned", Digits(colSpan).View());
        x.AsciiAttribute("table:number-rows-spanned", Digits(rowSpan).View());
    }
    if (!obj->TextCell) {
        // A vector image with an area is preferred, then a bitmap. With neither, the cell stays
        // empty but keeps its style, so borders and background still show.
        const TMetafile *vector = obj->VectorImage();
        const bool hasVector = vector && vector->Width() > 0 && vector->Height() > 0;
        const bool hasImage = obj->GetImage() && obj->GetImage()->Width() >= 1;
        if (hasVector || hasImage) {
            // In a text document the frame needs a paragraph to stand in; in a spreadsheet it goes
            // straight into the cell.
            if (IsText())
                x.Start("text:p");
            AddPicture(x, obj, col, rowIndex, colSpan, rowSpan);
            if (IsText())
                x.End();
        }
        x.End();
        return;
    }
    // The memo's text, its lines each ended by CR LF; a text of one line is that line alone.
    const TWideStrings *memo = obj->Memo();
    // The text below is a view on one of these strings or on the copy without line feeds, so all
    // three are declared outside the branches and live to the end of the method.
    const QString single = memo->Count() == 1 ? memo->Get(0) : QString();
    const QString raw = memo->Count() > 1 ? memo->GetTextStr() : QString();
    // The lines are the text's parts between CRs, after a final CR LF and every LF went.
    QStringView text(raw);
    if (memo->Count() == 1)
        text = single;
    else if (text.endsWith(u"\r\n"))
        text.chop(2);
    // The usual cell's text has no CR or LF: it is its one line as it is.
    const bool breaks = std::any_of(text.begin(), text.end(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    QString withoutLineFeeds;
    if (breaks && text.contains(u'\n')) {
        withoutLineFeeds = text.toString();
        withoutLineFeeds.remove(u'\n');
        text = withoutLineFeeds;
    }
    const TfrxIEMStyle *st = obj->StyleRef;
    QString value;
    // Runs only for cells with a numeric format. The line end added to a single line makes no
    // difference, because NumericValue leaves such characters out.
    if (st && st->DisplayFormat() && st->DisplayFormat()->Kind == fkNumeric)
        value = NumericValue(memo->Count() == 1 ? single + QStringLiteral("\r\n") : raw,
                             st->DisplayFormat()->DecimalSeparator);
    // A number cell of a text document would be shown by the office in its own number form, not
    // as the report shows it (its decimal comma, the words around it lost): there it stays text.
    if (!value.isEmpty() && !IsText()) {
        x.AsciiAttribute("office:value-type", "float");
        x.Attribute("office:value", value);
    } else {
        x.AsciiAttribute("office:value-type", "string");
    }
    // Targets starting with "#" or "@" get no link element; their text is written without one.
    const bool link = !obj->Hyperlink.isEmpty() && !obj->Hyperlink.startsWith(u'#') && !obj->Hyperlink.startsWith(u'@');
    qsizetype from = 0;
    while (true) {
        // Splits at CR. The loop runs at least once, so an empty text still gives one empty
        // paragraph, and a CR at the very end gives an empty last one: "a", CR becomes "a" and an
        // empty paragraph.
        qsizetype to = breaks ? text.indexOf(u'\r', from) : -1;
        if (to < 0)
            to = text.size();
        const QStringView line = text.mid(from, to - from);
        x.Start("text:p");
        if (IsText())
            x.AsciiAttribute("text:style-name", styleName(FParagraphStyles, "p"));
        // The calls that follow append raw content and do not close the start tag themselves.
        x.Content();
        if (link) {
            x.Put("<text:a xlink:href=\"");
            // The address is free text inside an attribute, so its reserved characters become
            // entities.
            x.PutUtf8(frxStrToXML(obj->Hyperlink));
            x.Put("\">");
        }
        if (obj->HTMLTagsAllowed)
            x.PutUtf8(CellLineMarkup(obj, line.toString()));
        else
            x.PutPlainLine(line, !IsText());
        if (link)
            x.Put("</text:a>");
        x.End();
        if (to == text.size())
            break;
        from = to + 1;
    }
    x.End();
}

// The written sizes of the columns (or rows) first to first + count - 1, in centimetres, less half
// a twip for each: the office keeps each size in twips, rounded.
Extended TfrxODFExport::SpannedCm(int first, int count, bool columns) const
{
    const TfrxIEMatrix &m = *FMatrix;
    Extended cm = 0;
    for (int i = first; i < first + count; ++i) {
        const Extended size = columns ? m.GetXPosById(i + 1) - m.GetXPosById(i) : m.GetYPosById(i + 1) - m.GetYPosById(i);
        // Adds up the rounded texts, not the exact sizes, because the rounded ones are what the
        // column and row styles contain.
        cm += frFloat2Str(size / 38.5, 3).toDouble();
    }
    // A twip is 1/1440 inch, about 0.0018 cm, so half of one is 0.0009. Two columns of 77 pixels
    // give 2 + 2 - 0.0018 = 3.9982 cm.
    return cm - count * 0.0009;
}

void TfrxODFExport::AddPicture(TfrxODFContentWriter &x, TfrxIEMObject *obj, int col, int row, int colSpan, int rowSpan)
{
    // The frame stays inside its cells: one reaching a hair past the last column has the
    // spreadsheet print that empty column on a page of its own.
    auto size = [](Extended pixels, Extended cells) {
        // Takes the smaller of the picture's size and its cells and cuts to three decimals, since
        // rounding up could pass the edge again. A picture of 160 pixels, 4.156 cm, over cells of
        // 3.9982 cm is written as 3.998 cm.
        return frFloat2Str(std::floor(std::min(pixels / 38.5, cells) * 1000) / 1000, 3) + QStringLiteral("cm");
    };
    // The number and extension form the file name in the package. MakeManifest builds the same
    // names again from the count, so the two patterns have to agree.
    const QString name = QStringLiteral("Pic%1.").arg(FPicCount) + GetPicFileExtension(PictureType);
    TMetafile *vector = obj->VectorImage();
    TGraphic *graphic = vector && vector->Width() > 0 && vector->Height() > 0 ? static_cast<TGraphic *>(vector)
                                                                              : static_cast<TGraphic *>(obj->GetImage());
    if (graphic)
        FPictures.Add("Pictures/" + name.toUtf8(), graphic, PictureType);
    x.Start("draw:frame");
    x.AsciiAttribute("draw:z-index", "0");
    x.Attribute("draw:name", QStringLiteral("Picture%1").arg(FPicCount));
    x.AsciiAttribute("draw:style-name", "gr1");
    x.AsciiAttribute("draw:text-style-name", "P1");
    x.Attribute("svg:width", size(obj->Width, SpannedCm(col, colSpan, true)));
    x.Attribute("svg:height", size(obj->Height, SpannedCm(row, rowSpan, false)));
    x.AsciiAttribute("svg:x", "0cm");
    x.AsciiAttribute("svg:y", "0cm");
    x.Start("draw:image");
    x.Attribute("xlink:href", QStringLiteral("Pictures/") + name);
    x.AsciiAttribute("xlink:type", "simple");
    x.AsciiAttribute("xlink:show", "embed");
    x.AsciiAttribute("text:anchor-type", "frame");
    x.AsciiAttribute("xlink:actuate", "onLoad");
    x.End();
    x.End();
    // Raised last, because the file name, the frame's name and the link all use the same number.
    ++FPicCount;
}

QByteArray TfrxODFExport::MakeManifest()
{
    TfrxXMLDocument doc;
    doc.Indented = true;
    TfrxXMLItem *root = doc.RootItem();
    root->Name = QStringLiteral("manifest:manifest");
    Prop(root, "xmlns:manifest", QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"));
    auto entry = [&](const QString &type, const QString &path) {
        Element(root, "manifest:file-entry", {{"manifest:media-type", type}, {"manifest:full-path", path}});
    };
    // The path "/" stands for the package itself, and its type repeats the text of the mimetype
    // entry.
    entry(QStringLiteral("application/vnd.oasis.opendocument.") + ExportType, QStringLiteral("/"));
    entry(QStringLiteral("text/xml"), QStringLiteral("content.xml"));
    entry(QStringLiteral("text/xml"), QStringLiteral("styles.xml"));
    entry(QStringLiteral("text/xml"), QStringLiteral("meta.xml"));
    const QString ext = GetPicFileExtension(PictureType);
    // Relies on AddPicture having numbered the pictures from 0 without gaps, and so on the content
    // having been made before.
    for (int n = 0; n < FPicCount; ++n)
        entry(GetFileMIMEType(QLatin1Char('.') + ext), QStringLiteral("Pictures/Pic%1.").arg(n) + ext);
    return XmlBytes(doc);
}

QByteArray TfrxODFExport::MakeMeta()
{
    TfrxXMLDocument doc;
    doc.Indented = true;
    TfrxXMLItem *root = doc.RootItem();
    root->Name = QStringLiteral("office:document-meta");
    Prop(root, "xmlns:office", QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0"));
    Prop(root, "xmlns:xlink", QStringLiteral("http://www.w3.org/1999/xlink"));
    Prop(root, "xmlns:dc", QStringLiteral("http://purl.org/dc/elements/1.1/"));
    Prop(root, "xmlns:meta", QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0"));
    TfrxXMLItem *meta = Element(root, "office:meta");
    Element(meta, "meta:generator")->Value = QStringLiteral("ZovaRizoza 4.15");
    // The creator is free text entered by a user, so it is escaped before it becomes element text.
    Element(meta, "meta:initial-creator")->Value = EscapeText(Creator);
    Element(meta, "meta:creation-date")->Value = DateTimeText(CreationTime);
    return XmlBytes(doc);
}
