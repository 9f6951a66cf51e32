#pragma once

// The store of a prepared report. Each design page is registered once as a source page: a clone
// whose objects carry their whole attribute text and an alias. An output page is one XML element
// holding, for every object printed on it, its alias and the attributes in which it differs from
// its source object; GetPage rebuilds real objects from that on demand, and a small cache keeps
// the latest rebuilt pages. Past a memory budget, page elements go to the document's swap file.
// The outline, the anchors and the logical page numbers live in the same document
// (PreviewOutline.cpp); saving and loading, drawing and the print and export walkers are
// defined in files of their own.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/core/Services.h"
#include "report/core/XMLDocument.h"
#include "report/preview/PictureCache.h"

class TFont;
class TfrxBand;
class TfrxAttributeText;
class TfrxMemoView;
class TfrxPagePrefetch;
class TfrxReportPage;
class TfrxXMLSerializer;

// What a thread that rebuilds pages keeps for itself: the source objects' texts taken apart (the
// reading caches what it resolves in them), the source pages' saved elements read, and on a
// worker the source pages as saved when the walk began.
struct TfrxRebuildCache
{
    TfrxRebuildCache();
    ~TfrxRebuildCache();
    struct Source
    {
        Source();
        ~Source();
        std::unique_ptr<TfrxAttributeText> Text;
        // The source object's name, this thread's own copy when SourcesFixed: the copies' names
        // share it, not the source object's string that every worker would count its uses of.
        QString Name;
        // During a walk, for a plain text object or a band: the copy read from Text alone into a
        // parent of PrototypeFont, named Name and then taken out of that parent, and the copies
        // of pages this thread has finished with, to be made like it again for the next pages.
        std::unique_ptr<TfrxComponent> Prototype;
        std::unique_ptr<TFont> PrototypeFont;
        QChar PrototypeSeparator;
        std::vector<std::unique_ptr<TfrxComponent>> Used;
        // Text sets references by name, which only reading it whole resolves: its copies are
        // made new (until the text changes).
        bool ReadWhole = false;
    };
    // By source object; under a source page, Text holds no text but the names of the page's
    // saved element with where they lead, for reading that element into every page made from it.
    std::unordered_map<const TfrxComponent *, Source> Texts;
    // A worker's: the store does not change during its walk, so a source object's text and name
    // are read once, not checked again for every copy.
    bool SourcesFixed = false;
    // By source page index; null where not read yet.
    std::vector<std::unique_ptr<TfrxXMLDocument>> SourceElements;
    const std::vector<QByteArray> *SourceImages = nullptr;
    // During a walk: the text objects and the bands of the pages this thread has finished with
    // are made like their source's prototype again for the next pages it rebuilds (making and
    // freeing them was most of a rebuild). At most MemosKept text objects and BandsKept bands
    // are kept.
    static constexpr size_t MemosKept = 2048;
    static constexpr size_t BandsKept = 512;
    size_t MemosHeld = 0;
    size_t BandsHeld = 0;
    // The plain text objects and the bands of each page this thread rebuilt during the walk, in
    // the order of the page's tree, each with its source object.
    using ReadCopies = std::vector<std::pair<const TfrxComponent *, const TfrxComponent *>>;
    std::unordered_map<const TfrxReportPage *, ReadCopies> Rebuilt;
    // The page being rebuilt's.
    ReadCopies Reading;
    // The source objects of the names of page elements, by the names' text: the elements the
    // store writes share their source's alias text, so one look-up serves all its copies. The
    // names are held (their text stays as it is while shared); at most AliasesKept, found while
    // the dictionary had made AliasesFound changes.
    struct Alias
    {
        QString Name;
        TfrxComponent *Clone = nullptr;
    };
    static constexpr size_t AliasesKept = 4096;
    std::unordered_map<const QChar *, Alias> Aliases;
    quint64 AliasesFound = 0;
    // A used copy of source made like its prototype, nullptr when there is none (or the
    // prototype cannot serve a copy in parent).
    std::unique_ptr<TfrxMemoView> TakeMemo(Source &source, TfrxComponent *parent, TfrxXMLSerializer &serializer);
    std::unique_ptr<TfrxBand> TakeBand(Source &source, TfrxComponent *parent, TfrxXMLSerializer &serializer);
    // Takes the text objects and the bands of a page this thread rebuilt that can be made like
    // their source again (the rest of the page is then freed by whoever frees it, on any thread).
    void KeepObjects(TfrxReportPage *page);
    void DropObjects();

private:
    // TakeMemo and TakeBand: the used copy, made like the prototype of its class.
    std::unique_ptr<TfrxComponent> TakeUsed(Source &source, TfrxComponent *parent, TfrxXMLSerializer &serializer);
};

