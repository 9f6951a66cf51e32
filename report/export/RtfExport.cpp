/*
 * Turns the finished pages of a report into one RTF document made of table rows. Start creates a
 * matrix, ExportObject and FinishPage fill it page by page, and Finish prepares it and has
 * ExportPage write to the stream or file. Since the font and colour tables stand before the text,
 * PrepareExport first numbers what the cells will use and converts the rich texts; WriteRows then
 * walks the grid and takes the cell contents from TextCell and PictureCell. Output collects in
 * FOut and goes to the stream in large blocks. The caches are keyed by objects and styles of the
 * matrix, so ClearRun drops them together with it.
 */
#include "report/export/RtfExport.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <charconv>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "report/preview/ExportedFile.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/Bands.h"
#include "report/core/HTMLTags.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/WideStrings.h"
#include "report/export/ExportMatrix.h"
#include "report/export/RtfTree.h"

namespace {

QByteArray Dec(qint64 value)
{
    return QByteArray::number(value);
}

// The decimal digits of value appended without a temporary array.
template <class Out>
void AppendDec(Out &out, qint64 value)
{
    // The longest qint64 takes 20 characters with its sign. to_chars writes no closing zero, so
    // the length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// A character outside ASCII as RTF's Unicode word (a signed 16-bit value) with "?" for readers
// without Unicode.
template <class Out>
void AppendRTFUnicodeChar(Out &out, char16_t code)
{
    out += "\\u";
    AppendDec(out, qint16(code));
    out += "\\'3f";
}

// StrToRTFUnicode(StrToRTFSlash(text)) appended in one pass.
template <class Out>
void AppendRTFUnicodeEx(Out &out, QStringView text)
{
    // In a CR LF inside the text the CR turns into \line and a CR, and the LF follows as an
    // ordinary character on the next turn. The test i + 2 < n leaves out a CR LF at the very end,
    // which goes out raw and which RTF readers ignore: "a", CR LF, "b", CR LF gives one \line, not
    // two. StrToRTFSlash has the same rules and must be changed along with this.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t code = text[i].unicode();
        if (code == u'\\')
            out += "\\\\";
        else if (code == u'{')
            out += "\\{";
        else if (code == u'}')
            out += "\\}";
        else if (code == u'\r' && i + 2 < n && text[i + 1] == u'\n')
            out += "\\line\r";
        else if (code < 128)
            out += char(code);
        else
            AppendRTFUnicodeChar(out, code);
    }
}

qint64 Rounded(Extended value)
{
    return Round(double(value));
}

// Little-endian hexadecimal of the low bytes of value.
QByteArray HexLE(quint32 value, int bytes)
{
    // The lowest byte comes first: 300 in 4 bytes is 0x12C and gives "2c010000".
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out += QByteArray::number((value >> (8 * i)) & 0xFF, 16).rightJustified(2, '0');
    }
    return out;
}

// Upper-case hexadecimal, 64 bytes a line, each line ended by CR LF.
QByteArray HexLines(const QByteArray &data, qsizetype from = 0)
{
    // Data no longer than from gives an empty result; the last line may be shorter than the
    // others.
    QByteArray out;
    for (qsizetype i = from; i < data.size(); i += 64)
        out += data.mid(i, 64).toHex().toUpper() + "\r\n";
    return out;
}

// Bytes above 127 of a converted rich text as "\'hh", so that the document stays 7-bit.
QByteArray SevenBit(const QByteArray &bytes)
{
    // Backslashes and braces pass unchanged, because the input is already RTF and its control
    // words must survive. Byte 0xE9 becomes \'e9.
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (quint8(c) < 128)
            out += c;
        else
            out += "\\'" + QByteArray::number(quint8(c), 16).rightJustified(2, '0');
    }
    return out;
}

// A font name in the system ANSI page, characters above 127 as "\'hh".
QByteArray FontNameBytes(const QString &name)
{
    // Converted one character at a time, so a character that takes two bytes in the ANSI page
    // becomes two \'hh codes.
    QByteArray out;
    for (QChar ch : name) {
        if (ch.unicode() < 128)
            out += char(ch.unicode());
        else
            out += SevenBit(UnicodeToAnsi(QString(ch)));
    }
    return out;
}

// Selects the objects WriteRows writes; InPass tests the first two values and takes any other as
// the body.
enum Pass { passHeader, passFooter, passBody };

} // namespace

const TTypeInfo *HeaderFooterModeInfo()
{
    return TTypeInfo::Enumeration(QStringLiteral("TfrxHeaderFooterMode"), {"hfText", "hfPrint", "hfNone"});
}

TfrxRTFExport::TfrxRTFExport(TComponent *owner)
    : TfrxCustomExportFilter(owner)
{
    ShowDialog = true;
    ResourceText(FilterDesc, [] { return frxGet(8504); });
    ResourceText(DefaultExt, [] { return frxGet(8505); });
}

TfrxRTFExport::~TfrxRTFExport()
{
    // Covers a run that was started but never reached Finish.
    ClearRun();
}

