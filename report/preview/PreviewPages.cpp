/*
 * Stores a prepared report as an XML tree and turns its pages back into objects on request.
 * AddSourcePage clones each design page and gives the clones aliases in FDictionary; while the
 * engine runs, AddPage and AddObject write elements that hold an alias and the text differing from
 * the clone. GetPage goes the other way: Rebuild and ReadObjects look the alias up, read the
 * clone's text and then the stored difference, and the page lands in FPageCache. Design pages must
 * be registered before pages are added, since an element's name carries the index of its source
 * page. The editing methods end the prefetch before they touch the tree and drop the cached pages
 * when they have changed it.
 */
#include "report/preview/PreviewPages.h"

#include <algorithm>
#include <charconv>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Serializer.h"
#include "report/core/Views.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PagePrefetch.h"

namespace {

bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsFullPageName(const QString &name)
{
    // Asked for every stored band: the usual page names ("page0") differ in length and are
    // passed over without a compare that folds case.
    const QLatin1StringView report("TfrxReportPage"), dmp("TfrxDMPPage");
    return (name.size() == report.size() && name.compare(report, Qt::CaseInsensitive) == 0)
           || (name.size() == dmp.size() && name.compare(dmp, Qt::CaseInsensitive) == 0);
}

// A registered report class that makes objects, else nullptr.
TClass ReportClass(const QString &name)
{
    TClass cls = GetClass(name);
    if (cls && cls->InheritsFrom(TfrxComponent::StaticClass()) && cls->CanCreateComponent())
        return cls;
    return nullptr;
}

// A new page of the class (a printed page when the class is none or not registered here).
std::unique_ptr<TfrxReportPage> NewPage(const QString &className)
{
    TClass cls = GetClass(className);
    if (!cls || !cls->InheritsFrom(TfrxReportPage::StaticClass()) || !cls->CanCreateComponent())
        cls = TfrxReportPage::StaticClass();
    return std::unique_ptr<TfrxReportPage>(static_cast<TfrxReportPage *>(cls->CreateComponent(nullptr)));
}

// An absent value counts as 0; any other must be a number.
Extended FloatProp(const TfrxXMLItem *item, const QString &name)
{
    const QString text = item->GetProp(name);
    return text.isEmpty() ? 0 : frxStrToFloat(text);
}

// The shortest text that reads back to the same value, with '.' as decimal separator.
QString ShortestFloat(Extended value)
{
    // The shortest form of a double takes well under 64 characters, so the conversion has no
    // failure to handle. The value is narrowed to double first; it is that double which reads back
    // unchanged.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value));
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// A copy of an outline entry or anchor (text, page, top) appended to parent, its page moved on by
// offset.
TfrxXMLItem *CopyOnLaterPage(const TfrxXMLItem *item, TfrxXMLItem *parent, int offset)
{
    // With an offset of 5 an entry on page 2 is stored as page 7. Child entries are not copied
    // here; the outline's caller recurses and passes the returned copy as the next parent.
    TfrxXMLItem *copy = parent->Add(QStringLiteral("item"));
    copy->SetProp(QStringLiteral("text"), item->GetProp(QStringLiteral("text")));
    copy->SetProp(QStringLiteral("page"), QString::number(StrToInt(item->GetProp(QStringLiteral("page"))) + offset));
    copy->SetProp(QStringLiteral("top"), item->GetProp(QStringLiteral("top")));
    return copy;
}

// Copies the children of design below clone, depth first, and notes each design object with its
// copy, parents before their children. A child without csPreviewVisible is passed over together
// with everything below it.
void WalkClones(TfrxComponent *design, TfrxComponent *clone,
                std::vector<std::pair<TfrxComponent *, TfrxComponent *>> &pairs)
{
    for (int i = 0; i < design->ChildCount(); ++i) {
        TfrxComponent *child = design->Child(i);
        if (!child->ObjectStyle().Contains(csPreviewVisible))
            continue;
        auto *copy = static_cast<TfrxComponent *>(child->ClassType()->CreateComponent(clone));
        // A source object carries no picture: pictures live in the picture store.
        auto *picture = dynamic_cast<TfrxPictureView *>(child);
        const bool stored = picture ? picture->PictureStored : false;
        // The flag is off just while Assign copies the object. Both the normal path and the
        // exception path put it back, so the design object leaves unchanged.
        if (picture)
            picture->PictureStored = false;
        try {
            copy->Assign(child);
        } catch (...) {
            if (picture)
                picture->PictureStored = stored;
            throw;
        }
        if (picture)
            picture->PictureStored = stored;
        copy->SetName(child->Name());
        pairs.emplace_back(child, copy);
        WalkClones(child, copy, pairs);
    }
}

} // namespace

// ---- dictionary -------------------------------------------------------------------------------

const TfrxDictionary::Entry *TfrxDictionary::Find(const QString &alias) const
{
    // The key is the case-folded alias, so look-ups ignore case. The result points into FNames and
    // is good only until Clear.
    const auto it = FNames.find(alias.toCaseFolded());
    return it == FNames.end() ? nullptr : &it->second;
}

// Keeps three containers in step: FSourceNames holds the pairs, while FNames (folded alias) and
// FExact (alias as spelled) hold indexes into it. Raising FChanges tells CloneOf that the aliases
// it has kept are out of date.
void TfrxDictionary::Add(const QString &alias, const QString &sourceName, TfrxComponent *object)
{
    ++FChanges;
    // Pairs are appended and not removed one by one, so indexes handed out earlier stay valid
    // until Clear. An alias given again leaves its old pair behind, unreachable by name.
    FSourceNames.emplace_back(sourceName, object);
    Entry &entry = FNames[alias.toCaseFolded()];
    // An alias that differs from an earlier one only in case takes its place.
    if (!entry.Alias.isNull())
        FExact.remove(entry.Alias);
    entry = Entry{alias, int(FSourceNames.size() - 1)};
    FExact.insert(alias, entry.Index);
}

// Halves down from 10000 to the first number in use, then counts up to a free one, which saves
// trying each number from 1. With b1 to b20 taken it tries 10000, 5000 and so on to 39 and 19,
// finds b19 taken and climbs to b21. With none taken it ends at 1. A gap below the number where
// halving stops is not filled.
QString TfrxDictionary::CreateUniqueName(const QString &prefix) const
{
    int n = 10000;
    while (n > 1 && !Find(prefix + QString::number(n)))
        n /= 2;
    while (Find(prefix + QString::number(n)))
        ++n;
    return prefix + QString::number(n);
}

QString TfrxDictionary::AddUnique(const QString &prefix, const QString &sourceName, TfrxComponent *object)
{
    const QString alias = CreateUniqueName(prefix);
    Add(alias, sourceName, object);
    return alias;
}

// Tries the exact spelling first, which needs no case folding; another spelling of the same alias
// is found by the second look-up. An unknown alias gives nullptr, which ReadObjects takes as a
// name that is not an alias.
TfrxComponent *TfrxDictionary::GetObject(const QString &alias) const
{
    const auto exact = FExact.constFind(alias);
    if (exact != FExact.constEnd())
        return FSourceNames[size_t(*exact)].second;
    const Entry *entry = Find(alias);
    return entry ? FSourceNames[size_t(entry->Index)].second : nullptr;
}

QString TfrxDictionary::GetSourceName(const QString &alias) const
{
    const Entry *entry = Find(alias);
    return entry ? FSourceNames[size_t(entry->Index)].first : QString();
}

void TfrxDictionary::Clear()
{
    // The count moves on instead of going back to 0, so a cache filled before the clearing still
    // sees a difference.
    ++FChanges;
    FNames.clear();
    FExact.clear();
    FSourceNames.clear();
}

QStringList TfrxDictionary::Names() const
{
    QStringList names;
    for (const auto &[key, entry] : FNames)
        names << entry.Alias;
    return names;
}

// ---- the store --------------------------------------------------------------------------------

namespace {

TfrxCustomOutline *MakeOutline(TfrxCustomPreviewPages *pages)
{
    return new TfrxOutline(pages);
}

// Hands the report through unchanged. Being called in the constructor's initializer list, it sets
// the outline class before the base constructor runs.
TfrxReport *WithOutlineClass(TfrxReport *report)
{
    frxOutlineClass = MakeOutline;
    return report;
}

} // namespace

// Ties this store to the report core through process-wide hooks, so it has to run before the core
// is to make its page stores with this class.
void frxInstallPreviewPages()
{
    frxOutlineClass = MakeOutline;
    // Report scopes made from now on find these classes by name.
    RegisterClasses({TfrxOutline::StaticClass(), TPNGObject::StaticClass()});
    frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<TfrxPreviewPages>(report); });
}

