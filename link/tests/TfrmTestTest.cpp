/*
 * Works the TfrmTest dialog against an emulated recorder on a simulated clock. A test first
 * prepares the stored settings, the recorder's state and its faults, then opens the dialog through
 * the link's own action, as the main window does. Inside the script, RunFor advances time so that
 * polls go out and answers arrive, and the results are read from the labels, the host's status
 * panel and lamp, and the wire log. The dialog also depends on the globals FormatSettings,
 * LanguageIndex and DeviceImage, so the fixture sets them before each test and puts them back in
 * order afterwards.
 */
#include "archive/Language.h"
#include "link/DeviceImage.h"
#include "link/FakeSerialPort.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/TfrmTest.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ScriptedUi.h"
#include "tools/recorder-emulator/RecorderEmulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Looks at the WindowText role, the one a QLabel draws its text with by default.
bool IsRed(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

class TfrmTestTest : public EmulatedLinkTest<> {
protected:
    // The program runs with the decimal comma; the clocks start well after program start, as a
    // dialog opened by a user would.
    static constexpr qint64 Start = 100000;

    // Start is a static constant, so it can be passed to the base before this object's own members
    // exist.
    TfrmTestTest() : EmulatedLinkTest(Start) {}

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Settings go to a file in the temporary folder, so a test neither reads nor changes those
        // of the user running it.
        link.Discovery().SettingsFile = home.filePath(QStringLiteral("Kilnar.ini"));
        // Must be saved before the separator is changed, or TearDown would put the changed value
        // back.
        savedSettings = FormatSettings;
        FormatSettings.DecimalSeparator = u',';
        LanguageIndex = 0;
        DeviceImage = TDeviceImage();
        // The computer's clock agrees with the recorder's as set.
        link.CurrentTime = [this] { return RecorderEmulator::DefaultClock() + clock.TickCount() / 86400000.0; };
        // Raw sensor words. With the SHT21 the dialog shows them as 17,5 °C, 55,0% and 1,000 мм,
        // the values expected throughout the tests below.
        recorder.State().SensorWords[0] = 6000;
        recorder.State().SensorWords[1] = 2000;
        recorder.State().SensorWords[2] = 1000;
    }
    void TearDown() override
    {
        // These globals outlive the fixture; a comma or a filled image left here would change the
        // results of later tests in the same run.
        FormatSettings = savedSettings;
        LanguageIndex = 0;
        DeviceImage = TDeviceImage();
    }

    // Builds a new IniFile for each access, so the fixture holds on to no values from before the
    // dialog wrote its own.
    IniFile Settings() const { return IniFile(link.SettingsFile()); }
    // Values are written as text, which lets a test store something malformed such as "x" for a
    // number.
    void Store(const QString &key, const QString &value) { Settings().WriteString(QStringLiteral("SelfTest"), key, value); }
    // A missing key gives an empty string, which a test can tell from a stored "N".
    QString Stored(const QString &key) const { return Settings().ReadString(QStringLiteral("SelfTest"), key, QString()); }

    // Opens the dialog through the main window's action; `script` works it, then it is closed with
    // the exit button.
    void Open(const std::function<void(TfrmTest &)> &script)
    {
        // The script has to be registered before the action runs, because the dialog is modal and
        // is worked inside that call. Casting to a reference throws if some other dialog turns up.
        ui.ExpectModal([&](QDialog &d) {
            auto &form = dynamic_cast<TfrmTest &>(d);
            script(form);
            form.ButtonExitClick();
            return form.result();
        });
        link.ASelfcheckExecute();
        ui.VerifyAndClear();
    }
    // The battery figures of the last registration, as a read of two processes left them.
    static void SetLastProcessBattery()
    {
        // Voltages are in millivolts: 3420 is shown as 3,42 В. The process count matters as well,
        // since with none the dialog shows a "not read" text in place of the figures.
        DeviceImage.ProcessCount = 2;
        DeviceImage.BatteryMinVoltage = 3420;
        DeviceImage.BatteryAvgVoltage = 3510;
        DeviceImage.DrawdownMax = 160;
        DeviceImage.DrawdownAvg = 95;
    }
    // One poll now, as the measure button gives it (auto-repeat goes off).
    void Measure(TfrmTest &form)
    {
        form.btnMeasClick();
        // Covers the delay before the poll, two silence timeouts and half a second to spare, so
        // that a poll whose answer is cut short has also finished when this returns.
        form.RunFor(TfrmTest::FirstPollDelayMs + 2 * RecorderLink::SilenceTimeoutMs + 500);
    }
    // Ticks at which 0B F4 went out.
    QList<qint64> PollTicks() const
    {
        QList<qint64> ticks;
        // Matches a record holding just the first byte of the request, so a poll counts once, at
        // the tick its first byte was sent.
        for (const FakeSerialPort::WireRecord &r : port.WireLog())
            if (r.FromHost && r.Bytes == RecorderProtocol::SelfTestFrame().left(1))
                ticks.append(r.Tick);
        return ticks;
    }

    QTemporaryDir home;
    ScriptedUi ui;
    TFormatSettings savedSettings;
};

