// The navigation data of a prepared report: the outline, the anchors and the logical page numbers,
// each one element of the store's document.

#include "platform/rtl/SysUtils.h"
#include "report/core/Report.h"
#include "report/preview/PreviewPages.h"

namespace {

const QString TextAttr = QStringLiteral("text");
const QString PageAttr = QStringLiteral("page");
const QString TopAttr = QStringLiteral("top");

// Page and top move by one page and by delta, for the item and every descendant.
void ShiftTree(TfrxXMLItem *item, int delta)
{
    item->SetProp(PageAttr, QString::number(StrToInt(item->GetProp(PageAttr)) + 1));
    item->SetProp(TopAttr, QString::number(StrToInt(item->GetProp(TopAttr)) + delta));
    for (int i = 0; i < item->GetCount(); ++i)
        ShiftTree(item->GetItems(i), delta);
}

} // namespace

// ---- outline ----------------------------------------------------------------------------------

TfrxXMLItem *TfrxOutline::Root()
{
    // Another store that took this outline class keeps the entries here.
    if (auto *pages = dynamic_cast<TfrxPreviewPages *>(PreviewPages()))
        return pages->RootChild(QStringLiteral("outline"));
    return &FOwnRoot;
}

int TfrxOutline::GetCount()
{
    // Unlike LevelDown and GetItem, this does not fall back to the root: without a current item
    // the count is 0 even when the root has entries.
    return FCurItem ? FCurItem->GetCount() : 0;
}

void TfrxOutline::AddItem(const QString &text, int top)
{
    // Without LevelRoot first, entries go to the root rather than nowhere.
    TfrxXMLItem *parent = FCurItem ? FCurItem : Root();
    TfrxXMLItem *item = parent->Add(QStringLiteral("item"));
    item->SetProp(TextAttr, text);
    item->SetProp(PageAttr, QString::number(PreviewPages()->CurrentPage));
    item->SetProp(TopAttr, QString::number(top));
    // The new entry becomes the current one, so the next AddItem nests beneath it. Adding A and
    // then B puts B under A; a LevelUp between the two calls makes them siblings.
    FCurItem = item;
}

void TfrxOutline::LevelDown(int index)
{
    FCurItem = (FCurItem ? FCurItem : Root())->GetItems(index);
}

void TfrxOutline::LevelRoot()
{
    FCurItem = Root();
}

void TfrxOutline::LevelUp()
{
    // The root's own parent lies outside the outline, so a surplus LevelUp stays at the root.
    if (FCurItem && FCurItem != Root())
        FCurItem = FCurItem->Parent();
}

void TfrxOutline::GetItem(int index, QString &text, int &page, int &top)
{
    const TfrxXMLItem *item = (FCurItem ? FCurItem : Root())->GetItems(index);
    text = item->GetProp(TextAttr);
    const QString pageText = item->GetProp(PageAttr);
    // A missing attribute leaves the caller's page untouched, so the caller must set it
    // beforehand; top is treated the same way.
    if (!pageText.isEmpty())
        page = StrToInt(pageText);
    const QString topText = item->GetProp(TopAttr);
    if (!topText.isEmpty())
        top = StrToInt(topText);
}

void TfrxOutline::ShiftItems(TfrxXMLItem *from, int newTop)
{
    // A null from, which GetCurPosition returns when the current item has no children, means
    // nothing is moved.
    if (!from || !from->Parent())
        return;
    TfrxXMLItem *parent = from->Parent();
    const int next = parent->IndexOf(from) + 1;
    if (next <= 0 || next >= parent->GetCount())
        return;
    TfrxXMLItem *sibling = parent->GetItems(next);
    // The sibling right after from lands on newTop, one page further on, and its descendants keep
    // their distance from it. With the sibling at 700 and newTop 40 the delta is -660, so a child
    // at 720 goes to 60.
    ShiftTree(sibling, newTop - StrToInt(sibling->GetProp(TopAttr)));
}

TfrxXMLItem *TfrxOutline::GetCurPosition()
{
    if (!FCurItem || FCurItem->GetCount() == 0)
        return nullptr;
    // The last child marks the present end of this level. Passed later to ShiftItems, it selects
    // the entry that was added next after it.
    return FCurItem->GetItems(FCurItem->GetCount() - 1);
}

// ---- anchors ----------------------------------------------------------------------------------

void TfrxPreviewPages::AddAnchor(const QString &text)
{
    TfrxXMLItem *item = RootChild(QStringLiteral("anchors"))->Add(QStringLiteral("item"));
    item->SetProp(TextAttr, text);
    // Anchor pages are stored counting from 0; GetAnchorPage turns them into numbers from 1.
    item->SetProp(PageAttr, QString::number(CurrentPage));
    item->SetProp(TopAttr, QString::number(Engine() ? Round(Engine()->CurY) : 0));
}

