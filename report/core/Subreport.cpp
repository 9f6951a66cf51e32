/*
 * Implements a view that stands for another report page and keeps the two linked in both
 * directions. SetPage changes both ends together and registers for the page's free notification.
 * Whichever side is destroyed first, the other loses its pointer: Notification handles the page,
 * the destructor handles this object.
 */
#include "report/core/Subreport.h"

#include "platform/graphics/Canvas.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"

TfrxSubreport::TfrxSubreport(TComponent *owner)
    : TfrxView(owner)
{
    SetObjectStyle(ObjectStyle() - TfrxComponentStyle{csPreviewVisible});
    Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetSize(8);
    SetColor(12632256);
}

TfrxSubreport::~TfrxSubreport()
{
    // Takes this object out of the page's back link and notification list before it is gone.
    SetPage(nullptr);
}

void TfrxSubreport::PublishProperties(TPublisher<TfrxSubreport> &p)
{
    p.Object("Page", &TfrxSubreport::Page, &TfrxSubreport::SetPage);
    p.Boolean("PrintOnParent", &TfrxSubreport::PrintOnParent, &TfrxSubreport::PrintOnParent).Default(false);
}

void TfrxSubreport::Notification(TComponent *component, TOperation operation)
{
    TfrxView::Notification(component, operation);
    // Only the pointer is dropped: SetPage would call into a page that may already be in
    // destruction.
    if (operation == opRemove && component == FPage)
        FPage = nullptr;
}

QString TfrxSubreport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obSubRep"));
}

void TfrxSubreport::SetPage(TfrxReportPage *value)
{
    if (FPage == value)
        return;
    if (FPage) {
        FPage->RemoveFreeNotification(this);
        // Another subreport may have taken the page since; its back link must then stay.
        if (FPage->SubReport() == this)
            FPage->SetSubReport(nullptr);
    }
    FPage = value;
    if (FPage) {
        FPage->FreeNotification(this);
        FPage->SetSubReport(this);
    }
}

void TfrxSubreport::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY)
{
    TfrxView::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
    canvas->SetFont(Font());
    // A clear brush lets the text be drawn without a background box over the view.
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOut(DrawLeft + 2, DrawTop + 2, Name());
}