TfrxPreviewPages::TfrxPreviewPages(TfrxReport *report) : TfrxCustomPreviewPages(WithOutlineClass(report))
{
    FDocument.RootItem()->Name = QStringLiteral("preparedreport");
    // -1 stands for no current page; the first AddPage raises it to 0.
    CurrentPage = -1;
}

TfrxRebuildCache::TfrxRebuildCache() = default;
TfrxRebuildCache::~TfrxRebuildCache() = default;
TfrxRebuildCache::Source::Source() = default;
TfrxRebuildCache::Source::~Source() = default;

// Takes an object off the source's pile and makes it like the prototype, an object read once from
// the source's text, so that the caller has just the stored difference left to read. A null result
// is no error: ReadObjects then reads source text and difference into a new object. The prototype
// is made on the first call that needs it and again when the parent's font or the decimal
// separator differs from those it was read with.
std::unique_ptr<TfrxComponent> TfrxRebuildCache::TakeUsed(Source &source, TfrxComponent *parent,
                                                          TfrxXMLSerializer &serializer)
{
    // A parent of a report would give a new copy the report as owner.
    if (source.Used.empty() || source.ReadWhole || !source.Text->Parsed() || parent->GetReport())
        return nullptr;
    // Reading the source's text takes the parent's font where the text leaves the font to the
    // parent, and decodes numbers with the decimal separator of the moment.
    if (!source.Prototype || !frxSameFontValues(*source.PrototypeFont, *parent->Font())
        || source.PrototypeSeparator != FormatSettings.DecimalSeparator) {
        source.Prototype.reset();
        // The copies read before on this thread have resolved the text's attributes.
        const auto readWhole = [&] {
            // From here on the source's objects are read in full, until SourceOf meets another
            // text for the clone or Texts is emptied. The dropped objects must come off the held
            // counts, because KeepObjects stops collecting when these reach their limits.
            source.ReadWhole = true;
            for (const std::unique_ptr<TfrxComponent> &used : source.Used)
                --(used->AsBand() ? BandsHeld : MemosHeld);
            source.Used.clear();
            return nullptr;
        };
        if (source.Text->RefersToObjects())
            return readWhole();
        std::unique_ptr<TfrxComponent> read(serializer.ReadComponentStr(parent, *source.Text, QString()));
        // Reading placed the object in the parent. It is taken out again, or the prototype would
        // show up as an extra object on the page being rebuilt.
        read->SetParent(nullptr);
        // MakeLike is used below for bands and plain text objects alone, so a text that yields
        // another class cannot serve as a prototype.
        if (read->ClassType() != TfrxMemoView::StaticClass() && !read->AsBand())
            return readWhole();
        source.Prototype = std::move(read);
        source.Prototype->SetName(source.Name);
        if (!source.PrototypeFont)
            source.PrototypeFont = std::make_unique<TFont>();
        // The font's values are copied rather than its address, as the parent belongs to a page
        // that may be gone at the next call.
        frxCopyFontValues(source.PrototypeFont.get(), *parent->Font());
        source.PrototypeSeparator = FormatSettings.DecimalSeparator;
    }
    std::unique_ptr<TfrxComponent> used = std::move(source.Used.back());
    source.Used.pop_back();
    TfrxBand *band = used->AsBand();
    // Counted off before the class check, since the object has left the pile either way; on a
    // mismatch it is destroyed on return.
    --(band ? BandsHeld : MemosHeld);
    // A copy of the source's earlier text may be of another class.
    if (used->ClassType() != source.Prototype->ClassType())
        return nullptr;
    if (band)
        band->MakeLike(*source.Prototype->AsBand());
    else
        static_cast<TfrxMemoView *>(used.get())->MakeLike(*static_cast<const TfrxMemoView *>(source.Prototype.get()));
    return used;
}

// Checks the exact class before the downcast. An object of another class is destroyed and null
// returned, which sends the caller to the ordinary reading. TakeBand does the same for bands.
std::unique_ptr<TfrxMemoView> TfrxRebuildCache::TakeMemo(Source &source, TfrxComponent *parent,
                                                         TfrxXMLSerializer &serializer)
{
    std::unique_ptr<TfrxComponent> used = TakeUsed(source, parent, serializer);
    if (used && used->ClassType() != TfrxMemoView::StaticClass())
        return nullptr;
    return std::unique_ptr<TfrxMemoView>(static_cast<TfrxMemoView *>(used.release()));
}

std::unique_ptr<TfrxBand> TfrxRebuildCache::TakeBand(Source &source, TfrxComponent *parent,
                                                     TfrxXMLSerializer &serializer)
{
    std::unique_ptr<TfrxComponent> used = TakeUsed(source, parent, serializer);
    if (used && !used->AsBand())
        return nullptr;
    return std::unique_ptr<TfrxBand>(static_cast<TfrxBand *>(used.release()));
}

