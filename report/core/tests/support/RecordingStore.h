/*
 * Keeps what an engine run places on its pages in memory, so that a test can read it back as
 * attribute texts, positions or rebuilt pages. AddSourcePage comes first, as it makes the clones
 * that later texts are differences from. BeginPass then marks where a pass starts, AddPage and
 * AddObject fill the pages, and ClearFirstPassPages cuts back to the mark. CurrentPage is the
 * state these operations share with the outline, the anchors and the logical page numbers.
 * ScopedRecordingEngine puts the store and the outline class in place for the reports of a test.
 */
#pragma once

// A store of prepared pages for engine tests: it does every operation the engine calls as the real
// store does (source-page clones, attribute texts per placed object, cut and paste, last Y, logical
// page numbers, outline, anchors, pictures, progress calls) but keeps its pages as plain lists.
// Per placed object it keeps the attribute text the real store keeps (InternalDiff before the final
// pass; AllDiff for csDefaultDiff objects, else Diff, in the final pass) and, unless it was made
// text-only, a copy of the object that GetPage answers.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Bands.h"
#include "report/core/Engine.h"
#include "report/core/ObjectTree.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"
#include "report/core/XMLDocument.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/core/tests/support/TraceWriter.h"

namespace support {

// An outline kept as a tree of XML items ("item" with text, page and top), as the real one.
class RecordingOutline : public TfrxCustomOutline
{
public:
    explicit RecordingOutline(TfrxCustomPreviewPages *pages) : TfrxCustomOutline(pages) {}

    int GetCount() override { return FCurItem ? FCurItem->GetCount() : 0; }
    void AddItem(const QString &text, int top) override
    {
        TfrxXMLItem *item = FCurItem->Add(QStringLiteral("item"));
        item->SetProp(QStringLiteral("text"), text);
        // The page is stored 0-based, as it is at this moment; ShiftItems raises it when the entry
        // moves on to the next page.
        item->SetProp(QStringLiteral("page"), QString::number(PreviewPages()->CurrentPage));
        item->SetProp(QStringLiteral("top"), QString::number(top));
        // The new entry becomes the current one, so the next AddItem nests under it unless LevelUp
        // comes between. Adding A and then B makes B a child of A; A, LevelUp, B makes them
        // siblings.
        FCurItem = item;
    }
    void LevelDown(int index) override { FCurItem = FCurItem->GetItems(index); }
    void LevelRoot() override { FCurItem = &FRoot; }
    void LevelUp() override
    {
        if (FCurItem && FCurItem != &FRoot)
            FCurItem = FCurItem->Parent();
    }
    void GetItem(int index, QString &text, int &page, int &top) override
    {
        TfrxXMLItem *item = FCurItem->GetItems(index);
        text = item->GetProp(QStringLiteral("text"));
        page = item->GetProp(QStringLiteral("page")).toInt();
        top = item->GetProp(QStringLiteral("top")).toInt();
    }
    // Moves the entry after From (with its sub-entries) to the next page, its top to NewTop.
    void ShiftItems(TfrxXMLItem *from, int newTop) override
    {
        if (!from || !from->Parent())
            return;
        TfrxXMLItem *parent = from->Parent();
        const int index = parent->IndexOf(from);
        if (index + 1 >= parent->GetCount())
            return;
        TfrxXMLItem *moved = parent->GetItems(index + 1);
        // Taken before any top is rewritten, since the entry's old top is part of it. An entry at
        // 700 with a sub-entry at 730, moved to 20, gives -680, so they end at 20 and 50. Siblings
        // further on stay as they are.
        const int delta = newTop - moved->GetProp(QStringLiteral("top")).toInt();
        std::function<void(TfrxXMLItem *)> shift = [&](TfrxXMLItem *item) {
            item->SetProp(QStringLiteral("page"), QString::number(item->GetProp(QStringLiteral("page")).toInt() + 1));
            item->SetProp(QStringLiteral("top"), QString::number(item->GetProp(QStringLiteral("top")).toInt() + delta));
            for (int i = 0; i < item->GetCount(); ++i)
                shift(item->GetItems(i));
        };
        shift(moved);
    }
    TfrxXMLItem *GetCurPosition() override
    {
        // The last entry of the current level is a mark to hand to ShiftItems later: what is added
        // after it is what moves. An empty level gives nullptr, for which ShiftItems does nothing.
        return FCurItem && FCurItem->GetCount() > 0 ? FCurItem->GetItems(FCurItem->GetCount() - 1) : nullptr;
    }

