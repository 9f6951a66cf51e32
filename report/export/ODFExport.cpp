#include "report/export/ODFExport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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
    return frFloat2Str(pixels / 38.5, 3) + QStringLiteral("cm");
}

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

QString EncodedSpaces(int n)
{
    return n == 1 ? QStringLiteral("<text:s/>") : QStringLiteral("<text:s text:c=\"%1\"/>").arg(n);
}

// The package's parts are written as every other file is: a full disk is seen at the part that
// meets it, not later as a short entry in the archive.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    SaveFileSafely(path, [&](TStream *stream) { stream->WriteBuffer(bytes); });
}

void SaveXml(TfrxXMLDocument &doc, const QString &path)
{
    TMemoryStream data;
    doc.SaveToStream(&data);
    WriteBytes(path, data.Bytes());
}

void MakeDir(const QString &path)
{
    if (!QDir().mkpath(path))
        throw EFCreateError(QStringLiteral("Cannot create folder \"%1\"").arg(path));
}

// Removes the folder on every way out.
struct FolderGuard
{
    QString Path;
    ~FolderGuard()
    {
        if (!Path.isEmpty())
            DeleteFolder(Path);
    }
};

QString DateTimeText(TDateTime value)
{
    const qint64 ms = qint64(double(value) * 86400000.0 + (value >= 0 ? 0.5 : -0.5));
    const QDateTime dt = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(ms);
    return dt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

} // namespace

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
    if (s.endsWith(QLatin1String("\r\n")))
        s.chop(2);
    s.remove(u'\n');
    return EscapeText(s);
}