// Takes bands and text objects off a page that is finished with and puts each on the pile of the
// source it was read from, where TakeUsed finds it. The origin comes from the list Rebuild filed
// under the page; a page without such a list is left as it is. What is not taken stays in the page
// and goes with it, except the contents of the emptied bands.
void TfrxRebuildCache::KeepObjects(TfrxReportPage *page)
{
    const auto rebuilt = Rebuilt.find(page);
    if (rebuilt == Rebuilt.end())
        return;
    // The list leaves the map at once, so a later page that happens to get the same address cannot
    // be mistaken for this one.
    ReadCopies read = std::move(rebuilt->second);
    Rebuilt.erase(rebuilt);
    // The bands and their text objects come in the order they were read; where the walk has
    // changed the page, they are looked up by address.
    ReadCopies byAddress;
    const auto sourceOf = [&](const TfrxComponent *object, size_t &next) -> Source * {
        const TfrxComponent *clone = nullptr;
        // The cursor moves only on a match. If A, B and C were read and B has since left the page,
        // A matches, the cursor then rests on B, and C and those after it are found by the binary
        // search. The sorted copy is made at the first such miss, so an unchanged page does
        // without it.
        if (next < read.size() && read[next].first == object) {
            clone = read[next++].second;
        } else {
            if (byAddress.empty()) {
                byAddress = read;
                std::sort(byAddress.begin(), byAddress.end());
            }
            const auto found = std::lower_bound(byAddress.begin(), byAddress.end(), object,
                                                [](const auto &entry, const TfrxComponent *key) { return entry.first < key; });
            if (found != byAddress.end() && found->first == object)
                clone = found->second;
        }
        // An object that was not recorded, or whose source must be read in full, has no pile to go
        // to.
        const auto source = clone ? Texts.find(clone) : Texts.end();
        return source == Texts.end() || source->second.ReadWhole ? nullptr : &source->second;
    };
    size_t next = 0;
    for (int i = 0; i < page->ChildCount(); ++i) {
        TfrxComponent *child = page->Child(i);
        TfrxBand *band = child->AsBand();
        Source *bandSource = band ? sourceOf(band, next) : nullptr;
        // The limit is applied after the look-up, because the look-up also moves the cursor past
        // the band to its text objects.
        if (BandsHeld >= BandsKept)
            bandSource = nullptr;
        for (int j = 0; j < child->ChildCount() && MemosHeld < MemosKept; ++j) {
            TfrxComponent *object = child->Child(j);
            if (object->ClassType() != TfrxMemoView::StaticClass())
                continue;
            Source *source = sourceOf(object, next);
            auto *memo = static_cast<TfrxMemoView *>(object);
            if (!source || !memo->CanBeMadeFresh())
                continue;
            // Without a parent the object is no longer deleted with the page; the pile owns it
            // from the next step on.
            memo->SetParent(nullptr);
            // The list of children has just become shorter, so the same index holds the next
            // child.
            --j;
            source->Used.emplace_back(memo);
            ++MemosHeld;
        }
        if (!bandSource)
            continue;
        // What the band still holds goes now instead of with the page.
        while (child->ChildCount() > 0)
            delete child->Child(child->ChildCount() - 1);
        if (!band->CanBeMadeFresh())
            continue;
        band->SetParent(nullptr);
        // The page has lost this child, so the index is stepped back as it was for the text
        // objects.
        --i;
        bandSource->Used.emplace_back(band);
        ++BandsHeld;
    }
    // Its room serves the next page read.
    if (Reading.capacity() < read.capacity()) {
        read.clear();
        Reading.swap(read);
    }
}

// Frees the used objects and prototypes but keeps the parsed source texts for later pages. With
// Rebuilt emptied, pages still in the page cache give nothing to KeepObjects any more.
void TfrxRebuildCache::DropObjects()
{
    for (auto &[clone, source] : Texts) {
        source.Used.clear();
        source.Prototype.reset();
    }
    MemosHeld = 0;
    BandsHeld = 0;
    Rebuilt.clear();
    Reading.clear();
}

TfrxPreviewPages::~TfrxPreviewPages()
{
    // The prefetch was given this store and works on its pages, so it ends before they go. The
    // dictionary holds plain pointers to the clones that the source pages own, so it is emptied
    // before them.
    EndPrefetch();
    ClearPageCache();
    FDictionary.Clear();
    ClearSourcePages();
}

bool TfrxPreviewPages::EngineRunning() const
{
    return Engine() && Engine()->IsRunning;
}

bool TfrxPreviewPages::FinalPassOfTwo() const
{
    return Engine() && Engine()->FinalPass && Engine()->DoublePass();
}

int TfrxPreviewPages::GetCount()
{
    return PagesElement()->GetCount();
}

TfrxXMLItem *TfrxPreviewPages::CurXMLPage()
{
    TfrxXMLItem *pages = PagesElement();
    // Out of range means there is no page to work on. Callers take the null result as nothing to
    // do.
    if (CurrentPage < 0 || CurrentPage >= pages->GetCount())
        return nullptr;
    TfrxXMLItem *page = pages->GetItems(CurrentPage);
    // The engine may go back to an earlier page; objects must not be added to an unloaded element.
    FDocument.LoadItem(page);
    return page;
}

// The cached pages go one of three ways. With a prefetch they are handed to it for disposal, in a
// walk without one their objects are first collected for reuse, and otherwise they are just freed.
// Pointers got from GetPage end here.
void TfrxPreviewPages::ClearPageCache()
{
    if (FPrefetch) {
        std::vector<std::unique_ptr<TfrxReportPage>> pages;
        for (auto &[index, page] : FPageCache)
            pages.push_back(std::move(page));
        FPageCache.clear();
        FPrefetch->Dispose(std::move(pages));
        return;
    }
    if (FWalking)
        for (auto &[index, page] : FPageCache)
            FRebuildCache.KeepObjects(page.get());
    FPageCache.clear();
}

void TfrxPreviewPages::ClearSourcePages()
{
    EndPrefetch();
    // Texts is keyed by the clones' addresses, so it has to go with them; a later clone might be
    // given an address already in the map. FDictionary still points to the clones after this,
    // which is why Clear and the destructor empty it too.
    FRebuildCache.Texts.clear();
    FSourcePages.clear();
    ForgetSourceImages();
}

void TfrxPreviewPages::ForgetSourceImages()
{
    // The saved pages and the elements parsed from them go together, or a changed source page
    // would still be rebuilt from its earlier state.
    FSourceImages.clear();
    FRebuildCache.SourceElements.clear();
}

// Gives the source page as a parsed element, read once for each cache. A cache that brings its own
// SourceImages reads from those and leaves FSourceImages untouched; another one has the page saved
// on demand by SourceImage.
TfrxXMLItem *TfrxPreviewPages::SourceElement(int index, TfrxRebuildCache &cache)
{
    if (cache.SourceElements.size() <= size_t(index))
        cache.SourceElements.resize(size_t(index) + 1);
    std::unique_ptr<TfrxXMLDocument> &document = cache.SourceElements[size_t(index)];
    if (!document) {
        TMemoryStream stream;
        stream.WriteBuffer(cache.SourceImages ? (*cache.SourceImages)[size_t(index)] : SourceImage(index));
        stream.SetPosition(0);
        auto read = std::make_unique<TfrxXMLDocument>();
        read->LoadFromStream(&stream);
        // Stored only after loading has succeeded. If loading throws, the slot stays empty and the
        // next call tries again.
        document = std::move(read);
    }
    return document->RootItem();
}