void TfrxRTFExport::PublishProperties(TPublisher<TfrxRTFExport> &p)
{
    using F = TfrxRTFExport;
    p.Enum("PictureType", PictureTypeInfo(), &F::PictureType, &F::PictureType).Default(gpPNG);
    p.Boolean("ExportPageBreaks", &F::ExportPageBreaks, &F::ExportPageBreaks).Default(true);
    p.Boolean("ExportPictures", &F::ExportPictures, &F::ExportPictures).Default(true);
    p.Boolean("OpenAfterExport", &F::OpenAfterExport, &F::OpenAfterExport).Default(false);
    p.Boolean("Wysiwyg", &F::Wysiwyg, &F::Wysiwyg).Default(true);
    p.String("Creator", &F::Creator, &F::Creator);
    p.Boolean("SuppressPageHeadersFooters", &F::SuppressPageHeadersFooters, &F::SuppressPageHeadersFooters)
        .Default(false);
    p.Enum("HeaderFooterMode", HeaderFooterModeInfo(), &F::HeaderFooterMode, &F::HeaderFooterMode).Default(hfText);
    p.Boolean("AutoSize", &F::AutoSize, &F::AutoSize).Default(false);
}

QString TfrxRTFExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("RTFexport"));
}

// ---- lookups ---------------------------------------------------------------------------------

QByteArray TfrxRTFExport::GetRTFFontName(const QString &name, int charset)
{
    qsizetype i = FFontNames.indexOf(name);
    if (i < 0) {
        FFontNames.append(name);
        FCharsets.append(QString::number(charset));
        i = FFontNames.size() - 1;
    }
    return Dec(i);
}

// Entries are compared as text, with their closing semicolon. The result is one more than the
// position, because the table written by ExportPage opens with an empty entry that takes number 0:
// the first colour added is 1.
QByteArray TfrxRTFExport::GetRTFFontColor(const QByteArray &colorText)
{
    qsizetype i = FColors.indexOf(colorText);
    if (i < 0) {
        FColors.append(colorText);
        i = FColors.size() - 1;
    }
    return Dec(i + 1);
}

QByteArray TfrxRTFExport::GetRTFColor(TColor color)
{
    // System colours are resolved first. The lowest byte is red, so 0x0000FF gives
    // \red255\green0\blue0 and the semicolon that ends a table entry.
    const quint32 rgb = quint32(ColorToRGB(color));
    return "\\red" + Dec(rgb & 0xFF) + "\\green" + Dec((rgb >> 8) & 0xFF) + "\\blue" + Dec((rgb >> 16) & 0xFF) + ';';
}

// Gives one border definition for each side in BorderSides, or nothing when there is none. The
// width is in twentieths of a point, so 1.5 becomes \brdrw30. A double frame and a solid one have
// their own form; every other style is written with small dashes.
QByteArray TfrxRTFExport::GetRTFBorders(const TfrxIEMStyle *style)
{
    const QByteArray width = Dec(Rounded(Extended(style->BorderWidth) * 20));
    const QByteArray color = ColorNumber(style->BorderColor);
    QByteArray kind;
    if (style->BorderStyle == fsDouble)
        kind = "\\brdrdb";
    else if (style->BorderStyle != fsSolid)
        kind = "\\brdrdashsm";
    QByteArray out;
    const std::pair<TfrxFrameType, const char *> sides[] = {
        {ftTop, "\\clbrdrt"}, {ftLeft, "\\clbrdrl"}, {ftBottom, "\\clbrdrb"}, {ftRight, "\\clbrdrr"}};
    for (const auto &[side, word] : sides)
        if (style->BorderSides.Contains(side))
            out += word + QByteArray("\\brdrs\\brdrw") + width + "\\brdrcf" + color + kind;
    return out;
}

// The words come without a closing space, so whatever follows must start with a backslash, as the
// \cf in TextCell does.
QByteArray TfrxRTFExport::GetRTFFontStyle(TFontStyles style) const
{
    QByteArray out;
    if (style.Contains(fsItalic))
        out += "\\i";
    if (style.Contains(fsBold))
        out += "\\b";
    if (style.Contains(fsUnderline))
        out += "\\ul";
    return out;
}

const char *TfrxRTFExport::GetRTFHAlignment(TfrxHAlign align)
{
    switch (align) {
    case haRight: return "\\qr";
    case haCenter: return "\\qc";
    case haBlock: return "\\qj";
    default: return "\\ql";
    }
}

const char *TfrxRTFExport::GetRTFVAlignment(TfrxVAlign align)
{
    switch (align) {
    case vaBottom: return "\\clvertalb";
    case vaCenter: return "\\clvertalc";
    default: return "\\clvertalt";
    }
}

// ---- text escapes ----------------------------------------------------------------------------

QString TfrxRTFExport::TruncReturns(const QString &text)
{
    // Takes off one line break only; of two at the end, the first stays.
    if (text.endsWith(QLatin1String("\r\n")))
        return text.left(text.size() - 2);
    return text;
}

// Escapes only what RTF reserves and leaves characters above 127 alone. The tag parser can
// therefore work on the result character by character, before StrToRTFUnicode lengthens it.
QString TfrxRTFExport::StrToRTFSlash(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'{')
            out += QLatin1String("\\{");
        else if (c == u'}')
            out += QLatin1String("\\}");
        else if (c == u'\r' && i + 2 < text.size() && text[i + 1] == u'\n')
            out += QLatin1String("\\line\r");
        else
            out += c;
    }
    return out;
}

// Backslashes and braces are not escaped here, so the text must have been through StrToRTFSlash
// already.
QByteArray TfrxRTFExport::StrToRTFUnicode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        const ushort code = c.unicode();
        if (code < 128)
            out += char(code);
        else
            AppendRTFUnicodeChar(out, code);
    }
    return out;
}

QByteArray TfrxRTFExport::StrToRTFUnicodeEx(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    AppendRTFUnicodeEx(out, text);
    return out;
}

