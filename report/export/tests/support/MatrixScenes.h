#pragma once

// Hand-made prepared pages fed to a matrix filter the way the export walker calls a filter:
// StartPage, ExportObject for each band and each of its views, FinishPage, and Start/Finish
// around all pages.

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class TfrxCustomExportFilter;
class TfrxReportPage;

struct MatrixScene
{
    MatrixScene();
    ~MatrixScene();
    // Pages in export order; each owns its bands and views.
    std::vector<std::unique_ptr<TfrxReportPage>> Pages;

    // Start, every page, Finish.
    void Export(TfrxCustomExportFilter &filter);
    // The page drawn as the preview draws it (scale 1, no offset) on white.
    QImage Paint(int pageIndex) const;
};

// Overlapping memos, a shadowed memo, transparent and filled rectangles, a memo over the filled
// one, a diagonal line, rotated and hatched memos, a picture, a "#A" link, page header and footer,
// on two pages with mirrored margins.
std::unique_ptr<MatrixScene> MakeMatrixCasesScene();

// A list of rows of seven text cells under a title and a column header, with page numbers in the
// footer; rowsPerPage rows a page.
std::unique_ptr<MatrixScene> MakeListScene(int rows, int rowsPerPage = 40);
