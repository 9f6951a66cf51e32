/*
 * Checks how a status text reaches the panel and the history window. SetStatusBarGeneral writes to
 * panel 0 and, once the global frmStatus is set, adds a timed line to that form. RecordingPanels
 * takes the place of the main window.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTimer>

#include "app/FormStatus.h"
#include "archive/Language.h"

namespace {

struct RecordingPanels : StatusPanels {
    // Indexed without a check, so only panels 0 and 1 may be written.
    QString panel[2];
    void SetPanelText(int index, const QString &text) override { panel[index] = text; }
};

// 2026-12-12 14:03:27.489
TDateTime At(int h, int m, int s, int ms)
{
    return EncodeDate(2026, 12, 12) + EncodeTime(h, m, s, ms);
}

} // namespace

TEST(FormStatus, LineIsTimeToTenthsThenText)
{
    // Tenths are cut, not rounded: 489 ms gives ",4".
    EXPECT_EQ(StatusHistoryLine(At(14, 3, 27, 489), QString::fromUtf8("Связь")),
              QString::fromUtf8("14:03:27,4: Связь"));
    EXPECT_EQ(StatusHistoryLine(At(0, 0, 0, 0), "x"), "00:00:00,0: x");
}

TEST(FormStatus, StartUpTextOnlyInPanelThenAlsoInHistory)
{
    RecordingPanels panels;
    frmStatus = nullptr;
    SetStatusBarGeneral(&panels, "starting");
    EXPECT_EQ(panels.panel[0], "starting");

    TfrmStatus form;
    frmStatus = &form;
    EXPECT_TRUE(form.Lines().isEmpty() || form.Lines() == QStringList{""});
    SetStatusBarGeneral(&panels, "ready");
    // The form is a local object, so the global must let go of it before the test ends.
    frmStatus = nullptr;
    EXPECT_EQ(panels.panel[0], "ready");
    const QStringList lines = form.Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(",") == false && lines[0].endsWith(": ready")) << lines[0].toStdString();
    EXPECT_EQ(lines[0].size(), QString("hh:mm:ss,z: ready").size());

    panels.panel[1] = "progress";
    ClearStatus(&panels);
    EXPECT_EQ(panels.panel[0], "");
    EXPECT_EQ(panels.panel[1], "");
}

TEST(FormStatus, HistoryKeepsTheLastTenThousandLines)
{
    TfrmStatus form;
    const TDateTime t = At(10, 0, 0, 0);
    for (int i = 0; i < TfrmStatus::MaxLines + 5; ++i)
        form.AddLine(t, QString::number(i));
    const QStringList lines = form.Lines();
    ASSERT_EQ(lines.size(), TfrmStatus::MaxLines);
    EXPECT_EQ(lines.first(), "10:00:00,0: 5");
    EXPECT_EQ(lines.last(), "10:00:00,0: " + QString::number(TfrmStatus::MaxLines + 4));
}

TEST(FormStatus, CaptionInTheChosenLanguageStartsFreeAndHidden)
{
    const int saved = LanguageIndex;
    LanguageIndex = 1;
    TfrmStatus form(nullptr, 123);
    // Restored before the title is read, so the caption must have been chosen during construction.
    LanguageIndex = saved;
    EXPECT_EQ(form.windowTitle(), "History of messages in the status bar");
    EXPECT_EQ(form.Tag, 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.height(), 123);
    EXPECT_TRUE(form.TimerSaveFormParam->isActive());
}