    TfrxXMLItem *Root() { return &FRoot; }
    // Top-level items from index on are removed (first-pass items).
    void TrimRoot(int count)
    {
        // The loop ends only because deleting an item also takes it out of its parent, which makes
        // the count drop.
        while (FRoot.GetCount() > count)
            delete FRoot.GetItems(FRoot.GetCount() - 1);
        // The old position may lie in a deleted branch, so it must not be kept.
        FCurItem = &FRoot;
    }
    void Clear() { TrimRoot(0); }

private:
    TfrxXMLItem FRoot{QStringLiteral("outline")};
    // Null until LevelRoot, TrimRoot or Clear has run. GetCount, LevelUp and GetCurPosition allow
    // for that, while AddItem, LevelDown and GetItem need a current item.
    TfrxXMLItem *FCurItem = nullptr;
};

class RecordingStore : public StoreWithoutViewer, public TraceAnchorSource
{
public:
    // One placed object (a band with its objects nested): the template it came from, its class and
    // name, its attribute text and position, and its copy unless the store is text-only.
    struct Entry {
        // Neither owned nor followed: BandExists just compares the address.
        TfrxComponent *Source = nullptr;
        // Kept apart from Copy because a text-only store has none, and BandExists and GetLastY
        // sort entries by class.
        TClass Class = nullptr;
        QString Name;
        QString Text;
        Extended Left = 0, Top = 0, Height = 0;
        std::unique_ptr<TfrxComponent> Copy;
        std::vector<Entry> Children;
    };
    struct Page {
        // The clone made by AddSourcePage and owned by FClones, or nullptr if the page was not
        // added there.
        TfrxReportPage *Source = nullptr;
        std::vector<Entry> Objects;
        // The size an endless page grew to (0: the source page's paper).
        Extended Width = 0, Height = 0;
    };

    explicit RecordingStore(TfrxReport *report, bool textOnly = false)
        : StoreWithoutViewer(report), TextOnly(textOnly)
    {
        CurrentPage = -1;
    }
    ~RecordingStore() override = default;