TEST_F(TfrmTestTest, OpeningObservesTheSpacingAndReadsTheStoredSettings)
{
    // The link may not send before this tick, so opening the dialog has to wait 1.5 s of simulated
    // time and then reserve the next 2 s.
    link.NextCommandTick = Start + 1500;
    // The stored value is a zero-based index into the list, not seconds: 3 selects "4 сек".
    Store(QStringLiteral("Period"), QStringLiteral("3"));
    Store(QStringLiteral("Auto"), QStringLiteral("No"));
    host.SetStatusBarGeneral(QStringLiteral("old"));
    Open([&](TfrmTest &form) {
        EXPECT_GE(clock.TickCount(), Start + 1500);
        EXPECT_EQ(link.NextCommandTick, clock.TickCount() + 2000);
        EXPECT_TRUE(host.Panels[0].isEmpty());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Диагностика"));
        EXPECT_EQ(form.ComboBoxPeriod->count(), 10);
        EXPECT_EQ(form.ComboBoxPeriod->currentText(), QStringLiteral("4 сек"));
        EXPECT_FALSE(form.CheckBoxAutoRetry->isChecked());
        EXPECT_TRUE(form.LabelT->text().isEmpty());
        // The opening poll comes 100 ms later even without auto-repeat.
        EXPECT_EQ(form.Timer1Due(), clock.TickCount() + 100);
        // isHidden reads the label's own flag, so the check does not depend on the dialog being on
        // screen.
        EXPECT_TRUE(form.LabelAlarm->isHidden());
        EXPECT_TRUE(form.LableSHTType->isHidden());
    });
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);
    EXPECT_FALSE(link.LinkBusy);
}

TEST_F(TfrmTestTest, StoredPeriodOutsideTheListSelectsOneSecond)
{
    // A number outside indexes 0 to 9 falls back to the first entry, while text that is no number
    // gives the default index 1, "2 сек". Index 9 is the last valid one.
    const struct {
        const char *stored;
        const char *shown;
    } cases[] = {{"12", "1 сек"}, {"-1", "1 сек"}, {"x", "2 сек"}, {nullptr, "2 сек"}, {"9", "10 сек"}};
    for (const auto &c : cases) {
        if (c.stored)
            Store(QStringLiteral("Period"), QString::fromLatin1(c.stored));
        Open([&](TfrmTest &form) { EXPECT_EQ(form.ComboBoxPeriod->currentText(), QString::fromUtf8(c.shown)) << c.stored; });
    }
}