// Aliases of the source objects: alias → source name ("Page" + source page index + "." + name)
// and the clone. Aliases compare without regard to letter case and are unique in a store.
class TfrxDictionary
{
public:
    void Add(const QString &alias, const QString &sourceName, TfrxComponent *object);
    // CreateUniqueName, then Add; answers the alias.
    QString AddUnique(const QString &prefix, const QString &sourceName, TfrxComponent *object);
    // Prefix + a number that no alias bears: from 10000 halved while free, then counted up.
    QString CreateUniqueName(const QString &prefix) const;
    TfrxComponent *GetObject(const QString &alias) const;
    QString GetSourceName(const QString &alias) const;
    void Clear();
    int Count() const { return int(FNames.size()); }
    // Counts the additions and clearings, for whoever keeps what GetObject answered.
    quint64 Changes() const { return FChanges; }
    // The aliases, sorted without regard to letter case.
    QStringList Names() const;

private:
    struct Entry
    {
        QString Alias;
        int Index;
    };
    const Entry *Find(const QString &alias) const;

    std::map<QString, Entry> FNames; // key: the case-folded alias
    // The aliases as added, for the look-up of every stored object: the pages hold them as the
    // store wrote them, so the case-folded key is made only for a name that differs in case.
    QHash<QString, int> FExact;
    std::vector<std::pair<QString, TfrxComponent *>> FSourceNames;
    quint64 FChanges = 0;
};

class TfrxPreviewPages : public TfrxCustomPreviewPages
{
    KILNAR_CLASS(TfrxPreviewPages, TfrxCustomPreviewPages)
public:
    explicit TfrxPreviewPages(TfrxReport *report);
    ~TfrxPreviewPages() override;