// Saves a source page the first time it is asked for; an empty array marks one not saved yet. The
// reference points into FSourceImages and may dangle once a further source page makes that vector
// grow.
const QByteArray &TfrxPreviewPages::SourceImage(int index)
{
    if (FSourceImages.size() < FSourcePages.size())
        FSourceImages.resize(FSourcePages.size());
    QByteArray &image = FSourceImages[size_t(index)];
    if (image.isEmpty()) {
        TMemoryStream stream;
        FSourcePages[size_t(index)]->SaveToStream(&stream, false, true);
        image = stream.Bytes();
    }
    return image;
}

void TfrxPreviewPages::Clear()
{
    EndPrefetch();
    ClearPageCache();
    ClearSourcePages();
    FDocument.Clear();
    FDictionary.Clear();
    FPictureCache.Clear();
    // The outline's current item may have been part of the tree just cleared, so the outline goes
    // back to its root.
    if (auto *outline = dynamic_cast<TfrxOutline *>(Outline()))
        outline->LevelRoot();
    CurrentPage = -1;
    PendingXMLSize = 0;
    CarriedLastY = 0;
}

void TfrxPreviewPages::Initialize()
{
    // Without a report there are no options to take over. The progress started here is ended by
    // Finish, so the two belong in a pair around a run.
    if (!Report())
        return;
    FPictureCache.SetUseFileCache(Report()->PreviewOptions()->PictureCacheInFile);
    FPictureCache.SetTempDir(Report()->EngineOptions()->TempDir);
    FDocument.TempFolder = Report()->EngineOptions()->TempDir;
    Report()->InternalOnProgressStart(ptRunning);
}

void TfrxPreviewPages::Finish()
{
    CarriedLastY = 0;
    ClearPageCache();
    // Cuts the source pages' links to the design pages. SourcePageIndexOf matches no design page
    // afterwards, so pages have to be added before this.
    for (const auto &page : FSourcePages)
        page->SetSourceObject(nullptr);
    if (Report())
        Report()->InternalOnProgressStop(ptRunning);
}

// ---- registering ------------------------------------------------------------------------------

void TfrxPreviewPages::RegisterClone(TfrxComponent *clone, const QString &prefix, int sourcePage)
{
    // Gives the clone its alias and the base text that stored objects build on. In an empty
    // dictionary a band named MasterData1 on the first page gets the alias b1 and the source name
    // Page0.MasterData1. The name must therefore be set before the call.
    const QString alias = FDictionary.AddUnique(
        prefix, QStringLiteral("Page%1.%2").arg(sourcePage).arg(clone->Name()), clone);
    // The data link is removed before the text is written below, so that the base text does not
    // carry it into rebuilt pages.
    if (clone->IsMemo()) {
        auto *memo = static_cast<TfrxView *>(clone);
        memo->SetDataSet(nullptr);
        memo->SetDataField(QString());
    }
    // With csDefaultDiff the base is the class name alone, and reading starts from a new object of
    // the class. Otherwise it is the clone's whole text, with the stored difference read on top.
    if (clone->ObjectStyle().Contains(csDefaultDiff)) {
        clone->SetNameBase(clone->ClassName());
    } else {
        TfrxXMLSerializer serializer(nullptr);
        clone->SetNameBase(serializer.WriteComponentStr(clone));
    }
    clone->SetSourceAlias(alias);
}

void TfrxPreviewPages::AddSourcePage(TfrxReportPage *page)
{
    // Clones the page with its preview-visible objects and links design objects and copies in both
    // directions: WriteObject gets from an object to its copy, BandExists from a copy to its
    // design band. The page itself gets the link from copy to design only, which is what
    // SourcePageIndexOf searches by.
    std::unique_ptr<TfrxReportPage> clone = NewPage(page->ClassName());
    clone->Assign(page);
    clone->SetName(page->Name());
    std::vector<std::pair<TfrxComponent *, TfrxComponent *>> pairs;
    WalkClones(page, clone.get(), pairs);
    clone->SetSourceObject(page);
    FSourcePages.push_back(std::move(clone));
    // This index becomes the number in the element names, such as page0, so source pages must keep
    // their order while prepared pages refer to them.
    const int k = int(FSourcePages.size() - 1);
    for (const auto &[design, copy] : pairs) {
        design->SetSourceObject(copy);
        copy->SetSourceObject(design);
        // The prefix comes from the name stem before it is replaced by the stored text.
        const QString prefix = copy->AsBand() ? QStringLiteral("b") : copy->NameBase().left(1).toLower();
        RegisterClone(copy, prefix, k);
        design->SetSourceAlias(copy->SourceAlias());
    }
}

void TfrxPreviewPages::AddToSourcePage(TfrxComponent *object)
{
    // For an object that turns up after its page was registered. The copy goes to the source page
    // added last, under a new unique name, and only the object itself gets an alias, not its
    // children. With no source page the object is left without one, and WriteObject then stores it
    // in full.
    if (FSourcePages.empty())
        return;
    TfrxReportPage *page = FSourcePages.back().get();
    auto *copy = static_cast<TfrxComponent *>(object->ClassType()->CreateComponent(page));
    copy->Assign(object);
    copy->CreateUniqueName();
    RegisterClone(copy, copy->NameBase().left(1).toLower(), int(FSourcePages.size() - 1));
    object->SetSourceObject(copy);
    object->SetSourceAlias(copy->SourceAlias());
}

// A design page that is not registered gives -1. AddPage then names the element page-1, which
// Rebuild reads as a page without a source.
int TfrxPreviewPages::SourcePageIndexOf(TfrxComponent *designPage) const
{
    for (size_t i = 0; i < FSourcePages.size(); ++i)
        if (FSourcePages[i]->SourceObject() == designPage)
            return int(i);
    return -1;
}

// ---- filling ----------------------------------------------------------------------------------

void TfrxPreviewPages::AddPage(TfrxReportPage *page)
{
    TfrxXMLItem *pages = PagesElement();
    const TfrxEngineOptions *options = Report() ? Report()->EngineOptions() : nullptr;
    // MaxMemSize counts in units of 1048576, so a setting of 10 lets the estimate kept by
    // WriteObject pass 10485760 before pages are moved out to file.
    if (options && options->UseFileCache && PendingXMLSize > qint64(options->MaxMemSize) * 1048576) {
        // The page being filled (the last one) stays.
        for (int i = pages->GetCount() - 2; i >= 0; --i) {
            TfrxXMLItem *item = pages->GetItems(i);
            // Going backwards, the first unloaded page marks where an earlier round left off, so
            // the search ends there.
            if (!item->Loaded)
                break;
            FDocument.UnloadItem(item);
        }
        PendingXMLSize = 0;
    }
    ++CurrentPage;
    // In write-over mode an element that already exists at the new position is filled further and
    // none is added. Progress and the logical page number are left alone in that case.
    if (CurrentPage < pages->GetCount() && AddPageAction == apWriteOver)
        return;
    TfrxXMLItem *item = pages->Add(QStringLiteral("page%1").arg(SourcePageIndexOf(page)));
    // The count includes the element just added, so the flag starts with the third page. GetPage
    // checks it before it unloads the element of a page pushed out of the cache.
    if (pages->GetCount() > 2)
        item->Unloadable = true;
    if (Report())
        Report()->InternalOnProgress(ptRunning, CurrentPage + 1);
    // Another action holds for one new page only; after it the store is back in write-over mode.
    AddPageAction = apWriteOver;
    // The new element is the last one, wherever CurrentPage stood before.
    CurrentPage = pages->GetCount() - 1;
    IncLogicalPageNumber();
}