TEST_F(TfrmTestTest, AutoRepeatKeepsAFixedRhythmUntilUnchecked)
{
    Store(QStringLiteral("Period"), QStringLiteral("1"));
    // Auto is missing: on by default.
    Open([&](TfrmTest &form) {
        // Unchecked while the fourth poll runs: that poll ends, no other follows.
        clock.SetPumpHook([&] {
            // Runs while the dialog waits, which is how the box can be cleared in the middle of a
            // poll. Testing isChecked makes it act once.
            if (link.SelfTestBusy && PollTicks().size() == 4 && form.CheckBoxAutoRetry->isChecked())
                form.CheckBoxAutoRetry->setChecked(false);
        });
        // Twenty seconds would hold about ten polls at this period, so finding four shows that the
        // repetition stopped.
        form.RunFor(20000);
        clock.SetPumpHook(nullptr);
        EXPECT_EQ(host.Panels[0], QStringLiteral("Данные самотестирования приняты"));
    });
    const QList<qint64> ticks = PollTicks();
    // An assertion that ends the test here, because the lines below index up to ticks[3].
    ASSERT_EQ(ticks.size(), 4);
    // The first poll of an opening is followed at once, then every 2 s on the dot.
    EXPECT_LT(ticks[1] - ticks[0], 100);
    // Measured from start to start: the time a poll takes must not be added to the period.
    EXPECT_EQ(ticks[2] - ticks[1], 2000);
    EXPECT_EQ(ticks[3] - ticks[2], 2000);
    EXPECT_EQ(Stored(QStringLiteral("Auto")), QStringLiteral("N"));
    EXPECT_FALSE(link.SelfTestBusy);
}

TEST_F(TfrmTestTest, MeasureGivesExactlyOnePollAndStopsTheRepetition)
{
    Open([&](TfrmTest &form) {
        form.RunFor(3000);
        EXPECT_GE(PollTicks().size(), 2);
        // Drops the polls of the automatic repetition, so the count below begins with the click.
        port.ClearWireLog();
        form.btnMeasClick();
        EXPECT_FALSE(form.CheckBoxAutoRetry->isChecked());
        form.RunFor(15000);
        EXPECT_EQ(PollTicks().size(), 1);
    });
    EXPECT_EQ(Stored(QStringLiteral("Auto")), QStringLiteral("N"));
}

TEST_F(TfrmTestTest, PeriodChangeIsStoredAndPollsAtOnce)
{
    Store(QStringLiteral("Auto"), QStringLiteral("N"));
    Open([&](TfrmTest &form) {
        // Lets the opening poll finish first; it comes even with auto-repeat off and would
        // otherwise be counted below.
        form.RunFor(5000);
        port.ClearWireLog();
        // Index 4 is the fifth entry. Setting it from code does not emit Qt's activated signal, so
        // the handler is called explicitly.
        form.ComboBoxPeriod->setCurrentIndex(4);
        form.ComboBoxPeriodChange();
        form.RunFor(20000);
        EXPECT_EQ(PollTicks().size(), 1);
    });
    EXPECT_EQ(Stored(QStringLiteral("Period")), QStringLiteral("4"));
}

TEST_F(TfrmTestTest, ClockIsRedWhenMoreThanThirtySecondsOff)
{
    const struct {
        int offset;
        // The limit applies in both directions: 29 s fast or slow is accepted, 31 s is red.
        bool red;
    } cases[] = {{0, false}, {29, false}, {-29, false}, {31, true}, {-31, true}};
    Store(QStringLiteral("Auto"), QStringLiteral("N"));
    for (const auto &c : cases) {
        recorder.Faults().ClockOffsetSeconds = c.offset;
        Open([&](TfrmTest &form) {
            form.RunFor(1000);
            EXPECT_EQ(IsRed(form.LabelDateTime), c.red) << c.offset;
            // The text is checked for the first case alone, since simulated time runs on and later
            // openings show later times.
            if (c.offset == 0) {
                // 09:00:00 at tick 0, polled 100 s and 100 ms later.
                EXPECT_EQ(form.LabelDateTime->text(), QStringLiteral("5.03.2017, 9:01:40"));
            }
        });
    }
}

