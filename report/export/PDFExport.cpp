/*
 * Turns the pages of a prepared report into a PDF document, written front to back into a file or a
 * caller's stream. Start opens the output and prepares the keys, StartPage, ExportObject and
 * FinishPage then run for each page, and Finish writes what had to wait: fonts, page tree,
 * document information, outline, links, catalog and cross-reference table. Objects named before
 * they are written get a number from UpdateXRef at once and their true position from
 * SetObjectOffset later. ObjectOffsets is shared by all of this: an object's number is its place
 * in that list, counted from 1. Output to a file replaces the target only when CloseOutput
 * commits; every failing path abandons it.
 */
#include "report/export/PDFExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <future>

#include <libdeflate.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "report/preview/ExportedFile.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/GZip.h"
#include "report/core/ObjectTree.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/export/PDFCipher.h"
#include "report/preview/PreviewPages.h"

namespace {

QByteArray Num(Extended value)
{
    return frFloat2Str(value, 2).toLatin1();
}

// Takes 64 bits so that stream positions and container sizes pass through without narrowing.
QByteArray Dec(qint64 value)
{
    return QByteArray::number(value);
}

// UTF-16 code units, high byte first.
QByteArray Utf16BE(const QString &text)
{
    // Exactly two bytes a code unit, so the reserve is never outgrown: "A" gives 00 41. A
    // character outside the basic plane is two units in a QString and so comes out as its
    // surrogate pair, four bytes.
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        out += char(c.unicode() >> 8);
        out += char(c.unicode() & 0xFF);
    }
    return out;
}

} // namespace

// The output file as the writer sees it: a stream that keeps what is written until it holds a
// large block and only then hands it to the file. The writer writes a line at a time and asks for
// its position at every object; each of those was a system call of its own.
class TfrxPDFExport::FileOutput : public TStream
{
public:
    // Counting starts at the writer's own position. file_ is declared before written_ and is
    // therefore ready when it is asked here; keep that order of the fields.
    explicit FileOutput(SafeFileWriter &writer) : file_(writer), written_(file_.Position()) {}

    // The stream is for writing; a read reports that nothing was there.
    qint64 Read(void *, qint64) override { return 0; }
    qint64 Write(const void *buffer, qint64 count) override
    {
        if (count <= 0)
            return 0;
        // What does not fit beside the kept bytes pushes them out first, so bytes reach the file
        // in the order written. The subtraction cannot wrap, because pending_ never grows past
        // Capacity. With 200 KB kept, a write of 100 KB flushes and is then kept itself.
        if (size_t(count) > Capacity - pending_.size())
            Flush();
        // A block as large as the whole buffer goes straight to the file. pending_ is empty by
        // now, as such a block fits only beside nothing, so it cannot overtake earlier bytes.
        if (size_t(count) >= Capacity) {
            file_.WriteBuffer(buffer, count);
            written_ += count;
        } else {
            const char *bytes = static_cast<const char *>(buffer);
            pending_.insert(pending_.end(), bytes, bytes + count);
        }
        return count;
    }
    qint64 Seek(qint64 offset, TSeekOrigin origin) override
    {
        // Asking for the position costs no flush: it is what the file has plus what is still kept.
        // With 1000 bytes in the file and 24 kept the answer is 1024.
        if (offset == 0 && origin == soCurrent)
            return written_ + qint64(pending_.size());
        // The writer only appends; anything else sees the file as it is.
        Flush();
        // The file's answer becomes the new count, so later position queries stay in step with it.
        return written_ = file_.Seek(offset, origin);
    }
    // Hands what is kept to the file; a failed write raises.
    void Flush()
    {
        // Nothing calls this on destruction: bytes still kept when the stream goes are dropped.
        // Finish therefore flushes before the file is committed.
        if (pending_.empty())
            return;
        file_.WriteBuffer(pending_.data(), qint64(pending_.size()));
        // Counted and cleared after the write has succeeded, so a write that raises leaves both
        // the count and the kept bytes as they were.
        written_ += qint64(pending_.size());
        pending_.clear();
    }

private:
    static constexpr size_t Capacity = 256 * 1024;
    SafeFileStream file_;
    qint64 written_;
    std::vector<char> pending_;
};

namespace {

// A page's content: it is only ever appended to, so a write copies into the room kept ahead,
// without first filling it with zeros as a write past the end of a memory stream does.
class PageContentStream : public TMemoryStream
{
public:
    qint64 Write(const void *buffer, qint64 count) override
    {
        // The short way holds just for a write at the very end of the data. A write elsewhere, or
        // one of no bytes, is left to the memory stream's own rules.
        if (count <= 0 || position_ != data_.size())
            return TMemoryStream::Write(buffer, count);
        data_.append(static_cast<const char *>(buffer), qsizetype(count));
        // The position must move with the data, or the next write would no longer count as an
        // append.
        position_ += count;
        return count;
    }
};

} // namespace

// A node owns its later siblings and its first child; the parent, prior and last-child pointers
// only refer. Each sibling is cut from the chain before it is deleted, so its own destructor finds
// no next one. Recursion thus goes as deep as the outline has levels, not as long as a level has
// items.
TfrxPDFOutlineNode::~TfrxPDFOutlineNode()
{
    // Siblings are freed one after another, not by recursion along the chain.
    TfrxPDFOutlineNode *next = NextNode;
    while (next) {
        TfrxPDFOutlineNode *after = next->NextNode;
        next->NextNode = nullptr;
        delete next;
        next = after;
    }
    delete FirstChild;
}

