// The engine on a dot-matrix page: the dot-matrix template prepared into the recording store lands
// on the character grid, and a text object whose bottom frame line lies half a row below it keeps a
// row for that line in a stretched band.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

#include "report/core/Bands.h"
#include "report/core/DMPObjects.h"
#include "report/core/tests/SerializerFixtures.h"
#include "report/core/tests/support/EngineTestKit.h"

using namespace support;

namespace {

// How far the value lies from the nearest multiple of the step, less the offset.
double OffGrid(double value, double step, double offset = 0)
{
    const double q = (value - offset) / step;
    return std::abs(q - std::nearbyint(q)) * step;
}

}  // namespace

TEST(EngineDMP, TemplateRowsLandOnTheGrid)
{
    EngineRun run;
    // The fixture's root element is the serializer tests' report class, which has no attributes of
    // its own: the report reads the element as its own root.
    sfixture::RegisterTestClasses();
    ASSERT_TRUE(run.Load(QStringLiteral("dot-matrix")));
    auto *rows = dynamic_cast<TfrxUserDataSet *>(run.Find(QStringLiteral("Rows")));
    ASSERT_NE(rows, nullptr);
    rows->RangeEnd = reCount;
    rows->RangeEndCount = 3;
    static_cast<TfrxDMPMemoView *>(run.Find(QStringLiteral("Value")))->SetText(QStringLiteral("[Line]"));
    ASSERT_TRUE(run.Prepare());
    ASSERT_EQ(run.Store()->GetCount(), 1);
    EXPECT_EQ(PrintedTexts(run, QStringLiteral("Value")), QStringList({"1", "2", "3"}));

    const QString trace = run.Trace();
    EXPECT_TRUE(XmlLintAccepts(trace.toUtf8()));
    const QRegularExpression element(
        QStringLiteral("<(band|object) name=\"([^\"]*)\" class=\"([^\"]*)\" left=\"([^\"]*)\" top=\"([^\"]*)\""));
    int memos = 0, lines = 0, commands = 0, bands = 0;
    for (auto it = element.globalMatch(trace); it.hasNext();) {
        const auto m = it.next();
        const QString cls = m.captured(3);
        const double left = m.captured(4).toDouble(), top = m.captured(5).toDouble();
        const std::string what = (m.captured(2) + u' ' + cls).toStdString();
        if (m.captured(1) == u"band") {
            ++bands;
            EXPECT_LT(OffGrid(top, fr1CharY), 1e-6) << what << " top " << top;
        } else if (cls == u"TfrxDMPLineView") {
            ++lines;
            EXPECT_LT(OffGrid(left, fr1CharX, fr1CharX / 2), 1e-6) << what << " left " << left;
            EXPECT_LT(OffGrid(top, fr1CharY, fr1CharY / 2), 1e-6) << what << " top " << top;
        } else {
            cls == u"TfrxDMPCommand" ? ++commands : ++memos;
            EXPECT_LT(OffGrid(left, fr1CharX), 1e-6) << what << " left " << left;
            EXPECT_LT(OffGrid(top, fr1CharY), 1e-6) << what << " top " << top;
        }
    }
    EXPECT_EQ(bands, 4);
    EXPECT_EQ(memos, 1 + 3 * 2);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(commands, 1 + 3);
    const QString written = WriteTraceFile(QStringLiteral("dot-matrix"), trace);
    EXPECT_EQ(CheckTrace(written, {"--rows-band", "Detail", "--row-cell", "Value", "--rows", "3"}).toStdString(), "");
}

TEST(EngineDMP, BottomFrameKeepsARow)
{
    struct Case {
        const char *what;
        Extended framedTop, framedHeight;  // the bottom-framed memo
        Extended plainTop, plainHeight;    // an unframed memo
        bool maxHeight;                    // the framed memo reaches the band's bottom
        Extended bandHeight, framedPrinted;
    };
    const Case cases[] = {
        {"framed lowest", 17, 34, 0, 17, false, 68, 34},
        {"tie with an unframed one", 0, 34, 17, 17, false, 51, 34},
        {"unframed lowest", 0, 17, 17, 34, false, 51, 17},
        {"framed with smMaxHeight", 0, 17, 17, 34, true, 51, 34},
        {"framed lowest with smMaxHeight", 0, 51, 0, 17, true, 68, 51},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EngineRun run;
        FedRows rows(QStringLiteral("Rows"), 1);
        auto *page = new TfrxDMPPage(run.Report.get());
        page->SetName(QStringLiteral("Page1"));
        auto *band = new TfrxMasterData(page);
        band->SetName(QStringLiteral("Detail"));
        band->SetBounds(0, 0, 768, 17);
        band->Stretched = true;
        band->SetDataSet(rows.DataSet.get());
        auto *framed = new TfrxDMPMemoView(band);
        framed->SetName(QStringLiteral("Framed"));
        framed->SetBounds(9.6, c.framedTop, 96, c.framedHeight);
        framed->Frame()->SetTyp({ftBottom});
        if (c.maxHeight)
            framed->StretchMode = smMaxHeight;
        auto *plain = new TfrxDMPMemoView(band);
        plain->SetName(QStringLiteral("Plain"));
        plain->SetBounds(192, c.plainTop, 96, c.plainHeight);
        ASSERT_TRUE(run.Prepare());
        ASSERT_EQ(run.Store()->GetCount(), 1);
        const RecordingStore::Entry &printed = run.Store()->PageAt(0).Objects.at(0);
        EXPECT_EQ(printed.Name, u"Detail");
        EXPECT_DOUBLE_EQ(printed.Height, c.bandHeight);
        const TfrxComponent *framedCopy = nullptr;
        for (const RecordingStore::Entry &child : printed.Children)
            if (child.Name == u"Framed")
                framedCopy = child.Copy.get();
        ASSERT_NE(framedCopy, nullptr);
        EXPECT_DOUBLE_EQ(framedCopy->Height(), c.framedPrinted);
    }
}