    // ---- pages ----
    int GetCount() override { return int(FPages.size()); }
    TfrxReportPage *GetPage(int index) override
    {
        if (index < 0 || index >= GetCount() || TextOnly)
            return nullptr;
        const Page &page = FPages[size_t(index)];
        std::unique_ptr<TfrxReportPage> built = NewPageLike(page.Source);
        if (page.Source) {
            built->Assign(page.Source);
            built->SetName(page.Source->Name());
        }
        // The size a grown endless page was given, as the prepared pages rebuild it.
        if (page.Width > 0 && page.Height > 0) {
            // Grown sizes are kept in pixels, hence the division; GetPageSize multiplies paper
            // sizes by the same factor. This has to follow Assign, which brings the source page's
            // paper.
            built->SetPaperWidth(page.Width / fr01cm);
            built->SetPaperHeight(page.Height / fr01cm);
        }
        for (const Entry &entry : page.Objects)
            Rebuild(entry, built.get());
        // The store owns the built page and the next successful GetPage destroys it, so callers
        // must not keep the pointer beyond that. Changes made to the built page do not reach the
        // stored entries.
        FBuilt = std::move(built);
        return FBuilt.get();
    }
    // A page of the design page's class (a dot-matrix page stays one), a printed page for none.
    static std::unique_ptr<TfrxReportPage> NewPageLike(TfrxReportPage *page)
    {
        if (!page)
            return std::make_unique<TfrxReportPage>(nullptr);
        return std::unique_ptr<TfrxReportPage>(static_cast<TfrxReportPage *>(page->ClassType()->CreateComponent(nullptr)));
    }
    TfrxPoint GetPageSize(int index) override
    {
        if (index < 0 || index >= GetCount() || !FPages[size_t(index)].Source)
            return {};
        const Page &stored = FPages[size_t(index)];
        // Whole pixels, as the prepared pages answer, a grown endless page's too.
        if (stored.Width > 0 && stored.Height > 0)
            return {Extended(Round(stored.Width)), Extended(Round(stored.Height))};
        return {Extended(Round(stored.Source->PaperWidth() * fr01cm)), Extended(Round(stored.Source->PaperHeight() * fr01cm))};
    }
    void UpdatePageDimensions(TfrxReportPage *, Extended width, Extended height) override
    {
        if (CurrentPage < 0 || CurrentPage >= GetCount())
            return;
        // The size goes to the current page, whichever page object is passed in. GetPage and
        // GetPageSize use it only when both numbers are above zero.
        FPages[size_t(CurrentPage)].Width = width;
        FPages[size_t(CurrentPage)].Height = height;
    }
    void Clear() override
    {
        FPages.clear();
        FAnchors.clear();
        FLogical.clear();
        FCut.clear();
        // The two maps point into the trees of FClones, so all three are emptied together. Aliases
        // then start from rec:1 again.
        FClones.clear();
        FCloneOf.clear();
        FCloneByAlias.clear();
        if (auto *outline = dynamic_cast<RecordingOutline *>(Outline()))
            outline->Clear();
        CurrentPage = -1;
        LogicalPageCounter = 0;
        Pictures = 0;
    }
    void Initialize() override { Report()->InternalOnProgressStart(ptRunning); }
    void AddSourcePage(TfrxReportPage *page) override
    {
        // Clones of the page's printable objects, against which placed copies are described.
        std::function<void(TfrxComponent *, TfrxComponent *)> cloneTree = [&](TfrxComponent *design,
                                                                                TfrxComponent *parent) {
            for (int i = 0; i < design->ChildCount(); ++i) {
                TfrxComponent *child = design->TfrxComponent::Child(i);
                // Skipping an object skips all that hangs under it too, as the recursion below is
                // not reached.
                if (!child->ObjectStyle().Contains(csPreviewVisible))
                    continue;
                TfrxComponent *clone = NewCopy(child);
                clone->SetParent(parent);
                FCloneOf.insert(child, clone);
                // Copies the engine makes of a design object (vertical cells) carry its alias.
                const QString alias = QStringLiteral("rec:%1").arg(FCloneByAlias.size() + 1);
                child->SetSourceAlias(alias);
                // Inserting right after the alias is formed keeps aliases unique, since the number
                // comes from the size of this map: rec:1, rec:2 and so on, across source pages.
                FCloneByAlias.insert(alias, clone);
                cloneTree(child, clone);
            }
        };
        std::unique_ptr<TfrxReportPage> root = NewPageLike(page);
        root->Assign(page);
        root->SetName(page->Name());
        cloneTree(page, root.get());
        FClones.push_back(std::move(root));
        FSourcePages << page;
        // The page keeps its address when it moves into FClones and when that vector grows, so the
        // raw pointers in the maps stay valid.
        FCloneOf.insert(page, FClones.back().get());
    }
    void AddToSourcePage(TfrxComponent *) override {}
    void BeginPass() override
    {
        // This is the last page already there, not the first new one, because a pass may go on
        // filling it. Three pages with four objects on the last give 2 and 4; an empty store gives
        // -1 and 0.
        PassFirstPage = GetCount() - 1;
        PassFirstObject = PassFirstPage >= 0 ? int(FPages[size_t(PassFirstPage)].Objects.size()) : 0;
        auto *outline = dynamic_cast<RecordingOutline *>(Outline());
        PassFirstOutlineItem = outline ? outline->Root()->GetCount() : 0;
        // Has to follow the setting of PassFirstPage: the reset walks back no further than that
        // page and so leaves the totals of older pages alone.
        ResetLogicalPageNumber();
    }
    void ClearFirstPassPages() override
    {
        auto *outline = dynamic_cast<RecordingOutline *>(Outline());
        // -1 means the store was empty at BeginPass, so everything goes. Otherwise the older pages
        // stay, and the last of them is cut back to the objects it had then.
        if (PassFirstPage < 0) {
            FPages.clear();
            if (outline)
                outline->Clear();
        } else {
            FPages.resize(size_t(PassFirstPage + 1));
            FPages.back().Objects.resize(size_t(PassFirstObject));
            if (outline)
                outline->TrimRoot(PassFirstOutlineItem);
        }
        // Runs before CurrentPage is set back, because the reset counts back from it. FLogical is
        // not cut: the final of two passes adds no records and reads these, so an early page can
        // already know its total.
        ResetLogicalPageNumber();
        CurrentPage = PassFirstPage;
    }
    void AddPage(TfrxReportPage *page) override
    {
        ++CurrentPage;
        // An existing page is simply filled further, without a progress call or a new logical
        // number. With another action the new page goes to the end, wherever CurrentPage stood.
        if (CurrentPage < GetCount() && AddPageAction == apWriteOver)
            return;
        // The harness, not the engine, stops a run that adds pages without end.
        if (GetCount() >= PageLimit) {
            // With the default limit this is reached on adding page 1001. The flag outlasts the
            // exception, so a test can tell this stop from other failures.
            PageLimitHit = true;
            throw Exception(QStringLiteral("the run passed %1 pages").arg(PageLimit));
        }
        FPages.push_back(Page{CloneOf(page), {}, 0, 0});
        Report()->InternalOnProgress(ptRunning, CurrentPage + 1);
        AddPageAction = apWriteOver;
        CurrentPage = GetCount() - 1;
        // Outside the final of two passes each added page gets one record, which lets
        // GetLogicalPageNo and GetLogicalTotalPages look it up by page index.
        IncLogicalPageNumber();
    }
    void AddObject(TfrxComponent *object) override
    {
        if (CurrentPage < 0 || CurrentPage >= GetCount())
            return;
        if (std::optional<Entry> entry = Record(object))
            FPages[size_t(CurrentPage)].Objects.push_back(std::move(*entry));
    }
    void Finish() override { Report()->InternalOnProgressStop(ptRunning); }

