#pragma once

// Test equipment of the spreadsheet export by automation, shared by its call-log tests and its
// checks against the office.

#include <memory>

#include "report/core/MemoView.h"
#include "report/export/tests/RtfTestTools.h"

namespace xlstest {

using namespace rtftest;

// The golden layout: a bold justified title, a numeric cell with separators of its own, a
// number that is none, a 2 x 3 memo at B2, rotated memos and a picture.
inline std::unique_ptr<MatrixScene> SheetScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage(10);
    auto *band = NewBand(page.get(), 0, 160);
    TfrxMemoView *title = Memo(band, 0, 0, 50, 20, QStringLiteral("Title"));
    title->Font()->SetStyle({fsBold});
    title->HAlign = haBlock;
    title->Frame()->SetTyp(AllSides);
    Memo(band, 50, 0, 50, 20, QStringLiteral("%"))->SetRotation(45);
    Memo(band, 100, 0, 50, 20, QStringLiteral("up"))->SetRotation(300);
    Memo(band, 150, 0, 50, 20, QStringLiteral("down"))->SetRotation(180);
    TfrxMemoView *number = Memo(band, 0, 20, 50, 20, QStringLiteral("1 234,50"));
    TfrxFormat format;
    format.Kind = fkNumeric;
    format.DecimalSeparator = QStringLiteral(",");
    format.ThousandSeparator = QStringLiteral(" ");
    format.FormatStr = QStringLiteral("%2.2f");
    number->SetDisplayFormat(&format);
    TfrxMemoView *notNumber = Memo(band, 0, 40, 50, 20, QStringLiteral("1-2"));
    format.FormatStr.clear();
    notNumber->SetDisplayFormat(&format);
    Memo(band, 0, 60, 50, 20, QStringLiteral("c3"));
    Memo(band, 50, 20, 100, 60, QStringLiteral("span\r\n"))->Frame()->SetTyp({ftLeft, ftBottom});
    Picture(band, 150, 20, 50, 60, 4, 4);
    scene->Pages.push_back(std::move(page));
    return scene;
}

} // namespace xlstest