// Works on the UTF-8 bytes and writes those outside printable ASCII as a percent sign and two hex
// digits: "é" becomes %C3%A9 and a line feed %0A, the zero coming from the justification. A space
// and the percent sign itself pass unchanged, so a URI that is already percent-coded is not coded
// twice.
QByteArray PdfUriBytes(const QString &uri)
{
    QByteArray out;
    for (char c : uri.toUtf8()) {
        const quint8 b = quint8(c);
        if (b >= 32 && b <= 126)
            out += c;
        else
            out += '%' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// Percent coding comes first, so the escaping sees printable ASCII alone.
QByteArray PdfString(const QString &uri)
{
    return '(' + EscapeSpecialChar(PdfUriBytes(uri)) + ')';
}

// ---- the filter ------------------------------------------------------------------------------

TfrxPDFExport::TfrxPDFExport(TComponent *owner)
    : TfrxCustomExportFilter(owner)
    , PageLinkRefs(std::make_unique<TMemoryStream>())
{
    ResourceText(FilterDesc, [] { return frxGet(8707); });
    ResourceText(DefaultExt, [] { return frxGet(8708); });
    // The document id is made from the first of these callables and both document dates from the
    // second, so fixed replacements give the same id and dates on every run.
    NewGuidText = [] { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); };
    Now = [] { return QDateTime::currentDateTime(); };
    EncodeJpeg = [](TBitmap &bitmap, int quality) {
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(quality);
        jpeg.Assign(&bitmap);
        return jpeg.Data();
    };
}

// An export destroyed before Finish has committed it abandons its file. The output is closed
// first, then the run's data goes.
TfrxPDFExport::~TfrxPDFExport()
{
    CloseOutput(false);
    Clear();
}

void TfrxPDFExport::PublishProperties(TPublisher<TfrxPDFExport> &p)
{
    using F = TfrxPDFExport;
    p.Boolean("Compressed", &F::Compressed, &F::Compressed).Default(true);
    p.Boolean("EmbeddedFonts", &F::EmbeddedFonts, &F::EmbeddedFonts).Default(false);
    p.Boolean("EmbedFontsIfProtected", &F::EmbedFontsIfProtected, &F::EmbedFontsIfProtected).Default(true);
    p.Boolean("OpenAfterExport", &F::OpenAfterExport, &F::OpenAfterExport).Default(false);
    p.Boolean("PrintOptimized", &F::PrintOptimized, &F::PrintOptimized).Default(false);
    p.Boolean("Outline", &F::Outline, &F::Outline).Default(false);
    p.Boolean("Background", &F::Background, &F::Background).Default(false);
    p.Boolean("HTMLTags", &F::HTMLTags, &F::HTMLTags).Default(true);
    p.Integer("Quality", &F::Quality, &F::Quality).Default(95);
    p.String("Title", &F::Title, &F::Title);
    p.String("Author", &F::Author, &F::Author);
    p.String("Subject", &F::Subject, &F::Subject);
    p.String("Keywords", &F::Keywords, &F::Keywords);
    p.String("Creator", &F::Creator, &F::Creator);
    p.String("Producer", &F::Producer, &F::Producer);
    p.String("UserPassword", &F::UserPassword, &F::UserPassword);
    p.String("OwnerPassword", &F::OwnerPassword, &F::OwnerPassword);
    // Built on the first call and shared by later ones.
    static const TTypeInfo *encBits = TTypeInfo::Set(
        "TfrxPDFEncBits", TTypeInfo::Enumeration("TfrxPDFEncBit", {"ePrint", "eModify", "eCopy", "eAnnot"}));
    p.Set("ProtectionFlags", encBits, &F::ProtectionFlags, &F::SetProtectionFlags)
        .Default(TfrxPDFEncBits{ePrint, eModify, eCopy, eAnnot});
    p.Boolean("HideToolbar", &F::HideToolbar, &F::HideToolbar).Default(false);
    p.Boolean("HideMenubar", &F::HideMenubar, &F::HideMenubar).Default(false);
    p.Boolean("HideWindowUI", &F::HideWindowUI, &F::HideWindowUI).Default(false);
    p.Boolean("FitWindow", &F::FitWindow, &F::FitWindow).Default(false);
    p.Boolean("CenterWindow", &F::CenterWindow, &F::CenterWindow).Default(false);
    p.Boolean("PrintScaling", &F::PrintScaling, &F::PrintScaling).Default(false);
}

QString TfrxPDFExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("PDFexport"));
}

// ---- writer services -------------------------------------------------------------------------

void TfrxPDFExport::Write(TStream *stream, const QByteArray &text)
{
    stream->WriteBuffer(text);
}

void TfrxPDFExport::WriteLn(TStream *stream, const QByteArray &text)
{
    stream->WriteBuffer(text + "\r\n");
}

// Counted from where the document began, not from the start of the stream, since a caller's stream
// may already hold other data. With FBase at 500 and the stream at 1700, the offset is 1200.
qint64 TfrxPDFExport::Offset() const
{
    return OutputStream->Position() - FBase;
}

// Gives out the next object number, the first being 1, and records the current position as that
// object's place. Call it directly before writing the object. When it is called just to reserve a
// number, the recorded position is a placeholder and SetObjectOffset must be called once the
// object is really written.
int TfrxPDFExport::UpdateXRef()
{
    ObjectOffsets.append(PrepXrefPos(Offset()));
    return int(ObjectOffsets.size());
}

// Numbers count from 1 and the list from 0, hence the minus one. The number must have come from
// UpdateXRef earlier.
void TfrxPDFExport::SetObjectOffset(int objectNumber)
{
    ObjectOffsets[objectNumber - 1] = PrepXrefPos(Offset());
}

QByteArray TfrxPDFExport::ObjNumber(int number)
{
    return Dec(number) + " 0 obj";
}

// The generation is 0 throughout, as no object is ever replaced by a later one in the same
// document.
QByteArray TfrxPDFExport::ObjNumberRef(int number)
{
    return Dec(number) + " 0 R";
}

// Cross-reference entries have a fixed width, so the offset is padded to ten digits: 1234 becomes
// 0000001234.
QByteArray TfrxPDFExport::PrepXrefPos(qint64 offset)
{
    return Dec(offset).rightJustified(10, '0');
}

// The factor 0.75 is 72/96: it takes lengths counted at 96 to the inch to PDF points. A height of
// 1000 becomes 750.
void TfrxPDFExport::AddPage(TfrxReportPage *page)
{
    PageRecords.append(TfrxPDFPage{page->Height() * 0.75});
}

// Plain text goes out as a hex string behind the byte order mark, so "A" becomes <FEFF0041>.
// Encrypted text is a literal string of the same bytes run through the cipher. The object number
// takes part in the encryption, so it must be that of the object the string is written into; with
// any other number a viewer decrypts rubbish.
QByteArray TfrxPDFExport::PrepareString(const QString &text, int objectNumber, bool encrypt) const
{
    if (!encrypt)
        return "<FEFF" + Utf16BE(text).toHex().toUpper() + '>';
    return '(' + TfrxPDFSecurity::CryptStr("\xFE\xFF" + Utf16BE(text), FSecurity.FileKey, objectNumber, true) + ')';
}

void TfrxPDFExport::Clear()
{
    // PageFontList holds bare pointers to fonts that DocumentFonts owns, so it is emptied before
    // them.
    PageFontList.clear();
    // Destroying a future made by std::async waits for its task, so this may block until the font
    // programs still being compressed are done.
    FPackedFontPrograms.clear();
    DocumentFonts.clear();
    PageRecords.clear();
    PageObjectNumbers.clear();
    LinkRecords.clear();
    FPacker.reset();
    PictureTable.clear();
    FEncodedPictures.clear();
    FEncodedPictureBytes = 0;
    PagePictureUses.clear();
    // A colour and its text form one remembered pair and must be reset together. FLastContentSize
    // is not touched by Clear: it is only a hint of size and serves the next run too.
    LastColor = 0;
    LastColorText = "0 0 0";
    FFramePrefix = FramePrefix();
    FFontOperators = FontOperators();
    FMemoTexts.clear();
    ObjectOffsets.clear();
    PageLinkRefs->Clear();
    PageContent.reset();
    FWrittenPages.clear();
    OutlineSource = nullptr;
}