    // ---- keep-together ----
    void CutObjects(int position) override
    {
        std::vector<Entry> &objects = FPages[size_t(CurrentPage)].Objects;
        while (int(objects.size()) > position) {
            // The index stays the same because the next object slides into it, which keeps the
            // order. Of five objects with position 3, those at 3 and 4 are taken. FCut is added to
            // and not replaced, so several cuts can precede one paste.
            FCut.push_back(std::move(objects[size_t(position)]));
            objects.erase(objects.begin() + position);
        }
    }
    void DeleteObjects(int position) override
    {
        std::vector<Entry> &objects = FPages[size_t(CurrentPage)].Objects;
        if (position >= 0 && int(objects.size()) > position)
            objects.erase(objects.begin() + position, objects.end());
    }
    void PasteObjects(Extended x, Extended y) override
    {
        if (FCut.empty())
            return;
        // The offsets come from the first cut entry, before the loop rewrites it. Entries cut at
        // tops 700 and 750 and pasted at 40 get -660 and land at 40 and 90. Nested entries are
        // left as they are.
        const Extended dx = x - FCut.front().Left;
        const Extended dy = y - FCut.front().Top;
        for (Entry &entry : FCut) {
            entry.Left += dx;
            entry.Top += dy;
            if (entry.Copy)
                entry.Copy->SetBounds(entry.Left, entry.Top, entry.Copy->Width(), entry.Copy->Height());
            FPages[size_t(CurrentPage)].Objects.push_back(std::move(entry));
        }
        FCut.clear();
    }
    bool BandExists(TfrxBand *band) override
    {
        if (CurrentPage < 0 || CurrentPage >= GetCount())
            return false;
        for (const Entry &entry : FPages[size_t(CurrentPage)].Objects) {
            if (entry.Source == band)
                return true;
            // One page footer stands for any other page footer, and one column footer for any
            // other column footer, even if it came from a different object.
            for (TClass cls : {TfrxPageFooter::StaticClass(), TfrxColumnFooter::StaticClass()})
                if (band->InheritsFrom(cls) && entry.Class->InheritsFrom(cls))
                    return true;
        }
        return false;
    }
    int GetCurPosition() override
    {
        // The number of top-level entries is also the index of the next one, which is the kind of
        // position CutObjects and DeleteObjects take.
        return CurrentPage >= 0 && CurrentPage < GetCount() ? int(FPages[size_t(CurrentPage)].Objects.size()) : 0;
    }
    Extended GetLastY(Extended columnPosition) override
    {
        Extended result = 0;
        if (CurrentPage < 0 || CurrentPage >= GetCount())
            return result;
        for (const Entry &entry : FPages[size_t(CurrentPage)].Objects) {
            if (!entry.Class->InheritsFrom(TfrxBand::StaticClass()) ||
                entry.Class->InheritsFrom(TfrxPageFooter::StaticClass()) ||
                entry.Class->InheritsFrom(TfrxOverlay::StaticClass()))
                continue;
            // Position 0 takes in the bands of all columns. Otherwise a band must start at the
            // column, give or take 0.001, while page headers and report titles count for any
            // column. With a header ending at 50, a band at left 0 ending at 200 and one at left
            // 300 ending at 80, position 300 gives 80 and position 0 gives 200.
            if (columnPosition == 0 || std::abs(double(entry.Left - columnPosition)) < 0.001 ||
                entry.Class->InheritsFrom(TfrxPageHeader::StaticClass()) ||
                entry.Class->InheritsFrom(TfrxReportTitle::StaticClass()))
                result = std::max(result, entry.Top + entry.Height);
        }
        return result;
    }

