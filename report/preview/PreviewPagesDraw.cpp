// Drawing prepared pages on a canvas, and what the preview's mouse falls on.

#include <QFileInfo>
#include <QUrl>

#include "platform/gui/Desktop.h"
#include "platform/graphics/Canvas.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"
#include "report/preview/PreviewLink.h"
#include "report/preview/PreviewPages.h"

namespace {

// Swaps a page's left and right margins for one drawing or hit test of a mirrored even-numbered
// page, and puts them back on every way out.
class MirroredMargins
{
public:
    // The index counts from zero, so index 1 is page 2 and the first one to be swapped. With a
    // left margin of 20 and a right margin of 10, code in the scope of this object sees 10 and 20.
    MirroredMargins(TfrxReportPage *page, int index)
        : page_(page), swapped_(page->MirrorMargins && index % 2 == 1)
    {
        if (swapped_)
            std::swap(page_->LeftMargin, page_->RightMargin);
    }
    ~MirroredMargins()
    {
        if (swapped_)
            std::swap(page_->LeftMargin, page_->RightMargin);
    }
    MirroredMargins(const MirroredMargins &) = delete;
    MirroredMargins &operator=(const MirroredMargins &) = delete;

private:
    TfrxReportPage *page_;
    // Decided once in the constructor, so the destructor undoes exactly the swap that was made,
    // even if MirrorMargins changes in between. The page is shared through the page cache, and a
    // swap left behind would show in its next use.
    bool swapped_;
};

// The canvas clip saved on entry and restored on every way out.
class SavedClip
{
public:
    // A null canvas makes both ends do nothing; DrawPage passes null for a printer, whose clip it
    // leaves alone.
    explicit SavedClip(TCanvas *canvas) : canvas_(canvas)
    {
        if (canvas_)
            canvas_->SaveClip();
    }
    ~SavedClip()
    {
        if (canvas_)
            canvas_->RestoreClip();
    }
    SavedClip(const SavedClip &) = delete;
    SavedClip &operator=(const SavedClip &) = delete;

private:
    TCanvas *canvas_;
};

// A view's printing flag, set for one draw on a printer.
class PrintingFlag
{
public:
    PrintingFlag(TfrxComponent *object, bool printing) : object_(object) { object_->SetPrintingPage(printing); }
    // Resets to false rather than to the earlier value, so two of these must not be nested on the
    // same object.
    ~PrintingFlag() { object_->SetPrintingPage(false); }
    PrintingFlag(const PrintingFlag &) = delete;
    PrintingFlag &operator=(const PrintingFlag &) = delete;

private:
    TfrxComponent *object_;
};

int Rnd(Extended value)
{
    return int(Round(value));
}

// Links the desktop may open: web and mail addresses, and existing documents that are neither
// programs nor launchers. A prepared report can come from anywhere, and one click must not start
// a program it names.
bool MayOpenLink(const QString &link, QString &target)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto")) {
        target = link;
        // A mail address has no host part, while a web address without one is refused. By then
        // target is already filled, so a caller may use it only when the answer is true.
        return !url.host().isEmpty() || scheme == u"mailto";
    }
    QString path;
    if (scheme == u"file")
        path = url.toLocalFile();
    else if (scheme.isEmpty() || link.startsWith(u'/'))
        path = link;
    else
        return false;
    const QFileInfo info(path);
    // A relative path is refused because its meaning would depend on the current directory; isFile
    // drops folders and missing files. Launchers are recognised by their suffix, as they need not
    // carry the execute permission.
    if (path.isEmpty() || !info.isAbsolute() || !info.isFile() || info.isExecutable()
        || info.suffix().compare(u"desktop", Qt::CaseInsensitive) == 0)
        return false;
    target = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    return true;
}

} // namespace

// Both outputs stay untouched when the anchor is not found. The page is a zero-based index, unlike
// the number GetAnchorPage answers.
bool TfrxPreviewPages::AnchorPosition(const QString &text, int &pageIndex, int &top)
{
    const TfrxXMLItem *anchor = FindAnchor(text);
    if (!anchor)
        return false;
    pageIndex = StrToInt(anchor->GetProp(QStringLiteral("page")));
    top = StrToInt(anchor->GetProp(QStringLiteral("top")));
    return true;
}