// ---- the run ---------------------------------------------------------------------------------

bool TfrxRTFExport::Start()
{
    // A run needs a target; a stream, when set, is used by Finish in preference to the file name.
    if (FileName.isEmpty() && !Stream)
        return false;
    // Only a name without any slash is placed in the default folder; one with a path is used as
    // given.
    if (!FileName.isEmpty() && !FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = DefaultPath + QLatin1Char('/') + FileName;
    // Drops whatever an earlier run left, before the new matrix and its styles exist.
    ClearRun();
    FMatrix = std::make_unique<TfrxIEMatrix>(UseFileCache, Report ? Report->EngineOptions()->TempDir : QString());
    FMatrix->ShowProgress = ShowProgress;
    FMatrix->Inaccuracy = Wysiwyg ? 0.5 : 10;
    FMatrix->RotatedAsPicture = true;
    FMatrix->RichTextCells = true;
    FMatrix->RichTextPlain = false;
    // IsBackground reads this setting back: while it is on, object 0 is taken for the fill.
    FMatrix->FillBackground = true;
    FMatrix->CropFillBackground = true;
    FMatrix->StripHTMLTags = false;
    FMatrix->BackgroundPicture = false;
    FMatrix->Background = false;
    FMatrix->ExportNotPrintable = ExportNotPrintable;
    // Has to agree with PictureCell, which takes a bitmap for gpBMP and a metafile for every other
    // type.
    FMatrix->MetafilePictures = PictureType != gpBMP;
    return true;
}

void TfrxRTFExport::StartPage(TfrxReportPage *page, int index)
{
    (void)page, (void)index;
}

void TfrxRTFExport::ExportObject(TfrxComponent *object)
{
    // Without a matrix no run is under way, and the object is ignored; FinishPage and Finish make
    // the same test.
    if (!FMatrix)
        return;
    // The matrix is told of page header and footer bands here; InPass later sorts the cells by
    // their InPageHeader and InPageFooter marks.
    if (auto *header = object->As<TfrxPageHeader>())
        FMatrix->SetPageHeader(header);
    else if (auto *footer = object->As<TfrxPageFooter>())
        FMatrix->SetPageFooter(footer);
    auto *view = object->As<TfrxView>();
    if (!view || !(view->Printable || ExportNotPrintable))
        return;
    // With pictures turned off, memos are the only views that still reach the matrix.
    if (ExportPictures || view->Is<TfrxCustomMemoView>())
        FMatrix->AddObject(view);
}

void TfrxRTFExport::FinishPage(TfrxReportPage *page, int index)
{
    if (!FMatrix)
        return;
    // Size, orientation and margins are kept for each page, and WriteSection reads them back by
    // page number.
    FMatrix->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin, page->TopMargin,
                     page->RightMargin, page->BottomMargin, page->MirrorMargins, index);
}

void TfrxRTFExport::Finish()
{
    if (!FMatrix)
        return;
    // Both are settled before the writing, since the file is opened by this name after the run's
    // state is gone.
    const bool toFile = !Stream;
    const QString target = FileName;
    if (toFile && RunInterrupted()) {
        // A run cut short keeps the old file.
        ClearRun();
        return;
    }
    try {
        // Must come before ExportPage, which works on the matrix's final objects, rows and
        // columns.
        FMatrix->Prepare();
        if (ShowProgress)
            FProgress = frxCreateProgressWindow();
        if (Stream) {
            ExportPage(Stream);
        } else {
            // Written under a temporary name and put in place when complete: a failure, or the
            // user's Cancel, leaves an existing file as it was.
            SaveFileSafely(target, [this](TStream *file) {
                // On Cancel WriteRows merely leaves its loop and ExportPage returns normally. The
                // exception raised after it is what tells SaveFileSafely that the file is not to
                // be put in place.
                ExportPage(file);
                if (FProgress && FProgress->Terminated())
                    throw EExportTerminated(QStringLiteral("Export terminated"));
            });
        }
    } catch (const EExportTerminated &) {
        // Stopped in the progress window: the export is not done.
        MarkRunInterrupted();
        ClearRun();
        return;
    } catch (const Exception &e) {
        // The state is dropped before the error is handled, so nothing of the run remains even if
        // the handler raises.
        ClearRun();
        HandleExportError(e.Message());
        return;
    } catch (...) {
        // Anything that is not an Exception is passed on to the caller after the same clean-up.
        ClearRun();
        throw;
    }
    ClearRun();
    if (OpenAfterExport && toFile)
        frxOpenExportedFile(target);
}


// Can be called at any time and more than once. The caches must go together with the matrix: they
// are keyed by addresses, and a style of the next run could lie at an address used before and
// would get old numbers.
void TfrxRTFExport::ClearRun()
{
    if (FMatrix)
        FMatrix->Clear();
    FMatrix.reset();
    FFontNames.clear();
    FCharsets.clear();
    FColors.clear();
    FRichTexts.clear();
    FOut.Release();
    FRowFormat.Release();
    FRowCells.Release();
    FColorNumbers.clear();
    FBorders.clear();
    FFontParts.clear();
    FParagraphParts.clear();
    FProgress.reset();
}

// ---- preparation -----------------------------------------------------------------------------