// Writes an object and its children as nested elements. One with a source gets its alias as name
// and the difference as text; one without, or on a page stored in full, gets its class name and
// AllDiff's text. ReadObjects tells the two apart by whether the name is a known alias. An object
// that is hidden or lacks csPreviewVisible is left out with its children.
void TfrxPreviewPages::WriteObject(TfrxXMLItem *parent, TfrxComponent *object, bool fullPage)
{
    if (!object->Visible() || !object->ObjectStyle().Contains(csPreviewVisible))
        return;
    TfrxXMLItem *item = parent->Add();
    TfrxComponent *source = object->SourceObject();
    if (!source || fullPage) {
        item->Name = object->ClassName();
        item->Text = object->AllDiff(nullptr);
    } else {
        item->Name = object->SourceAlias();
        // Objects added without an engine count as final, so they get the full comparison instead
        // of InternalDiff.
        const bool finalPass = !Engine() || Engine()->FinalPass;
        if (!finalPass)
            item->Text = object->InternalDiff(source);
        else if (object->ObjectStyle().Contains(csDefaultDiff))
            item->Text = object->AllDiff(source);
        else
            item->Text = object->Diff(source);
    }
    // The text was grown item by item: the page keeps it without the spare room.
    item->Text.squeeze();
    // An estimate of the memory taken since pages were last moved out, with a fixed amount for the
    // item itself. AddPage compares it with the limit.
    PendingXMLSize += item->Name.size() + item->Text.size() + 64;
    item->ReserveItems(object->ChildCount());
    for (int i = 0; i < object->ChildCount(); ++i)
        WriteObject(item, object->Child(i), fullPage);
}

void TfrxPreviewPages::AddObject(TfrxComponent *object)
{
    TfrxXMLItem *page = CurXMLPage();
    if (!page)
        return;
    // A page stored in full, as ModifyPage leaves it, takes its new objects in full as well,
    // because its reader does not look up aliases here.
    WriteObject(page, object, IsFullPageName(page->Name));
}

void TfrxPreviewPages::AddPicture(TfrxPictureView *picture)
{
    FPictureCache.AddPicture(picture);
}

// ---- passes -----------------------------------------------------------------------------------

void TfrxPreviewPages::BeginPass()
{
    // Notes how much the store holds before the pass, so that ClearFirstPassPages can cut back to
    // it. With 3 pages, the last holding 12 objects, it keeps 2 and 12. An empty store gives -1,
    // and the other two marks are then not used.
    PassFirstPage = GetCount() - 1;
    if (GetCount() > 0) {
        TfrxXMLItem *page = PagesElement()->GetItems(PassFirstPage);
        FDocument.LoadItem(page);
        PassFirstObject = page->GetCount();
        PassFirstOutlineItem = RootChild(QStringLiteral("outline"))->GetCount();
    }
    ResetLogicalPageNumber();
}

void TfrxPreviewPages::ClearFirstPassPages()
{
    EndPrefetch();
    ClearPageCache();
    TfrxXMLItem *root = FDocument.RootItem();
    // The store was empty when the pass began, so its sections are emptied whole. Anchors and
    // logical page numbers stay as the first pass left them.
    if (PassFirstPage == -1) {
        for (int i = 0; i < root->GetCount(); ++i) {
            TfrxXMLItem *item = root->GetItems(i);
            if (!SameText(item->Name, QStringLiteral("anchors")) &&
                !SameText(item->Name, QStringLiteral("logicalpagenumbers")))
                item->Clear();
        }
    } else {
        TfrxXMLItem *pages = PagesElement();
        if (PassFirstPage < pages->GetCount()) {
            TfrxXMLItem *page = pages->GetItems(PassFirstPage);
            // The page must be in memory before its objects are counted and deleted, as it may
            // have been unloaded during the pass.
            FDocument.LoadItem(page);
            // Deleting an item takes it out of its parent, which is what lets this loop and the
            // two below come to an end.
            while (page->GetCount() > PassFirstObject)
                delete page->GetItems(page->GetCount() - 1);
        }
        while (pages->GetCount() > PassFirstPage + 1)
            delete pages->GetItems(pages->GetCount() - 1);
        TfrxXMLItem *outline = RootChild(QStringLiteral("outline"));
        while (outline->GetCount() > PassFirstOutlineItem)
            delete outline->GetItems(outline->GetCount() - 1);
    }
    // The outline's current item may have gone with the first pass.
    if (auto *outline = dynamic_cast<TfrxOutline *>(Outline()))
        outline->LevelRoot();
    ResetLogicalPageNumber();
    // Back to the page the pass started on, or to -1 so that the next AddPage starts at 0.
    CurrentPage = PassFirstPage;
    PendingXMLSize = 0;
}

// ---- keep-together ----------------------------------------------------------------------------

void TfrxPreviewPages::CutObjects(int position)
{
    // Moves the current page's objects from position on into a holding element that PasteObjects
    // empties. Several cuts add up there in order. A negative position moves nothing.
    TfrxXMLItem *page = CurXMLPage();
    if (!page)
        return;
    TfrxXMLItem *cutted = RootChild(QStringLiteral("cutted"));
    // AddItem takes the item away from the page, so the next one to move is again at position.
    while (page->GetCount() > position && position >= 0)
        cutted->AddItem(page->GetItems(position));
}

void TfrxPreviewPages::DeleteObjects(int position)
{
    TfrxXMLItem *page = CurXMLPage();
    while (page && position >= 0 && page->GetCount() > position)
        delete page->GetItems(position);
}

// Puts the cut objects on the current page with the first of them at x, y and the others at their
// old distance from it. If tops of 100 and 120 are pasted at y = 30, they become 30 and 50.
void TfrxPreviewPages::PasteObjects(Extended x, Extended y)
{
    TfrxXMLItem *root = FDocument.RootItem();
    const int at = root->Find(QStringLiteral("cutted"));
    if (at < 0)
        return;
    TfrxXMLItem *cutted = root->GetItems(at);
    TfrxXMLItem *page = CurXMLPage();
    if (cutted->GetCount() > 0 && page) {
        // Read before the loop, because the first item's own position is overwritten in the first
        // round.
        const Extended l0 = FloatProp(cutted->GetItems(0), QStringLiteral("l"));
        const Extended t0 = FloatProp(cutted->GetItems(0), QStringLiteral("t"));
        while (cutted->GetCount() > 0) {
            TfrxXMLItem *item = cutted->GetItems(0);
            item->SetProp(QStringLiteral("l"), ShortestFloat(FloatProp(item, QStringLiteral("l")) + (x - l0)));
            item->SetProp(QStringLiteral("t"), ShortestFloat(FloatProp(item, QStringLiteral("t")) + (y - t0)));
            page->AddItem(item);
        }
    }
    // The holding element goes even when there is no current page to paste to, along with what it
    // still holds.
    delete cutted;
}

