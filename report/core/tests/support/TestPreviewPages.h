/*
 * Fills the pages interface with calls that do nothing and answers that are empty: counts and
 * positions are 0, pointers null and success flags false. No call depends on an earlier one, so
 * they may come in any order. The one state it adds is the picture counter, which gives each
 * picture its index.
 */
#pragma once

// Prepared pages that keep nothing: a stand-in wherever a report needs its pages object. Pictures
// handed to it are counted and numbered.

#include "report/core/Services.h"
#include "report/core/Views.h"

namespace support {

class TestPreviewPages : public TfrxCustomPreviewPages
{
    KILNAR_CLASS(TestPreviewPages, TfrxCustomPreviewPages)
public:
    using TfrxCustomPreviewPages::TfrxCustomPreviewPages;
    int GetCount() override { return 0; }
    // Null for every index, in step with GetCount: a loop bounded by the count never gets here,
    // but a caller that asks directly must check for null.
    TfrxReportPage *GetPage(int) override { return nullptr; }
    TfrxPoint GetPageSize(int) override { return {}; }
    // Leaves Pictures alone, so numbering goes on after a clear instead of restarting at 1.
    void Clear() override {}
    void Initialize() override {}
    void AddObject(TfrxComponent *) override {}
    void AddPage(TfrxReportPage *) override {}
    void AddSourcePage(TfrxReportPage *) override {}
    void AddToSourcePage(TfrxComponent *) override {}
    void BeginPass() override {}
    void ClearFirstPassPages() override {}
    void CutObjects(int) override {}
    void Finish() override {}
    void IncLogicalPageNumber() override {}
    void ResetLogicalPageNumber() override {}
    void PasteObjects(Extended, Extended) override {}
    void ShiftAnchors(int, int) override {}
    // Numbers the pictures it is handed, from 1, as a picture store does.
    void AddPicture(TfrxPictureView *picture) override
    {
        // The increment comes first: from 0, two calls store 1 and then 2. A view handed in twice
        // is renumbered, and a null one would crash.
        picture->ImageIndex = ++Pictures;
    }
    int Pictures = 0;
    bool BandExists(TfrxBand *) override { return false; }
    int GetCurPosition() override { return 0; }
    int GetAnchorCurPosition() override { return 0; }
    Extended GetLastY(Extended) override { return 0; }
    int GetLogicalPageNo() override { return 0; }
    int GetLogicalTotalPages() override { return 0; }
    void AddEmptyPage(int) override {}
    void DeletePage(int) override {}
    void ModifyPage(int, TfrxReportPage *) override {}
    void DrawPage(int, TCanvas *, Extended, Extended, Extended, Extended) override {}
    bool ObjectOver(int, int, int, TMouseButton, TShiftState, Extended, Extended, Extended, bool,
                    TCursor &) override
    {
        // The cursor reference is not written, so the caller's value stays.
        return false;
    }
    void AddFrom(TfrxReport *) override {}
    void LoadFromStream(TStream *, bool) override {}
    void SaveToStream(TStream *) override {}
    bool LoadFromFile(const QString &, bool) override { return false; }
    void SaveToFile(const QString &) override {}
    bool Print() override { return false; }
    bool Export(TfrxCustomExportFilter *) override { return false; }
};

}  // namespace support
