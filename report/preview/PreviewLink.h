#pragma once

// What the prepared pages ask of the preview control they are shown in, beyond the report's
// abstract preview: moving to a page or a position, its hints, its message and repainting. The
// preview control implements it; the store reaches it through the report's Preview.

#include <QString>

#include "report/core/Services.h"

class TfrxPreviewLink
{
public:
    virtual ~TfrxPreviewLink() = default;
    // Page numbers from 1.
    virtual void SetPageNo(int pageNo) = 0;
    // The page (from 1) and the top (report pixels) to show.
    virtual void SetPosition(int pageNo, int top) = 0;
    // Whether the control shows hints at all (off while the mouse is over no object with one).
    virtual void ShowHints(bool on) = 0;
    // The control's own hint.
    virtual void SetHint(const QString &hint) = 0;
    virtual void HideMessage() = 0;
    virtual void Repaint() = 0;
};

// The link of a preview control, or nullptr when it has none.
inline TfrxPreviewLink *frxPreviewLink(TfrxCustomPreview *preview)
{
    return dynamic_cast<TfrxPreviewLink *>(preview);
}