    int GetCount() override;
    // The page rebuilt as objects; nullptr on an empty store or for an index outside the pages.
    // The store owns the page: it lives in the page cache, so no caller may keep it across
    // another GetPage or any change of the page list.
    TfrxReportPage *GetPage(int index) override;
    TfrxPoint GetPageSize(int index) override;
    // A walk over the pages (print, export) tells the pages it will ask for, in order: the pages
    // it has finished with give their objects to the next ones, and workers, where
    // frxSetPrefetchThreads asks for some, rebuild the next ones ahead of it and free the cached
    // pages it clears. No worker starts for fewer than two pages, while the engine runs, or with
    // the file cache (it unloads page elements). EndPrefetch, and any change of the pages, ends
    // the walk.
    void BeginPrefetch(std::vector<int> plan);
    void EndPrefetch();
    // Whether a walk is on: the pages it has finished with give their objects to the next ones.
    bool Walking() const { return FWalking; }
    void Clear() override;
    void Initialize() override;
    void AddObject(TfrxComponent *object) override;
    void AddPage(TfrxReportPage *page) override;
    void AddSourcePage(TfrxReportPage *page) override;
    void AddToSourcePage(TfrxComponent *object) override;
    void BeginPass() override;
    void ClearFirstPassPages() override;
    void CutObjects(int position) override;
    void DeleteObjects(int position) override;
    void Finish() override;
    void IncLogicalPageNumber() override;
    void ResetLogicalPageNumber() override;
    void PasteObjects(Extended x, Extended y) override;
    void ShiftAnchors(int from, int newTop) override;
    void AddPicture(TfrxPictureView *picture) override;
    bool BandExists(TfrxBand *band) override;
    int GetCurPosition() override;
    int GetAnchorCurPosition() override;
    Extended GetLastY(Extended columnPosition) override;
    int GetLogicalPageNo() override;
    int GetLogicalTotalPages() override;
    void AddEmptyPage(int index) override;
    void DeletePage(int index) override;
    void ModifyPage(int index, TfrxReportPage *page) override;
    // Drawing and hit-testing, files, printing and export are defined in files of their own.
    void DrawPage(int index, TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                  Extended offsetY) override;
    bool ObjectOver(int index, int x, int y, TMouseButton button, TShiftState shift, Extended scale,
                    Extended offsetX, Extended offsetY, bool click, TCursor &cursor) override;
    void AddFrom(TfrxReport *report) override;
    void LoadFromStream(TStream *stream, bool allInOne = false) override;
    void SaveToStream(TStream *stream) override;
    bool LoadFromFile(const QString &fileName, bool exceptionIfNotFound = false) override;
    void SaveToFile(const QString &fileName) override;
    bool Print() override;
    bool Export(TfrxCustomExportFilter *filter) override;

    // ---- anchors ----
    void AddAnchor(const QString &text) override;
    // The latest anchor of that name (letter case ignored), or nullptr.
    TfrxXMLItem *FindAnchor(const QString &text);
    // 1-based page of FindAnchor; 1 when there is none.
    int GetAnchorPage(const QString &text) override;
    // Page index and top (pixels) of FindAnchor; false when there is none.
    bool AnchorPosition(const QString &text, int &pageIndex, int &top);

    // ---- further operations ----
    // The source page registered for design page page becomes custom paper of that size
    // (pixels), in its object and in its stored attribute text.
    void UpdatePageDimensions(TfrxReportPage *page, Extended width, Extended height) override;
    void ClearPageCache();
    void ClearSourcePages();
    // A source page as saved for the pages made from it (its stored state without its objects),
    // saved when first asked for. Whoever changes a source page other than through this store
    // (the designer the preview lends them to) calls ForgetSourceImages afterwards.
    const QByteArray &SourceImage(int index);
    void ForgetSourceImages();
    // The element of CurrentPage (nullptr when there is none).
    TfrxXMLItem *CurXMLPage();
    // The source clone of an alias, or nullptr.
    TfrxComponent *GetObject(const QString &alias) const { return FDictionary.GetObject(alias); }

    TfrxDictionary *Dictionary() { return &FDictionary; }
    TfrxPictureCache *PictureCache() { return &FPictureCache; }
    TfrxXMLDocument *Document() { return &FDocument; }
    // A child of the document's root, created when missing.
    TfrxXMLItem *RootChild(const QString &name) { return FDocument.RootItem()->FindItem(name); }
    TfrxXMLItem *PagesElement() { return RootChild(QStringLiteral("previewpages")); }
    int SourcePageCount() const { return int(FSourcePages.size()); }
    TfrxReportPage *SourcePage(int index) const { return FSourcePages[size_t(index)].get(); }
    int PageCacheCount() const { return int(FPageCache.size()); }

    // Copy being printed and print scale: the print walker's.
    int CurrentCopyNo = 0;
    Extended PrintScale = 1;
    bool PartialLoading = false;
    int PassFirstObject = 0;
    int PassFirstPage = -1;
    int PassFirstOutlineItem = 0;
    int LogicalPageCounter = 0;
    qint64 PendingXMLSize = 0;
    Extended CarriedLastY = 0;
    TStream *LoadStream = nullptr;

