// The printer list without a print server, and the virtual printer's geometry.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "report/core/Resources.h"
#include "report/preview/Printers.h"

namespace {

// Points the print system at a socket nobody serves, for the test's duration.
class NoPrintServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so
        // TearDown unsets the variable in either case.
        saved_ = qgetenv("CUPS_SERVER");
        const QByteArray sock = QByteArrayLiteral(KILNAR_BIN_DIR "/nobody-serves-this.sock");
        qputenv("CUPS_SERVER", sock);
        // libcups may have read CUPS_SERVER earlier in this process, so the library's own setting
        // is changed as well as the environment.
        cupsSetServer(sock.constData());
    }
    void TearDown() override
    {
        if (saved_.isEmpty())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", saved_);
        // A null name sends libcups back to its default server. It comes after the environment is
        // restored, so a new lookup finds the old value.
        cupsSetServer(nullptr);
    }

private:
    QByteArray saved_;
};

} // namespace

TEST_F(NoPrintServer, OnlyTheVirtualPrinterIsListed)
{
    TfrxPrinters printers;
    EXPECT_EQ(printers.Printers(), QStringList{frxResources()->Get(QStringLiteral("prVirtual"))});
    EXPECT_FALSE(printers.HasPhysicalPrinters());
    EXPECT_EQ(printers.PrinterIndex(), 0);
    TfrxCustomPrinter *p = printers.GetCurrentPrinter();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->Initialized());
    EXPECT_EQ(p->DPI(), QPoint(600, 600));
    EXPECT_EQ(p->DefPaper(), 9);
    EXPECT_EQ(p->Papers().Count(), 67);
    // An unknown name gives 256, the number VirtualPrinterGeometry expects for sizes outside the
    // table.
    EXPECT_EQ(p->PaperNameToNumber(QStringLiteral("no such paper")), 256);
    EXPECT_EQ(printers.GetItem(-1), nullptr);
    // The upper-cased name must still find entry 0, so the lookup has to ignore case.
    EXPECT_EQ(printers.IndexOf(frxResources()->Get(QStringLiteral("prVirtual")).toUpper()), 0);
    // Nothing is printed, and nothing fails.
    p->BeginDoc();
    p->BeginPage();
    p->EndPage();
    p->EndDoc();
}

TEST_F(NoPrintServer, VirtualPrinterGeometry)
{
    TfrxPrinters printers;
    TfrxCustomPrinter *p = printers.GetCurrentPrinter();
    ASSERT_TRUE(p);
    struct Case { int paper; Extended w, h; TPrinterOrientation o; int expPaper; Extended expW, expH; };
    const Case cases[] = {
        {9, 0, 0, poPortrait, 9, 210, 297},
        {9, 0, 0, poLandscape, 9, 297, 210},
        {48, 100, 150, poPortrait, 256, 100, 150}, // not a table size: taken as custom
        {0, 80, 90, poPortrait, 256, 80, 90},
        {256, 123, 45, poLandscape, 256, 123, 45},
    };
    for (const Case &c : cases) {
        // All cases share one printer, so each call must replace what the last one left. Paper 9
        // with zero sizes takes 210 x 297 from the table, and landscape swaps them; custom paper
        // 256 keeps its 123 x 45 even in landscape.
        p->SetViewParams(c.paper, c.w, c.h, c.o);
        EXPECT_EQ(p->Paper(), c.expPaper) << c.paper;
        EXPECT_EQ(p->PaperWidth(), c.expW) << c.paper;
        EXPECT_EQ(p->PaperHeight(), c.expH) << c.paper;
        EXPECT_EQ(p->Orientation(), c.o);
        for (Extended m : {p->LeftMargin(), p->TopMargin(), p->RightMargin(), p->BottomMargin()})
            EXPECT_EQ(m, 5);
    }
    p->SetPrintParams(8, 0, 0, poPortrait, 4, dmVertical, 3);
    EXPECT_EQ(p->PaperWidth(), 297);
    EXPECT_EQ(p->Bin(), 4);
}