TEST_F(TfrmTestTest, RecorderClockThatNamesNoDayIsRed)
{
    // The clock part says 31 February.
    Store(QStringLiteral("Auto"), QStringLiteral("N"));
    // Silences the recorder for one self-test request, leaving room for the answer injected by
    // hand.
    recorder.Faults().Silence[RequestKey(0x0B)] = FaultCount(1);
    Open([&](TfrmTest &form) {
        // Arrives after the opening poll at 100 ms. The bytes are second, minute, hour, day, month
        // and year: 00 05 09 1F 02 11 reads 9:05:00 on 31.02.2017. Nothing follows them, so the
        // clock is shown although the poll as a whole fails.
        clock.CallAt(Start + 150, [&] { port.Inject(QByteArray::fromHex("0005091F0211")); });
        form.RunFor(5000);
        EXPECT_EQ(form.LabelDateTime->text(), QStringLiteral("31.02.2017, 9:05:00"));
        EXPECT_TRUE(IsRed(form.LabelDateTime));
        EXPECT_EQ(host.Panels[0], QStringLiteral("Ошибка чтения"));
    });
}

TEST_F(TfrmTestTest, SensorReadingsBatteryAndShrinkage)
{
    SetLastProcessBattery();
    // Stored as second, minute, hour, so 5, 30, 7 is shown as 7:30:05.
    recorder.State().Alarm[0] = 5;
    recorder.State().Alarm[1] = 30;
    recorder.State().Alarm[2] = 7;
    Open([&](TfrmTest &form) {
        Measure(form);
        EXPECT_EQ(form.LabelU->text(),
                  QStringLiteral("Напряжение батареи в последнем процессе регистрации 3,51 В (среднее), 3,42 В (мин)"));
        EXPECT_EQ(form.LabelDU->text(), QStringLiteral("Просадка под нагрузкой 95 мВ (средняя), 160 мВ (макс.)"));
        EXPECT_EQ(form.LabelT->text(), QStringLiteral("17,5 °C"));
        EXPECT_EQ(form.LabelRh->text(), QStringLiteral("55,0%"));
        EXPECT_EQ(form.LableSHTType->text(), QStringLiteral("SHT21"));
        EXPECT_EQ(form.LabelL->text(), QStringLiteral("1,000 мм"));
        EXPECT_EQ(form.LabelAlarm->text(), QStringLiteral("Alarm: 7:30:05"));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(DeviceImage.SelfTestScratch), 16),
                  recorder.State().SelfTestSpare);
        EXPECT_EQ(DeviceImage.SampleBuffer[2], 1000);

        // The same words from an SHT15.
        recorder.SetSensorSht21(false);
        // Set again after the switch, so that the same words are certain to be measured. The
        // different results, 20,4 °C in place of 17,5 °C, then come from the conversion for the
        // sensor type.
        recorder.State().SensorWords[0] = 6000;
        recorder.State().SensorWords[1] = 2000;
        recorder.State().SensorWords[2] = 1000;
        Measure(form);
        EXPECT_EQ(form.LabelT->text(), QStringLiteral("20,4 °C"));
        EXPECT_EQ(form.LabelRh->text(), QStringLiteral("65,0%"));
        EXPECT_EQ(form.LableSHTType->text(), QStringLiteral("SHT15"));

        // Takes the present reading, 1000, as the new zero. Later words are shown relative to it
        // in thousandths of a millimetre: 1250 gives 0,250 and 900 gives -0,100.
        form.btnSet0Click();
        Measure(form);
        EXPECT_EQ(form.LabelL->text(), QStringLiteral("0,000 мм"));
        recorder.State().SensorWords[2] = 1250;
        Measure(form);
        EXPECT_EQ(form.LabelL->text(), QStringLiteral("0,250 мм"));
        recorder.State().SensorWords[2] = 900;
        Measure(form);
        EXPECT_EQ(form.LabelL->text(), QStringLiteral("-0,100 мм"));

        // The A key shows and hides the service values together.
        QTest::keyRelease(&form, Qt::Key_A);
        EXPECT_FALSE(form.LabelAlarm->isHidden());
        EXPECT_FALSE(form.LableSHTType->isHidden());
        // Sent to the button this time: the key has to work while a control inside the dialog has
        // the focus.
        QTest::keyRelease(form.btnMeas, Qt::Key_A);
        EXPECT_TRUE(form.LabelAlarm->isHidden());
        EXPECT_TRUE(form.LableSHTType->isHidden());
    });
}