// Looks for the band by the source link of each stored object's clone; an element whose name is no
// alias is passed over. Page footers and column footers match by kind, so any footer of the same
// kind already on the page counts as this one.
bool TfrxPreviewPages::BandExists(TfrxBand *band)
{
    TfrxXMLItem *page = CurXMLPage();
    if (!page)
        return false;
    for (int i = 0; i < page->GetCount(); ++i) {
        TfrxComponent *clone = FDictionary.GetObject(page->GetItems(i)->Name);
        if (!clone)
            continue;
        if (clone->SourceObject() == band)
            return true;
        if (band && clone->InheritsFrom(TfrxPageFooter::StaticClass()) &&
            band->InheritsFrom(TfrxPageFooter::StaticClass()))
            return true;
        if (band && clone->InheritsFrom(TfrxColumnFooter::StaticClass()) &&
            band->InheritsFrom(TfrxColumnFooter::StaticClass()))
            return true;
    }
    return false;
}

// The count doubles as a bookmark: passed later to CutObjects or DeleteObjects, it picks out the
// objects added since.
int TfrxPreviewPages::GetCurPosition()
{
    TfrxXMLItem *page = CurXMLPage();
    return page ? page->GetCount() : 0;
}

// Finds the lowest bottom edge among the current page's bands, leaving out page footers and
// overlays. Position 0 takes in bands of all columns; another value takes those whose left edge is
// within 0.001 of it, along with page headers and report titles wherever they stand.
Extended TfrxPreviewPages::GetLastY(Extended columnPosition)
{
    Extended result = 0;
    if (TfrxXMLItem *page = CurXMLPage()) {
        for (int i = 0; i < page->GetCount(); ++i) {
            TfrxXMLItem *item = page->GetItems(i);
            TfrxComponent *clone = FDictionary.GetObject(item->Name);
            if (!clone || !clone->AsBand() || clone->InheritsFrom(TfrxPageFooter::StaticClass()) ||
                clone->InheritsFrom(TfrxOverlay::StaticClass()))
                continue;
            // An element holds just what differs from its clone, so a missing value is taken from
            // there. With a stored top of 100, no stored height and a clone 20 high, the bottom is
            // 120.
            const auto value = [item](const char *name, Extended fallback) {
                const QString text = item->GetProp(QString::fromLatin1(name));
                return text.isEmpty() ? fallback : frxStrToFloat(text);
            };
            const Extended left = value("l", clone->Left());
            if (columnPosition == 0 || std::abs(left - columnPosition) < 0.001 ||
                clone->InheritsFrom(TfrxPageHeader::StaticClass()) ||
                clone->InheritsFrom(TfrxReportTitle::StaticClass())) {
                const Extended bottom = value("t", clone->Top()) + value("h", clone->Height());
                if (bottom > result)
                    result = bottom;
            }
        }
    }
    // When no band on the page gives a height, the one AddFrom took over from the last appended
    // page is used, if there is one.
    if (result == 0 && CarriedLastY > 0)
        return CarriedLastY;
    return result;
}

// ---- rebuilding -------------------------------------------------------------------------------

void TfrxPreviewPages::ReadObjects(TfrxXMLItem *element, TfrxComponent *parent, bool registeredClassesOnly,
                                   TfrxRebuildCache &cache, TfrxXMLSerializer &serializer)
{
    // Rebuilds the elements below element as objects below parent, going down recursively. With
    // registeredClassesOnly aliases are not looked up: elements named after a registered report
    // class are read, the others skipped with their children.
    for (int i = 0; i < element->GetCount(); ++i) {
        TfrxXMLItem *child = element->GetItems(i);
        TfrxComponent *clone = registeredClassesOnly ? nullptr : CloneOf(child->Name, cache);
        if (!clone && registeredClassesOnly && !ReportClass(child->Name))
            continue;
        TfrxComponent *object = nullptr;
        if (clone) {
            // The source's whole text first; the stored differences come later and win.
            TfrxRebuildCache::Source &source = SourceOf(clone, cache);
            // A page's bands, and the plain text objects without children, are made of the used
            // ones of pages finished with.
            const bool memo = clone->ClassType() == TfrxMemoView::StaticClass();
            // Reuse is limited to what KeepObjects can collect: bands directly on the page and
            // text objects without stored children. Outside a walk objects are made new.
            const bool reusable = FWalking && (memo ? child->GetCount() == 0 : clone->AsBand() && parent->IsPage());
            std::unique_ptr<TfrxComponent> used;
            if (reusable)
                used = memo ? std::unique_ptr<TfrxComponent>(cache.TakeMemo(source, parent, serializer))
                            : std::unique_ptr<TfrxComponent>(cache.TakeBand(source, parent, serializer));
            if (used) {
                // Made like the source's text read into parent already: only the difference is read.
                used->SetParent(parent);
                object = used.release();
                serializer.ReadDifference(parent, object, *source.Text, child->Text);
            } else {
                object = serializer.ReadComponentStr(parent, *source.Text, child->Text);
            }
            object->TakeName(source.Name);
            // The class is checked again, since the text may have given another one than the
            // clone's. Parents are recorded before their children, the order KeepObjects follows
            // with its cursor.
            if (reusable && (object->ClassType() == TfrxMemoView::StaticClass() || object->AsBand()))
                cache.Reading.emplace_back(object, clone);
            if (object->Is<TfrxPictureView>()) {
                auto *picture = static_cast<TfrxPictureView *>(object);
                // A picture already given by the text is kept; otherwise it comes from the picture
                // store. The lock is needed because pages may be rebuilt on several threads that
                // share this store.
                if (!picture->Picture()->Graphic()) {
                    std::lock_guard lock(FPictureLock);
                    FPictureCache.GetPicture(picture);
                }
            }
        } else {
            // Without a clone the element's name is itself a class name, so name and text together
            // make up the whole component text.
            object = serializer.ReadComponentStr(parent, child->Name + u' ' + child->Text);
        }
        if (!object)
            continue;
        if (object->Parent() != parent)
            object->SetParent(parent);
        ReadObjects(child, object, registeredClassesOnly, cache, serializer);
    }
}

// Looks an alias up by the address of its characters, which spares hashing the text. This works
// because each kept entry holds a copy of the string: the shared buffer stays alive and unchanged,
// so the same address and length mean the same text. Names that are no alias are kept too, with a
// null clone. When AliasesKept entries are held, further names go to the dictionary each time.
TfrxComponent *TfrxPreviewPages::CloneOf(const QString &alias, TfrxRebuildCache &cache) const
{
    if (cache.AliasesFound != FDictionary.Changes()) {
        cache.Aliases.clear();
        cache.AliasesFound = FDictionary.Changes();
    }
    // The same text as a name held: a copy of it.
    const auto kept = cache.Aliases.find(alias.constData());
    if (kept != cache.Aliases.end() && kept->second.Name.size() == alias.size())
        return kept->second.Clone;
    TfrxComponent *clone = FDictionary.GetObject(alias);
    if (cache.Aliases.size() < TfrxRebuildCache::AliasesKept)
        cache.Aliases.insert_or_assign(alias.constData(), TfrxRebuildCache::Alias{alias, clone});
    return clone;
}