QByteArray TfrxRTFExport::ConvertRich(const QString &text)
{
    try {
        TGmlRtf document(UnicodeToAnsi(text));
        TGmlRtfNode *first = document.Root()->Find("pard");
        if (!first)
            throw Exception(QStringLiteral("RTF text in a memo does not contain \\pard tags"));
        // Parent and position are read first, because the word itself is among those removed. Each
        // \pard has to go: it resets the paragraph, and with it the \intbl that WriteRows sets to
        // keep the text in the table.
        TGmlNode *parent = first->Parent;
        const int index = first->SelfSubIndex();
        for (TGmlRtfNode *pard : document.Root()->FindAll("pard"))
            pard->Remove(true);

        TGmlRtfGroup group(&document);
        group.SetNodes(parent->Select(index, -1));

        // Each word is changed at most once, which the done marks ensure. If font 0 becomes 1 and
        // font 1 becomes 2, a word \f0 would otherwise turn into \f1 and, on the next round, into
        // \f2.
        auto renumber = [](const TGmlRtfNodeList &words, std::vector<bool> &done, int from, int to) {
            for (size_t i = 0; i < words.size(); ++i) {
                auto *word = dynamic_cast<TGmlRtfControl *>(words[i]);
                if (word && !done[i] && word->GetValue() == from) {
                    word->SetValue(to);
                    done[i] = true;
                }
            }
        };
        const TGmlRtfNodeList fonts = group.FindAll("f");
        std::vector<bool> fontsDone(fonts.size());
        for (int i = 0; i < document.FontsCount(); ++i) {
            TGmlRtfFont *font = document.Font(i);
            const int number = GetRTFFontName(AnsiToUnicode(font->GetName()), font->GetCharset()).toInt();
            renumber(fonts, fontsDone, font->GetIndex(), number);
        }
        const TGmlRtfNodeList colors = group.FindAll("cf");
        std::vector<bool> colorsDone(colors.size());
        for (int i = 0; i < document.ColorsCount(); ++i) {
            // The semicolon makes the entry look like those of GetRTFColor, so equal colours share
            // a number. The text's own colours count from 1, hence i + 1; \cf0, the default
            // colour, is left as it is.
            const int number = GetRTFFontColor(document.Color(i)->Serialize() + ';').toInt();
            renumber(colors, colorsDone, i + 1, number);
        }
        TMemoryStream out;
        group.Serialize(&out);
        return SevenBit(out.Bytes());
    } catch (const Exception &e) {
        // Escaped, so that any message shows as text and the braces stay balanced.
        return '{' + StrToRTFUnicodeEx(e.Message()) + '}';
    }
}

// Repeats the escaping and tag parsing of TextCell, so that the colours found are those the cell
// will ask for. The object must have a style; PrepareExport sees to that.
void TfrxRTFExport::RegisterTagColors(TfrxIEMObject *obj)
{
    TFont *font = obj->StyleRef->Font();
    QString text = StrToRTFSlash(obj->Text());
    TfrxHTMLTagsList tags;
    tags.SetDefaults(font->Color(), font->Size(), font->Style());
    try {
        tags.ExpandHTMLTags(text);
    } catch (const Exception &) {
        return;  // the cell itself reports nothing either: its text goes out as parsed so far
    }
    for (int l = 0; l < tags.Count(); ++l)
        for (int i = 0; i < tags[l].Count(); ++i)
            ColorNumber(tags[l][i].FontColor);
}

void TfrxRTFExport::PrepareExport()
{
    FRichTexts.clear();
    // Numbering is done once per style: the objects of a known style add no font or colour.
    QSet<const TfrxIEMStyle *> colorsDone, fontsDone;
    for (int i = 0; i < FMatrix->GetObjectsCount(); ++i) {
        TfrxIEMObject *obj = FMatrix->GetObjectById(i);
        // Marks the object as not yet written; WriteRows replaces it with the number of the row it
        // was last handled in.
        obj->WriteCount = -1;
        TfrxIEMStyle *style = obj->StyleRef;
        if (style && !colorsDone.contains(style)) {
            colorsDone.insert(style);
            ColorNumber(style->Color);
            ColorNumber(style->BorderColor);
        }
        if (obj->RichCell)
            FRichTexts.insert(obj, ConvertRich(obj->Memo()->GetTextStr()));
        // Every font and colour the cells refer to is numbered before the tables are written.
        if (obj->TextCell && style) {
            if (!fontsDone.contains(style)) {
                fontsDone.insert(style);
                ColorNumber(style->Font()->Color());
                GetRTFFontName(style->Font()->Name(), style->Charset);
            }
            // A rich cell holds RTF rather than tagged text, and ConvertRich has already added its
            // colours.
            if (obj->HTMLTagsAllowed && !obj->RichCell)
                RegisterTagColors(obj);
        }
    }
}

// ---- the document ----------------------------------------------------------------------------

void TfrxRTFExport::WriteLn(TStream *stream, const QByteArray &line)
{
    if (line.isEmpty())
        return;
    FOut += line;
    FOut += "\r\n";
    if (FOut.Size() > (1 << 20))
        Flush(stream);
}

void TfrxRTFExport::Flush(TStream *stream)
{
    if (!FOut.IsEmpty())
        stream->WriteBuffer(FOut.Data(), FOut.Size());
    // The block keeps its memory for the next one: fresh pages cost more than the copying.
    FOut.Clear();
}

const QByteArray &TfrxRTFExport::StyleBorders(const TfrxIEMStyle *style)
{
    // The borders are built once for each style. The reference points into the cache, so it should
    // be used before another style can be added; WriteRows appends it at once.
    auto it = FBorders.find(style);
    if (it == FBorders.end())
        it = FBorders.insert(style, GetRTFBorders(style));
    return *it;
}