    // ---- anchors ----
    void AddAnchor(const QString &text) override
    {
        const double y = Engine() ? double(Engine()->CurY) : 0;
        // In the default rounding mode nearbyint takes halves to the even neighbour, so 2.5
        // becomes 2 and 3.5 becomes 4.
        FAnchors.push_back({text, CurrentPage, int(std::nearbyint(y))});
    }
    int GetAnchorPage(const QString &text) override
    {
        // Searching from the newest back lets an anchor that is added again, as in a second pass,
        // win over the older one; only Clear empties the list. Pages are kept from 0 and answered
        // from 1, and an unknown text gives 1.
        for (auto it = FAnchors.rbegin(); it != FAnchors.rend(); ++it)
            if (it->text.compare(text, Qt::CaseInsensitive) == 0)
                return it->page + 1;
        return 1;
    }
    // Gives -1 when there are no anchors; ShiftAnchors starts one after the index it gets, so -1
    // then covers the whole list.
    int GetAnchorCurPosition() override { return int(FAnchors.size()) - 1; }
    void ShiftAnchors(int from, int newTop) override
    {
        const int i = from + 1;
        if (i < 0 || i >= int(FAnchors.size()))
            return;
        // Unlike ShiftItems, this moves everything from here to the end of the list. Anchors at
        // 600 and 640 with a new top of 30 come to 30 and 70, one page further on.
        const int delta = newTop - FAnchors[size_t(i)].top;
        for (size_t k = size_t(i); k < FAnchors.size(); ++k) {
            ++FAnchors[k].page;
            FAnchors[k].top += delta;
        }
    }
    QList<TraceAnchor> TraceAnchors() override { return QList<TraceAnchor>(FAnchors.begin(), FAnchors.end()); }

    // ---- logical page numbers ----
    void IncLogicalPageNumber() override
    {
        if (InFinalOfTwoPasses())
            return;
        ++LogicalPageCounter;
        // The total is not known yet; -1 stands until ResetLogicalPageNumber fills it in.
        FLogical.push_back({LogicalPageCounter, -1});
    }
    void ResetLogicalPageNumber() override
    {
        if (InFinalOfTwoPasses())
            return;
        // Closes the current run of numbers by going back from the current page and giving each
        // page the counter as its total, up to the page numbered 1. Pages numbered 1, 2 and 3 all
        // get 3, and earlier runs keep their totals.
        for (int i = CurrentPage; i > PassFirstPage; --i) {
            if (i < 0 || i >= int(FLogical.size()))
                continue;
            FLogical[size_t(i)].t = LogicalPageCounter;
            if (FLogical[size_t(i)].n == 1)
                break;
        }
        LogicalPageCounter = 0;
    }
    int GetLogicalPageNo() override
    {
        if (CurrentPage >= 0 && CurrentPage < int(FLogical.size()))
            return FLogical[size_t(CurrentPage)].n;
        // A page without a record is counted from RunFirstPage: CurrentPage 7 with RunFirstPage 5
        // gives 3.
        return CurrentPage - RunFirstPage + 1;
    }
    int GetLogicalTotalPages() override
    {
        // A run that is still open holds -1, which is answered as 0.
        if (CurrentPage >= 0 && CurrentPage < int(FLogical.size()))
            return std::max(0, FLogical[size_t(CurrentPage)].t);
        return (Engine() ? Engine()->TotalPages : 0) - RunFirstPage;
    }