// Gives the parsed base text and name of a clone. With SourcesFixed an entry is trusted after its
// first use; otherwise the base text is compared on each call, and a changed one is parsed anew
// with the prototype thrown away. Used objects may stay on the pile, because TakeUsed checks their
// class.
TfrxRebuildCache::Source &TfrxPreviewPages::SourceOf(TfrxComponent *clone, TfrxRebuildCache &cache)
{
    TfrxRebuildCache::Source &source = cache.Texts[clone];
    if (source.Text && cache.SourcesFixed)
        return source;
    const QString nameBase = clone->NameBase();
    if (!source.Text || source.Text->Text() != nameBase) {
        source.Text = std::make_unique<TfrxAttributeText>(nameBase);
        source.Prototype.reset();
        source.ReadWhole = false;
    }
    source.Name = clone->Name();
    // Gives the cache its own copy of the name, so that objects named from it do not share the
    // clone's string.
    if (cache.SourcesFixed)
        source.Name.detach();
    return source;
}

std::unique_ptr<TfrxReportPage> TfrxPreviewPages::Rebuild(TfrxXMLItem *element, int index, TfrxRebuildCache &cache,
                                                          QString &error)
{
    // Pages stored in full, by ModifyPage or AddFrom, carry all their properties and need neither
    // source page nor dictionary.
    if (IsFullPageName(element->Name)) {
        std::unique_ptr<TfrxReportPage> page = NewPage(element->Name);
        TfrxXMLSerializer serializer(nullptr);
        serializer.ReadRootComponent(page.get(), element);
        return page;
    }
    bool ok = false;
    // Takes up to five digits after the four letters, so page12 gives 12. Anything that is no
    // number or out of range falls through to the last case.
    const int source = element->Name.mid(4, 5).toInt(&ok);
    if (ok && source >= 0 && source < int(FSourcePages.size())) {
        TfrxReportPage *sourcePage = FSourcePages[size_t(source)].get();
        std::unique_ptr<TfrxReportPage> page = NewPage(sourcePage->ClassName());
        // Assign's reading (the page has no report), of the source page as the walk's thread
        // saved it, its element read once: saving and reading it for every page would cost more
        // than the page's objects.
        TfrxXMLSerializer serializer(nullptr);
        TfrxXMLItem *sourceElement = SourceElement(source, cache);
        if (sourceElement->GetCount() == 0 && !sourceElement->AnsiDecoded && sourceElement->Name == page->ClassName()) {
            // Read as ReadRootComponent reads an element without children, with where each of
            // its names leads kept (under the source page) for the next page of it.
            TfrxRebuildCache::Source &names = cache.Texts[sourcePage];
            if (!names.Text)
                names.Text = std::make_unique<TfrxAttributeText>(QString());
            serializer.ReadDifference(page.get(), page.get(), *names.Text, sourceElement->Text);
        } else {
            serializer.ReadRootComponent(page.get(), sourceElement);
        }
        page->SetName(sourcePage->Name());
        cache.Reading.clear();
        ReadObjects(element, page.get(), false, cache, serializer);
        // Files what was read under the page's address, where KeepObjects looks when the page is
        // finished with. A moved-from vector has no promised contents, so it is cleared before
        // further use.
        if (!cache.Reading.empty())
            cache.Rebuilt[page.get()] = std::move(cache.Reading);
        cache.Reading.clear();
        return page;
    }
    // A page of a design page that was never registered, or a hand-edited number: an empty
    // default page with whatever complete objects it holds, and a line in the error list.
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    TfrxXMLSerializer serializer(nullptr);
    ReadObjects(element, page.get(), true, cache, serializer);
    // The message is handed back instead of reported here, since this may run for the prefetch;
    // GetPage adds it to the report's list.
    error = QStringLiteral("Prepared page %1 refers to a design page the report does not hold (\"%2\")")
                .arg(index + 1)
                .arg(element->Name);
    return page;
}

// Returns a page owned by the cache; the pointer lasts until the page is pushed out or the cache
// is cleared. A page not in the cache comes from the prefetch if that has it, otherwise it is
// rebuilt here. An index out of range gives nullptr.
TfrxReportPage *TfrxPreviewPages::GetPage(int index)
{
    TfrxXMLItem *pages = PagesElement();
    if (pages->GetCount() == 0 || index < 0 || index >= pages->GetCount())
        return nullptr;
    // While the engine runs, a page's element may have grown since it was cached, so the page is
    // rebuilt each time.
    if (!EngineRunning()) {
        for (size_t i = 0; i < FPageCache.size(); ++i)
            if (FPageCache[i].first == index) {
                // The page asked for moves to the front and new ones are inserted there, so pages
                // not used for a while drift to the back, where one is removed.
                std::swap(FPageCache[0], FPageCache[i]);
                return FPageCache[0].second.get();
            }
    }
    TfrxXMLItem *element = pages->GetItems(index);
    FDocument.LoadItem(element);
    QString error;
    std::unique_ptr<TfrxReportPage> page = FPrefetch ? FPrefetch->Take(index, error) : nullptr;
    if (!page)
        page = Rebuild(element, index, FRebuildCache, error);
    if (!error.isEmpty() && Report() && Report()->ErrorList())
        Report()->ErrorList()->Add(error);
    TfrxReportPage *result = page.get();
    FPageCache.insert(FPageCache.begin(), {index, std::move(page)});
    const int limit = Report() ? Report()->PreviewOptions()->PagesInCache : 50;
    // One page comes in at a time, so one going out is enough. The first test keeps the page being
    // returned even when the limit is 0.
    if (FPageCache.size() > 1 && int(FPageCache.size()) > limit) {
        const int evicted = FPageCache.back().first;
        if (Report() && Report()->EngineOptions()->UseFileCache && evicted < pages->GetCount()) {
            TfrxXMLItem *item = pages->GetItems(evicted);
            if (item->Unloadable)
                FDocument.UnloadItem(item);
        }
        if (FPrefetch) {
            std::vector<std::unique_ptr<TfrxReportPage>> evicted;
            evicted.push_back(std::move(FPageCache.back().second));
            FPrefetch->Dispose(std::move(evicted));
        } else if (FWalking) {
            FRebuildCache.KeepObjects(FPageCache.back().second.get());
        }
        FPageCache.pop_back();
    }
    return result;
}