// Remembers the table number under the raw colour value, which saves building and searching the
// entry text for each cell. Two raw values that resolve to the same RGB are stored separately but
// get the same number.
QByteArray TfrxRTFExport::ColorNumber(TColor color)
{
    auto it = FColorNumbers.constFind(quint32(color));
    if (it != FColorNumbers.constEnd())
        return *it;
    const QByteArray number = GetRTFFontColor(GetRTFColor(color));
    FColorNumbers.insert(quint32(color), number);
    return number;
}

// Writes size and margins of one page in twips. A width of 794 gives 11925.88 and is written as
// 11926; a margin of 10 gives 564.8 and is written as 565. ExportPage calls it for the first page,
// WriteRows after each section break.
void TfrxRTFExport::WriteSection(TStream *stream, int page)
{
    const TfrxIEMatrix &m = *FMatrix;
    WriteLn(stream, "\\pgwsxn" + Dec(Rounded(m.GetPageWidth(page) * 15.02)) + "\\pghsxn" +
                        Dec(Rounded(m.GetPageHeight(page) * 15.02)) + "\\marglsxn" +
                        Dec(Rounded(m.GetPageLMargin(page) * 56.48)) + "\\margrsxn" +
                        Dec(Rounded(m.GetPageRMargin(page) * 56.48)) + "\\margtsxn" +
                        Dec(Rounded(m.GetPageTMargin(page) * 56.48)) + "\\margbsxn" +
                        Dec(Rounded(m.GetPageBMargin(page) * 56.48)));
    if (m.GetPageOrientation(page) == poLandscape)
        WriteLn(stream, "\\lndscpsxn");
}

void TfrxRTFExport::ExportPage(TStream *stream)
{
    FOut.Clear();
    // A block is flushed only after it has passed 1 MB, so the extra 64 KB leaves room for the row
    // that takes it over the limit.
    FOut.Reserve((1 << 20) + (1 << 16));
    // Comes before the header: the tables below list just what has been numbered by now.
    PrepareExport();
    WriteLn(stream, "{\\rtf1\\ansi");

    // Packs entries into lines of up to 254 bytes, not counting the closing brace. Lines break
    // only between entries; an entry longer than that stays whole on a line of its own.
    auto writeTable = [&](QByteArray line, const QList<QByteArray> &entries) {
        for (const QByteArray &entry : entries) {
            if (line.size() + entry.size() > 254) {
                WriteLn(stream, line);
                line.clear();
            }
            line += entry;
        }
        line += '}';
        WriteLn(stream, line);
    };
    QList<QByteArray> fonts;
    // The loop index is the number that GetRTFFontName gave out, so the order must not be changed
    // here.
    for (qsizetype i = 0; i < FFontNames.size(); ++i)
        fonts.append("{\\f" + Dec(i) + "\\fcharset" + FCharsets[i].toLatin1() + ' ' + FontNameBytes(FFontNames[i]) +
                     '}');
    writeTable("{\\fonttbl", fonts);
    // The semicolon after the opening word is the empty entry with number 0, on which the "+ 1" in
    // GetRTFFontColor relies.
    writeTable("{\\colortbl;", FColors);

    const QString name = Report ? Report->ReportOptions()->Name : QString();
    int year, month, day, hour, minute, sec, msec;
    DecodeDate(CreationTime, year, month, day);
    DecodeTime(CreationTime, hour, minute, sec, msec);
    // Pads to two digits, so that 5 becomes "05".
    auto two = [](int v) { return Dec(v).rightJustified(2, '0'); };
    WriteLn(stream, "{\\info{\\title " + StrToRTFUnicodeEx(name) + "}{\\author " + StrToRTFUnicodeEx(Creator) +
                        "}{\\creatim\\yr" + Dec(year).rightJustified(4, '0') + "\\mo" + two(month) + "\\dy" +
                        two(day) + "\\hr" + two(hour) + "\\min" + two(minute) + "}}");

    if (FProgress)
        FProgress->Execute(FMatrix->RowCount() - 1, frxResources()->Get(QStringLiteral("ProgressWait")), true, true);
    WriteSection(stream, 0);
    // Header and footer groups belong before the body text of the section. With hfText the bands
    // appear as ordinary rows of the body instead; with any other mode InPass keeps them out of
    // the body.
    if (HeaderFooterMode == hfPrint) {
        WriteLn(stream, "{\\header ");
        WriteRows(stream, passHeader);
        WriteLn(stream, "}");
        WriteLn(stream, "{\\footer ");
        WriteRows(stream, passFooter);
        WriteLn(stream, "}");
    }
    WriteRows(stream, passBody);
    WriteLn(stream, "}");
    // Sends the last, partly filled block; without it the end of the document would stay in FOut.
    Flush(stream);
}

bool TfrxRTFExport::InPass(const TfrxIEMObject *obj, int pass) const
{
    switch (pass) {
    case passHeader: return obj->InPageHeader;
    case passFooter: return obj->InPageFooter;
    default: return HeaderFooterMode == hfText || (!obj->InPageHeader && !obj->InPageFooter);
    }
}

// True for the fill and for objects that name it as their source. WriteRows uses this so that a
// row holding nothing but fill does not count as content at a page break.
bool TfrxRTFExport::IsBackground(const TfrxIEMObject *obj) const
{
    if (!FMatrix->FillBackground || FMatrix->GetObjectsCount() == 0)
        return false;
    const TfrxIEMObject *fill = FMatrix->GetObjectById(0);
    return obj == fill || obj->SourceObject == fill;
}