void TfrxPreviewPages::DrawPage(int index, TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                                Extended offsetY)
{
    TfrxReportPage *page = GetPage(index);
    if (!page || !canvas)
        return;
    const bool printer = canvas->Kind() == ckPrinter;
    const bool metafile = canvas->Kind() == ckMetafile;
    const MirroredMargins margins(page, index);
    // Declared after the margins, so on return the clip is restored first and the margins are
    // swapped back last.
    const SavedClip clip(printer ? nullptr : canvas);
    // QRect takes its second corner as inclusive, hence the -1: at offset 10, a paper 800 pixels
    // wide covers 10 to 809.
    if (!printer)
        canvas->IntersectClip(QRect(QPoint(Rnd(offsetX), Rnd(offsetY)),
                                    QPoint(Rnd(page->PaperWidth() * fr01cm * scaleX + offsetX) - 1,
                                           Rnd(page->PaperHeight() * fr01cm * scaleY + offsetY) - 1)));

    {
        // The inner block ends the page's printing flag before its objects are drawn; each of them
        // gets a flag of its own below.
        const PrintingFlag flag(page, printer);
        page->Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    }
    // The page has drawn itself from the paper's corner, but its objects are placed from the
    // margins, so the offsets move only now. On a mirrored page LeftMargin already holds the
    // swapped value.
    offsetX += page->LeftMargin * fr01cm * scaleX;
    offsetY += page->TopMargin * fr01cm * scaleY;

    const int totalPages = GetCount();
    TList *objects = page->GetAllObjects();
    for (int i = 0; i < objects->Count(); ++i) {
        auto *view = dynamic_cast<TfrxView *>(objects->Item<TfrxComponent>(i));
        if (!view || (printer && !view->Printable))
            continue;
        const int x1 = Rnd(view->AbsLeft() * scaleX + offsetX);
        const int y1 = Rnd(view->AbsTop() * scaleY + offsetY);
        const int x2 = Rnd((view->AbsLeft() + view->Width()) * scaleX + offsetX);
        const int y2 = Rnd((view->AbsTop() + view->Height()) * scaleY + offsetY);
        // The 20 extra pixels on each side keep a view whose drawing reaches a little beyond its
        // bounds from being skipped at the edge of the clip. A metafile skips this test and
        // records every view.
        const QRect widened(QPoint(x1 - 20, y1 - 20), QPoint(x2 + 20, y2 + 20));
        if (!metafile && !canvas->RectVisible(widened))
            continue;
        if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(view)) {
            // Set before every draw, because a cached page may be drawn again for another copy or
            // at another print scale.
            memo->MacroTotalPages = totalPages;
            memo->MacroCopyNo = CurrentCopyNo;
            memo->PrintZoom = PrintScale;
        }
        const PrintingFlag flag(view, printer);
        view->Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    }
}

