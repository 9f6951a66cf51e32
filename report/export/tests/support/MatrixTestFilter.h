#pragma once

// Test equipment for the table-shaped exports: a filter that feeds an export matrix the way those
// filters do, and a stable text dump of a prepared matrix that check_matrix.py reads.

#include <QString>

#include <memory>

#include "report/core/ExportFilter.h"
#include "report/export/ExportMatrix.h"

// The settings the later filters use.
enum TMatrixProfile {
    mpDefault,
    mpHTML, // Inaccuracy 0.5, RemoveDoubleFrames
    mpRTF,  // FillBackground with CropFillBackground, Inaccuracy 10
    mpXLS,  // CellWidthLimit 2000, CellHeightLimit 546, EmptyLines off
};

QString MatrixProfileName(TMatrixProfile profile);
void ApplyMatrixProfile(TfrxIEMatrix &matrix, TMatrixProfile profile);

class TMatrixTestFilter : public TfrxCustomExportFilter
{
public:
    explicit TMatrixTestFilter(TMatrixProfile profile = mpDefault);
    ~TMatrixTestFilter() override;

    // Makes the matrix with the profile and the report.
    bool Start() override;
    // Printable views (all with ExportNotPrintable) go to AddObject; page header and footer
    // bands are handed to the matrix as such.
    void ExportObject(TfrxComponent *object) override;
    // AddPage with the page's orientation, size, margins and mirroring.
    void FinishPage(TfrxReportPage *page, int index) override;
    // Prepare.
    void Finish() override;

    TfrxIEMatrix *Matrix() const { return FMatrix.get(); }
    TMatrixProfile Profile() const { return FProfile; }

private:
    TMatrixProfile FProfile;
    std::unique_ptr<TfrxIEMatrix> FMatrix;
};

// Positions, grid, placements, styles and pages as text; numbers with 4 decimals and '.'.
QString DumpMatrix(const TfrxIEMatrix &matrix);