QString TfrxODFExport::EncodeSpaces(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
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
        if (i == 0) {
            out += EncodedSpaces(run);
        } else if (run == 1 && j == n) {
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
    const QChar system = FormatSettings.DecimalSeparator;
    QString value;
    for (QChar c : text) {
        if (c == u'-' || (c >= u'0' && c <= u'9'))
            value += c;
        else if (c == system || (!styleSeparator.isEmpty() && c == styleSeparator[0]))
            value += u'.';
    }
    static const QRegularExpression number(QStringLiteral(R"(^-?(\d+(\.\d*)?|\.\d+)$)"));
    return number.match(value).hasMatch() ? value : QString();
}

// ---- the run ---------------------------------------------------------------------------------

bool TfrxODFExport::Start()
{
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
    FThumbnail.reset();
    if (FileName.isEmpty() && !Stream)
        return false;
    if (!FileName.isEmpty() && !FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = WithTrailingSlash(DefaultPath) + FileName;
    ClearRun();
    FFirstPage = true;
    FMatrix = std::make_unique<TfrxIEMatrix>(UseFileCache, Report ? Report->EngineOptions()->TempDir : QString());
    FMatrix->RotatedAsPicture = false;
    FMatrix->ShowProgress = ShowProgress;
    FMatrix->Background = Background && EmptyLines;
    FMatrix->BackgroundPicture = false;
    FMatrix->ExportNotPrintable = ExportNotPrintable;
    FMatrix->RichTextCells = PictureType != gpEMF;
    FMatrix->RichTextPlain = PictureType != gpEMF;
    FMatrix->EmptyLines = EmptyLines;
    FMatrix->WrapText = false;
    FMatrix->MetafilePictures = true;
    FMatrix->Inaccuracy = Wysiwyg ? 0.5 : 10;
    FMatrix->StripHTMLTags = false;
    return true;
}

void TfrxODFExport::StartPage(TfrxReportPage *page, int index)
{
    (void)index;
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
    FThumbnail->SetSize(int(Round(double(FPageWidth / 5))), int(Round(double(FPageHeight / 5))));
    if (FThumbnail->Width() > 0 && FThumbnail->Height() > 0) {
        FThumbnail->Canvas()->Brush()->SetColor(clWhite);
        FThumbnail->Canvas()->FillRect(QRect(0, 0, FThumbnail->Width(), FThumbnail->Height()));
    }
}

void TfrxODFExport::ExportObject(TfrxComponent *object)
{
    if (!FMatrix)
        return;
    auto *view = dynamic_cast<TfrxView *>(object);
    if (!view)
        return;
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
    FFirstPage = false;
    if (!FMatrix || !page)
        return;
    FMatrix->AddPage(page->Orientation(), page->Width(), page->Height(), page->LeftMargin, page->TopMargin,
                     page->RightMargin, page->BottomMargin, page->MirrorMargins, index);
}

void TfrxODFExport::Finish()
{
    if (!FMatrix)
        return;
    const bool toFile = !Stream;
    const QString target = FileName;
    if (toFile && RunInterrupted()) {
        // A run cut short keeps the old file.
        ClearRun();
        return;
    }
    try {
        if (ShowProgress)
            FProgress = frxCreateProgressWindow();
        FMatrix->Prepare();
        WriteDocument(Stream);
    } catch (const EExportTerminated &) {
        // Stopped in the progress window: the export is not done.
        MarkRunInterrupted();
        ClearRun();
        return;
    } catch (const Exception &e) {
        ClearRun();
        HandleExportError(e.Message());
        return;
    } catch (...) {
        ClearRun();
        throw;
    }
    ClearRun();
    if (OpenAfterExport && toFile)
        frxOpenExportedFile(target);
}


void TfrxODFExport::ClearRun()
{
    FProgress.reset();
    FMatrix.reset();
    FAutoStyles = nullptr;
    FSpanStyles.clear();
    FRowStyles.clear();
    FPicCount = 0;
}

// ---- the document ----------------------------------------------------------------------------

void TfrxODFExport::WriteDocument(TStream *out)
{
    if (FProgress)
        FProgress->Execute(FMatrix->RowCount() - 1, frxResources()->Get(QStringLiteral("ProgressWait")), true, true);

    QByteArray pattern = (GetTemporaryFolder() + QStringLiteral("frodfXXXXXX")).toLocal8Bit();
    if (!mkdtemp(pattern.data()))
        throw EFCreateError(QStringLiteral("Cannot create a temporary folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    FolderGuard guard{QString::fromLocal8Bit(pattern)};
    FFolder = WithTrailingSlash(guard.Path);
    MakeDir(FFolder + QStringLiteral("Pictures"));
    MakeDir(FFolder + QStringLiteral("Thumbnails"));
    FPicCount = 0;

    if (FThumbnail && FThumbnail->Width() > 0 && FThumbnail->Height() > 0) {
        TJPEGImage jpeg;
        jpeg.Assign(FThumbnail.get());
        TMemoryStream data;
        jpeg.SaveToStream(&data);
        WriteBytes(FFolder + QStringLiteral("Thumbnails/thumbnail.jpg"), data.Bytes());
    }

    WriteStyles(FFolder);
    WriteContent(FFolder);
    MakeDir(FFolder + QStringLiteral("META-INF"));
    WriteManifest(FFolder);
    WriteBytes(FFolder + QStringLiteral("mimetype"), "application/vnd.oasis.opendocument." + ExportType.toLatin1());
    WriteMeta(FFolder);
    // Cancelled while the content was written: a file keeps its old package (a caller's stream
    // gets what was written).
    if (!out && FProgress && FProgress->Terminated())
        throw EExportTerminated(QStringLiteral("Export terminated"));

    TfrxZipArchive zip;
    zip.RootFolder = FFolder;
    // The format wants "mimetype" as the first entry; the archive never lists a file twice.
    zip.AddFile(FFolder + QStringLiteral("mimetype"));
    zip.AddDir(FFolder);
    if (FProgress) {
        FProgress->Execute(zip.GetCount(), frxResources()->Get(QStringLiteral("ProgressWait")), true, true);
        TfrxProgressWindow *progress = FProgress.get();
        zip.OnProgress = [progress](TObject *) { progress->Tick(); };
    }
    if (out)
        zip.SaveToStream(out);
    else
        zip.SaveToFile(FileName);
}

void TfrxODFExport::AddNamespaces(TfrxXMLItem *root)
{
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

void TfrxODFExport::WriteStyles(const QString &folder)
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
    SaveXml(doc, folder + QStringLiteral("styles.xml"));
}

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
    default: break;
    }
    if (style->GapX != 0) {
        Prop(props, "fo:margin-left", Cm(style->GapX));
        Prop(props, "fo:margin-right", Cm(style->GapX));
    }
}

void TfrxODFExport::WriteContent(const QString &folder)
{
    TfrxIEMatrix &m = *FMatrix;
    TfrxXMLDocument doc;
    doc.Indented = false;
    TfrxXMLItem *root = doc.RootItem();
    root->Name = QStringLiteral("office:document-content");
    AddNamespaces(root);
    Element(root, "office:scripts");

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
    FAutoStyles = automatic;
    TfrxXMLItem *pb = Element(automatic, "style:style",
                              {{"style:name", QStringLiteral("pagebreak")},
                               {"style:family", QStringLiteral("paragraph")},
                               {"style:parent-style-name", QStringLiteral("Default")}});
    Element(pb, "style:paragraph-properties", {{"fo:break-after", QStringLiteral("page")}});

    QStringList widths;
    for (int i = 0; i + 1 < m.ColumnCount(); ++i) {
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
        numeric[size_t(i)] = true;
        TfrxXMLItem *ns = Element(automatic, "number:number-style", {{"style:name", QStringLiteral("N%1").arg(i)}});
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
            TfrxXMLItem *tp = Element(s, "style:text-properties",
                                      {{"fo:letter-spacing", frFloat2Str(st->CharSpacing / 96, 4) + QStringLiteral("in")}});
            AddTextProperties(tp, st);
            AddParagraphProperties(Element(s, "style:paragraph-properties"), st);
        }
    }

    Element(automatic, "style:style", {{"style:name", QStringLiteral("gr1")}, {"style:family", QStringLiteral("graphic")}})
        ->Add(QStringLiteral("style:graphic-properties"))
        ->Text = QStringLiteral(
        "draw:stroke=\"none\" draw:fill=\"none\" draw:textarea-horizontal-align=\"left\" "
        "draw:textarea-vertical-align=\"top\" draw:color-mode=\"standard\" draw:luminance=\"0%\" "
        "draw:contrast=\"0%\" draw:gamma=\"100%\" draw:red=\"0%\" draw:green=\"0%\" draw:blue=\"0%\" "
        "fo:clip=\"rect(0cm 0cm 0cm 0cm)\" draw:image-opacity=\"100%\" style:mirror=\"none\"");

    TfrxXMLItem *bodyRoot = Element(root, "office:body");
    TfrxXMLItem *body = IsText() ? Element(bodyRoot, "office:text", {{"text:use-soft-page-breaks", QStringLiteral("true")}})
                                 : Element(bodyRoot, "office:spreadsheet");
    const int lastRow = m.RowCount() - 2;
    bool cancelled = false;
    if (!SingleSheet) {
        int p = 0, a = 0;
        for (int j = 0; j <= lastRow; ++j) {
            if (p < m.GetPagesCount() && m.GetYPosById(j) >= m.GetPageBreak(p)) {
                AddTable(body, a, j - 1, p);
                // Sheets print on pages of their own; only a text document takes paragraphs here.
                if (ExportPageBreaks && IsText())
                    Element(body, "text:p", {{"text:style-name", QStringLiteral("pagebreak")}});
                if (FProgress) {
                    FProgress->Tick();
                    if (FProgress->Terminated()) {
                        cancelled = true;
                        break;
                    }
                }
                ++p;
                a = j;
            }
        }
        if (!cancelled)
            AddTable(body, a, lastRow, p);
    } else {
        AddTable(body, 0, lastRow, 0);
    }
    if (FProgress)
        FProgress->Tick();
    SaveXml(doc, folder + QStringLiteral("content.xml"));
    FAutoStyles = nullptr;
}

QString TfrxODFExport::RowStyle(int row, bool pageBreak)
{
    const QString h = frFloat2Str((FMatrix->GetYPosById(row + 1) - FMatrix->GetYPosById(row)) / 38.5, 3);
    const QString name = QStringLiteral("ro") + h + (pageBreak ? QStringLiteral("b") : QString());
    const auto at = std::lower_bound(FRowStyles.begin(), FRowStyles.end(), name);
    if (at == FRowStyles.end() || *at != name) {
        FRowStyles.insert(at, name);
        TfrxXMLItem *s = Element(FAutoStyles, "style:style",
                                 {{"style:name", name}, {"style:family", QStringLiteral("table-row")}});
        Element(s, "style:table-row-properties",
                {{"fo:break-before", pageBreak ? QStringLiteral("page") : QStringLiteral("auto")},
                 {"style:row-height", h + QStringLiteral("cm")}});
    }
    return name;
}

void TfrxODFExport::AddTable(TfrxXMLItem *body, int first, int last, int page)
{
    TfrxIEMatrix &m = *FMatrix;
    const int columns = m.ColumnCount() - 1;
    auto emptyRow = [&](int r) {
        for (int c = 0; c < columns; ++c)
            if (m.GetCell(c, r) >= 0)
                return false;
        return true;
    };
    while (first <= last && emptyRow(first))
        ++first;
    while (last >= first && emptyRow(last))
        --last;

    TfrxXMLItem *table = Element(body, "table:table",
                                 {{"table:name", frxGet(8322) + u' ' + QString::number(page + 1)},
                                  {"table:style-name", QStringLiteral("ta1")},
                                  {"table:print", QStringLiteral("false")}});
    for (int c = 0; c < columns; ++c)
        Element(table, "table:table-column",
                {{"table:style-name", QStringLiteral("co") + frFloat2Str((m.GetXPosById(c + 1) - m.GetXPosById(c)) / 38.5, 3)}});
    int p = page;
    for (int r = first; r <= last; ++r) {
        bool pageBreak = false;
        if (ExportPageBreaks && p < m.GetPagesCount() && m.GetPageBreak(p) <= m.GetYPosById(r)) {
            pageBreak = true;
            // A row may lie below several breaks at once (a page without content).
            while (p < m.GetPagesCount() && m.GetPageBreak(p) <= m.GetYPosById(r))
                ++p;
        }
        TfrxXMLItem *row = Element(table, "table:table-row", {{"table:style-name", RowStyle(r, pageBreak)}});
        int pending = 0;
        auto flush = [&] {
            if (pending == 0)
                return;
            TfrxXMLItem *covered = Element(row, "table:covered-table-cell", {{"table:style-name", QStringLiteral("ceb")}});
            if (pending > 1)
                Prop(covered, "table:number-columns-repeated", QString::number(pending));
            pending = 0;
        };
        for (int c = 0; c < columns; ++c) {
            const int i = m.GetCell(c, r);
            if (i < 0) {
                flush();
                Element(row, "table:table-cell");
                continue;
            }
            TfrxIEMObject *obj = m.GetObjectById(i);
            if (obj->WriteCount > 0) {
                ++pending;
                continue;
            }
            flush();
            obj->WriteCount = 1;
            int x, y, dx, dy;
            m.GetObjectPos(i, x, y, dx, dy);
            AddCell(row, obj, x, y, dx, dy);
        }
        flush();
    }
}

QString TfrxODFExport::SpanStyle(TColor color, TFontStyles style)
{
    for (const SpanStyleEntry &e : FSpanStyles)
        if (e.Color == color && e.Style == style)
            return e.Name;
    const QString name = QStringLiteral("ss-%1").arg(FSpanStyles.size() + 1);
    FSpanStyles.append({color, style, name});
    TfrxXMLItem *s = Element(FAutoStyles, "style:style", {{"style:name", name}, {"style:family", QStringLiteral("text")}});
    TfrxXMLItem *tp = Element(s, "style:text-properties", {{"fo:color", HTMLRGBColor(color)}});
    if (style.Contains(fsItalic)) {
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

// The paragraph content of one line of a cell. A tagged line is expanded on its raw text and
// every character escaped, so that only the elements written here are markup.
QString TfrxODFExport::CellLineMarkup(const TfrxIEMObject *obj, const QString &line)
{
    if (!obj->HTMLTagsAllowed)
        return FinishLine(EncodeSpaces(line), !IsText());
    const TfrxIEMStyle *st = obj->StyleRef;
    TfrxHTMLTagsList tags;
    tags.SetDefaults(st ? st->Font()->Color() : clBlack, 0, st ? st->Font()->Style() : TFontStyles());
    QString plain = line;
    tags.ExpandHTMLTags(plain);
    QString out;
    if (tags.Count() == 0)
        return out;
    const TfrxHTMLTags &items = tags.GetItems(tags.Count() - 1);
    const int n = std::min<int>(items.Count(), int(plain.size()));
    int i = 0;
    while (i < n) {
        int j = i + 1;
        while (j < n && items[j].FontColor == items[i].FontColor && items[j].FontStyle == items[i].FontStyle)
            ++j;
        const QString run = plain.mid(i, j - i);
        out += QStringLiteral("<text:span text:style-name=\"%1\">").arg(SpanStyle(items[i].FontColor, items[i].FontStyle)) +
               FinishLine(EncodeSpaces(EscapeText(run)), !IsText()) + QStringLiteral("</text:span>");
        i = j;
    }
    return out;
}

void TfrxODFExport::AddCell(TfrxXMLItem *row, TfrxIEMObject *obj, int col, int rowIndex, int colSpan, int rowSpan)
{
    TfrxXMLItem *cell = Element(row, "table:table-cell", {{"table:style-name", QStringLiteral("ce%1").arg(obj->StyleId)}});
    if (colSpan > 1 || rowSpan > 1) {
        Prop(cell, "table:number-columns-spanned", QString::number(colSpan));
        Prop(cell, "table:number-rows-spanned", QString::number(rowSpan));
    }
    if (!obj->TextCell) {
        const TMetafile *vector = obj->VectorImage();
        const bool hasVector = vector && vector->Width() > 0 && vector->Height() > 0;
        const bool hasImage = obj->GetImage() && obj->GetImage()->Width() >= 1;
        if (hasVector || hasImage)
            AddPicture(IsText() ? Element(cell, "text:p") : cell, obj, col, rowIndex, colSpan, rowSpan);
        return;
    }
    const QString raw = obj->Memo()->Count() > 0 ? obj->Memo()->GetTextStr() : QString();
    QStringList lines;
    if (obj->HTMLTagsAllowed) {
        QString s = raw;
        if (s.endsWith(QLatin1String("\r\n")))
            s.chop(2);
        s.remove(u'\n');
        lines = s.split(u'\r');
    } else {
        lines = PrepareText(raw).split(u'\r');
    }
    const TfrxIEMStyle *st = obj->StyleRef;
    QString value;
    if (st && st->DisplayFormat() && st->DisplayFormat()->Kind == fkNumeric)
        value = NumericValue(raw, st->DisplayFormat()->DecimalSeparator);
    // A number cell of a text document would be shown by the office in its own number form, not
    // as the report shows it (its decimal comma, the words around it lost): there it stays text.
    if (!value.isEmpty() && !IsText()) {
        Prop(cell, "office:value-type", QStringLiteral("float"));
        Prop(cell, "office:value", value);
    } else {
        Prop(cell, "office:value-type", QStringLiteral("string"));
    }
    const bool link = !obj->Hyperlink.isEmpty() && !obj->Hyperlink.startsWith(u'#') && !obj->Hyperlink.startsWith(u'@');
    for (const QString &line : lines) {
        TfrxXMLItem *p = Element(cell, "text:p");
        if (IsText())
            Prop(p, "text:style-name", QStringLiteral("p%1").arg(obj->StyleId));
        QString markup = CellLineMarkup(obj, line);
        if (link)
            markup = QStringLiteral("<text:a xlink:href=\"%1\">").arg(frxStrToXML(obj->Hyperlink)) + markup +
                     QStringLiteral("</text:a>");
        p->Value = markup;
    }
}

// The written sizes of the columns (or rows) first to first + count - 1, in centimetres, less half
// a twip for each: the office keeps each size in twips, rounded.
Extended TfrxODFExport::SpannedCm(int first, int count, bool columns) const
{
    const TfrxIEMatrix &m = *FMatrix;
    Extended cm = 0;
    for (int i = first; i < first + count; ++i) {
        const Extended size = columns ? m.GetXPosById(i + 1) - m.GetXPosById(i) : m.GetYPosById(i + 1) - m.GetYPosById(i);
        cm += frFloat2Str(size / 38.5, 3).toDouble();
    }
    return cm - count * 0.0009;
}

void TfrxODFExport::AddPicture(TfrxXMLItem *parent, TfrxIEMObject *obj, int col, int row, int colSpan, int rowSpan)
{
    // The frame stays inside its cells: one reaching a hair past the last column has the
    // spreadsheet print that empty column on a page of its own.
    auto size = [](Extended pixels, Extended cells) {
        return frFloat2Str(std::floor(std::min(pixels / 38.5, cells) * 1000) / 1000, 3) + QStringLiteral("cm");
    };
    const QString name = QStringLiteral("Pic%1.").arg(FPicCount) + GetPicFileExtension(PictureType);
    TMetafile *vector = obj->VectorImage();
    TGraphic *graphic = vector && vector->Width() > 0 && vector->Height() > 0 ? static_cast<TGraphic *>(vector)
                                                                              : static_cast<TGraphic *>(obj->GetImage());
    if (graphic)
        SaveGraphicAs(graphic, FFolder + QStringLiteral("Pictures/") + name, PictureType);
    TfrxXMLItem *frame = Element(parent, "draw:frame",
                                 {{"draw:z-index", QStringLiteral("0")},
                                  {"draw:name", QStringLiteral("Picture%1").arg(FPicCount)},
                                  {"draw:style-name", QStringLiteral("gr1")},
                                  {"draw:text-style-name", QStringLiteral("P1")},
                                  {"svg:width", size(obj->Width, SpannedCm(col, colSpan, true))},
                                  {"svg:height", size(obj->Height, SpannedCm(row, rowSpan, false))},
                                  {"svg:x", QStringLiteral("0cm")},
                                  {"svg:y", QStringLiteral("0cm")}});
    Element(frame, "draw:image",
            {{"xlink:href", QStringLiteral("Pictures/") + name},
             {"xlink:type", QStringLiteral("simple")},
             {"xlink:show", QStringLiteral("embed")},
             {"text:anchor-type", QStringLiteral("frame")},
             {"xlink:actuate", QStringLiteral("onLoad")}});
    ++FPicCount;
}

void TfrxODFExport::WriteManifest(const QString &folder)
{
    TfrxXMLDocument doc;
    doc.Indented = true;
    TfrxXMLItem *root = doc.RootItem();
    root->Name = QStringLiteral("manifest:manifest");
    Prop(root, "xmlns:manifest", QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"));
    auto entry = [&](const QString &type, const QString &path) {
        Element(root, "manifest:file-entry", {{"manifest:media-type", type}, {"manifest:full-path", path}});
    };
    entry(QStringLiteral("application/vnd.oasis.opendocument.") + ExportType, QStringLiteral("/"));
    entry(QStringLiteral("text/xml"), QStringLiteral("content.xml"));
    entry(QStringLiteral("text/xml"), QStringLiteral("styles.xml"));
    entry(QStringLiteral("text/xml"), QStringLiteral("meta.xml"));
    const QString ext = GetPicFileExtension(PictureType);
    for (int n = 0; n < FPicCount; ++n)
        entry(GetFileMIMEType(QLatin1Char('.') + ext), QStringLiteral("Pictures/Pic%1.").arg(n) + ext);
    SaveXml(doc, folder + QStringLiteral("META-INF/manifest.xml"));
}

void TfrxODFExport::WriteMeta(const QString &folder)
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
    Element(meta, "meta:initial-creator")->Value = EscapeText(Creator);
    Element(meta, "meta:creation-date")->Value = DateTimeText(CreationTime);
    SaveXml(doc, folder + QStringLiteral("meta.xml"));
}