    // ---- pictures ----
    void AddPicture(TfrxPictureView *picture) override { 
    {
        // Numbered from 1 as the picture cache numbers them; a view without a graphic gets 0.
        TGraphic *graphic = picture->Picture() ? picture->Picture()->Graphic() : nullptr;
        // The number is written to the view itself and NewCopy passes it on, so it must be there
        // before AddObject; set later, it would not reach the stored copy.
        picture->ImageIndex = graphic ? ++Pictures : 0;
    } }

    // ---- what tests read ----
    const Page &PageAt(int index) const { return FPages[size_t(index)]; }
    // The attribute texts of a page's entries (nested ones too) whose name is given, in order.
    QStringList TextsOf(int page, const QString &name) const
    {
        QStringList result;
        std::function<void(const std::vector<Entry> &)> walk = [&](const std::vector<Entry> &entries) {
            for (const Entry &entry : entries) {
                if (entry.Name.compare(name, Qt::CaseInsensitive) == 0)
                    result << entry.Text;
                walk(entry.Children);
            }
        };
        walk(FPages[size_t(page)].Objects);
        return result;
    }
    // Every object stored, nested ones included.
    qint64 StoredObjects() const
    {
        // Entries waiting in FCut between a cut and a paste are on no page and are not counted.
        qint64 count = 0;
        std::function<void(const std::vector<Entry> &)> walk = [&](const std::vector<Entry> &entries) {
            for (const Entry &entry : entries) {
                ++count;
                walk(entry.Children);
            }
        };
        for (const Page &page : FPages)
            walk(page.Objects);
        return count;
    }

    const bool TextOnly;
    int PageLimit = 1000;
    bool PageLimitHit = false;
    int LogicalPageCounter = 0;
    int PassFirstPage = -1;
    int PassFirstObject = 0;
    int PassFirstOutlineItem = 0;
    int Pictures = 0;

private:
    // For one page: n is its number within the run, counted from 1, and t is the total of that
    // run.
    struct Logical {
        int n;
        int t;
    };

    // The source clone of a template page (the template may be reloaded after the run).
    TfrxReportPage *CloneOf(TfrxReportPage *page) const
    {
        return static_cast<TfrxReportPage *>(FCloneOf.value(page));
    }

    // Both conditions are needed: without a double pass no earlier pass has counted the pages, so
    // numbering must go on even when FinalPass is set.
    bool InFinalOfTwoPasses() const { return Engine() && Engine()->FinalPass && Engine()->DoublePass(); }

    // Copies a single object; cloneTree, Record and Rebuild walk the children themselves. The
    // result has no owner, so the caller must give it a parent or hold it.
    static TfrxComponent *NewCopy(TfrxComponent *object)
    {
        auto *copy = static_cast<TfrxComponent *>(object->ClassType()->CreateComponent(nullptr));
        copy->Assign(object);
        if (auto *picture = dynamic_cast<TfrxPictureView *>(object))
            static_cast<TfrxPictureView *>(copy)->ImageIndex = picture->ImageIndex;
        copy->SetName(object->Name());
        return copy;
    }