// Starts a walk over the pages in plan. Reuse of objects can be on even when no threads are
// started, and then GetPage rebuilds each page itself. One index out of range in the plan is
// enough to go without the prefetch.
void TfrxPreviewPages::BeginPrefetch(std::vector<int> plan)
{
    EndPrefetch();
    // The engine's pages are rebuilt from elements that still change.
    FWalking = !EngineRunning() && frxObjectReuse();
    const int threads = TfrxPagePrefetch::DefaultThreads();
    // With the file cache on, elements are loaded and unloaded during the walk, so they are not
    // shared with other threads.
    if (threads <= 0 || plan.size() < 2 || EngineRunning()
        || (Report() && Report()->EngineOptions()->UseFileCache))
        return;
    const int count = GetCount();
    for (int index : plan)
        if (index < 0 || index >= count)
            return;
    try {
        FPrefetch = std::make_unique<TfrxPagePrefetch>(this, std::move(plan), threads);
    } catch (const std::exception &) {
        // No thread to be had, or a source page that does not save: the walk rebuilds its pages
        // itself, and meets such an error where it always did.
    }
}

// Ends the walk and frees the objects kept for reuse; pages already in the cache stay. It may be
// called when no walk is going on, as BeginPrefetch and the editing methods do.
void TfrxPreviewPages::EndPrefetch()
{
    FPrefetch.reset();
    FWalking = false;
    FRebuildCache.DropObjects();
}

TfrxPoint TfrxPreviewPages::GetPageSize(int index)
{
    TfrxXMLItem *pages = PagesElement();
    if (index < 0 || index >= pages->GetCount())
        return {};
    const QString name = pages->GetItems(index)->Name;
    bool ok = false;
    const int source = name.mid(4, 5).toInt(&ok);
    TfrxReportPage *page = nullptr;
    // Pages that refer to a source page have its size, so asking for it rebuilds nothing. A page
    // stored in full or without a source has to be fetched through GetPage.
    if (!IsFullPageName(name) && ok && source >= 0 && source < int(FSourcePages.size()))
        page = FSourcePages[size_t(source)].get();
    else
        page = GetPage(index);
    return {Extended(Round(page->Width())), Extended(Round(page->Height()))};
}

// ---- editing ----------------------------------------------------------------------------------

void TfrxPreviewPages::AddEmptyPage(int index)
{
    // Inserts an element before the page at index, under the same name: the new page has the same
    // source page but no objects. The index must be that of an existing page, so nothing can be
    // added behind the last one.
    EndPrefetch();
    TfrxXMLItem *pages = PagesElement();
    if (index < 0 || index >= pages->GetCount())
        return;
    auto *item = new TfrxXMLItem(pages->GetItems(index)->Name);
    pages->InsertItem(index, item);
    // Cached pages are filed by index, and the indexes from here on have shifted.
    ClearPageCache();
}

void TfrxPreviewPages::DeletePage(int index)
{
    EndPrefetch();
    TfrxXMLItem *pages = PagesElement();
    // The last remaining page is not deleted.
    if (pages->GetCount() < 2 || index < 0 || index >= pages->GetCount())
        return;
    delete pages->GetItems(index);
    ClearPageCache();
}

// Replaces a stored page by the given one, written out in full. The element's name becomes the
// page's class name, by which Rebuild knows to read it without a source page.
void TfrxPreviewPages::ModifyPage(int index, TfrxReportPage *page)
{
    EndPrefetch();
    TfrxXMLItem *pages = PagesElement();
    if (index < 0 || index >= pages->GetCount())
        return;
    // The page is usually a cached one: it is written out before the cache goes.
    TfrxXMLItem written;
    TfrxXMLSerializer serializer(nullptr);
    serializer.WriteRootComponent(page, true, &written);
    ClearPageCache();
    TfrxXMLItem *item = pages->GetItems(index);
    item->Clear();
    // The new contents exist in memory only, so the element is marked as loaded and GetPage will
    // not unload it when the page leaves the cache.
    item->Unloadable = false;
    item->Loaded = true;
    item->Name = written.Name;
    item->Text = written.Text;
    // AddItem takes the item out of written, so the next one is again at index 0.
    while (written.GetCount() > 0)
        item->AddItem(written.GetItems(0));
}

// Appends the other report's pages in full, because their aliases belong to the other store's
// dictionary. Anchors and outline entries move on by the number of pages here before: with 4
// pages, an anchor on page 2 goes to page 6.
void TfrxPreviewPages::AddFrom(TfrxReport *report)
{
    EndPrefetch();
    auto *other = report ? dynamic_cast<TfrxPreviewPages *>(report->PreviewPages()) : nullptr;
    if (!other)
        return;
    TfrxXMLItem *pages = PagesElement();
    const int first = pages->GetCount();
    for (int i = 0; i < other->GetCount(); ++i) {
        TfrxXMLSerializer serializer(nullptr);
        // Each page is written before the next is fetched, since fetching may push it out of the
        // other store's cache.
        serializer.WriteRootComponent(other->GetPage(i), true, pages->Add());
    }
    TfrxXMLItem *anchors = other->RootChild(QStringLiteral("anchors"));
    TfrxXMLItem *ownAnchors = RootChild(QStringLiteral("anchors"));
    for (int i = 0; i < anchors->GetCount(); ++i)
        CopyOnLaterPage(anchors->GetItems(i), ownAnchors, first);
    const std::function<void(const TfrxXMLItem *, TfrxXMLItem *)> copyOutline =
        [&](const TfrxXMLItem *from, TfrxXMLItem *to) {
            for (int i = 0; i < from->GetCount(); ++i)
                copyOutline(from->GetItems(i), CopyOnLaterPage(from->GetItems(i), to, first));
        };
    copyOutline(other->RootChild(QStringLiteral("outline")), RootChild(QStringLiteral("outline")));
    if (other->GetCount() > 0) {
        // GetLastY works on the current page, so the other store is set to its last page for the
        // measurement and then back to none.
        other->CurrentPage = other->GetCount() - 1;
        CarriedLastY = other->GetLastY(0);
        other->CurrentPage = -1;
    }
    ClearPageCache();
}

// Changes the paper of a registered design page. Stored pages hold just the number of their
// source, so those made from it take the new size when next rebuilt; pages stored in full keep
// their own.
void TfrxPreviewPages::UpdatePageDimensions(TfrxReportPage *page, Extended width, Extended height)
{
    EndPrefetch();
    const int index = SourcePageIndexOf(page);
    if (index < 0)
        return;
    TfrxReportPage *source = FSourcePages[size_t(index)].get();
    source->SetPaperWidth(width / fr01cm);
    source->SetPaperHeight(height / fr01cm);
    source->SetPaperSize(256);
    // A temporary item serves to edit single attributes inside the base text, leaving the rest as
    // it is. The clone's properties and its base text must agree on the size.
    TfrxXMLItem text;
    text.Text = source->NameBase();
    text.SetProp(QStringLiteral("PaperSize"), QStringLiteral("256"));
    text.SetProp(QStringLiteral("PaperWidth"), frxFloatToStr(width / fr01cm));
    text.SetProp(QStringLiteral("PaperHeight"), frxFloatToStr(height / fr01cm));
    source->SetNameBase(text.Text);
    // The saved image still has the old size, and Rebuild would go on reading pages from it.
    ForgetSourceImages();
    ClearPageCache();
}