TEST_F(TfrmTestTest, DisconnectedSensorAndNoProcessRead)
{
    Open([&](TfrmTest &form) {
        Measure(form);
        EXPECT_FALSE(IsRed(form.LabelT));
        recorder.Faults().SensorDisconnected = true;
        Measure(form);
        for (QLabel *label : {form.LabelT, form.LabelRh}) {
            EXPECT_EQ(label->text(), QStringLiteral("Датчик не подключен?"));
            EXPECT_TRUE(IsRed(label));
        }
        EXPECT_TRUE(form.LableSHTType->text().isEmpty());
        // The length reading does not depend on the temperature and humidity sensor and stays
        // valid without it.
        EXPECT_EQ(form.LabelL->text(), QStringLiteral("1,000 мм"));
        // DeviceImage is empty here, with a process count of zero, so the battery lines explain
        // themselves instead of showing figures.
        EXPECT_EQ(form.LabelU->text(), QStringLiteral("Процессы регистрации не считаны или регистрация не проводилась."));
        EXPECT_EQ(form.LabelDU->text(), QStringLiteral("Напряжение батареи проверяется в ходе регистрации"));
        // Connected again: normal colour.
        recorder.Faults().SensorDisconnected = false;
        Measure(form);
        EXPECT_FALSE(IsRed(form.LabelT));
        EXPECT_FALSE(IsRed(form.LabelRh));
    });
}

TEST_F(TfrmTestTest, AnswerCutAfterTheClockLeavesTheRestNotRead)
{
    recorder.State().Alarm[2] = 7;
    Open([&](TfrmTest &form) {
        Measure(form);
        // Kept for comparison, because the alarm label holds its last text after a cut answer,
        // unlike the sensor labels, which change to "Не считано".
        const QString alarm = form.LabelAlarm->text();
        // Six bytes are exactly the clock part, so the date is still shown and everything after it
        // is missing. The fault applies to one answer, leaving the next poll intact.
        recorder.Faults().ShortDiagnosticsBytes = 6;
        recorder.Faults().ShortDiagnostics = FaultCount(1);
        Measure(form);
        EXPECT_TRUE(form.LabelDateTime->text().startsWith(QStringLiteral("5.03.2017, 9:"))) << form.LabelDateTime->text().toStdString();
        EXPECT_EQ(form.LabelAlarm->text(), alarm);
        EXPECT_EQ(form.LabelU->text(), QStringLiteral("Процессы регистрации не считаны."));
        EXPECT_EQ(form.LabelDU->text(), QStringLiteral("Напряжение батареи проверяется в ходе регистрации"));
        for (QLabel *label : {form.LabelT, form.LabelRh, form.LabelL})
            EXPECT_EQ(label->text(), QStringLiteral("Не считано"));
        EXPECT_EQ(host.Panels[0], QStringLiteral("Ошибка чтения"));
        // The error shows on the host's lamp while the dialog's own lamp has already gone back to
        // idle.
        EXPECT_EQ(host.Lamp, LinkLamp::Error);
        EXPECT_EQ(form.ShapeLink->Lamp(), LinkLamp::Idle);

        // The next poll starts over.
        Measure(form);
        EXPECT_EQ(form.LabelT->text(), QStringLiteral("17,5 °C"));
        EXPECT_EQ(host.Panels[0], QStringLiteral("Данные самотестирования приняты"));
        EXPECT_EQ(host.Lamp, LinkLamp::Idle);
    });
}

