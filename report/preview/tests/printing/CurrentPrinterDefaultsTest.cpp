// Report pages take their defaults from the current printer once the printer layer answers them,
// and a report makes the printer its print options name current.
#include <gtest/gtest.h>

#include "PrintServer.h"
#include "report/core/CoreUnit.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/preview/CurrentPrinterDefaults.h"
#include "report/preview/PreviewHooks.h"
#include "report/preview/Printers.h"

TEST(CurrentPrinterDefaults, PagesTakeTheCurrentPrintersPaper)
{
    TfrxPrinters *printers = frxPrinters();
    printers->SetPrinterIndex(printers->IndexOf(QStringLiteral("kilnar-ps")));
    const TfrxCustomPrinter *printer = printers->GetCurrentPrinter();
    ASSERT_NE(printer, nullptr);
    frxInstallPrinterDefaults();
    TfrxReportPage page(nullptr);
    page.SetPaperSize(DMPAPER_A3);
    page.SetDefaults();
    frxSetPrinterDefaults(nullptr);
    EXPECT_EQ(page.PaperSize(), printer->DefPaper());
    EXPECT_EQ(page.PaperWidth(), printer->DefPaperWidth());
    EXPECT_EQ(page.PaperHeight(), printer->DefPaperHeight());
    EXPECT_EQ(page.Orientation(), printer->DefOrientation());
    EXPECT_EQ(page.LeftMargin, 10);
    EXPECT_EQ(page.PaperSize(), DMPAPER_A4);  // the queue's default paper
}

TEST(CurrentPrinterDefaults, AReportSelectsThePrinterItsOptionsName)
{
    frxReportCoreStart();
    frxInstallPreviewHooks();
    TfrxPrinters *printers = frxPrinters();
    const int raw = printers->IndexOf(QStringLiteral("kilnar-raw"));
    const int ps = printers->IndexOf(QStringLiteral("kilnar-ps"));
    ASSERT_GE(raw, 0);
    ASSERT_GE(ps, 0);
    printers->SetPrinterIndex(ps);
    TfrxReport report(nullptr);
    report.PrintOptions()->Printer = QStringLiteral("KILNAR-RAW");
    report.SelectPrinter();
    EXPECT_EQ(printers->PrinterIndex(), raw);
    // A name the print system does not know changes nothing.
    report.PrintOptions()->Printer = QStringLiteral("kilnar-gone");
    report.SelectPrinter();
    EXPECT_EQ(printers->PrinterIndex(), raw);
}
