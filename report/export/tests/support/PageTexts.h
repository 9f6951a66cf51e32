#pragma once

// The texts of a prepared report's pages as the export walker hands them to a filter (macros
// resolved, page headers and footers left out as the filter asks): what an export must keep.

#include <QString>

#include <vector>

#include "report/core/ExportFilter.h"
#include "report/core/MemoView.h"
#include "report/core/WideStrings.h"

struct PageText
{
    QString Text;     // the memo's lines joined by line feeds
    bool Numeric;     // its display format is numeric
    QString Decimal;  // the format's decimal separator (empty: the process's)
};

class TPageTextsFilter : public TfrxCustomExportFilter
{
public:
    explicit TPageTextsFilter(bool suppressPageHeadersFooters = false) : TfrxCustomExportFilter(nullptr)
    {
        ShowDialog = false;
        ShowProgress = false;
        SuppressPageHeadersFooters = suppressPageHeadersFooters;
    }
    void StartPage(TfrxReportPage *, int) override { Pages.emplace_back(); }
    void ExportObject(TfrxComponent *object) override
    {
        auto *memo = dynamic_cast<TfrxCustomMemoView *>(object);
        if (!memo || Pages.empty() || !(memo->Printable || ExportNotPrintable))
            return;
        QString text = memo->Memo()->GetTextStr();
        text.remove(u'\r');
        while (text.endsWith(u'\n'))
            text.chop(1);
        if (text.trimmed().isEmpty())
            return;
        Pages.back().push_back(
            {text, memo->DisplayFormat()->Kind == fkNumeric, memo->DisplayFormat()->DecimalSeparator});
    }
    std::vector<std::vector<PageText>> Pages;
};