TEST_F(TfrmTestTest, PollsAfterACancelledOperationElsewhere)
{
    // A cancel pressed before the dialog opens must not carry over and abort its first poll.
    link.btnLinkCancelClick();
    Store(QStringLiteral("Auto"), QStringLiteral("N"));
    Open([&](TfrmTest &form) {
        form.RunFor(1000);
        EXPECT_EQ(form.LabelT->text(), QStringLiteral("17,5 °C"));
        EXPECT_EQ(host.Panels[0], QStringLiteral("Данные самотестирования приняты"));
    });
}

TEST_F(TfrmTestTest, ClosedPortFailsEveryPart)
{
    port.Close();
    Store(QStringLiteral("Auto"), QStringLiteral("N"));
    Open([&](TfrmTest &form) {
        form.RunFor(5000);
        // With no port not even the clock arrives, and its label has its own wording for that.
        EXPECT_EQ(form.LabelDateTime->text(), QStringLiteral("...Не считано..."));
        EXPECT_EQ(form.LabelU->text(), QStringLiteral("Процессы регистрации не считаны."));
        EXPECT_EQ(form.LabelL->text(), QStringLiteral("Не считано"));
        EXPECT_EQ(host.Panels[0], QStringLiteral("Ошибка чтения"));
    });
    // Closing the dialog returns the lamp to idle even after a failed poll.
    EXPECT_EQ(host.Lamp, LinkLamp::Idle);
}

TEST_F(TfrmTestTest, EnglishTexts)
{
    // Set before opening, so the title, list entries and buttons are already English when the
    // script looks at them.
    LanguageIndex = 1;
    Store(QStringLiteral("Auto"), QStringLiteral("N"));
    Open([&](TfrmTest &form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Diagnostics"));
        EXPECT_EQ(form.ComboBoxPeriod->itemText(0), QStringLiteral("1 sec"));
        EXPECT_EQ(form.btnMeas->text(), QStringLiteral("Measuring"));
        form.RunFor(1000);
        // The comma stays in English: the decimal separator comes from FormatSettings, not from
        // the language.
        EXPECT_EQ(form.LabelL->text(), QStringLiteral("1,000 mm"));
        EXPECT_EQ(host.Panels[0], QStringLiteral("Self-test data taken"));
    });
}

// Every reading keeps the room its text needs once the answer is in, in every language: wrapped
// battery lines must not squeeze the sensor rows below them.
TEST_F(TfrmTestTest, ReadingsAreNotSqueezedWhenTheAnswerFillsThem)
{
    // Fills both battery lines with their long texts, the ones that wrap.
    SetLastProcessBattery();
    Store(QStringLiteral("Auto"), QStringLiteral("N"));
    for (int language = 0; language < 4; ++language) {
        LanguageIndex = quint8(language);
        Open([&](TfrmTest &form) {
            // Real heights exist only once the dialog is shown and laid out. Each qWait(0) lets
            // pending layout events run, the second one after the answer has changed the texts.
            form.show();
            QTest::qWait(0);
            form.RunFor(1000);
            QTest::qWait(0);
            for (QLabel *label : {form.LabelU, form.LabelDU, form.lblTTitle, form.LabelT, form.lblRhTitle,
                                  form.LabelRh, form.lblLTitle, form.LabelL}) {
                // A wrapped label's height depends on its present width; the others are measured
                // by their size hint.
                const int needed =
                    label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
                EXPECT_GE(label->height(), needed) << language << " " << label->objectName().toStdString();
            }
        });
    }
}

TEST_F(TfrmTestTest, EscapeClosesWithCancel)
{
    // Does not use Open, which would press the exit button after the script and so hide the result
    // that Escape gave.
    ui.ExpectModal([&](QDialog &d) {
        auto &form = dynamic_cast<TfrmTest &>(d);
        form.FormKeyUp(Qt::Key_Escape);
        EXPECT_EQ(form.result(), QDialog::Rejected);
        return form.result();
    });
    link.ASelfcheckExecute();
    ui.VerifyAndClear();
}

} // namespace