    // ---- prepared-report files (PreviewPagesFiles.cpp) ----
    // Write the document, with what BeforeSave adds, to LoadStream (compressed when asked).
    void DoSaveToStream();
    // Reads LoadStream into the store; on failure the store is as it was.
    void DoLoadFromStream();
    // Fills "report", "sourcepages", "dictionary" and "picturecache".
    void BeforeSave();
    // Rebuilds the source pages, the dictionary, the pictures and the report's settings.
    void AfterLoad();

private:
    friend class TfrxPagePrefetch;
    bool EngineRunning() const;
    bool FinalPassOfTwo() const;
    int SourcePageIndexOf(TfrxComponent *designPage) const;
    // The alias or the class name and the attribute text of one printed object, then its children.
    void WriteObject(TfrxXMLItem *parent, TfrxComponent *object, bool fullPage);
    // The page of an element, read with the thread's cache; error: a line for the error list.
    std::unique_ptr<TfrxReportPage> Rebuild(TfrxXMLItem *element, int index, TfrxRebuildCache &cache,
                                            QString &error);
    // One reader for the whole page: each read starts its references afresh, and its messages
    // are not looked at.
    void ReadObjects(TfrxXMLItem *element, TfrxComponent *parent, bool registeredClassesOnly,
                     TfrxRebuildCache &cache, TfrxXMLSerializer &serializer);
    // The source page's saved element, read once by each thread that rebuilds pages.
    TfrxXMLItem *SourceElement(int index, TfrxRebuildCache &cache);
    void RegisterClone(TfrxComponent *clone, const QString &prefix, int sourcePage);
    // The source clone's stored text, taken apart once for all its copies (again when the text
    // changed), and its name.
    static TfrxRebuildCache::Source &SourceOf(TfrxComponent *clone, TfrxRebuildCache &cache);
    // The source clone of a page element's name, through the thread's kept names.
    TfrxComponent *CloneOf(const QString &alias, TfrxRebuildCache &cache) const;
    // A page element's logical number element, or nullptr.
    TfrxXMLItem *LogicalPage(int index);

    TfrxDictionary FDictionary;
    TfrxPictureCache FPictureCache;
    TfrxXMLDocument FDocument;
    std::vector<std::unique_ptr<TfrxReportPage>> FSourcePages;
    // SourceImage's, by source page index; an empty one is not saved yet.
    std::vector<QByteArray> FSourceImages;
    // The walk's thread's.
    TfrxRebuildCache FRebuildCache;
    // Most recent first; key: the output page index.
    std::vector<std::pair<int, std::unique_ptr<TfrxReportPage>>> FPageCache;
    // Reading a picture moves its segment's position.
    std::mutex FPictureLock;
    std::unique_ptr<TfrxPagePrefetch> FPrefetch;
    bool FWalking = false;
};

// The outline on the store's "outline" element: nested "item" elements with text, page and top.
class TfrxOutline : public TfrxCustomOutline
{
    KILNAR_CLASS(TfrxOutline, TfrxCustomOutline)
public:
    explicit TfrxOutline(TfrxCustomPreviewPages *pages) : TfrxCustomOutline(pages) {}

    int GetCount() override;
    void AddItem(const QString &text, int top) override;
    void LevelDown(int index) override;
    void LevelRoot() override;
    void LevelUp() override;
    // Page and Top stay as they were when their attribute is empty.
    void GetItem(int index, QString &text, int &page, int &top) override;
    // Moves only the sibling right after from, with its descendants, to the next page and to
    // newTop; later siblings stay.
    void ShiftItems(TfrxXMLItem *from, int newTop) override;
    TfrxXMLItem *GetCurPosition() override;

    TfrxXMLItem *Root();
    TfrxXMLItem *CurItem() const { return FCurItem; }

private:
    TfrxXMLItem *FCurItem = nullptr;
    TfrxXMLItem FOwnRoot{QStringLiteral("outline")};
};

// Makes reports create this store and its outline (idempotent).
void frxInstallPreviewPages();
