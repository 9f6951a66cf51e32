// Prepared-report files: the store's document written out with what a reader needs to rebuild the
// pages without the design report (the report's settings, the source pages, the alias dictionary
// and the pictures), and read back. A file is read into a state of its own and takes the store's
// place only once all of it has been read, so a damaged file leaves the report the user was
// looking at as it was.

#include "report/preview/PreviewPages.h"

#include <QFileInfo>
#include <QHash>

#include <optional>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "report/core/Compressor.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Serializer.h"

namespace {

const QString ReportElement = QStringLiteral("report");
const QString SourcePagesElement = QStringLiteral("sourcepages");
const QString DictionaryElement = QStringLiteral("dictionary");
const QString PictureCacheElement = QStringLiteral("picturecache");

// Clears a stream member on every way out of an operation, so that it never outlives the call.
class ClearOnExit
{
public:
    explicit ClearOnExit(TStream *&stream) : FStream(stream) {}
    ~ClearOnExit() { FStream = nullptr; }
    ClearOnExit(const ClearOnExit &) = delete;
    ClearOnExit &operator=(const ClearOnExit &) = delete;

private:
    TStream *&FStream;
};

// A source page of the element's class: a dot-matrix page when that class is registered, else a
// printed page.
std::unique_ptr<TfrxReportPage> NewSourcePage(const QString &elementName)
{
    TClass cls = nullptr;
    if (elementName.compare(QStringLiteral("TfrxDMPPage"), Qt::CaseInsensitive) == 0) {
        cls = GetClass(QStringLiteral("TfrxDMPPage"));
        if (cls && (!cls->InheritsFrom(TfrxReportPage::StaticClass()) || !cls->CanCreateComponent()))
            cls = nullptr;
    }
    if (!cls)
        cls = TfrxReportPage::StaticClass();
    return std::unique_ptr<TfrxReportPage>(static_cast<TfrxReportPage *>(cls->CreateComponent(nullptr)));
}

void AddError(TfrxReport *report, const QString &text)
{
    if (report && report->ErrorList())
        report->ErrorList()->Add(text);
}

// "1", "0", "True" or "False" (letter case ignored).
bool ReadBoolean(const QString &text, bool &value)
{
    if (text == u"1" || text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        value = true;
    else if (text == u"0" || text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        value = false;
    else
        return false;
    return true;
}

// The report's settings that a file carries; each is applied only when the file holds it.
struct ReportSettings
{
    std::optional<bool> DotMatrixReport;
    std::optional<bool> OutlineVisible;
    std::optional<int> OutlineWidth;
    std::optional<QString> Name;

    void Read(const TfrxXMLItem *item, TfrxReport *report)
    {
        const auto boolean = [&](const QString &name, std::optional<bool> &target) {
            if (!item->PropExists(name))
                return;
            bool value = false;
            if (ReadBoolean(item->GetProp(name), value))
                target = value;
            else
                AddError(report, BadValue(name, item->GetProp(name)));
        };
        boolean(QStringLiteral("DotMatrixReport"), DotMatrixReport);
        boolean(QStringLiteral("PreviewOptions.OutlineVisible"), OutlineVisible);
        const QString width = QStringLiteral("PreviewOptions.OutlineWidth");
        if (item->PropExists(width)) {
            int value = 0;
            if (TryStrToInt(item->GetProp(width), value))
                OutlineWidth = value;
            else
                AddError(report, BadValue(width, item->GetProp(width)));
        }
        const QString name = QStringLiteral("ReportOptions.Name");
        if (item->PropExists(name))
            Name = item->GetProp(name);
    }

    void Apply(TfrxReport *report) const
    {
        if (DotMatrixReport)
            report->DotMatrixReport = *DotMatrixReport;
        if (OutlineVisible)
            report->PreviewOptions()->OutlineVisible = *OutlineVisible;
        if (OutlineWidth)
            report->PreviewOptions()->OutlineWidth = *OutlineWidth;
        if (Name)
            report->ReportOptions()->Name = *Name;
    }

    static QString BadValue(const QString &name, const QString &value)
    {
        return QStringLiteral("Prepared report: \"%1\" is no value for %2").arg(value, name);
    }
};

} // namespace

// ---- files and streams ------------------------------------------------------------------------

void TfrxPreviewPages::SaveToStream(TStream *stream)
{
    LoadStream = stream;
    const ClearOnExit clear(LoadStream);
    DoSaveToStream();
}

void TfrxPreviewPages::SaveToFile(const QString &fileName)
{
    // A save that fails part-way keeps the earlier file.
    SaveFileSafely(fileName, [this](TStream *stream) { SaveToStream(stream); });
}

void TfrxPreviewPages::LoadFromStream(TStream *stream, bool allInOne)
{
    LoadStream = stream;
    PartialLoading = allInOne;
    const ClearOnExit clear(LoadStream);
    DoLoadFromStream();
}

bool TfrxPreviewPages::LoadFromFile(const QString &fileName, bool exceptionIfNotFound)
{
    // Only a regular file is read, as the open descriptor shows it: a FIFO would block and a device
    // could answer anything. A name that is there but no regular file is an error, not a missing
    // file.
    int error = 0;
    const int fd = OpenRegularFileHandle(fileName, &error);
    if (fd < 0) {
        if ((error == ENOENT || error == ENOTDIR) && !exceptionIfNotFound)
            return false;
        throw EFOpenError(FileErrorText(FileErrorKind::Open, fileName, error == 0 ? NotRegularFileReason() : QString::fromLocal8Bit(std::strerror(error))));
    }
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    THandleStream stream(fd);
    LoadFromStream(&stream, false);
    return true;
}

// ---- saving -----------------------------------------------------------------------------------

void TfrxPreviewPages::BeforeSave()
{
    TfrxXMLItem *report = RootChild(ReportElement);
    report->Clear();
    if (Report()) {
        TfrxXMLItem *item = report->Add(Report()->ClassName());
        item->Text = QStringLiteral("DotMatrixReport=\"%1\" PreviewOptions.OutlineVisible=\"%2\" "
                                    "PreviewOptions.OutlineWidth=\"%3\" ReportOptions.Name=\"%4\"")
                         .arg(frxValueToXML(Variant(Report()->DotMatrixReport)),
                              frxValueToXML(Variant(Report()->PreviewOptions()->OutlineVisible)),
                              frxValueToXML(Variant(Report()->PreviewOptions()->OutlineWidth)),
                              frxStrToXML(Report()->ReportOptions()->Name));
    }

    TfrxXMLItem *sourcePages = RootChild(SourcePagesElement);
    sourcePages->Clear();
    for (const auto &page : FSourcePages) {
        TfrxXMLSerializer serializer(nullptr);
        TfrxXMLItem *item = sourcePages->Add();
        serializer.WriteRootComponent(page.get(), true, item);
        // The serializer leaves the top object's name out; the pages rebuilt from it are named so.
        if (!page->Name().isEmpty())
            item->Text = QStringLiteral("Name=\"") + page->Name() + u'"' + item->Text;
    }

    // Object names are identifiers, so the source name needs no escaping.
    TfrxXMLItem *dictionary = RootChild(DictionaryElement);
    dictionary->Clear();
    for (const QString &alias : FDictionary.Names())
        dictionary->Add(alias)->Text = QStringLiteral("name=\"") + FDictionary.GetSourceName(alias) + u'"';

    FPictureCache.SaveToXML(RootChild(PictureCacheElement));
}

void TfrxPreviewPages::DoSaveToStream()
{
    std::unique_ptr<TfrxCustomCompressor> compressor;
    if (Report() && Report()->ReportOptions()->Compressed)
        compressor = frxCreateCompressor(Report(), false);
    BeforeSave();
    FDocument.SaveToStream(compressor ? compressor->Stream() : LoadStream);
    if (compressor)
        compressor->Compress(LoadStream);
}

// ---- loading ----------------------------------------------------------------------------------

void TfrxPreviewPages::AfterLoad()
{
    const bool legacy = FDocument.LegacyFormat();

    // Source pages: each objects' whole text becomes its stored text, as when a page registers.
    TfrxXMLItem *sourcePages = RootChild(SourcePagesElement);
    std::vector<std::unique_ptr<TfrxReportPage>> pages;
    for (int i = 0; i < sourcePages->GetCount(); ++i) {
        TfrxXMLItem *element = sourcePages->GetItems(i);
        std::unique_ptr<TfrxReportPage> page = NewSourcePage(element->Name);
        TfrxXMLSerializer serializer(nullptr);
        serializer.LegacyFormat = legacy;
        serializer.ReadRootComponent(page.get(), element);
        const QString name = element->GetProp(QStringLiteral("Name"));
        if (IsValidIdent(name))
            page->SetName(name);
        else if (!name.isEmpty())
            AddError(Report(), QStringLiteral("Prepared report: \"%1\" is no page name").arg(name));
        for (int e = 0; e < serializer.ErrorTexts()->Count(); ++e)
            AddError(Report(), serializer.ErrorTexts()->Get(e));
        TList *all = page->GetAllObjects();
        for (int k = 0; k < all->Count(); ++k) {
            auto *object = all->Item<TfrxComponent>(k);
            TfrxXMLSerializer writer(nullptr);
            object->SetNameBase(writer.WriteComponentStr(object));
        }
        pages.push_back(std::move(page));
    }
    sourcePages->Clear();

    // The dictionary: an entry is taken by its "name" attribute; one whose page or object is not
    // there is left out, so that no page rebuild meets an alias without its object.
    std::vector<QHash<QString, TfrxComponent *>> objectsByName(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        TList *all = pages[p]->GetAllObjects();
        // Backwards, so that the first of a name in walk order wins, as a look-up by name finds it.
        for (int k = all->Count() - 1; k >= 0; --k) {
            auto *object = all->Item<TfrxComponent>(k);
            objectsByName[p][object->Name().toCaseFolded()] = object;
        }
    }
    TfrxDictionary dictionary;
    TfrxXMLItem *entries = RootChild(DictionaryElement);
    for (int i = 0; i < entries->GetCount(); ++i) {
        const TfrxXMLItem *entry = entries->GetItems(i);
        const QString sourceName = entry->GetProp(QStringLiteral("name"));
        const qsizetype dot = sourceName.indexOf(u'.');
        bool ok = dot > 4 && sourceName.startsWith(QStringLiteral("Page"), Qt::CaseInsensitive);
        const int page = ok ? sourceName.mid(4, dot - 4).toInt(&ok) : -1;
        TfrxComponent *object = nullptr;
        if (ok && page >= 0 && size_t(page) < pages.size())
            object = objectsByName[size_t(page)].value(sourceName.mid(dot + 1).toCaseFolded());
        if (!object) {
            AddError(Report(), QStringLiteral("Prepared report: alias %1 refers to an object the source pages do not "
                                              "hold (\"%2\")")
                                   .arg(entry->Name, sourceName));
            continue;
        }
        dictionary.Add(entry->Name, sourceName, object);
    }

    // Pictures: into a store of the same mode and folder as the one they replace.
    TfrxPictureCache pictures;
    pictures.SetUseFileCache(FPictureCache.UseFileCache());
    pictures.SetTempDir(FPictureCache.TempDir());
    pictures.LoadFromXML(RootChild(PictureCacheElement));
    // The hexadecimal text is written again by the next save.
    RootChild(PictureCacheElement)->Clear();

    ReportSettings settings;
    TfrxXMLItem *report = RootChild(ReportElement);
    if (report->GetCount() > 0)
        settings.Read(report->GetItems(0), Report());

    // Nothing below fails.
    FSourcePages.swap(pages);
    FRebuildCache.Texts.clear();
    ForgetSourceImages();
    std::swap(FDictionary, dictionary);
    FPictureCache.Swap(pictures);
    if (Report())
        settings.Apply(Report());
}

void TfrxPreviewPages::DoLoadFromStream()
{
    EndPrefetch();
    TStream *stream = LoadStream;
    std::unique_ptr<TfrxCustomCompressor> compressor;
    if (frxCompressorClass) {
        PartialLoading = false;
        try {
            compressor = frxCreateCompressor(Report(), false);
            if (compressor && compressor->Decompress(stream))
                stream = compressor->Stream();
        } catch (const Exception &) {
            compressor.reset();
            // The store keeps what it had; the error is reported as the silent mode says.
            if (Report()) {
                Report()->ErrorList()->Add(frxResources()->Get(QStringLiteral("clDecompressError")));
                frxCommonErrorHandler(Report(), frxResources()->Get(QStringLiteral("clErrors")) +
                                                    QStringLiteral("\r\n") + Report()->ErrorList()->Text());
            }
            return;
        }
    }

    // The file is read beside the store: the store keeps its pages until all of it has been read.
    TfrxXMLDocument document;
    document.TempFolder = FDocument.TempFolder;
    document.Indented = FDocument.Indented;
    if (PartialLoading) {
        // The document reads unloaded pages on demand from a stream of its own; the caller's
        // stream may be gone by then.
        auto copy = std::make_unique<TMemoryStream>();
        const qint64 rest = stream->Size() - stream->Position();
        if (rest > 0) // a count of 0 would copy the whole stream
            copy->CopyFrom(stream, rest);
        copy->SetPosition(0);
        document.LoadFromStream(std::move(copy), true);
    } else {
        document.LoadFromStream(stream);
    }

    // AfterLoad works on the store's own document; the old one stands by until it has finished.
    ClearPageCache();
    FDocument.Swap(document);
    try {
        AfterLoad();
    } catch (...) {
        FDocument.Swap(document);
        throw;
    }
    CurrentPage = -1;
    PendingXMLSize = 0;
    CarriedLastY = 0;
    LogicalPageCounter = 0;
    if (auto *outline = dynamic_cast<TfrxOutline *>(Outline()))
        outline->LevelRoot();
}

// ---- picture store ----------------------------------------------------------------------------

void TfrxPictureCache::Swap(TfrxPictureCache &other) noexcept
{
    std::swap(FItems, other.FItems);
    FSegments.swap(other.FSegments);
    FTempFiles.swap(other.FTempFiles);
    FTempDir.swap(other.FTempDir);
    std::swap(FUseFileCache, other.FUseFileCache);
    std::swap(SegmentLimit, other.SegmentLimit);
}