    std::optional<Entry> Record(TfrxComponent *object)
    {
        // A hidden object is dropped with everything under it.
        if (!object->Visible() || !object->ObjectStyle().Contains(csPreviewVisible))
            return std::nullopt;
        Entry entry;
        entry.Source = object;
        entry.Class = object->ClassType();
        entry.Left = object->Left();
        entry.Top = object->Top();
        entry.Height = object->Height();
        TfrxComponent *clone = FCloneOf.value(object);
        // A copy of a design object is described against that object's clone, under its name.
        if (!clone && !object->SourceAlias().isEmpty())
            clone = FCloneByAlias.value(object->SourceAlias());
        entry.Name = object->Name().isEmpty() && clone ? clone->Name() : object->Name();
        const bool finalPass = Engine() && Engine()->FinalPass;
        // Comes first because the other branches need a clone to compare with.
        if (!clone)
            entry.Text = object->AllDiff(nullptr);
        else if (!finalPass)
            entry.Text = object->InternalDiff(clone);
        else if (object->ObjectStyle().Contains(csDefaultDiff))
            entry.Text = object->AllDiff(clone);
        else
            entry.Text = object->Diff(clone);
        if (!TextOnly) {
            entry.Copy.reset(NewCopy(object));
            // A nameless object may have taken its clone's name for the entry, and the copy must
            // carry the same one.
            entry.Copy->SetName(entry.Name);
        }
        for (int i = 0; i < object->ChildCount(); ++i)
            if (std::optional<Entry> child = Record(object->TfrxComponent::Child(i)))
                entry.Children.push_back(std::move(*child));
        return entry;
    }

    void Rebuild(const Entry &entry, TfrxComponent *parent)
    {
        // Copies the stored copy, so the same page can be built any number of times. Entry.Copy
        // must be present, which GetPage ensures by refusing text-only stores.
        TfrxComponent *copy = NewCopy(entry.Copy.get());
        copy->SetBounds(entry.Left, entry.Top, copy->Width(), copy->Height());
        copy->SetParent(parent);
        for (const Entry &child : entry.Children)
            Rebuild(child, copy);
    }

    std::vector<Page> FPages;
    std::vector<Entry> FCut;
    std::vector<TraceAnchor> FAnchors;
    std::vector<Logical> FLogical;
    std::vector<std::unique_ptr<TfrxReportPage>> FClones;
    QList<TfrxReportPage *> FSourcePages;
    QHash<TfrxComponent *, TfrxComponent *> FCloneOf;
    QHash<QString, TfrxComponent *> FCloneByAlias;
    std::unique_ptr<TfrxReportPage> FBuilt;
};

// Installs the engine with a recording store (and its outline) for reports made while it lives;
// another store maker (a real store, with its own outline class) may be given instead.
class ScopedRecordingEngine
{
public:
    explicit ScopedRecordingEngine(bool textOnly = false, TfrxPreviewPagesMaker storeMaker = nullptr,
                                   TfrxOutlineClass outlineClass = nullptr)
        : FOldOutline(frxOutlineClass)
    {
        frxOutlineClass = outlineClass ? outlineClass : [](TfrxCustomPreviewPages *pages) -> TfrxCustomOutline * {
            return new RecordingOutline(pages);
        };
        frxInstallEngine();
        // Set after frxInstallEngine, so the maker chosen here stands whatever that call sets.
        // textOnly matters only to the recording store, and is captured by value because the maker
        // runs after this constructor has returned.
        if (storeMaker)
            frxSetPreviewPagesMaker(std::move(storeMaker));
        else
            frxSetPreviewPagesMaker([textOnly](TfrxReport *report) {
                return std::make_unique<RecordingStore>(report, textOnly);
            });
    }
    ~ScopedRecordingEngine()
    {
        // Both makers are emptied and not put back to earlier ones; only the outline class gets
        // its old value. Scopes must therefore not be nested, or the end of the inner one leaves
        // the outer without its engine and store.
        frxSetEngineMaker(nullptr);
        frxSetPreviewPagesMaker(nullptr);
        frxOutlineClass = FOldOutline;
    }
    // A copy would take the installation down when it ends, while the first scope still needs it.
    ScopedRecordingEngine(const ScopedRecordingEngine &) = delete;
    ScopedRecordingEngine &operator=(const ScopedRecordingEngine &) = delete;
    // The report's recording store (nullptr for another store).
    static RecordingStore *StoreOf(TfrxReport &report) { return dynamic_cast<RecordingStore *>(report.PreviewPages()); }

private:
    TfrxOutlineClass FOldOutline;
};

}  // namespace support