// Writes the grid as table rows, limited to the objects of one pass. For each row the cell
// definitions collect in one buffer and the contents in another; they must stay in step, one
// \cellx for each \cell and in the same order. The body pass also writes the section breaks
// between pages.
void TfrxRTFExport::WriteRows(TStream *stream, int pass)
{
    TfrxIEMatrix &m = *FMatrix;
    const int pages = m.GetPagesCount();
    // Converts row heights to twips: a row of 20 becomes 300, or 290 on the last page. A single
    // page counts as the last one.
    Extended factor = pages == 1 ? 14.5 : 15;
    int p = 0;
    // The page's left margin in grid units, added to the first column's position; cell edges are
    // measured from there. With the first column at 0 and a margin of 10 this is 38, so a right
    // edge at 138 gives \cellx1505.
    auto origin = [&m](int page) {
        return Rounded(m.GetXPosById(0)) + Rounded(m.GetPageLMargin(page) * 56.48 / 15.05);
    };
    qint64 rowOrigin = origin(0);
    for (int y = 0; y + 1 < m.RowCount(); ++y) {
        if (FProgress) {
            FProgress->Tick();
            if (FProgress->Terminated())
                break;
        }
        if (pass == passBody && ExportPageBreaks && p < pages && m.GetYPosById(y) >= m.GetPageBreak(p)) {
            // A loop rather than a single test, since one grid position can lie at or beyond
            // several page breaks. Size, origin and factor then change to those of the page
            // reached.
            while (p < pages && m.GetYPosById(y) >= m.GetPageBreak(p)) {
                // The section break's paragraph hidden and one point high: after a page
                // filled to its bottom margin, a paragraph of the default height would take a
                // page of its own.
                WriteLn(stream, "{\\pard\\plain\\v\\fs2\\sl-20\\slmult0\\sect}");
                ++p;
                if (p < pages) {
                    WriteSection(stream, p);
                    // A hidden empty paragraph: readers that drop a section break followed
                    // directly by a table would run the pages together.
                    WriteLn(stream, "{\\pard\\plain\\v\\par}");
                    rowOrigin = origin(p);
                }
                if (p == pages - 1)
                    factor = 14.5;
            }
            // The row at a break is the gap between two pages, unless content starts there.
            bool content = false;
            for (int x = 0; x + 1 < m.ColumnCount() && !content; ++x) {
                const int id = m.GetCell(x, y);
                if (id >= 0 && !IsBackground(m.GetObjectById(id)))
                    content = true;
            }
            if (!content)
                continue;
        }
        const qint64 h = Rounded((m.GetYPosById(y + 1) - m.GetYPosById(y)) * factor);
        // The row's buffers keep their memory from row to row.
        TfrxByteBuffer &format = FRowFormat;
        TfrxByteBuffer &cells = FRowCells;
        format.Clear();
        cells.Clear();
        // In RTF a negative row height is exact, while a positive one is a minimum that lets the
        // row grow with its text.
        format += AutoSize ? "\\trrh" : "\\trrh-";
        AppendDec(format, h);
        format += "\\trgaph15";
        // Column 0 runs from the page edge to the leftmost object: it holds no cell unless an
        // object starts at the edge, which is then written like any other.
        for (int x = 0; x + 1 < m.ColumnCount(); ++x) {
            // A negative id marks a grid position that no object covers.
            const int id = m.GetCell(x, y);
            if (id < 0)
                continue;
            TfrxIEMObject *obj = m.GetObjectById(id);
            if (!InPass(obj, pass))
                continue;
            int col, row, dx, dy;
            m.GetObjectPos(id, col, row, dx, dy);
            const TfrxRect bounds = TfrxIEMatrix::GetObjectBounds(obj);
            const qint64 cellx = Rounded((bounds.Right - rowOrigin) * 15.05);
            const TfrxIEMStyle *style = obj->StyleRef;
            // Decides what an object adds at this position. Take one over columns 2 and 3 and rows
            // 3 and 4: at column 2 of row 3 it is written in full and WriteCount becomes 4; column
            // 3 then finds 4 and adds nothing; in row 4 the value differs from 5, so one
            // continuation cell is written.
            if (obj->WriteCount == -1) {
                if (dy > 1)
                    format += "\\clvmgf";
                if (style) {
                    const qint32 c = qint32(style->Color);
                    // Only the low three bytes are compared, so white gets no shading, and neither
                    // does a value such as 0x1FFFFFFF.
                    if (c % 0x1000000 != 0xFFFFFF) {
                        format += "\\clcbpat";
                        format += ColorNumber(style->Color);
                    }
                    format += GetRTFVAlignment(style->VAlign);
                    format += StyleBorders(style);
                }
                format += "\\cltxlrtb\\cellx";
                AppendDec(format, cellx);
                if (obj->TextCell)
                    TextCell(obj, factor, cells);
                else
                    cells += PictureCell(obj);
                obj->WriteCount = y + 1;
            } else if (obj->WriteCount != y + 1 && dy > 1) {
                format += "\\clvmrg";
                if (style)
                    format += StyleBorders(style);
                format += "\\cltxlrtb\\cellx";
                AppendDec(format, cellx);
                // A merged continuation still needs an empty paragraph, and its font must not push
                // the row higher. The size is in half-points and at most 20: a row of 120 twips
                // gets \fs8.
                cells += "{\\fs";
                AppendDec(cells, std::min<qint64>(h / 15, 20));
                cells += "\\cell}";
                obj->WriteCount = y + 1;
            }
        }
        // A row without cells in this pass leaves no trace, not even its height. Otherwise the
        // definition is written twice, before the contents and again in the group that ends the
        // row.
        if (!cells.IsEmpty()) {
            FOut += "\\trowd";
            FOut += format;
            FOut += "\\pard\\intbl\r\n";
            FOut += cells;
            FOut += "\\pard\\intbl{\\trowd";
            FOut += format;
            FOut += "\\row}\r\n";
            // Rows are appended to FOut directly and not through WriteLn, so the size has to be
            // checked here as well.
            if (FOut.Size() > (1 << 20))
                Flush(stream);
        }
    }
}