TfrxXMLItem *TfrxPreviewPages::FindAnchor(const QString &text)
{
    TfrxXMLItem *anchors = RootChild(QStringLiteral("anchors"));
    const QString key = text.toCaseFolded();
    // Searching from the end makes the latest anchor win when several share a text. Case is
    // ignored, because both sides are folded.
    for (int i = anchors->GetCount() - 1; i >= 0; --i) {
        TfrxXMLItem *item = anchors->GetItems(i);
        if (item->GetProp(TextAttr).toCaseFolded() == key)
            return item;
    }
    return nullptr;
}

int TfrxPreviewPages::GetAnchorPage(const QString &text)
{
    const TfrxXMLItem *anchor = FindAnchor(text);
    // A stored page 4 gives 5. An unknown anchor gives 1, which the caller cannot tell from an
    // anchor on the first page.
    return anchor ? StrToInt(anchor->GetProp(PageAttr)) + 1 : 1;
}

int TfrxPreviewPages::GetAnchorCurPosition()
{
    // This is the index of the last anchor, or -1 when there are none. ShiftAnchors starts one
    // past the index it is given, so -1 makes it begin with the very first anchor.
    return RootChild(QStringLiteral("anchors"))->GetCount() - 1;
}

void TfrxPreviewPages::ShiftAnchors(int from, int newTop)
{
    TfrxXMLItem *anchors = RootChild(QStringLiteral("anchors"));
    const int first = from + 1;
    if (first < 0 || first >= anchors->GetCount())
        return;
    // The delta has to be taken before the loop, which overwrites the top it is computed from.
    // Anchors at 700 and 750 with newTop 40 move by -660 to 40 and 90, each one page further.
    const int delta = newTop - StrToInt(anchors->GetItems(first)->GetProp(TopAttr));
    for (int i = first; i < anchors->GetCount(); ++i) {
        TfrxXMLItem *item = anchors->GetItems(i);
        item->SetProp(PageAttr, QString::number(StrToInt(item->GetProp(PageAttr)) + 1));
        item->SetProp(TopAttr, QString::number(StrToInt(item->GetProp(TopAttr)) + delta));
    }
}

// ---- logical page numbers ---------------------------------------------------------------------

TfrxXMLItem *TfrxPreviewPages::LogicalPage(int index)
{
    TfrxXMLItem *numbers = RootChild(QStringLiteral("logicalpagenumbers"));
    return index >= 0 && index < numbers->GetCount() ? numbers->GetItems(index) : nullptr;
}

void TfrxPreviewPages::IncLogicalPageNumber()
{
    // The final pass of two adds no records, so the numbers already stored stay in place for the
    // getters.
    if (FinalPassOfTwo())
        return;
    ++LogicalPageCounter;
    RootChild(QStringLiteral("logicalpagenumbers"))
        ->Add(QStringLiteral("page"))
        ->SetProp(QStringLiteral("n"), QString::number(LogicalPageCounter));
}

void TfrxPreviewPages::ResetLogicalPageNumber()
{
    if (FinalPassOfTwo())
        return;
    for (int i = CurrentPage; i > PassFirstPage; --i) {
        TfrxXMLItem *page = LogicalPage(i);
        if (!page)
            continue;
        page->SetProp(QStringLiteral("t"), QString::number(LogicalPageCounter));
        // The page numbered 1 opens the current group, so stopping here keeps the totals of
        // earlier groups. With PassFirstPage 0, CurrentPage 4 and numbers 1, 2, 1, 2, 3, the last
        // three pages get the total 3.
        if (page->GetProp(QStringLiteral("n")) == u"1")
            break;
    }
    // Starting again from 0 makes the next IncLogicalPageNumber store 1, the mark this walk stops
    // at.
    LogicalPageCounter = 0;
}

int TfrxPreviewPages::GetLogicalPageNo()
{
    if (const TfrxXMLItem *page = LogicalPage(CurrentPage))
        return StrToInt(page->GetProp(QStringLiteral("n")));
    // Without a record the number follows from the position in the run: index 7 in a run that
    // starts at 5 gives 3.
    return CurrentPage - RunFirstPage + 1;
}

int TfrxPreviewPages::GetLogicalTotalPages()
{
    if (const TfrxXMLItem *page = LogicalPage(CurrentPage)) {
        const QString total = page->GetProp(QStringLiteral("t"));
        // The total is written only by ResetLogicalPageNumber, so a page whose group is still open
        // reports 0.
        return total.isEmpty() ? 0 : StrToInt(total);
    }
    return (Engine() ? Engine()->TotalPages : 0) - RunFirstPage;
}
