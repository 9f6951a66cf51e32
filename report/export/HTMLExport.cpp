/*
 * Turns a finished report into HTML: one document, a file per page, or either of these behind a
 * frameset with a navigator. Start freezes the settings for the run and makes a matrix;
 * ExportObject feeds views into it, and the matrix is written out as table rows by ExportPage,
 * from FinishPage when there is a file per page and from Finish otherwise. Files are not put in
 * place as they are written: their writers wait in FStaged and FMainWriter until CommitRun places
 * them together. DropRun discards whatever is still waiting, so a failed or cancelled run leaves
 * its writers uncommitted. Errors pass through HandleError, which raises them again, holds them or
 * reports them.
 */
#include "report/export/HTMLExport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "platform/graphics/Bitmap.h"
#include "report/preview/ExportedFile.h"
#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/HTMLTags.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/core/WideStrings.h"
#include "report/export/ExportMatrix.h"

// Shared by the default document head and the navigator page, so that both carry the same tag.
const char *const HTMLGeneratorLine = "<meta name=Generator content=\"ZovaRizoza 4.0\">";

namespace {

QByteArray Dec(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray Utf8(const QString &text)
{
    return text.toUtf8();
}

// The path with its extension (from the last '.' of the file name) replaced by ext.
QString ChangeFileExt(const QString &path, const QString &ext)
{
    // A dot in a folder name must not count as an extension. In "a.b/report" the last dot is at 1
    // and the slash at 3, so ext is appended. With neither present both are -1 and ext is appended
    // too. "out/r.html" with ext "." gives "out/r.", a prefix to which file names are added.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    if (dot > slash)
        return path.left(dot) + ext;
    return path + ext;
}

// A text for a double-quoted script string: quotes, backslashes and '<' escaped.
QByteArray ScriptString(const QString &text)
{
    QByteArray out;
    for (char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A "</script>" inside the text would end the script element even within quotes, so '<'
        // goes out as a script escape.
        if (c == '<') {
            out += "\\x3c";
            continue;
        }
        out += c;
    }
    return out;
}

void WriteLines(TStream *stream, const TStringList *lines)
{
    for (int i = 0; i < lines->Count(); ++i)
        TfrxHTMLExport::WriteExpLn(stream, lines->Get(i).toUtf8());
}

// What is written gathered in memory and handed to the target in blocks of about a megabyte: a
// document of many short lines costs a few writes instead of one a line. Flush hands over the
// rest; what is not flushed is not written.
class BlockStream : public TStream
{
public:
    // The target is not owned and must outlive this stream. There is no flush on destruction, so
    // an error that unwinds past it drops the gathered tail.
    explicit BlockStream(TStream *target) : FTarget(target) {}
    qint64 Read(void *, qint64) override { return 0; }
    qint64 Write(const void *buffer, qint64 count) override
    {
        if (count <= 0)
            return 0;
        // The reserve has a sixteenth to spare: 1048576 + 65536 bytes. The write that crosses the
        // block size then usually fits without moving the buffer.
        if (FBuffer.capacity() < BlockSize)
            FBuffer.reserve(BlockSize + (BlockSize >> 4));
        FBuffer.append(static_cast<const char *>(buffer), count);
        // Checked after the append, so a block handed over can be longer than BlockSize by part of
        // the last write; a single write is not split.
        if (FBuffer.size() >= BlockSize)
            Flush();
        return count;
    }
    qint64 Seek(qint64 offset, TSeekOrigin origin) override
    {
        // What is gathered belongs before the new position, so it has to reach the target before
        // the target moves.
        Flush();
        return FTarget->Seek(offset, origin);
    }
    void Flush()
    {
        if (FBuffer.isEmpty())
            return;
        FTarget->WriteBuffer(FBuffer);
        // resize(0) keeps the memory for the next block, where clear() would give it back.
        FBuffer.resize(0);
    }

private:
    static constexpr qsizetype BlockSize = 1 << 20;
    TStream *FTarget;
    QByteArray FBuffer;
};

} // namespace

TfrxHTMLExport::TfrxHTMLExport(TComponent *owner)
    : TfrxCustomExportFilter(owner)
    , FDocumentBegin(std::make_unique<TStringList>())
    , FDocumentBody(std::make_unique<TStringList>())
    , FDocumentEnd(std::make_unique<TStringList>())
    , FBackgroundBitmap(std::make_unique<TBitmap>())
{
    ResourceText(FilterDesc, [] { return frxGet(8210); });
    ResourceText(DefaultExt, [] { return frxGet(8211); });
    SetFiles(std::make_unique<TStringList>());
    // These lines stop inside an open head: ExportPage adds the title and the styles after them
    // and closes the head itself. Lines assigned in their place have to end at the same point. The
    // body list starts empty.
    FDocumentBegin->Add(QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"));
    FDocumentBegin->Add(QStringLiteral("<html><head>"));
    FDocumentBegin->Add(QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"));
    FDocumentBegin->Add(QString::fromLatin1(HTMLGeneratorLine));
    FDocumentEnd->Add(QStringLiteral("</body></html>"));
}

TfrxHTMLExport::~TfrxHTMLExport()
{
    // An exporter destroyed in the middle of a run still has to abandon the files it was holding
    // back.
    DropRun();
}

void TfrxHTMLExport::SetHTMLDocumentBegin(TStringList *value)
{
    // The exporter keeps its own list object and takes over the lines; the pointer passed in is
    // not stored here.
    FDocumentBegin->Assign(value);
}

void TfrxHTMLExport::SetHTMLDocumentBody(TStringList *value)
{
    FDocumentBody->Assign(value);
}

void TfrxHTMLExport::SetHTMLDocumentEnd(TStringList *value)
{
    FDocumentEnd->Assign(value);
}

void TfrxHTMLExport::PublishProperties(TPublisher<TfrxHTMLExport> &p)
{
    using F = TfrxHTMLExport;
    // These are the user's settings. Start copies Multipage, ExportPictures and Navigator into run
    // fields with an F in front, and code that runs during the export must ask those, since a
    // stream switches them off without touching the published values.
    p.Boolean("ExportStyles", &F::ExportStyles, &F::ExportStyles).Default(true);
    p.Boolean("ExportPictures", &F::ExportPictures, &F::ExportPictures).Default(true);
    p.Enum("PictureType", PictureTypeInfo(), &F::GetPictureType, &F::SetPictureType).Default(int(gpPNG));
    p.Boolean("PicsInSameFolder", &F::PicsInSameFolder, &F::PicsInSameFolder).Default(false);
    p.Boolean("FixedWidth", &F::FixedWidth, &F::FixedWidth).Default(true);
    p.Boolean("Centered", &F::Centered, &F::Centered).Default(false);
    p.Boolean("Background", &F::Background, &F::Background).Default(false);
    p.Boolean("EmptyLines", &F::EmptyLines, &F::EmptyLines).Default(true);
    p.Boolean("Multipage", &F::Multipage, &F::Multipage).Default(false);
    p.Boolean("Navigator", &F::Navigator, &F::Navigator).Default(false);
    p.Boolean("AbsLinks", &F::AbsLinks, &F::AbsLinks).Default(false);
    p.Boolean("MozillaFrames", &F::MozillaFrames, &F::MozillaFrames).Default(false);
    p.Boolean("OpenAfterExport", &F::OpenAfterExport, &F::OpenAfterExport).Default(false);
    p.Boolean("Print", &F::Print, &F::Print).Default(false);
    p.String("URLTarget", &F::URLTarget, &F::URLTarget);
    p.Object("HTMLDocumentBegin", &F::HTMLDocumentBegin, &F::SetHTMLDocumentBegin);
    p.Object("HTMLDocumentBody", &F::HTMLDocumentBody, &F::SetHTMLDocumentBody);
    p.Object("HTMLDocumentEnd", &F::HTMLDocumentEnd, &F::SetHTMLDocumentEnd);
}

QString TfrxHTMLExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("HTMLexport"));
}

// ---- text helpers ------------------------------------------------------------------------------

void TfrxHTMLExport::WriteExpLn(TStream *stream, const QByteArray &text)
{
    stream->WriteBuffer(text);
    stream->WriteBuffer("\r\n", 2);
}

QString TfrxHTMLExport::TruncReturns(const QString &text)
{
    // One line break goes at most: "a\r\n\r\n" becomes "a\r\n", and a lone '\n' at the end stays.
    if (text.endsWith(QLatin1String("\r\n")))
        return text.left(text.size() - 2);
    return text;
}

QByteArray TfrxHTMLExport::EscapeText(const QString &text)
{
    QByteArray out;
    // Going byte by byte is correct here because the bytes of a multi-byte UTF-8 character are
    // 0x80 or above and cannot equal a markup character. The apostrophe passes unchanged, so an
    // attribute that holds the result must be in double quotes.
    const QByteArray bytes = text.toUtf8();
    out.reserve(bytes.size());
    for (char c : bytes) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// One run of a cell's text appended: CR LF becomes "<br>", other CRs vanish, markup characters
// escaped. The characters that need none go in together.
template <class Out>
void AppendEscapedRun(Out &out, QStringView run, bool afterCR)
{
    const QByteArray bytes = run.toUtf8();
    const char *plain = bytes.constData(); // the start of the bytes not yet written
    // A run may be cut between a CR and its LF. The caller tells whether the run before ended in
    // CR, so that the LF opening this one still counts as a line break.
    bool prevCR = afterCR;
    // Taken by reference because &c serves as the position within bytes; the address of a copy
    // would be useless.
    for (const char &c : bytes) {
        const bool isCR = c == '\r';
        const char *replacement = nullptr;
        switch (c) {
        // An LF without a CR before it stays a plain line feed, which a browser shows as white
        // space and not as a new line.
        case '\n': replacement = prevCR ? "<br>" : "\n"; break;
        // An empty replacement is not a null one: the CR is dropped, yet the bytes before it are
        // written and plain moves past it.
        case '\r': replacement = ""; break;
        case '"': replacement = "&quot;"; break;
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        default: break;
        }
        prevCR = isCR;
        if (!replacement)
            continue;
        // For "a<b\r\n" this writes "a" and "&lt;" at the '<', then "b" and nothing at the CR,
        // then no bytes and "<br>" at the LF. The append after the loop finds nothing left.
        out.append(plain, &c - plain);
        out += replacement;
        plain = &c + 1;
    }
    out.append(plain, bytes.constData() + bytes.size() - plain);
}

QByteArray EscapeRun(const QString &run, bool afterCR)
{
    QByteArray out;
    AppendEscapedRun(out, run, afterCR);
    return out;
}

QByteArray WrapRun(QByteArray run, TFontStyles style, TColor color)
{
    // The wrappers nest in a fixed order, bold innermost and the colour span outermost, so the
    // tags close in the reverse of the order they open.
    if (style.Contains(fsBold))
        run = "<b>" + run + "</b>";
    if (style.Contains(fsItalic))
        run = "<i>" + run + "</i>";
    if (style.Contains(fsUnderline))
        run = "<u>" + run + "</u>";
    if (style.Contains(fsStrikeOut))
        run = "<s>" + run + "</s>";
    // 0 is the default that ChangeReturns sets for untagged text; such a run gets no span and
    // inherits its colour.
    if (color != 0) {
        const quint32 c = quint32(color);
        // TColor keeps red in its lowest byte while HTML wants red first, so the bytes are written
        // from low to high: 0x123456 becomes "#563412". The padding keeps a byte below 16 at two
        // digits.
        const QByteArray hex = QByteArray::number(c & 0xFF, 16).rightJustified(2, '0') +
                               QByteArray::number((c >> 8) & 0xFF, 16).rightJustified(2, '0') +
                               QByteArray::number((c >> 16) & 0xFF, 16).rightJustified(2, '0');
        run = "<span style=\"color:#" + hex + "\">" + run + "</span>";
    }
    return run;
}

} // namespace

QByteArray TfrxHTMLExport::ChangeReturns(const QString &text, bool tagsAllowed)
{
    // Without tags there is one run and no character before it, so the text is escaped in one go.
    if (!tagsAllowed || text.isEmpty())
        return EscapeRun(text, false);
    QString line = text;
    TfrxHTMLTagsList tags;
    tags.SetDefaults(0, 0, TFontStyles());
    tags.ExpandHTMLTags(line);
    const TfrxHTMLTags *records = tags.Count() > 0 ? &tags.GetItems(0) : nullptr;
    QByteArray out;
    int start = 0;
    bool afterCR = false;
    // Measured after the tags are expanded, because the runs are cut from the line as it stands
    // then. If nothing is left of it, the loop is not entered and the result is empty.
    const int n = int(line.size());
    // A character without a record takes the plain style, and colour 0 below, so a short or
    // missing record list does no harm.
    auto styleAt = [&](int i) { return records && i < records->Count() ? (*records)[i].FontStyle : TFontStyles(); };
    auto colorAt = [&](int i) { return records && i < records->Count() ? (*records)[i].FontColor : TColor(0); };
    // A run goes on while style and colour equal those of its first character. i also takes the
    // value n, which closes the last run. With "abcd" bold from index 2, i = 2 writes "ab" plain
    // and i = 4 writes "cd" in bold.
    for (int i = 1; i <= n; ++i) {
        if (i < n && styleAt(i) == styleAt(start) && colorAt(i) == colorAt(start))
            continue;
        const QString run = line.mid(start, i - start);
        out += WrapRun(EscapeRun(run, afterCR), styleAt(start), colorAt(start));
        // Carries a CR at the end of this run over to the next, so a CR LF split by a style change
        // still becomes one "<br>".
        afterCR = run.endsWith(QLatin1Char('\r'));
        start = i;
    }
    return out;
}

QString TfrxHTMLExport::HTMLCodeStr(const QString &text)
{
    QString out;
    // Percent-encodes the UTF-8 bytes other than ASCII letters and digits: a space becomes "%20"
    // and é becomes "%C3%A9". The cast to quint8 keeps bytes above 127 from turning into negative
    // numbers where char is signed.
    for (char c : text.toUtf8()) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += QLatin1Char(c);
        else
            out += QLatin1Char('%') + QString::number(quint8(c), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

QString TfrxHTMLExport::ReverseSlash(const QString &path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

// ---- folders -----------------------------------------------------------------------------------

QString TfrxHTMLExport::BaseName() const
{
    return QFileInfo(FileName).fileName();
}

QString TfrxHTMLExport::OutputFolder() const
{
    // The slash stays on the end so that a name can be appended directly. A bare file name gives
    // an empty string and not "/".
    const int slash = int(FileName.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : FileName.left(slash + 1);
}

QString TfrxHTMLExport::GetPicsFolder() const
{
    // The result is a prefix to put before a file name, not always a folder. For "out/r.html" it
    // is "out/r." with PicsInSameFolder, making "out/r.img0.png", and "out/r.files/" otherwise,
    // making "out/r.files/img0.png".
    if (PicsInSameFolder)
        return ChangeFileExt(FileName, QStringLiteral("."));
    return ChangeFileExt(FileName, QStringLiteral(".files")) + QLatin1Char('/');
}

QString TfrxHTMLExport::GetPicsFolderRel() const
{
    // The same place as GetPicsFolder, but as seen from the document that links to it. The order
    // of the tests matters: with a file per page the answer is settled before AbsLinks is asked,
    // while a single document behind the navigator does honour AbsLinks.
    if (PicsInSameFolder)
        return ChangeFileExt(BaseName(), QStringLiteral("."));
    // The pages lie in the ".files" folder next to their pictures, so the bare name is enough.
    if (FMultipage)
        return QString();
    if (AbsLinks)
        return OutputFolder() + ChangeFileExt(BaseName(), QStringLiteral(".files")) + QLatin1Char('/');
    // Here the document is main.html, which is in the ".files" folder as well.
    if (FNavigator)
        return QString();
    return ChangeFileExt(BaseName(), QStringLiteral(".files")) + QLatin1Char('/');
}

QString TfrxHTMLExport::GetFrameFolder() const
{
    // The way from F to the frames. F stays outside the ".files" folder, so unlike
    // GetPicsFolderRel the folder is needed whatever the mode.
    if (PicsInSameFolder)
        return ChangeFileExt(BaseName(), QStringLiteral("."));
    return ChangeFileExt(BaseName(), QStringLiteral(".files")) + QLatin1Char('/');
}

QString TfrxHTMLExport::PicturePath(const QString &name) const
{
    return GetPicsFolder() + name;
}

QString TfrxHTMLExport::Title() const
{
    if (!Report)
        return QString();
    const QString name = Report->ReportOptions()->Name;
    if (!name.isEmpty())
        return name;
    // The template's file name without its folder and last extension stands in for a missing
    // report name.
    return QFileInfo(Report->TemplateFileName).completeBaseName();
}

// ---- the run -----------------------------------------------------------------------------------

bool TfrxHTMLExport::Start()
{
    // Writers still waiting from a run that did not reach its end must go before the new run
    // stages its own.
    DropRun();
    // A run decides by its own failures whether its files go in (also when driven without the
    // export walker, which clears them itself).
    ClearRunFailed();
    Files()->Clear();
    FStarted = false;
    // With neither a file nor a stream there is nowhere to write. FStarted stays false, which
    // makes a later Finish return at once.
    if (FileName.isEmpty() && !Stream)
        return false;
    // DefaultPath applies to a bare name; a name that holds a slash is used as given.
    if (!FileName.isEmpty() && !FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = DefaultPath + QLatin1Char('/') + FileName;
    FCurrentPage = 0;
    // Counts over the whole run and not per page: the pages share one picture folder, and
    // restarting would give two pictures the same name.
    FPicCount = 0;
    // A stream holds one document and no pictures: only for this run.
    FMultipage = Stream ? false : Multipage;
    FExportPictures = Stream ? false : ExportPictures;
    FNavigator = Stream ? false : Navigator;
    if (!Stream)
        RemoveRunLeftovers();
    FMatrix = std::make_unique<TfrxIEMatrix>(UseFileCache, Report ? Report->EngineOptions()->TempDir : QString());
    FMatrix->Report = Report;
    // With a file per page the matrix is prepared again for each of them, so its own progress is
    // kept off.
    FMatrix->ShowProgress = FMultipage ? false : ShowProgress;
    FMatrix->Inaccuracy = 0.5;
    FMatrix->RotatedAsPicture = true;
    FMatrix->RemoveDoubleFrames = true;
    FMatrix->Background = Background;
    FMatrix->BackgroundPicture = false;
    FMatrix->ExportNotPrintable = ExportNotPrintable;
    FMatrix->RichTextCells = true;
    FMatrix->RichTextPlain = true;
    FMatrix->EmptyLines = EmptyLines;
    FStarted = true;
    return true;
}

void TfrxHTMLExport::StartPage(TfrxReportPage *page, int index)
{
    (void)page, (void)index;
    // Numbered from 1, as the page files are: the first is "1.html". After the last page this is
    // also the page count that the navigator shows.
    ++FCurrentPage;
    // Cleared for the new page, so that one without a background does not take over the previous
    // page's.
    FHasBackground = false;
    FBackgroundBitmap->SetSize(0, 0);
}

void TfrxHTMLExport::ExportObject(TfrxComponent *object)
{
    auto *view = object->As<TfrxView>();
    // Components that are not views have nothing to put in a cell. The matrix is missing when
    // Start has not succeeded or Finish is done.
    if (!view || !FMatrix)
        return;
    if (!view->Printable && !ExportNotPrintable)
        return;
    // Without pictures only texts and lines go in (the type is asked only then).
    if (FExportPictures || view->Is<TfrxCustomMemoView>() || view->Is<TfrxLineView>())
        FMatrix->AddObject(view);
    if (view->Name() == QLatin1String("_pagebackground") && FExportPictures && Background) {
        FHasBackground = true;
        FBackgroundBitmap->SetSize(int(Round(view->Width())), int(Round(view->Height())));
        // The view's negated position brings its top left corner to the origin of a bitmap that
        // has just the view's size.
        view->Draw(FBackgroundBitmap->Canvas(), 1, 1, -view->AbsLeft(), -view->AbsTop());
    }
}

void TfrxHTMLExport::FinishPage(TfrxReportPage *page, int index)
{
    if (!FMatrix)
        return;
    if (FMultipage) {
        // After a failure the run's files go; the later pages need not be written.
        if (RunFailed() || RunInterrupted()) {
            // Objects left in the matrix would otherwise turn up among those of the next page.
            FMatrix->Clear();
            return;
        }
        const QString path = GetPicsFolder() + QString::number(FCurrentPage) + QStringLiteral(".html");
        try {
            // With a file per page the matrix holds a single page at a time: it is laid out,
            // written and cleared here, and Finish has no document left to write.
            FMatrix->Prepare();
            WriteDocumentFile(path, [this](TStream *stream) { ExportPage(stream); });
        } catch (const Exception &e) {
            FMatrix->Clear();
            // WriteDocumentFile has already dealt with errors of writing. This meets those of
            // Prepare, and those that WriteDocumentFile raised again.
            HandleError(e);
            return;
        } catch (...) {
            FMatrix->Clear();
            throw;
        }
        FMatrix->Clear();
        return;
    }
    // In a single document the page is just marked off in the matrix; its rows are written from
    // Finish, once the pages are in.
    FMatrix->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin, page->TopMargin,
                     page->RightMargin, page->BottomMargin, page->MirrorMargins, index);
}

void TfrxHTMLExport::Finish()
{
    if (!FStarted || !FMatrix)
        return;
    // Cleared first, so that a second call does nothing even if this one ends in an error.
    FStarted = false;
    struct MatrixEnd
    {
        std::unique_ptr<TfrxIEMatrix> &matrix;
        ~MatrixEnd() { matrix.reset(); }
    } matrixEnd{FMatrix};
    // Whatever the run has not put in place goes, also when an error is raised again.
    struct RunEnd
    {
        TfrxHTMLExport *self;
        ~RunEnd() { self->DropRun(); }
    } runEnd{this};

    bool cancelled = false;
    // A caller's stream still gets the pages it has.
    if (!FMultipage && (Stream || !RunInterrupted())) {
        // The single document's own progress: a tick per page break, and Cancel. Its errors are
        // shown once it is closed, so that the message is not hidden behind it.
        std::unique_ptr<TfrxProgressWindow> progress = ShowProgress ? frxCreateProgressWindow() : nullptr;
        // Pages less one, as the ticks come at the breaks between pages: 5 pages have 4 breaks.
        if (progress)
            progress->Execute(FMatrix->GetPagesCount() - 1, frxResources()->Get(QStringLiteral("ProgressWait")), true,
                              true);
        FProgress = progress.get();
        struct ProgressEnd
        {
            TfrxHTMLExport *self;
            std::unique_ptr<TfrxProgressWindow> &window;
            ~ProgressEnd()
            {
                // FProgress is a plain pointer to a window owned by this block, so it has to be
                // cleared before the window goes. Cancelled reads it.
                self->FProgress = nullptr;
                self->FHoldErrors = false;
                window.reset();
            }
        } progressEnd{this, progress};
        // From here until the window closes, HandleError collects messages instead of showing
        // them, unless the mode is to raise errors again.
        FHoldErrors = true;
        try {
            FMatrix->Prepare();
            if (Cancelled()) {
                // Cancelled while preparing: nothing is written and nothing opened.
                cancelled = true;
            } else if (Stream) {
                // A caller's stream is written directly, without a staged file, so what has been
                // flushed to it before an error stays there.
                ExportPage(Stream);
            } else {
                const QString path = FNavigator ? GetPicsFolder() + QStringLiteral("main.html") : FileName;
                // The returned flag is not needed: a failure handled inside marks the run as
                // failed, and RunFailed is asked below.
                WriteDocumentFile(path, [this](TStream *stream) { ExportPage(stream); });
                // A document the user stopped is no whole one.
                cancelled = Cancelled();
            }
        } catch (const Exception &e) {
            FMatrix->Clear();
            // The caller owns the stream and has to learn that its content is incomplete, so the
            // error goes on whatever the silent mode.
            if (Stream)
                throw;
            HandleError(e);
        }
        FMatrix->Clear();
    }
    // The progress window is closed by now, because its guard ended with the block above.
    ShowHeldErrors();
    if (Stream)
        return;
    if (cancelled) {
        // Stopped in its progress window: the export is not done.
        MarkRunInterrupted();
        return;
    }
    if (RunFailed() || RunInterrupted())
        return;
    // The navigator needs the final page count, and the frameset is F itself. Both are staged like
    // the other files, so an error in either still stops the commit below.
    if (FNavigator) {
        WriteNavigator();
        WriteFrameset();
    }
    if (!CommitRun())
        return;
    // Opening has to wait for the commit: before it the files do not have their final names. With
    // a file per page and no navigator F is not written, so the first page is opened instead.
    if (OpenAfterExport) {
        if (FMultipage && !FNavigator)
            frxOpenExportedFile(GetPicsFolder() + QStringLiteral("1.html"));
        else
            frxOpenExportedFile(FileName);
    }
}

namespace {

// What killed runs left: the writer's own temporary names of the run's files, which no running
// writer holds.
const QRegularExpression NoLeftovers;

} // namespace

void TfrxHTMLExport::RemoveRunLeftovers() const
{
    const QString ext = QLatin1Char('.') + GetPicFileExtension(PictureType);
    // These patterns follow the names used by CellText, ExportPage, FinishPage, Finish and
    // WriteNavigator. A new kind of file in the run needs its pattern here, or its leftovers stay.
    const QStringList runFiles = {QStringLiteral("img*") + ext, QStringLiteral("backgrnd") + ext,
                                  QStringLiteral("[0-9]*.html"), QStringLiteral("main.html"), QStringLiteral("nav.html")};
    const QString folder = QFileInfo(FileName).absolutePath();
    // The prefix comes from the user's file name and must match literally; a name such as "r[1]"
    // would otherwise act as a pattern.
    const QString prefix = PicsInSameFolder ? WildcardLiteral(QFileInfo(GetPicsFolder()).fileName()) : QString();
    // The files of a ".files" folder wait in F's folder while the folder is not there.
    QStringList inFolder{WildcardLiteral(BaseName())};
    for (const QString &name : runFiles)
        inFolder << prefix + name;
    RemoveWriterLeftovers(folder, inFolder);
    if (!PicsInSameFolder && QFileInfo(GetPicsFolder()).isDir())
        RemoveWriterLeftovers(GetPicsFolder(), runFiles);
}

bool TfrxHTMLExport::WriteDocumentFile(const QString &path, const std::function<void(TStream *)> &write)
{
    try {
        // F gets a writer of its own, so that it can be committed after the rest. Other paths join
        // the staged files. An error is handled here, and false is returned if it is not raised
        // again.
        if (path != FileName) {
            WriteRunFile(path, write);
        } else {
            // F itself is written beside it and put in place last, once everything it shows is.
            auto writer = std::make_unique<SafeFileWriter>(path);
            writer->SetLeftovers(NoLeftovers);
            if (!writer->Open())
                writer->RaiseOpenError();
            SafeFileStream stream(*writer);
            write(&stream);
            // Handed over after the content is complete. If write fails, the writer is still local
            // and goes with this scope.
            FMainWriter = std::move(writer);
        }
    } catch (const Exception &e) {
        HandleError(e);
        return false;
    }
    return true;
}

void TfrxHTMLExport::WriteRunFile(const QString &path, const std::function<void(TStream *)> &write)
{
    // Errors are not caught here: they travel through ExportPage up to WriteDocumentFile, so a
    // picture that fails makes its document fail too.
    auto writer = std::make_unique<SafeFileWriter>(path);
    // Start removed what killed runs left.
    writer->SetLeftovers(NoLeftovers);
    // CommitRun makes the ".files" folder; until then its files wait in F's folder.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        writer->SetTemporaryFolder(QFileInfo(FileName).absolutePath());
    if (!writer->Open())
        writer->RaiseOpenError();
    {
        // The inner scope ends the stream before the writer is synced.
        SafeFileStream stream(*writer);
        write(&stream);
    }
    // Synced now, so that putting the files in place cannot fail half way at a full disk.
    if (!writer->Sync())
        writer->RaiseCommitError();
    // A report can have thousands of pictures, and holding a file open for each could run into the
    // system's limit. Beyond this number further writers are released, with one shared folder
    // object made when first needed.
    if (FStaged.size() >= SafeFilesHeldOpen) {
        if (!FReleased)
            FReleased = std::make_unique<WriterFolder>(FileName);
        if (!writer->Release(*FReleased))
            writer->RaiseCommitError();
    }
    // A later file of the same name (a page's background) takes the earlier one's place.
    if (const auto held = FStagedIndex.constFind(path); held != FStagedIndex.cend()) {
        FStaged[held.value()] = std::move(writer);
        return;
    }
    // The index is the position the writer is about to get: with 3 staged it is 3. It stays right
    // because entries are replaced in place and not removed singly; DropRun empties both
    // containers together.
    FStagedIndex.insert(path, FStaged.size());
    FStaged.push_back(std::move(writer));
}

bool TfrxHTMLExport::CommitRun()
{
    if (RunFailed())
        return false;
    std::vector<SafeFileWriter *> writers;
    for (const std::unique_ptr<SafeFileWriter> &writer : FStaged)
        writers.push_back(writer.get());
    // F shows the other files, so it goes in at the end of the list.
    if (FMainWriter)
        writers.push_back(FMainWriter.get());
    QString madeFolder;
    try {
        // The ".files" folder first; then every file is put in place all or nothing (F last).
        for (SafeFileWriter *writer : writers) {
            const QString folder = QFileInfo(writer->FinalPath()).absolutePath();
            QString reason;
            if (!QFileInfo(folder).isDir()) {
                if (!MakeFolder(folder, &reason))
                    throw EFCreateError(QStringLiteral("Cannot create folder \"%1\". %2").arg(folder, reason));
                // Remembered so that a failed commit can take back a folder this run made, while
                // one that was there before is left alone.
                madeFolder = folder;
            }
        }
        if (SafeFileWriter *failed = CommitTogether(writers))
            failed->RaiseCommitError();
    } catch (const Exception &e) {
        // The order matters: the waiting files have to go first, since rmdir removes an empty
        // folder and nothing else, and HandleError comes last because it may throw.
        DropRun();
        if (!madeFolder.isEmpty())
            QDir().rmdir(madeFolder);
        HandleError(e);
        return false;
    }
    // Files lists what has really been put in place. The paths are read from the writers, so this
    // has to come before DropRun destroys them.
    for (SafeFileWriter *writer : writers)
        Files()->Add(writer->FinalPath());
    DropRun();
    return true;
}

void TfrxHTMLExport::DropRun()
{
    // May be called at any point and more than once; with nothing waiting it has no effect. The
    // start, the end, a failed commit and the destructor rely on that.
    if (FMainWriter) {
        FMainWriter->Abandon();
        FMainWriter.reset();
    }
    // Each writer removes its file, then the folder of those released goes.
    FStaged.clear();
    FStagedIndex.clear();
    FReleased.reset();
    FPictureFiles.Clear();
}

void TfrxHTMLExport::HandleError(const Exception &error)
{
    // Without a report there is no mode to ask, and the error is raised again.
    const TfrxSilentMode mode = Report ? Report->EngineOptions()->NewSilentMode : simReThrow;
    if (mode == simReThrow) {
        MarkRunFailed();
        // Raises the exception now being handled, so HandleError must be called from inside a
        // catch block; elsewhere this would end the program.
        throw;
    }
    if (FHoldErrors) {
        MarkRunFailed();
        FHeldErrors << error.Message();
        return;
    }
    HandleExportError(error.Message());
}

void TfrxHTMLExport::ShowHeldErrors()
{
    // The list is emptied before the first message is shown, so an error raised by a handler does
    // not leave messages behind for the next run.
    const QStringList errors = std::exchange(FHeldErrors, QStringList());
    for (const QString &message : errors)
        HandleExportError(message);
}

// ---- one document ------------------------------------------------------------------------------

QByteArray TfrxHTMLExport::TableStart(bool pageBreak) const
{
    QByteArray s = "<table";
    if (FixedWidth)
        s += " width=\"" + Dec(Round(FMatrix->RightEdge - FMatrix->OriginLeft)) + '"';
    if (Centered)
        s += " align=\"center\"";
    s += " border=\"0\" cellspacing=\"0\" cellpadding=\"0\"";
    // StyleSheet writes the rule for this class, which makes a printer begin a new page at the
    // table.
    s += pageBreak ? " class=\"page_break\">" : ">";
    return s;
}

QByteArray TfrxHTMLExport::WidthRow() const
{
    // A row one pixel high that gives the columns their widths. The cells below may span several
    // columns and carry no width of their own.
    QByteArray s = "<tr style=\"height: 1px\">";
    const int n = FMatrix->ColumnCount();
    if (n < 2)
        s += "<td/>";
    // The positions are the edges of the columns, so n of them make n - 1 columns: edges at 0, 100
    // and 250 give widths of 100 and 150. With fewer than two edges a single empty cell keeps the
    // row from being empty.
    for (int c = 0; c + 1 < n; ++c)
        s += "<td width=\"" + Dec(Round(FMatrix->GetXPosById(c + 1) - FMatrix->GetXPosById(c))) + "\"/>";
    s += "</tr>";
    return s;
}

QByteArray TfrxHTMLExport::StyleSheet() const
{
    QByteArray s = "<style type=\"text/css\"><!-- \r\n";
    s += ".page_break {page-break-before: always;}\r\n";
    // The three tables are indexed by the numeric values of the alignment and frame types, so
    // their order must follow those types.
    static const char *const hAlign[] = {"Left", "Right", "Center", "Justify"};
    static const char *const vAlign[] = {"Top", "Bottom", "Middle"};
    static const char *const sides[] = {"left", "right", "top", "bottom"};
    for (int i = 0; i < FMatrix->GetStylesCount(); ++i) {
        const TfrxIEMStyle *st = FMatrix->GetStyleById(i);
        // The number is the style's index in the matrix; CellText writes the same number from
        // StyleId as the cell's class.
        s += ".s" + Dec(i) + " {\r\n";
        if (const TFont *f = st->Font()) {
            QByteArray t = " font-family: " + EscapeText(f->Name()) + ";\r\n";
            // Points to pixels at 96 to the inch: 9 points give 12px, and 10 points give 13.33,
            // rounded to 13px.
            t += " font-size: " + Dec(Round(f->Size() * 96.0 / 72.0)) + "px;\r\n";
            t += " color: " + HTMLRGBColor(f->Color()).toLatin1() + ";";
            const TFontStyles fs = f->Style();
            if (fs.Contains(fsBold))
                t += " font-weight: bold;";
            t += fs.Contains(fsItalic) ? " font-style: italic;" : " font-style: normal;";
            // Both lines go into one declaration, because a second text-decoration would replace
            // the first.
            if (fs.Contains(fsUnderline) && fs.Contains(fsStrikeOut))
                t += " text-decoration: underline line-through;";
            else if (fs.Contains(fsUnderline))
                t += " text-decoration: underline;";
            else if (fs.Contains(fsStrikeOut))
                t += " text-decoration: line-through;";
            s += t + "\r\n";
        }
        if (st->Color == clTransparent)
            s += " background-color: transparent;\r\n";
        else
            s += " background-color: " + HTMLRGBColor(st->Color).toLatin1() + ";\r\n";
        if (st->ParagraphGap > 0)
            s += "  text-indent: " + frxFloatToStr(st->ParagraphGap).toLatin1() + "px;\r\n";
        if (!st->BorderSides.IsEmpty()) {
            s += " border-color:" + HTMLRGBColor(st->BorderColor).toLatin1() + "; border-style: solid;\r\n";
            for (int k = 0; k < 4; ++k) {
                const QByteArray side = sides[k];
                if (st->BorderSides.Contains(TfrxFrameType(k)))
                    s += " border-" + side + "-width: " + Dec(Round(st->BorderWidth)) + ";\r\n";
                else
                    s += " border-" + side + "-width: 0px;\r\n";
            }
        }
        // A value outside the table falls back to the first entry, left here and top below,
        // instead of reading past the end.
        const int h = int(st->HAlign) >= 0 && int(st->HAlign) < 4 ? int(st->HAlign) : 0;
        const int v = int(st->VAlign) >= 0 && int(st->VAlign) < 3 ? int(st->VAlign) : 0;
        s += QByteArray(" text-align: ") + hAlign[h] + "; vertical-align: " + vAlign[v] + ";\r\n";
        s += "}\r\n";
    }
    s += "--></style>";
    return s;
}

bool TfrxHTMLExport::Cancelled() const
{
    // A progress window is set just while Finish writes a single document. At other times the
    // answer is false, so page files are not stopped from here.
    return FProgress && FProgress->Terminated();
}

void TfrxHTMLExport::CellText(int objectIndex, TfrxByteBuffer &s)
{
    TfrxIEMObject *obj = FMatrix->GetObjectById(objectIndex);
    // Marks the object as written. It may cover several cells of the matrix, and ExportPage skips
    // the rest of them because the spans below already take up their place.
    obj->WriteCount = 1;
    int x, y, dx, dy;
    FMatrix->GetObjectPos(objectIndex, x, y, dx, dy);
    auto number = [&s](qint64 value) {
        // Enough for the longest qint64, which has 20 characters with its sign, so the conversion
        // cannot run out of room.
        char digits[24];
        s.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    };
    s += "<td";
    if (dx > 1) {
        s += " colspan=\"";
        number(dx);
        s += '"';
    }
    if (dy > 1) {
        s += " rowspan=\"";
        number(dy);
        s += '"';
    }
    if (ExportStyles) {
        s += " class=\"s";
        number(obj->StyleId);
        s += '"';
    }
    // The text less its last line break, which the cell drops (a blank text stays blank).
    const QString text = obj->Text();
    // True for an empty text as well. The tiny font keeps a blank cell from stretching a low row
    // to the height of a normal line.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); }))
        s += " style=\"font-size:1px\"";
    s += '>';
    const bool link = !obj->Hyperlink.isEmpty();
    if (link) {
        QString href = obj->Hyperlink;
        // '@' and a number link to a page of the report. "@3" becomes "3.html" with a file per
        // page, with the name prefix in front if pictures share the folder, and "#PageN3" in a
        // single document, where ExportPage writes the anchors.
        if (href.startsWith(QLatin1Char('@'))) {
            if (FMultipage)
                href = ReverseSlash(GetPicsFolderRel() + href.mid(1).trimmed() + QStringLiteral(".html"));
            else
                href = QStringLiteral("#PageN") + href.mid(1);
        }
        s += "<a href=\"" + EscapeText(href) + '"';
        if (!URLTarget.isEmpty())
            s += " target=\"" + EscapeText(URLTarget) + '"';
        s += '>';
    }
    if (obj->TextCell) {
        // The text goes in escaped, then loses the white space at its ends.
        const qsizetype start = s.Size();
        if (obj->HTMLTagsAllowed)
            s += ChangeReturns(text, true);
        else
            AppendEscapedRun(s, text, false);
        // A view into s itself, so it holds until s is next changed; its offset and length are
        // worked out before the cut.
        const QByteArrayView body = s.View().sliced(start).trimmed();
        if (body.isEmpty()) {
            // The white space written above is taken back and a non-breaking space put in, so that
            // the cell is not empty.
            s.Truncate(start);
            s += "&nbsp;";
        } else {
            s.Cut(start, body.data() - s.Data(), body.size());
        }
    } else if (TBitmap *image = obj->GetImage(); image && FExportPictures && image->Width() > 0 && image->Height() > 0) {
        const QString name = QStringLiteral("img") + QString::number(FPicCount) + QLatin1Char('.') +
                             GetPicFileExtension(PictureType);
        // Encoded while the rows go on; the file is written when the page is.
        FPictureFiles.Add(PicturePath(name).toUtf8(), image, PictureType);
        // The size is written out so that the browser can lay out the table before the picture has
        // loaded.
        s += "<img src=\"" + EscapeText(ReverseSlash(GetPicsFolderRel() + name)) + "\" width=\"" +
             Dec(image->Width()) + "\" height=\"" + Dec(image->Height()) + "\" alt=\"\">";
        ++FPicCount;
    }
    if (link)
        s += "</a>";
    s += "</td>";
}

void TfrxHTMLExport::ExportPage(TStream *target)
{
    FPictureFiles.Clear(); // those of a page that failed
    // The output below goes through this buffer, and target receives nothing until a block is full
    // or Flush is called.
    BlockStream blocks(target);
    TStream *stream = &blocks;
    WriteLines(stream, FDocumentBegin.get());
    WriteExpLn(stream, QByteArray());
    if (Print)
        WriteExpLn(stream, "<script language=\"javascript\" type=\"text/javascript\"> parent.focus(); parent.print();</script>");
    WriteExpLn(stream, "<title>" + EscapeText(Title()) + "</title>");
    if (ExportStyles)
        WriteExpLn(stream, StyleSheet());
    WriteExpLn(stream, "</head>");
    // The tag is left open on purpose: a background attribute may follow, and the bgcolor line
    // closes it in either case.
    WriteExpLn(stream, "<body");
    if (FHasBackground && FExportPictures && FBackgroundBitmap->Width() > 0 && FBackgroundBitmap->Height() > 0) {
        const QString name = QStringLiteral("backgrnd.") + GetPicFileExtension(PictureType);
        // The background is staged as a file of its own while the document is still being written;
        // if that fails, the document is given up as well.
        WriteRunFile(PicturePath(name), [&](TStream *file) { SaveGraphicAs(FBackgroundBitmap.get(), file, PictureType); });
        WriteExpLn(stream, " background=\"" + EscapeText(ReverseSlash(GetPicsFolderRel() + name)) + '"');
    }
    WriteExpLn(stream, " bgcolor=\"#FFFFFF\" text=\"#000000\">");
    WriteLines(stream, FDocumentBody.get());
    WriteExpLn(stream, "<a name=\"PageN1\"></a>");
    WriteExpLn(stream, TableStart(false));
    WriteExpLn(stream, WidthRow());

    bool tableOpen = true;
    // The number of page breaks passed so far, which is also the index of the next break to look
    // for.
    int page = 0;
    const int rows = FMatrix->RowCount();
    const int columns = FMatrix->ColumnCount();
    TfrxByteBuffer cells; // a row's cells; its memory serves every row
    for (int y = 0; y + 1 < rows && !Cancelled(); ++y) {
        bool flagged = false;
        // A row whose bottom edge reaches the next break is the last of its page. Both sides are
        // rounded, so a break at 1000.4 is met by a row ending at 999.8: both count as 1000.
        if (page < FMatrix->GetPagesCount() &&
            Round(FMatrix->GetYPosById(y + 1)) >= Round(FMatrix->GetPageBreak(page))) {
            ++page;
            flagged = true;
            if (FProgress)
                FProgress->Tick();
        }
        if (!tableOpen) {
            // A page break before the last row reopened nothing: keep the rows inside a table.
            WriteExpLn(stream, TableStart(false));
            WriteExpLn(stream, WidthRow());
            tableOpen = true;
        }
        // Heights are reduced by the factor 1.03, so 103 becomes 100px. A row that would round to
        // nothing still gets one pixel.
        qint64 h = Round((FMatrix->GetYPosById(y + 1) - FMatrix->GetYPosById(y)) / 1.03);
        if (h == 0)
            h = 1;
        WriteExpLn(stream, "<tr style=\"height:" + Dec(h) + "px\">");
        cells.Clear();
        // Cancelling stops the cells, but the code after the loop still closes the row, the table
        // and the document.
        for (int x = 0; x + 1 < columns && !Cancelled(); ++x) {
            const int i = FMatrix->GetCell(x, y);
            // A negative index means that no object covers this place; an empty cell keeps those
            // after it in their columns.
            if (i < 0) {
                cells += "<td/>";
                continue;
            }
            if (FMatrix->GetObjectById(i)->WriteCount != 0)
                continue;
            CellText(i, cells);
        }
        stream->WriteBuffer(cells.Data(), cells.Size());
        stream->WriteBuffer("\r\n", 2);
        WriteExpLn(stream, "</tr>");
        if (flagged) {
            WriteExpLn(stream, "</table>");
            tableOpen = false;
            // After the last row no new table is begun, since it would add an empty page when
            // printed.
            if (y + 2 < rows) {
                // page has already been raised for this break, so the first break gives "PageN2",
                // following the "PageN1" written before the first table.
                WriteExpLn(stream, "<a name=\"PageN" + Dec(page + 1) + "\"></a>");
                WriteExpLn(stream, TableStart(true));
                WriteExpLn(stream, WidthRow());
                tableOpen = true;
            }
        }
    }
    if (tableOpen)
        WriteExpLn(stream, "</table>");
    WriteLines(stream, FDocumentEnd.get());
    // The pictures encoded meanwhile are collected and staged here, in the same call as the
    // document that shows them. The capture gives bytes a new name because a structured binding
    // cannot be captured directly before C++20.
    for (const auto &[path, bytes] : FPictureFiles.TakeAll())
        WriteRunFile(QString::fromUtf8(path), [&bytes = bytes](TStream *file) { file->WriteBuffer(bytes); });
    // Without this the last part of the document, up to a megabyte, would not reach the target.
    blocks.Flush();
}

// ---- navigator and frameset ------------------------------------------------------------------

void TfrxHTMLExport::WriteNavigator()
{
    const QString path = GetPicsFolder() + QStringLiteral("nav.html");
    const int pages = FCurrentPage;
    WriteDocumentFile(path, [&](TStream *s) {
        auto res = [](const char *name) { return EscapeText(frxResources()->Get(QString::fromLatin1(name))); };
        const QString reportFile = Report ? Report->TemplateFileName : QString();
        // nav.html lies beside the pages it opens, so they need no folder; with PicsInSameFolder
        // their names begin with the report's, as in "r.1.html".
        const QString prefix = PicsInSameFolder ? ChangeFileExt(BaseName(), QStringLiteral(".")) : QString();
        WriteExpLn(s, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
        WriteExpLn(s, QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">") +
                          HTMLGeneratorLine + "<title></title>");
        WriteExpLn(s, "<style type=\"text/css\"><!--");
        WriteExpLn(s, "body {font-family: Tahoma; font-size: 8px; font-weight: bold; font-style: normal; "
                      "text-align: center; vertical-align: middle}");
        WriteExpLn(s, "input {text-align: center}");
        WriteExpLn(s, ".nav { font: 9pt Tahoma; color: #283e66; font-weight: bold; text-decoration: none;}");
        WriteExpLn(s, "--></style>");
        WriteExpLn(s, "<script language=\"javascript\" type=\"text/javascript\"><!--");
        WriteExpLn(s, "  var frPgCnt = " + Dec(pages) + ";");
        // The encoded name consists of letters, digits and '%', so it needs no escaping as a
        // script string; the prefix below does.
        WriteExpLn(s, "  var frRepName = \"" + HTMLCodeStr(reportFile).toLatin1() + "\";");
        WriteExpLn(s, QByteArray("  var frMultipage = ") + (FMultipage ? "1" : "0") + ";");
        WriteExpLn(s, "  var frPrefix=\"" + ScriptString(prefix) + "\";");
        WriteExpLn(s, "  function DoPage(PgN) {");
        // A number out of range, or the page already shown, loads nothing; the edit field is set
        // back to the current page.
        WriteExpLn(s, "    if ((PgN > 0) && (PgN <= frPgCnt) && (PgN != parent.frCurPage)) {");
        WriteExpLn(s, "      if (frMultipage > 0)  parent.mainFrame.location = frPrefix + PgN + \".html\";");
        // A single document is not split: the frame jumps to the anchor that ExportPage wrote at
        // the start of that page.
        WriteExpLn(s, "      else parent.mainFrame.location = frPrefix + \"main.html#PageN\" + PgN;");
        WriteExpLn(s, "      UpdateNav(PgN) } else document.PgForm.PgEdit.value = parent.frCurPage; }");
        WriteExpLn(s, "  function UpdateNav(PgN) {");
        // The current page is kept in the frameset window, where WriteFrameset declares it, and
        // not in this frame.
        WriteExpLn(s, "    parent.frCurPage = PgN; document.PgForm.PgEdit.value = PgN;");
        WriteExpLn(s, "    if (PgN == 1) { document.PgForm.bFirst.disabled = 1; document.PgForm.bPrev.disabled = 1 }");
        WriteExpLn(s, "    else { document.PgForm.bFirst.disabled = 0; document.PgForm.bPrev.disabled = 0 }");
        WriteExpLn(s, "    if (PgN == frPgCnt) { document.PgForm.bNext.disabled = 1; document.PgForm.bLast.disabled = 1 }");
        WriteExpLn(s, "    else { document.PgForm.bNext.disabled = 0; document.PgForm.bLast.disabled = 0 } }");
        WriteExpLn(s, "  function RefreshRep() {");
        WriteExpLn(s, "    parent.location = \"result?report=\" + frRepName + \"&multipage=\" + frMultipage; }");
        WriteExpLn(s, "  function PrintRep() {");
        WriteExpLn(s, "    parent.mainFrame.focus(); parent.mainFrame.print(); }");
        WriteExpLn(s, "--></script></head>");
        // Brings the field and the buttons in line with the current page as soon as the frame has
        // loaded.
        WriteExpLn(s, "<body bgcolor=\"#DDDDDD\" text=\"#000000\" leftmargin=\"0\" topmargin=\"4\" "
                      "onload=\"UpdateNav(parent.frCurPage)\">");
        // Pressing Enter in the field submits the form; returning false keeps the browser from
        // leaving the page.
        WriteExpLn(s, "<form name=\"PgForm\" onsubmit=\"DoPage(document.forms[0].PgEdit.value); return false;\" action=\"\">");
        WriteExpLn(s, "<table cellspacing=\"0\" align=\"left\" cellpadding=\"0\" border=\"0\" width=\"100%\">");
        WriteExpLn(s, "<tr valign=\"middle\">");
        WriteExpLn(s, "<td width=\"60\" align=\"center\"><button name=\"bFirst\" class=\"nav\" type=\"button\" "
                      "onclick=\"DoPage(1); return false;\">" + res("HTMLNavFirst") + "</button></td>");
        WriteExpLn(s, "<td width=\"60\" align=\"center\"><button name=\"bPrev\" class=\"nav\" type=\"button\" "
                      "onclick=\"DoPage(Math.max(parent.frCurPage - 1, 1)); return false;\">" + res("HTMLNavPrev") +
                      "</button></td>");
        WriteExpLn(s, "<td width=\"100\" align=\"center\"><input type=\"text\" class=\"nav\" name=\"PgEdit\" "
                      "value=\"parent.frCurPage\" size=\"4\"></td>");
        WriteExpLn(s, "<td width=\"60\" align=\"center\"><button name=\"bNext\" class=\"nav\" type=\"button\" "
                      "onclick=\"DoPage(parent.frCurPage + 1); return false;\">" + res("HTMLNavNext") + "</button></td>");
        WriteExpLn(s, "<td width=\"60\" align=\"center\"><button name=\"bLast\" class=\"nav\" type=\"button\" "
                      "onclick=\"DoPage(frPgCnt); return false;\">" + res("HTMLNavLast") + "</button></td>");
        WriteExpLn(s, "<td width=\"20\">&nbsp;</td>");
        WriteExpLn(s, "<td align=\"right\">" + res("HTMLNavTotal") +
                          ": <script language=\"javascript\" type=\"text/javascript\"> document.write(frPgCnt);</script></td>");
        WriteExpLn(s, "<td width=\"10\">&nbsp;</td>");
        WriteExpLn(s, "</tr></table></form></body></html>");
    });
}

void TfrxHTMLExport::WriteFrameset()
{
    // With the navigator on, the report lies in main.html or the numbered pages, which leaves F
    // free for the frameset. As the path is F's, it goes to FMainWriter and is committed last.
    WriteDocumentFile(FileName, [&](TStream *s) {
        const QByteArray folder = EscapeText(ReverseSlash(GetFrameFolder()));
        WriteExpLn(s, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
                      "\"http://www.w3.org/TR/html4/frameset.dtd\">");
        WriteExpLn(s, "<html><head>");
        WriteExpLn(s, "<title>" + EscapeText(Title()) + "</title>");
        WriteExpLn(s, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
        // Declared in the outer window so that it exists before the navigator frame reads it on
        // loading, and outlasts a change of page in the main frame.
        WriteExpLn(s, "<script language=\"javascript\" type=\"text/javascript\"> var frCurPage = 1;</script></head>");
        WriteExpLn(s, "<frameset rows=\"32,*\" cols=\"*\">");
        WriteExpLn(s, "<frame name=\"topFrame\" src=\"" + folder + "nav.html\" noresize scrolling=\"no\">");
        // The first page shown must agree with frCurPage = 1 above: it is page file 1, or the top
        // of the single document.
        WriteExpLn(s, "<frame name=\"mainFrame\" src=\"" + folder + (FMultipage ? "1.html\">" : "main.html\">"));
        WriteExpLn(s, "</frameset>");
        WriteExpLn(s, "</html>");
    });
}