void TfrxRTFExport::TextCell(TfrxIEMObject *obj, Extended factor, TfrxByteBuffer &cell)
{
    const TfrxIEMStyle *style = obj->StyleRef;
    // Static, because its address serves as a key in FFontParts and FParagraphParts and so has to
    // stay the same from cell to cell.
    static const TfrxIEMStyle plainStyle;
    if (!style)
        style = &plainStyle;
    const TFont *font = style->Font();
    // Built at the first cell of the style and reused afterwards. \fs counts half-points, so a
    // size of 10 gives \fs20.
    QByteArray &fontPart = FFontParts[style];
    if (fontPart.isEmpty())
        fontPart = "\\f" + GetRTFFontName(font->Name(), style->Charset) + "\\fs" + Dec(font->Size() * 2) +
                   GetRTFFontStyle(font->Style()) + "\\cf" + ColorNumber(font->Color());
    // The text less its last line break, which the cell drops (a blank text stays blank).
    const QString source = obj->Text();
    // Plain text, the common case, goes straight into the cell below.
    const bool plain = !obj->RichCell && !obj->HTMLTagsAllowed;
    QByteArray text;
    if (obj->RichCell) {
        text = FRichTexts.value(obj);
    } else if (obj->HTMLTagsAllowed) {
        // Escaped before the tags are expanded, so that positions in the tag list match the
        // characters of the escaped line. The formatting words are added later and must not be
        // escaped themselves.
        QString line = StrToRTFSlash(source);
        TfrxHTMLTagsList tags;
        tags.SetDefaults(font->Color(), font->Size(), font->Style());
        bool parsed = true;
        try {
            tags.ExpandHTMLTags(line);
        } catch (const Exception &) {
            parsed = false;
        }
        if (!parsed || tags.Count() == 0) {
            // Without usable tags the line goes out unformatted, in the state the parser left it.
            text = StrToRTFUnicode(line);
        } else {
            const TfrxHTMLTags &run = tags[0];
            bool bold = false, italic = false, underline = false;
            TColor previous = style->Color;
            for (int i = 0; i < line.size(); ++i) {
                // When the line has more characters than there are tags, the last tag serves for
                // the rest.
                const TfrxHTMLTag &tag = run[std::min(i, run.Count() - 1)];
                // Writes a word only where the style changes: a bold b between a plain a and c
                // gives a\b b\b0 c. The space ends the control word and is not shown.
                auto toggle = [&text](bool want, bool &on, const char *set, const char *reset) {
                    if (want && !on) {
                        text += set;
                        on = true;
                    } else if (!want && on) {
                        text += reset;
                        on = false;
                    }
                };
                toggle(tag.FontStyle.Contains(fsBold), bold, "\\b ", "\\b0 ");
                toggle(tag.FontStyle.Contains(fsItalic), italic, "\\i ", "\\i0 ");
                toggle(tag.FontStyle.Contains(fsUnderline), underline, "\\ul ", "\\ul0 ");
                if (tag.FontColor != previous)
                    text += "\\cf" + ColorNumber(tag.FontColor) + ' ';
                previous = tag.FontColor;
                text += StrToRTFUnicode(QString(line[i]));
            }
            text += "\\plain";
        }
    }

    const QByteArray *paragraph = nullptr;
    // A text that is empty or all white space gets no paragraph settings, and a rich text keeps
    // its own.
    if (!obj->RichCell && !std::all_of(source.cbegin(), source.cend(), [](QChar c) { return c.isSpace(); })) {
        // The same for every cell of a style at one factor.
        QByteArray &known = FParagraphParts[{style, factor == 15 ? 0 : 1}];
        if (known.isEmpty()) {
            // \expndtw takes twips and \expnd quarter-points of 5 twips each: a spacing of 2 gives
            // 30 twips and 6 quarter-points.
            const qint64 f = Rounded(style->CharSpacing * 15);
            const Extended gap = style->GapY + style->LineSpacing - 1;
            // A negative gap is written as 0. With GapY 1, LineSpacing 2 and a factor of 15 the
            // space before the paragraph is 30 twips.
            const qint64 g = gap > 0 ? Rounded(gap * factor) : 0;
            // The negative \sl sets an exact line height. For a 10-point font with LineSpacing 2
            // and a factor of 15, (13.33 + 2) * 15 * 0.98 is 225.4, written as \sl-225.
            known = "\\sb" + Dec(g) + "\\li" + Dec(Rounded(style->GapX / 2 * 15.05)) + "\\fi" +
                    Dec(Rounded(style->ParagraphGap * 15.05)) + "\\expnd" + Dec(f / 5) + "\\expndtw" + Dec(f) +
                    "\\sl-" + Dec(Rounded((Extended(font->Size()) * 96 / 72 + style->LineSpacing) * factor * 0.98)) +
                    "\\slmult0";
            if (style->WordBreak)
                known += "\\hyphauto1\\hyphcaps1";
        }
        paragraph = &known;
    }
    // The buffer already holds the earlier cells of the row, so the correction at the end must
    // begin here.
    const qsizetype start = cell.Size();
    cell += GetRTFHAlignment(style->HAlign);
    cell += '{';
    cell += fontPart;
    if (paragraph)
        cell += *paragraph;
    // Ends the last control word. Without it a text starting with a digit would be read as part of
    // that word's number.
    cell += ' ';
    if (plain) {
        AppendRTFUnicodeEx(cell, source);
    } else {
        cell += text;
    }
    cell += "\\cell}";
    // Only a converted rich text can hold a paragraph end of its own.
    if (obj->RichCell) {
        // A paragraph end right before \cell would add an empty line at the bottom of the cell, so
        // it is removed.
        QByteArray own = cell.Mid(start);
        own.replace("\\par\r\n\\cell", "\\cell");
        cell.Truncate(start);
        cell += own;
    }
}

