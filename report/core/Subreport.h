#pragma once

// The object that runs another report page in its place.

#include "report/core/Views.h"

class TfrxReportPage;

class TfrxSubreport : public TfrxView
{
    KILNAR_CLASS(TfrxSubreport, TfrxView)
public:
    // Not shown in the preview; framed on all sides, light grey, its name in Tahoma 8.
    explicit TfrxSubreport(TComponent *owner);
    ~TfrxSubreport() override;
    static void PublishProperties(TPublisher<TfrxSubreport> &p);
    void Notification(TComponent *component, TOperation operation) override;
    QString GetDescription() const override;
    // The view, then the object's name at its top left corner.
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

    TfrxReportPage *Page() const { return FPage; }
    // Links the page back to this object; the page shown before is let go.
    void SetPage(TfrxReportPage *value);

    bool PrintOnParent = false;

private:
    TfrxReportPage *FPage = nullptr;
};