// ---- the run ---------------------------------------------------------------------------------

bool TfrxPDFExport::Start()
{
    // A run to a temporary file overwrites FileName with the generated one, whatever it held.
    if (ToTempFile)
        FileName = TemporaryExportFileName(frxGet(8708));
    // With neither a name nor a stream there is nowhere to write. The check comes before anything
    // of an earlier run is touched.
    if (FileName.isEmpty() && !Stream)
        return false;
    // Only a bare name is put under DefaultPath: with "/out", "a.pdf" becomes "/out/a.pdf", while
    // a name that has a slash of its own stays as given. The result is stored back in FileName.
    if (!FileName.isEmpty() && !FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = DefaultPath + QLatin1Char('/') + FileName;

    // A run that was started and not finished may still hold a file; it is abandoned here, before
    // its data is cleared.
    CloseOutput(false);
    Clear();
    FStarted = false;
    // Must be set before PrepareKeys, which takes it in. The same value goes into the trailer's
    // /ID, from which a viewer works out the key again, so it may not change during the run.
    DocumentId = MD5String(NewGuidText().toLatin1());
    // Either password alone is enough to protect the document.
    FSecurity.Protected = !OwnerPassword.isEmpty() || !UserPassword.isEmpty();
    // Keys first: a password that cannot be used leaves no file behind.
    if (FSecurity.Protected)
        FSecurity.PrepareKeys(UserPassword, OwnerPassword, DocumentId);
    // Only this run embeds by that rule; the option itself stays as it is.
    FEmbedFonts = FSecurity.Protected ? EmbedFontsIfProtected : EmbeddedFonts;

    if (Stream) {
        OutputStream = Stream;
    } else {
        // Finish opens the exported file by this copy, so a later change of FileName does not
        // matter.
        FOutputFileName = FileName;
        auto writer = std::make_unique<SafeFileWriter>(FileName);
        if (!writer->Open())
            writer->RaiseOpenError();
        // The writer becomes the filter's own only once it has opened, so a failed open leaves
        // nothing for CloseOutput to abandon. FileOutput refers to this writer and must not
        // outlive it.
        FFileWriter = std::move(writer);
        FFileStream = std::make_unique<FileOutput>(*FFileWriter);
        OutputStream = FFileStream.get();
    }
    try {
        // Taken before the header is written, as all offsets are counted from the header's first
        // byte.
        FBase = OutputStream->Position();
        if (Outline && Report && Report->PreviewPages())
            OutlineSource = Report->PreviewPages()->Outline();
        WriteLn(OutputStream, "%PDF-1.5");
        UpdateXRef(); // object 1: the page tree, written at Finish
    } catch (...) {
        // The run has not started, so no Finish follows: the temporary file goes now.
        Clear();
        CloseOutput(false);
        throw;
    }
    // Set last, because StartPage, FinishPage and Finish do nothing without it.
    FStarted = true;
    return true;
}

void TfrxPDFExport::StartPage(TfrxReportPage *page, int index)
{
    if (!FStarted)
        return;
    // Kept so that Finish can close this page under its right index if nobody else does.
    FCurrentPageIndex = index;
    AddPage(page);
    PageWidthPt = page->Width() * 0.75;
    PageHeightPt = page->Height() * 0.75;
    // The walker has already moved the objects by the margins.
    MarginShiftX = page->LeftMargin * 0.05;
    MarginShiftY = page->TopMargin * 0.05;
    // From here until FinishPage a page counts as open: ExportObject and FinishPage both go by
    // this pointer.
    PageContent = std::make_unique<PageContentStream>();
    // Pages of a report are much alike: room for the last page's content (and a little more) at once.
    if (FLastContentSize > 0)
        PageContent->SetCapacity(FLastContentSize + FLastContentSize / 8);
    PagePictureUses.clear();
    PageColor(page);
}

void TfrxPDFExport::ExportObject(TfrxComponent *object)
{
    // The class information answers as a dynamic cast would, and at a fraction of its cost: this
    // runs for every object of every page.
    if (!object || !PageContent || !object->InheritsFrom(TfrxView::StaticClass()))
        return;
    // The check above has established the class, which is what makes the unchecked cast valid.
    auto *view = static_cast<TfrxView *>(object);
    if (view->Printable || ExportNotPrintable)
        AddObject(view);
}

// The object number must be that of the stream object the bytes go into, as it takes part in the
// encryption. Callers write /Length from the size before this call, so the cipher has to keep the
// length, as the stream cipher RC4 does.
QByteArray TfrxPDFExport::StreamBytes(const QByteArray &data, int objectNumber) const
{
    if (!FSecurity.Protected)
        return data;
    TMemoryStream source, target;
    source.WriteBuffer(data);
    TfrxPDFSecurity::CryptStream(&source, &target, objectNumber, FSecurity.FileKey);
    return target.Bytes();
}

namespace {

// The data as a zlib stream at the fastest level. The whole buffer is at hand, so libdeflate
// compresses it in one call: two thirds of zlib's time for a page's content, to the same size.
using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)>;

Compressor NewCompressor()
{
    Compressor compressor(libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    // libdeflate reports a failed allocation by a null pointer; it is turned into an exception
    // here so that callers need no check.
    if (!compressor)
        throw std::bad_alloc();
    return compressor;
}

// With the compressor given (one a thread), which keeps its tables from call to call.
QByteArray Deflated(libdeflate_compressor *compressor, const QByteArray &data)
{
    // Room for the worst case is taken up front, left unfilled since the compressor writes over
    // it, and then cut to the size really used. Empty input still gives a short valid stream,
    // because zlib's header and checksum are written in any case.
    const size_t bound = libdeflate_zlib_compress_bound(compressor, size_t(data.size()));
    QByteArray packed(qsizetype(bound), Qt::Uninitialized);
    // The bound is room enough: the call cannot fail.
    const size_t size = libdeflate_zlib_compress(compressor, data.constData(), size_t(data.size()), packed.data(), bound);
    packed.truncate(qsizetype(size));
    return packed;
}

// Makes a compressor for this one call. It shares nothing with other calls, so it can run on any
// thread, as the font tasks of RegisterFont do; a single compressor may not be used by two threads
// at once.
QByteArray Deflated(const QByteArray &data)
{
    return Deflated(NewCompressor().get(), data);
}

} // namespace

// Compresses page contents on the exporting thread with one compressor kept from page to page.
// A thread of its own beside the page builder took some 30 ms off the largest report's wall time
// but spent twice the processor time on the same work (the content arriving from another
// processor's cache), more than the export's wall time allows.
class TfrxPDFExport::ContentPacker
{
public:
    QByteArray Pack(const QByteArray &plain)
    {
        // Made at the first page that needs it and freed with the packer, which Clear drops at the
        // end of a run.
        if (!compressor_)
            compressor_ = NewCompressor();
        return Deflated(compressor_.get(), plain);
    }

private:
    // The deleter has to be named here even for an empty pointer, since a unique_ptr with a
    // function pointer as deleter has no default constructor.
    Compressor compressor_{nullptr, libdeflate_free_compressor};
};

// What a finished page writes: its content, the page object and its resources.
struct TfrxPDFExport::FinishedPage
{
    QByteArray Plain;  // emptied once compressed
    // Filled just for compressed output, where it is written as /Length1.
    qsizetype PlainSize = 0;
    QByteArray Packed;
    int Index = -1;
    Extended WidthPt = 0, HeightPt = 0;
    QByteArray LinkRefs;
    QList<std::pair<int, int>> Pictures;  // resource index, object number
    // The page's fonts are the first FontCount entries of PageFontList, which only grows during a
    // run.
    int FontCount = 0;
};

void TfrxPDFExport::FinishPage(TfrxReportPage *page, int index)
{
    (void)page;
    // Also ends a second call for the same page, as PageContent is gone after the first. Finish
    // may pass no page at all: the size comes from what StartPage kept.
    if (!FStarted || !PageContent)
        return;
    FinishedPage finished;
    finished.Plain = PageContent->Bytes();
    // The size before compression, which is what StartPage reserves for the next page.
    FLastContentSize = finished.Plain.size();
    PageContent.reset();
    finished.Index = index;
    finished.WidthPt = PageWidthPt;
    finished.HeightPt = PageHeightPt;
    finished.LinkRefs = PageLinkRefs->Bytes();
    // The references now belong to this page; without clearing them the next page would list the
    // same links again.
    PageLinkRefs->Clear();
    // The table index becomes the picture's name in the page's resources and the object number
    // what that name refers to.
    for (int k : PagePictureUses)
        finished.Pictures.append({k, PictureTable[size_t(k)].ObjectNumber});
    PagePictureUses.clear();
    finished.FontCount = int(PageFontList.size());
    if (Compressed) {
        finished.PlainSize = finished.Plain.size();
        if (!FPacker)
            FPacker = std::make_unique<ContentPacker>();
        finished.Packed = FPacker->Pack(finished.Plain);
        // The uncompressed bytes are no longer needed once their size is kept, and are freed
        // before the page is written.
        finished.Plain.clear();
    }
    WriteFinishedPage(finished);
    ClearXObject();
    // No page is open.
    FCurrentPageIndex = -1;
}

// Writes the content stream first and the page object after it, so the page can refer to a number
// already given out. Font numbers are reserved in between, because the page's resources name them
// although the fonts themselves are written by Finish.
void TfrxPDFExport::WriteFinishedPage(FinishedPage &page)
{
    // The content stream.
    const int content = UpdateXRef();
    Write(OutputStream, ObjNumber(content) + "\r\n<< ");
    QByteArray data;
    if (Compressed) {
        data = page.Packed;
        WriteLn(OutputStream, "/Filter /FlateDecode /Length " + Dec(data.size()) + " /Length1 "
                                  + Dec(page.PlainSize) + " >>");
    } else {
        data = page.Plain;
        WriteLn(OutputStream, "/Length " + Dec(data.size()) + " >>");
    }
    WriteLn(OutputStream, "stream");
    Write(OutputStream, StreamBytes(data, content));
    // After compressed data CR LF; plain content ends in its own (or, encrypted, in cipher bytes).
    if (Compressed)
        Write(OutputStream, "\r\n");
    WriteLn(OutputStream, "endstream");
    WriteLn(OutputStream, "endobj");

    // The fonts registered up to this page.
    for (int k = 0; k < page.FontCount; ++k) {
        TfrxPDFFont *font = PageFontList[k];
        // A font gets its number at the first page finished after its registration and keeps it
        // for the document. The position recorded now is a placeholder, replaced by WriteFont. The
        // font cannot be written yet, as later pages may still add glyphs to it.
        if (!font->NumberReserved) {
            font->ObjectNumber = UpdateXRef();
            font->NumberReserved = true;
        }
    }

    const int pageObject = UpdateXRef();
    PageObjectNumbers.append(pageObject);
    // Links and outline items find their target here, by page index: the object to refer to and
    // the height needed to turn a distance from the top into a PDF coordinate.
    FWrittenPages.insert(page.Index, WrittenPage{pageObject, page.HeightPt});
    WriteLn(OutputStream, ObjNumber(pageObject));
    WriteLn(OutputStream, "<<");
    WriteLn(OutputStream, "/Type /Page");
    WriteLn(OutputStream, "/Parent 1 0 R");
    WriteLn(OutputStream, "/MediaBox [0 0 " + Num(page.WidthPt) + " " + Num(page.HeightPt) + " ]");
    // Just the references: the annotations themselves follow in WriteLinks, when every target page
    // is known.
    if (!page.LinkRefs.isEmpty()) {
        WriteLn(OutputStream, "/Annots [");
        Write(OutputStream, page.LinkRefs);
        WriteLn(OutputStream, "]");
    }
    WriteLn(OutputStream, "/Resources <<");
    QByteArray fonts = "/Font << ";
    // ResourceName brings its own slash, so none is added here. Two fonts give "/Font << /F0 5 0 R
    // /F1 6 0 R >>".
    for (int k = 0; k < page.FontCount; ++k)
        fonts += PageFontList[k]->ResourceName.toLatin1() + " " + ObjNumberRef(PageFontList[k]->ObjectNumber) + " ";
    WriteLn(OutputStream, fonts + ">>");
    if (!page.Pictures.isEmpty()) {
        QByteArray pictures = "/XObject << ";
        // Here the slash is part of the prefix: index 3 with object 12 gives "/Im3 12 0 R".
        for (const auto &[k, number] : page.Pictures)
            pictures += "/Im" + Dec(k) + " " + ObjNumberRef(number) + " ";
        WriteLn(OutputStream, pictures + ">>");
    }
    WriteLn(OutputStream, "/ProcSet [/PDF /Text /ImageC ]");
    WriteLn(OutputStream, ">>");
    WriteLn(OutputStream, "/Contents " + ObjNumberRef(content));
    WriteLn(OutputStream, ">>");
    WriteLn(OutputStream, "endobj");
}

QString TfrxPDFExport::DateText() const
{
    // The PDF date form, D: and fourteen digits from year to seconds, in the clock's own time and
    // without a zone.
    return QStringLiteral("D:") + Now().toString(QStringLiteral("yyyyMMddHHmmss"));
}

void TfrxPDFExport::Finish()
{
    if (!FStarted)
        return;
    if (RunInterrupted() && FFileWriter) {
        // A run cut short keeps the old file: nothing of this one is put in its place (a caller's
        // stream still gets a closed document of the pages it has).
        FStarted = false;
        Clear();
        CloseOutput(false);
        return;
    }
    // Becomes true only after the last byte has been flushed; CloseOutput commits the file by it.
    bool done = false;
    try {
        // A page left open by an error still gets its objects, so that every reference resolves;
        // FinishPage does nothing once the run is over, so it goes first.
        if (PageContent)
            FinishPage(nullptr, FCurrentPageIndex);
        FStarted = false;
        // All pages are finished by now, so the glyph lists are complete and the font numbers the
        // pages refer to are reserved.
        for (const auto &font : DocumentFonts)
            WriteFont(font.get());

        // The page tree was given number 1 in Start. It can be written only now that its kids are
        // known, so its real position replaces the placeholder.
        SetObjectOffset(PagesObject);
        WriteLn(OutputStream, ObjNumber(PagesObject));
        WriteLn(OutputStream, "<<");
        WriteLn(OutputStream, "/Type /Pages");
        QByteArray kids = "/Kids [";
        for (int number : PageObjectNumbers)
            kids += Dec(number) + " 0 R ";
        WriteLn(OutputStream, kids + "]");
        WriteLn(OutputStream, "/Count " + Dec(PageObjectNumbers.size()));
        WriteLn(OutputStream, ">>");
        WriteLn(OutputStream, "endobj");

        // The number is needed before the strings, since PrepareString encrypts them under it.
        const int info = UpdateXRef();
        const bool enc = FSecurity.Protected;
        WriteLn(OutputStream, ObjNumber(info));
        WriteLn(OutputStream, "<<");
        WriteLn(OutputStream, "/Title " + PrepareString(Title, info, enc));
        WriteLn(OutputStream, "/Author " + PrepareString(Author, info, enc));
        WriteLn(OutputStream, "/Subject " + PrepareString(Subject, info, enc));
        WriteLn(OutputStream, "/Keywords " + PrepareString(Keywords, info, enc));
        WriteLn(OutputStream, "/Creator " + PrepareString(Creator, info, enc));
        WriteLn(OutputStream, "/Producer " + PrepareString(Producer, info, enc));
        // Read once, so that both dates agree even if the clock moves on between the two lines.
        const QString date = DateText();
        // An unencrypted date is plain ASCII and goes in as a literal string. In a protected
        // document a viewer decrypts every string, so there the dates must pass through the cipher
        // too.
        if (enc) {
            WriteLn(OutputStream, "/CreationDate " + PrepareString(date, info, true));
            WriteLn(OutputStream, "/ModDate " + PrepareString(date, info, true));
        } else {
            WriteLn(OutputStream, "/CreationDate (" + date.toLatin1() + ")");
            WriteLn(OutputStream, "/ModDate (" + date.toLatin1() + ")");
        }
        WriteLn(OutputStream, ">>");
        WriteLn(OutputStream, "endobj");

        // Zero stands for no outline, which no object can have as its number; the catalog then
        // gets no /Outlines entry.
        const int outlineRoot = Outline ? WriteOutline() : 0;
        // Runs after the pages, because a link may point to a page later than its own.
        WriteLinks();

        const int catalog = UpdateXRef();
        WriteLn(OutputStream, ObjNumber(catalog));
        WriteLn(OutputStream, "<<");
        WriteLn(OutputStream, "/Type /Catalog");
        WriteLn(OutputStream, "/Pages " + ObjNumberRef(PagesObject));
        WriteLn(OutputStream, Outline ? "/PageMode /UseOutlines" : "/PageMode /UseNone");
        if (outlineRoot)
            WriteLn(OutputStream, "/Outlines " + ObjNumberRef(outlineRoot));
        WriteLn(OutputStream, "/ViewerPreferences <<");
        if (!Title.isEmpty())
            WriteLn(OutputStream, "/DisplayDocTitle true");
        if (HideToolbar)
            WriteLn(OutputStream, "/HideToolbar true");
        if (HideMenubar)
            WriteLn(OutputStream, "/HideMenubar true");
        if (HideWindowUI)
            WriteLn(OutputStream, "/HideWindowUI true");
        if (FitWindow)
            WriteLn(OutputStream, "/FitWindow true");
        if (CenterWindow)
            WriteLn(OutputStream, "/CenterWindow true");
        if (!PrintScaling)
            WriteLn(OutputStream, "/PrintScaling /None");
        WriteLn(OutputStream, ">>");
        WriteLn(OutputStream, ">>");
        WriteLn(OutputStream, "endobj");

        // The table begins here. By now every reserved number must have had its real position set,
        // as the offsets are copied out as they stand.
        XRefStart = Offset();
        WriteLn(OutputStream, "xref");
        // One more than the objects written, since the table also has entry 0, the head of the
        // free list. Twelve objects give "0 13", and /Size below follows the same count.
        WriteLn(OutputStream, "0 " + Dec(ObjectOffsets.size() + 1));
        WriteLn(OutputStream, "0000000000 65535 f");
        // The order of the list is the order of the object numbers. Ten digits, the eight
        // characters added here and CR LF make the 20 bytes that each entry must have.
        for (const QByteArray &offset : ObjectOffsets)
            WriteLn(OutputStream, offset + " 00000 n");
        WriteLn(OutputStream, "trailer");
        WriteLn(OutputStream, "<<");
        WriteLn(OutputStream, "/Size " + Dec(ObjectOffsets.size() + 1));
        WriteLn(OutputStream, "/Root " + ObjNumberRef(catalog));
        WriteLn(OutputStream, "/Info " + ObjNumberRef(info));
        WriteLn(OutputStream, "/ID [<" + DocumentId.toLatin1() + "><" + DocumentId.toLatin1() + ">]");
        // Version 2, revision 3 and a length of 128 announce RC4 with a 128-bit key under the
        // standard handler; they have to match what FSecurity computed. The /O and /U entries are
        // written without encryption, because a viewer needs them to find the key.
        if (enc) {
            WriteLn(OutputStream, "/Encrypt <<");
            WriteLn(OutputStream, "/Filter /Standard");
            WriteLn(OutputStream, "/V 2");
            WriteLn(OutputStream, "/R 3");
            WriteLn(OutputStream, "/Length 128");
            WriteLn(OutputStream, "/P " + Dec(FSecurity.PermissionValue()));
            WriteLn(OutputStream, "/O (" + EscapeSpecialChar(FSecurity.OwnerEntry) + ")");
            WriteLn(OutputStream, "/U (" + EscapeSpecialChar(FSecurity.UserEntry) + ")");
            WriteLn(OutputStream, ">>");
        }
        WriteLn(OutputStream, ">>");
        WriteLn(OutputStream, "startxref");
        WriteLn(OutputStream, Dec(XRefStart));
        WriteLn(OutputStream, "%%EOF");
        // Inside the try, so that a write failing at this last step still leads to abandoning the
        // file. A caller's stream has no such buffer and needs no flush.
        if (FFileStream)
            FFileStream->Flush();
        done = true;
    } catch (...) {
        // A failed run is over: the data is cleared and the file abandoned before the error goes
        // on to the caller.
        FStarted = false;
        Clear();
        CloseOutput(false);
        throw;
    }
    Clear();
    // Asked before CloseOutput, which gives the writer up. A failed commit raises there, so a file
    // that was not put in place is not opened.
    const bool toFile = FFileWriter != nullptr;
    CloseOutput(done);
    if (OpenAfterExport && toFile)
        frxOpenExportedFile(FOutputFileName);
}

// Ends the use of the output, with or without keeping the file. A caller's stream is merely let go
// of, not closed. A repeated call finds no writer and does nothing.
void TfrxPDFExport::CloseOutput(bool commit)
{
    OutputStream = nullptr;
    // The buffered stream works on the writer, so it goes first. Bytes it still holds are lost,
    // which is why Finish flushes beforehand.
    FFileStream.reset();
    if (!FFileWriter)
        return;
    // Moved to a local so that the filter no longer holds the writer when a failed commit raises;
    // it is destroyed on the way out in either case.
    std::unique_ptr<SafeFileWriter> writer = std::move(FFileWriter);
    if (!commit) {
        writer->Abandon();
        return;
    }
    if (!writer->Commit())
        writer->RaiseCommitError();
}

// ---- fonts -----------------------------------------------------------------------------------

int TfrxPDFExport::RegisterFont(const TFont *font)
{
    // Returns the font's index in PageFontList. A font that matches one already registered shares
    // it, so the same font on a hundred pages is one font in the document.
    for (int k = 0; k < PageFontList.size(); ++k)
        if (PageFontList[k]->Matches(font))
            return k;
    auto made = std::make_unique<TfrxPDFFont>(font);
    // The count before this font is added, so names run /F0, /F1 and so on, in step with the index
    // returned.
    made->ResourceName = QStringLiteral("/F") + QString::number(DocumentFonts.size());
    // Compression of a font program starts here in the background while pages are still being
    // built, under the same conditions by which WriteFont will embed it.
    if (FStarted && Compressed && (FEmbedFonts || made->IsSubstitute())) {
        made->GetFontFile();
        // The task has its own copy of the program bytes and does not touch the font object. The
        // pointer is only the key by which WriteFont finds the result.
        FPackedFontPrograms.emplace_back(made.get(), std::async(std::launch::async, [program = made->FontProgram] {
                                             return Deflated(program);
                                         }));
    }
    // The bare pointer stays valid after the move below, as that hands over ownership and leaves
    // the font where it is.
    PageFontList.append(made.get());
    DocumentFonts.push_back(std::move(made));
    return int(PageFontList.size()) - 1;
}

// Writes one whole stream object under a number the caller has already obtained, with its position
// recorded. With compress set, a result prepared in the background is used if one is given;
// otherwise the data is compressed here.
void TfrxPDFExport::WriteStreamObject(int objectNumber, const QByteArray &data, bool compress, bool lineEndAfterData,
                                      std::future<QByteArray> *packed)
{
    WriteLn(OutputStream, ObjNumber(objectNumber));
    if (compress) {
        // Waits if the task is still running, and raises here whatever the task raised. A result
        // can be taken once; after that the future is no longer valid and the data would be
        // compressed afresh.
        const QByteArray bytes = packed && packed->valid() ? packed->get() : Deflated(data);
        WriteLn(OutputStream,
                "<< /Length " + Dec(bytes.size()) + "  /Filter /FlateDecode /Length1 " + Dec(data.size()) + " >>");
        WriteLn(OutputStream, "stream");
        Write(OutputStream, StreamBytes(bytes, objectNumber));
    } else {
        WriteLn(OutputStream, "<< /Length " + Dec(data.size()) + " /Length1 " + Dec(data.size()) + " >>");
        WriteLn(OutputStream, "stream");
        Write(OutputStream, StreamBytes(data, objectNumber));
    }
    if (lineEndAfterData)
        Write(OutputStream, "\r\n");
    WriteLn(OutputStream, "endstream");
    WriteLn(OutputStream, "endobj");
}

// Writes the chain of objects that make up one font, parts before the objects that refer to them:
// font program, descriptor, ToUnicode map, system info, descendant font and last the Type 0 font
// the pages name. Must run after the last page, since widths and map list every glyph used.
void TfrxPDFExport::WriteFont(TfrxPDFFont *font)
{
    const QByteArray name = font->GetFontName();
    const TfrxPDFFontMetrics &m = font->OutlineMetrics;

    // A substitute's glyph codes are its own file's: it goes in whatever the option says.
    int program = 0;
    if (FEmbedFonts || font->IsSubstitute()) {
        program = UpdateXRef();
        const auto packed = std::find_if(FPackedFontPrograms.begin(), FPackedFontPrograms.end(),
                                         [font](const auto &entry) { return entry.first == font; });
        // No task was started for this font, as happens when the export is not compressed, so its
        // file is loaded now.
        if (packed == FPackedFontPrograms.end()) {
            font->GetFontFile();
            WriteStreamObject(program, font->FontProgram, Compressed, true);
        } else {
            WriteStreamObject(program, font->FontProgram, Compressed, true, &packed->second);
        }
    }

    const int descriptor = UpdateXRef();
    WriteLn(OutputStream, ObjNumber(descriptor));
    WriteLn(OutputStream, "<<");
    WriteLn(OutputStream, "/Type /FontDescriptor");
    WriteLn(OutputStream, "/FontName /" + name);
    WriteLn(OutputStream, "/FontFamily /" + name);
    WriteLn(OutputStream, "/Flags 32");
    WriteLn(OutputStream, "/FontBBox [" + Dec(m.BBoxLeft) + " " + Dec(m.BBoxBottom) + " " + Dec(m.BBoxRight) + " "
                              + Dec(m.BBoxTop) + " ]");
    WriteLn(OutputStream, "/ItalicAngle " + Num(m.ItalicAngle));
    WriteLn(OutputStream, "/Ascent " + Dec(m.Ascent));
    WriteLn(OutputStream, "/Descent " + Dec(m.Descent));
    WriteLn(OutputStream, "/Leading " + Dec(m.Leading));
    WriteLn(OutputStream, "/CapHeight " + Dec(m.CapHeight));
    WriteLn(OutputStream, "/StemV " + Dec(m.StemV));
    WriteLn(OutputStream, "/AvgWidth " + Dec(m.AvgWidth));
    WriteLn(OutputStream, "/MxWidth " + Dec(m.MaxWidth));
    WriteLn(OutputStream, "/MissingWidth " + Dec(m.AvgWidth));
    // Zero means that no program was embedded, as object numbers begin at 1; the viewer then has
    // to find the font by its name.
    if (program)
        WriteLn(OutputStream, "/FontFile2 " + ObjNumberRef(program));
    WriteLn(OutputStream, ">>");
    WriteLn(OutputStream, "endobj");

    // ToUnicode: each glyph to the characters of the cluster it began, at most 100 a block.
    QByteArray cmap;
    const auto line = [&cmap](const QByteArray &text) { cmap += text + "\r\n"; };
    line("/CIDInit /ProcSet findresource begin");
    line("12 dict begin");
    line("begincmap");
    line("/CIDSystemInfo");
    line("<< /Registry (Adobe)");
    line("/Ordering (UCS)");
    line("/Supplement 0");
    line(">> def");
    line("/CMapName /" + QByteArray(name).replace(',', '+') + " def");
    line("/CMapType 2 def");
    line("1 begincodespacerange");
    line("<0000> <FFFF>");
    line("endcodespacerange");
    // Glyphs without characters of their own are left out of the map, so they add nothing when
    // text is copied from the document.
    QList<size_t> mapped;
    for (size_t k = 0; k < font->GlyphIds.size(); ++k)
        if (!font->GlyphChars[k].isEmpty())
            mapped.append(k);
    // 250 mapped glyphs give blocks of 100, 100 and 50. Each block states its own count, so that
    // count is computed from the same bounds the inner loop uses.
    for (qsizetype from = 0; from < mapped.size(); from += 100) {
        const qsizetype to = std::min<qsizetype>(from + 100, mapped.size());
        line(Dec(to - from) + " beginbfchar");
        for (qsizetype j = from; j < to; ++j) {
            const size_t k = mapped[j];
            // Glyph 44 standing for "A" gives "<002C> <0041>". A glyph that stands for several
            // characters lists them one after another: "fi" is <00660069>.
            line("<" + QByteArray::number(font->GlyphIds[k], 16).toUpper().rightJustified(4, '0') + "> <"
                 + Utf16BE(font->GlyphChars[k]).toHex().toUpper() + ">");
        }
        line("endbfchar");
    }
    line("endcmap");
    line("CMapName currentdict /CMap defineresource pop");
    line("end");
    line("end");
    const int toUnicode = UpdateXRef();
    WriteStreamObject(toUnicode, cmap, Compressed, false);

    const int systemInfo = UpdateXRef();
    WriteLn(OutputStream, ObjNumber(systemInfo));
    WriteLn(OutputStream, "<<");
    WriteLn(OutputStream, "/Registry (Adobe) /Ordering (Identity) /Supplement 0");
    WriteLn(OutputStream, ">>");
    WriteLn(OutputStream, "endobj");

    const int cidFont = UpdateXRef();
    WriteLn(OutputStream, ObjNumber(cidFont));
    WriteLn(OutputStream, "<<");
    WriteLn(OutputStream, "/Type /Font");
    WriteLn(OutputStream, "/Subtype /CIDFontType2");
    WriteLn(OutputStream, "/BaseFont /" + name);
    WriteLn(OutputStream, "/CIDSystemInfo " + ObjNumberRef(systemInfo));
    WriteLn(OutputStream, "/FontDescriptor " + ObjNumberRef(descriptor));
    QByteArray widths = "/W [ ";
    // Each glyph gets a group of its own, so the ids need be neither sorted nor adjacent: glyph 44
    // of width 667 gives "44 [667]".
    for (size_t k = 0; k < font->GlyphIds.size(); ++k)
        widths += Dec(font->GlyphIds[k]) + " [" + Dec(font->GlyphWidths[k]) + "] ";
    WriteLn(OutputStream, widths + "]");
    WriteLn(OutputStream, ">>");
    WriteLn(OutputStream, "endobj");

    // The number was reserved by WriteFinishedPage and pages already refer to it; its real
    // position is set only here.
    SetObjectOffset(font->ObjectNumber);
    WriteLn(OutputStream, ObjNumber(font->ObjectNumber));
    WriteLn(OutputStream, "<<");
    WriteLn(OutputStream, "/Type /Font");
    WriteLn(OutputStream, "/Subtype /Type0");
    WriteLn(OutputStream, "/BaseFont /" + name);
    // Under this encoding the two-byte codes in the page text are the glyph ids themselves, which
    // is why /W and the ToUnicode map are both keyed by glyph id.
    WriteLn(OutputStream, "/Encoding /Identity-H");
    WriteLn(OutputStream, "/DescendantFonts [" + ObjNumberRef(cidFont) + "]");
    WriteLn(OutputStream, "/ToUnicode " + ObjNumberRef(toUnicode));
    WriteLn(OutputStream, ">>");
    WriteLn(OutputStream, "endobj");
}

// ---- links -----------------------------------------------------------------------------------

void TfrxPDFExport::AddLink(TfrxView *view)
{
    // The first character decides the kind: "#name" goes to an anchor, "@3" to a page by number,
    // and anything else is taken as a URI. Without a URL there is no link.
    const QString url = view->URL;
    if (url.isEmpty())
        return;
    TfrxPDFAnnot annot;
    if (url.startsWith(QLatin1Char('#'))) {
        int page = -1, top = 0;
        // Without a lookup of its own, the filter asks the report's prepared pages.
        auto *pages = Report ? dynamic_cast<TfrxPreviewPages *>(Report->PreviewPages()) : nullptr;
        // When FindAnchor is set it alone decides, and the prepared pages are not asked. An anchor
        // that is not found leaves the view without a link.
        if (FindAnchor ? !FindAnchor(url.mid(1), page, top) : !pages || !pages->AnchorPosition(url.mid(1), page, top))
            return;
        annot.TargetPage = page;
        annot.TargetY = int(Round(Y(top)));
    } else if (url.startsWith(QLatin1Char('@'))) {
        bool ok = false;
        const int number = url.mid(1).trimmed().toInt(&ok);
        // Page numbers in the text count from 1 and indexes from 0: "@3" gives 2. Text that is no
        // number gives -1, and the link is later written without a destination.
        annot.TargetPage = ok ? number - 1 : -1;
        annot.TargetY = int(Round(Y(0)));
    } else {
        annot.UriBytes = PdfUriBytes(url);
    }
    const Extended left = view->AbsLeft(), top = view->AbsTop();
    // PDF gives a rectangle by its lower left and then its upper right corner, with y growing
    // upwards, so the view's bottom edge comes before its top.
    annot.RectText = Num(X(left)) + " " + Num(Y(top + view->Height())) + " " + Num(X(left + view->Width())) + " "
                   + Num(Y(top));
    // The number is reserved now because the page's /Annots names it when the page is finished;
    // WriteLinks writes the object and sets its position.
    annot.ObjectNumber = UpdateXRef();
    PageLinkRefs->WriteBuffer(ObjNumberRef(annot.ObjectNumber) + "\r\n");
    LinkRecords.push_back(std::move(annot));
}

QByteArray TfrxPDFExport::DestPage(int pageIndex) const
{
    // An empty result means that the page was not exported; callers must check for it before
    // writing a destination.
    const auto it = FWrittenPages.constFind(pageIndex);
    return it == FWrittenPages.constEnd() ? QByteArray() : ObjNumberRef(it->ObjectNumber);
}

void TfrxPDFExport::WriteLinks()
{
    for (const TfrxPDFAnnot &link : LinkRecords) {
        // Replaces the placeholder recorded when AddLink reserved the number.
        SetObjectOffset(link.ObjectNumber);
        WriteLn(OutputStream, ObjNumber(link.ObjectNumber));
        WriteLn(OutputStream, "<<");
        WriteLn(OutputStream, "/Type /Annot");
        WriteLn(OutputStream, "/Subtype /Link");
        WriteLn(OutputStream, "/Rect [" + link.RectText + "]");
        // A page target goes before a URI, so the action is written only for a link that has no
        // page.
        if (link.TargetPage < 0 && !link.UriBytes.isEmpty()) {
            WriteLn(OutputStream, "/BS << /W 0 >>");
            WriteLn(OutputStream, "/A <<");
            WriteLn(OutputStream, "/URI (" + TfrxPDFSecurity::CryptStr(link.UriBytes, FSecurity.FileKey,
                                                                      link.ObjectNumber, FSecurity.Protected) + ")");
            WriteLn(OutputStream, "/Type /Action");
            WriteLn(OutputStream, "/S /URI");
            WriteLn(OutputStream, ">>");
        } else {
            WriteLn(OutputStream, "/Border [16 16 0]");
            // A page that was not written leaves the link without a destination.
            const QByteArray page = DestPage(link.TargetPage);
            if (!page.isEmpty())
                WriteLn(OutputStream, "/Dest [" + page + " /XYZ null " + Dec(link.TargetY) + " null]");
        }
        WriteLn(OutputStream, ">>");
        WriteLn(OutputStream, "endobj");
    }
}

// ---- outline ---------------------------------------------------------------------------------

namespace {

// Builds the nodes under parent from the outline's current item, numbering them in pre-order.
void BuildOutline(TfrxCustomOutline *source, TfrxPDFOutlineNode *parent, int &counter,
                  const std::function<bool(int)> &written)
{
    TfrxPDFOutlineNode *previous = nullptr;
    const int count = source->GetCount();
    for (int i = 0; i < count; ++i) {
        QString text;
        int page = 0, top = 0;
        source->GetItem(i, text, page, top);
        // An item whose page was not exported is dropped together with everything below it, as its
        // children are never visited.
        if (!written(page))
            continue;
        auto *node = new TfrxPDFOutlineNode;
        node->ItemText = text;
        node->TargetPage = page;
        node->TargetTop = top;
        node->ParentNode = parent;
        node->PriorNode = previous;
        // The node is linked in before the recursion, so the root's destructor frees it even if
        // something raises further down.
        if (previous)
            previous->NextNode = node;
        else
            parent->FirstChild = node;
        // Numbers are given before anything is written, because items refer forwards to their next
        // sibling and children. With the root at 20, a first item A, its child and a second item B
        // get 21, 22 and 23; WriteOutlineNode must write them in just this order.
        node->ObjectNumber = ++counter;
        source->LevelDown(i);
        BuildOutline(source, node, counter, written);
        // Undoes LevelDown, so that index i of the next round again means an item of this level.
        source->LevelUp();
        parent->ChildCount += 1;
        // A child adds itself and all it has below.
        parent->SubtreeCount += node->SubtreeCount + 1;
        parent->LastChild = node;
        previous = node;
    }
}

} // namespace

int TfrxPDFExport::WriteOutline()
{
    if (!OutlineSource)
        return 0;
    // Owns the whole tree: leaving the function by any way frees the nodes.
    TfrxPDFOutlineNode root;
    // The number the next UpdateXRef will return. No other object may be started between here and
    // the last outline item, or the references worked out in advance would point to the wrong
    // objects.
    int counter = int(ObjectOffsets.size()) + 1;
    root.ObjectNumber = counter;
    // The source keeps a current level; it is set to the top before the walk and again after it,
    // so that the next user starts from there.
    OutlineSource->LevelRoot();
    BuildOutline(OutlineSource, &root, counter, [this](int page) { return FWrittenPages.contains(page); });
    OutlineSource->LevelRoot();
    // No number has been used up so far, as the counter is local, so leaving here keeps the table
    // without gaps.
    if (!root.FirstChild)
        return 0;
    const int number = UpdateXRef();
    WriteLn(OutputStream, ObjNumber(number));
    WriteLn(OutputStream, "<<");
    WriteLn(OutputStream, "/Type /Outlines");
    WriteLn(OutputStream, "/Count " + Dec(root.ChildCount));
    WriteLn(OutputStream, "/First " + ObjNumberRef(root.FirstChild->ObjectNumber));
    WriteLn(OutputStream, "/Last " + ObjNumberRef(root.LastChild->ObjectNumber));
    WriteLn(OutputStream, ">>");
    WriteLn(OutputStream, "endobj");
    WriteOutlineNode(root.FirstChild);
    return number;
}

void TfrxPDFExport::WriteOutlineNode(TfrxPDFOutlineNode *first)
{
    for (TfrxPDFOutlineNode *node = first; node; node = node->NextNode) {
        // Must come out equal to node->ObjectNumber, by which the neighbours refer to this item;
        // the walk therefore visits nodes in the order BuildOutline numbered them.
        const int number = UpdateXRef();
        WriteLn(OutputStream, ObjNumber(number));
        WriteLn(OutputStream, "<<");
        WriteLn(OutputStream, "/Title " + PrepareString(node->ItemText, number, FSecurity.Protected));
        WriteLn(OutputStream, "/Parent " + ObjNumberRef(node->ParentNode->ObjectNumber));
        if (node->PriorNode)
            WriteLn(OutputStream, "/Prev " + ObjNumberRef(node->PriorNode->ObjectNumber));
        if (node->NextNode)
            WriteLn(OutputStream, "/Next " + ObjNumberRef(node->NextNode->ObjectNumber));
        if (node->FirstChild) {
            WriteLn(OutputStream, "/First " + ObjNumberRef(node->FirstChild->ObjectNumber));
            WriteLn(OutputStream, "/Last " + ObjNumberRef(node->LastChild->ObjectNumber));
            WriteLn(OutputStream, "/Count " + Dec(node->ChildCount));
        }
        const auto page = FWrittenPages.constFind(node->TargetPage);
        // TargetTop is measured down from the page's top and PDF counts up from the bottom, so it
        // is scaled to points and taken from the height: 200 on a page 842 points high gives 842 -
        // 150 = 692.
        if (page != FWrittenPages.constEnd())
            WriteLn(OutputStream, "/Dest [" + ObjNumberRef(page->ObjectNumber) + " /XYZ 0 "
                                      + Dec(Round(page->HeightPt - node->TargetTop * 0.75)) + " 0]");
        WriteLn(OutputStream, ">>");
        WriteLn(OutputStream, "endobj");
        // The children follow their parent at once, before its next sibling. An item without
        // children passes null and the loop ends immediately.
        WriteOutlineNode(node->FirstChild);
    }
}