// Every path returns something that ends in \cell, even with no picture to show, because WriteRows
// has already written the matching \cellx.
QByteArray TfrxRTFExport::PictureCell(TfrxIEMObject *obj)
{
    if (!ExportPictures)
        return "{\\cell}";
    if (PictureType == gpBMP) {
        TBitmap *image = obj->GetImage();
        if (!image || image->Empty())
            return "{\\cell}";
        // Works on a copy, so that the change to 24 bits does not touch the object's own image.
        TBitmap bmp;
        bmp.Assign(image);
        bmp.SetPixelFormat(pf24bit);
        TMemoryStream file;
        bmp.SaveToStream(&file);
        const QByteArray &bytes = file.Bytes();
        if (bytes.size() < 14)
            return "{\\cell}";
        // The size of the whole bitmap file, stored in bytes 2 to 5 of its header with the lowest
        // byte first.
        const quint32 s = quint8(bytes[2]) | quint32(quint8(bytes[3])) << 8 | quint32(quint8(bytes[4])) << 16 |
                          quint32(quint8(bytes[5])) << 24;
        // The length in 16-bit words of the metafile record that carries the bitmap: the file less
        // its 14-byte header, halved, plus 14 words that precede the pixels' header. A 2 by 2
        // bitmap takes 70 bytes, so 28 + 14 = 42, the same as 70 / 2 + 7.
        const quint32 m = s / 2 + 7;
        const quint32 w = quint32(bmp.Width()), h = quint32(bmp.Height());
        QByteArray out = "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\wmetafile8\\picw" +
                         Dec(Rounded(Extended(Rounded(obj->Width)) * 25.3)) + "\\pich" +
                         Dec(Rounded(Extended(Rounded(obj->Height)) * 25.3)) + "\\picbmp\\picbpp4\r\n";
        // The metafile is put together as hexadecimal text. Its total length in words is m + 36: 9
        // for the header, 24 for the five short records, m for the bitmap and 3 for the closing
        // record. Adding or resizing a record means changing that sum. Heights stand before
        // widths.
        out += "010009000003" + HexLE(m + 36, 4) + "0000" + HexLE(m, 4) +
               "0000050000000b0200000000050000000c02" + HexLE(h, 2) + HexLE(w, 2) +
               "05000000090200000000050000000102ffffff000400000007010300" + HexLE(m, 4) + "430f2000cc000000" +
               HexLE(h, 2) + HexLE(w, 2) + "00000000" + HexLE(h, 2) + HexLE(w, 2) + "00000000\r\n";
        // Starts after the 14-byte file header, since the record takes the bitmap without it.
        out += HexLines(bytes, 14);
        out += "030000000000}\\cell}\r\n";
        return out;
    }
    TMetafile *picture = obj->VectorImage();
    // A picture without width or height is caught here, because SaveGraphicAs would raise for it
    // and end the whole export.
    if (!picture || picture->Width() == 0 || picture->Height() == 0)
        return "{\\cell}";
    TMemoryStream data;
    SaveGraphic(picture, &data, obj->Width, obj->Height, PictureType);
    return data.Bytes();
}

// Writes the complete cell, picture and closing \cell included. EMF and JPEG keep their type;
// every other type is written as PNG, so format and blip always name the same kind.
void TfrxRTFExport::SaveGraphic(TGraphic *graphic, TStream *stream, Extended width, Extended height,
                                TfrxPictureType type)
{
    int format = gpPNG;
    QByteArray blip = "pngblip";
    if (type == gpEMF) {
        format = gpEMF;
        blip = "emfblip";
    } else if (type == gpJPG) {
        format = gpJPG;
        blip = "jpegblip";
    }
    // The picture is made in memory first: if that raises, nothing of the cell has reached the
    // stream.
    TMemoryStream data;
    SaveGraphicAs(graphic, &data, format);
    // The size comes from the object and not from the picture: a width of 100 gives \picw2530.
    stream->WriteBuffer("{\\sb0\\li0\\sl0\\slmult0 {\\pict\\picw" + Dec(Rounded(width * 25.3)) + "\\pich" +
                        Dec(Rounded(height * 25.3)) +
                        "\\picscalex98\\picscaley98\\piccropl0\\piccropr0\\piccropt0\\piccropb0\\" + blip + "\r\n");
    stream->WriteBuffer(HexLines(data.Bytes()));
    stream->WriteBuffer("}\\cell}\r\n");
}