// Answers whether a view lies under the point. A drill-down header hit on its own still sets the
// cursor and takes the click, yet the answer is then false.
bool TfrxPreviewPages::ObjectOver(int index, int x, int y, TMouseButton button, TShiftState shift, Extended scale,
                                  Extended offsetX, Extended offsetY, bool click, TCursor &cursor)
{
    if (EngineRunning() || index < 0 || index >= GetCount())
        return false;
    TfrxReportPage *page = GetPage(index);
    if (!page)
        return false;
    TfrxReport *report = Report();
    TfrxCustomPreview *preview = report ? report->Preview() : nullptr;
    TfrxPreviewLink *link = frxPreviewLink(preview);
    const bool reportHints = preview && preview->UseReportHints;

    // The same test as in MirroredMargins, but the margin is only picked and the page stays
    // unchanged, so there is nothing to put back.
    const bool mirrored = page->MirrorMargins && index % 2 == 1;
    offsetX += scale * fr01cm * (mirrored ? page->RightMargin : page->LeftMargin);
    offsetY += scale * fr01cm * page->TopMargin;
    const int dx = Rnd(offsetX);
    const int dy = Rnd(offsetY);
    // Both messages are emptied first, so the link or hint of the object the mouse has just left
    // disappears when nothing replaces it.
    if (report) {
        report->SetProgressMessage(QString());
        report->SetProgressMessage(QString(), true);
    }

    TfrxGroupHeader *drill = nullptr;
    TfrxView *hit = nullptr;
    TList *objects = page->GetAllObjects();
    // Backwards, because DrawPage draws later objects over earlier ones: the first view hit is the
    // topmost.
    for (int i = objects->Count() - 1; i >= 0; --i) {
        auto *object = objects->Item<TfrxComponent>(i);
        const Extended left = object->AbsLeft();
        const Extended top = object->AbsTop();
        // Both edges count as inside, so a line of zero width or height can still be hit.
        const bool inside = x >= Rnd(left * scale) + dx && x <= Rnd((left + object->Width()) * scale) + dx
                            && y >= Rnd(top * scale) + dy && y <= Rnd((top + object->Height()) * scale) + dy;
        auto *header = dynamic_cast<TfrxGroupHeader *>(object);
        if (inside && header && header->DrillDown)
            drill = header;
        auto *view = dynamic_cast<TfrxView *>(object);
        if (!view)
            continue;
        if (!inside) {
            if (view->ShowHint && reportHints && link)
                link->ShowHints(false);
            continue;
        }
        hit = view;
        break;
    }

    if (hit) {
        // The scan stops at the hit view, so a header standing before it in the list was never
        // reached; it is found here as the view's parent.
        auto *parentHeader = dynamic_cast<TfrxGroupHeader *>(hit->Parent());
        if (parentHeader && parentHeader->DrillDown)
            drill = parentHeader;
        if (hit->Cursor != crDefault)
            cursor = TCursor(hit->Cursor);
        if (!hit->URL.isEmpty()) {
            if (report)
                report->SetProgressMessage(hit->URL);
            if (hit->Cursor == crDefault)
                cursor = crHandPoint;
        }
        if (!hit->Hint.isEmpty() && hit->ShowHint && reportHints) {
            if (link)
                link->ShowHints(true);
            // In "Total|Sum of rows" the part after the first bar becomes the message and "Total"
            // the hint. Without a bar the message is empty and the whole text is the hint.
            if (report)
                report->SetProgressMessage(hit->Hint.section(u'|', 1), true);
            if (link)
                link->SetHint(hit->Hint.section(u'|', 0, 0));
        }
        // Over a drill-down header a click counts as mere hovering here: it opens no link and runs
        // no click handler, since the block at the end uses it to toggle the group.
        if (!click || drill) {
            if (report && report->OnMouseOverObject)
                report->OnMouseOverObject(hit);
        } else {
            const QString url = hit->URL;
            if (url.startsWith(u'@')) {
                if (link) {
                    int pageNo = 1;
                    TryStrToInt(url.mid(1), pageNo);
                    link->SetPageNo(pageNo);
                }
            } else if (url.startsWith(u'#')) {
                int anchorPage = 0;
                int anchorTop = 0;
                if (AnchorPosition(url.mid(1), anchorPage, anchorTop) && link)
                    link->SetPosition(anchorPage + 1, anchorTop);
            } else if (!url.isEmpty()) {
                QString target;
                if (MayOpenLink(url, target))
                    DesktopOpenUrl(target);
                else if (report)
                    report->SetProgressMessage(QStringLiteral("Link not opened: %1").arg(url));
            }
            if (report) {
                bool modified = false;
                report->DoPreviewClick(hit, button, shift, modified);
                if (modified) {
                    ModifyPage(index, page);
                    if (link)
                        link->Repaint();
                }
            }
        }
    }

    if (drill) {
        cursor = crHandPoint;
        if (click && button == mbLeft && report) {
            TStringList *state = report->DrillState();
            // A name in the list marks a toggled group, so the first click adds it and the next
            // one removes it.
            const int at = state->IndexOf(drill->DrillName);
            if (at < 0)
                state->Add(drill->DrillName);
            else
                state->Delete(at);
            // The refresh may replace the pages, so page, hit and drill must not be dereferenced
            // after it; the return only compares hit with null.
            if (preview)
                preview->RefreshReport();
        }
    }
    return hit != nullptr;
}
