/*
 * Exercises the job and thermocouple calibration dialogs against an emulated recorder, either
 * directly or through the link's own actions. A test loads the recorder's state or the global
 * DeviceImage, creates a dialog that fills its fields from it, acts as the user, and then checks
 * fields, recorder state, frames sent or the last history line. Expected modals and messages are
 * queued on the scripted UI before the call that raises them, since that call runs the dialog to
 * its end. Language, number format and DeviceImage are process-wide, so the fixture sets them up
 * and puts them back around the test body.
 */
#include "archive/Language.h"
#include "link/DeviceImage.h"
#include "link/FakeSerialPort.h"
#include "link/RecorderLink.h"
#include "link/RedEdit.h"
#include "link/TfrmCalibrTC.h"
#include "link/TfrmJob.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ScriptedUi.h"
#include "tools/recorder-emulator/RecorderEmulator.h"

#include <QTest>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Builds the eight coefficient bytes in the order the recorder keeps them, A1 first and then A0.
// The copy keeps the host's byte order: on a little-endian machine 0.5f becomes 00 00 00 3F, which
// is why FloatPair(0.5f, 0.5f) equals the bytes 0000003F0000003F used further down.
QByteArray FloatPair(float a1, float a0)
{
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &a1, 4);
    std::memcpy(bytes.data() + 4, &a0, 4);
    return bytes;
}

class JobDialogsTest : public EmulatedLinkTest<> {
protected:
    JobDialogsTest() : EmulatedLinkTest(100000) {}

    void SetUp() override
    {
        // Saved before the overwrites below, so that TearDown can give later tests back the values
        // they would have seen without this one.
        savedLanguage = LanguageIndex;
        savedSettings = FormatSettings;
        LanguageIndex = 0;
        // The decimal separator start-up sets.
        FormatSettings.DecimalSeparator = u',';
        // TfrmJob takes no arguments and works on this global, so a job or channel count left by
        // an earlier test would change its fields and limits.
        DeviceImage = TDeviceImage{};
    }
    void TearDown() override
    {
        DeviceImage = TDeviceImage{};
        LanguageIndex = savedLanguage;
        FormatSettings = savedSettings;
    }

    // Sets the job on the recorder's side, for tests where the link has to read it over the wire
    // first. SetJob instead fills the program's own copy, for tests that construct TfrmJob
    // directly.
    void SetRecorderJob(qint16 delay, quint16 count, quint8 period)
    {
        recorder.State().JobStartDelay = delay;
        recorder.State().JobSampleCount = count;
        recorder.State().JobPeriod = period;
    }
    void SetJob(qint16 delay, quint16 count, quint8 period)
    {
        DeviceImage.JobStartDelay = delay;
        DeviceImage.JobSampleCount = count;
        DeviceImage.JobPeriod = period;
    }
    // Delivers a key press straight to the widget, so neither focus nor a visible window is
    // needed. The text travels with the key code because a key filter may look at either one.
    static void Type(QWidget *widget, const QString &text, int key = 0)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
    }

    int savedLanguage = 0;
    TFormatSettings savedSettings;
    ScriptedUi ui;
};

// ---- job dialog

TEST_F(JobDialogsTest, UnchangedJobWritesNothingAndSaysSo)
{
    SetRecorderJob(90, 1441, 1);
    // Set inside the callback and checked after the call, so the test also fails if the dialog
    // never opened.
    bool busyWhileOpen = false;
    // The callback plays the user while the dialog is open, and what it returns becomes the
    // outcome of the modal call. The cast to a reference throws if some other dialog was opened.
    ui.ExpectModal([&](QDialog &d) {
        auto &dialog = dynamic_cast<TfrmJob &>(d);
        busyWhileOpen = link.LinkBusy;
        EXPECT_EQ(dialog.EditPointPeriod->text(), "1");
        // Samples include both ends of the span: (1441 - 1) * 1 minute / 60 = 24 hours.
        EXPECT_EQ(dialog.EditDuration->text(), "24");
        EXPECT_EQ(dialog.EditPoints->text(), "1441");
        // 1441 samples out of 21706, the ceiling the limit table below shows for three channels,
        // is 6.6 %, written with the decimal comma set in SetUp.
        EXPECT_EQ(dialog.EditMemory->text(), "6,6 %");
        EXPECT_EQ(dialog.DTPickerStartDelay->time(), QTime(1, 30));
        // The fields convert back to exactly what was read: 24 * 60 / 1 + 1 = 1441 samples and
        // 1:30 = 90 minutes. With no difference there is nothing to write.
        dialog.btnWrite->click();
        return dialog.result();
    });
    link.AJobFormExecute();
    EXPECT_TRUE(busyWhileOpen);
    // A frame starts with the command byte and its complement. Command 2 sets the clock, 3 reads
    // the job and 4 writes it, so this run stops short of the write.
    EXPECT_EQ(FramesSent(Hex("02FD")), 1);
    EXPECT_EQ(FramesSent(Hex("03FC")), 1);
    EXPECT_EQ(FramesSent(Hex("04FB")), 0);
    EXPECT_EQ(host.History.last(), "Задание не изменилось, запись не требуется");
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_FALSE(host.CancelVisible);
}

TEST_F(JobDialogsTest, ChangedJobIsWrittenBeforeTheLinkIsReleased)
{
    // 100 samples at 1 minute span 99 minutes, which the dialog shows as 1 whole hour. That hour
    // converts back to 61 samples, so the job differs from the recorder's even before the delay is
    // touched.
    SetRecorderJob(0, 100, 1);
    ui.ExpectModal([&](QDialog &d) {
        auto &dialog = dynamic_cast<TfrmJob &>(d);
        EXPECT_EQ(dialog.EditDuration->text(), "1");
        EXPECT_EQ(dialog.EditPoints->text(), "61");
        // The start-up read finds the link held while the dialog is open.
        EXPECT_TRUE(link.LinkBusy);
        dialog.DTPickerStartDelay->setTime(QTime(2, 15, 30));
        // The delay is held in whole minutes, so the picker drops the 30 seconds; 2:15 reaches the
        // recorder as 135.
        EXPECT_EQ(dialog.DTPickerStartDelay->time(), QTime(2, 15, 0));
        dialog.btnWrite->click();
        return dialog.result();
    });
    link.AJobFormExecute();
    EXPECT_EQ(recorder.State().JobSampleCount, 61);
    EXPECT_EQ(recorder.State().JobPeriod, 1);
    EXPECT_EQ(recorder.State().JobStartDelay, 135);
    EXPECT_EQ(host.History.last(), "Задание на процесс регистрации изменено");
    EXPECT_FALSE(link.LinkBusy);
}

TEST_F(JobDialogsTest, CancelledDialogOrClockSetWritesNothing)
{
    SetRecorderJob(0, 100, 1);
    ui.ExpectModal([](QDialog &d) {
        auto &dialog = dynamic_cast<TfrmJob &>(d);
        // Makes a real difference to the job, so the missing write is due to Cancel and not to an
        // unchanged job.
        dialog.EditDuration->setText("5");
        dialog.btnCancel->click();
        return dialog.result();
    });
    link.AJobFormExecute();
    EXPECT_EQ(FramesSent(Hex("04FB")), 0);
    EXPECT_EQ(recorder.State().JobSampleCount, 100);

    // A clock set that never gets an answer, cancelled: no dialog opens.
    recorder.Faults().Silence[RequestKey(2)] = FaultCount(1000);
    // Scheduled beforehand because the next call does not return until the exchange ends. No modal
    // is queued for this second run either, as none is expected.
    clock.CallAfter(5000, [this] { link.btnLinkCancelClick(); });
    link.AJobFormExecute();
    // The count is still the one from the first run: a clock set that is given up must not be
    // followed by a job read.
    EXPECT_EQ(FramesSent(Hex("03FC")), 1);
    EXPECT_EQ(host.History.last(), "Команда отменена");
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_FALSE(host.CancelVisible);
}

// One row of typed text and what it must lead to: the job stored in DeviceImage, the points shown,
// which fields turn red, and the duration range in the label.
struct LimitCase {
    int channels;
    const char *period;
    const char *duration;
    int jobPeriod;
    int jobCount;
    const char *points;
    bool periodRed;
    bool durationRed;
    const char *durationBound;
};

// Typing updates DeviceImage at once, limited to what fits, while the points field shows the
// unlimited figure. With 5 channels, 300 hours at 1 minute needs 300 * 60 + 1 = 18001 samples;
// 13024 is stored and both fields turn red. A period of 0 is raised to 1 without colour, while 300
// is cut to 240 and reddens the period alone. Text that is not a whole number shows 100000 points,
// and an empty period leaves the stored 5 in place.
TEST_F(JobDialogsTest, PeriodAndDurationAreLimitedAndColoured)
{
    const LimitCase cases[] = {
        {3, "0", "24", 1, 1441, "1441", false, false, "(1-360)"},
        {3, "300", "24", 240, 7, "7", true, false, "(1-86820)"},
        {5, "1", "210", 1, 12601, "12601", false, false, "(1-210)"},
        {5, "1", "300", 1, 13024, "18001", true, true, "(1-210)"},
        {4, "1", "300", 1, 16280, "18001", true, true, "(1-270)"},
        {3, "2", "1.5", 2, 21706, "100000", true, true, "(1-720)"},
        {3, "", "24", 5, 21706, "100000", true, true, "(1-1800)"},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(std::string(c.period) + " min, " + c.duration + " h, " + std::to_string(c.channels) + " channels");
        // The channel count decides how many samples fit: 21706 for 3, 16280 for 4 and 13024 for
        // 5. It has to be set before the dialog is built and the fields are typed.
        DeviceImage.HeaderBuffer.SetChannels(c.channels);
        SetJob(0, 100, 5);
        TfrmJob dialog;
        // Period goes in before duration, so the checks below see the outcome of both edits
        // together.
        dialog.EditPointPeriod->setText(QString::fromUtf8(c.period));
        dialog.EditDuration->setText(QString::fromUtf8(c.duration));
        EXPECT_EQ(DeviceImage.JobPeriod, c.jobPeriod);
        EXPECT_EQ(DeviceImage.JobSampleCount, c.jobCount);
        EXPECT_EQ(dialog.EditPoints->text(), c.points);
        EXPECT_EQ(IsEditRed(dialog.EditPointPeriod), c.periodRed);
        EXPECT_EQ(IsEditRed(dialog.EditDuration), c.durationRed);
        // The range shown is rounded below the true limit: 21706 samples at 1 minute span 361
        // whole hours, yet the label ends at 360. The write check further down goes by the exact
        // figure.
        EXPECT_EQ(dialog.LabelDuration->text(), c.durationBound);
    }
}

TEST_F(JobDialogsTest, KeyFilterStartDelayAndLabelPlacement)
{
    // Minus one has the same 16 bits as 65535, and the dialog reads the delay as unsigned.
    SetJob(qint16(-1), 1441, 1);
    {
        TfrmJob dialog;
        // 65535 minutes are more than 23 hours.
        EXPECT_EQ(dialog.DTPickerStartDelay->time(), QTime(0, 0));
        dialog.EditDuration->setText(QString());
        Type(dialog.EditDuration, "1", Qt::Key_1);
        Type(dialog.EditDuration, "a", Qt::Key_A);
        // Letters and the minus sign are swallowed, but a point gets through the filter although
        // the duration must be a whole number; that is judged later, from the complete text.
        Type(dialog.EditDuration, "-", Qt::Key_Minus);
        Type(dialog.EditDuration, ".", Qt::Key_Period);
        Type(dialog.EditDuration, "2", Qt::Key_2);
        EXPECT_EQ(dialog.EditDuration->text(), "1.2");
        // Backspace arrives with a control character as its text, so the filter has to let it
        // pass. Two of them remove the 2 and the point.
        Type(dialog.EditDuration, "\b", Qt::Key_Backspace);
        Type(dialog.EditDuration, "\b", Qt::Key_Backspace);
        EXPECT_EQ(dialog.EditDuration->text(), "1");
        // Delete is an editing key, not a typed character.
        dialog.EditDuration->setCursorPosition(0);
        Type(dialog.EditDuration, "\x7f", Qt::Key_Delete);
        EXPECT_EQ(dialog.EditDuration->text(), "");
        Type(dialog.EditDuration, "1", Qt::Key_1);
        Type(dialog.EditPointPeriod, "x", Qt::Key_X);
        EXPECT_EQ(dialog.EditPointPeriod->text(), "1");
    }
    for (int language = 0; language < 4; ++language) {
        LanguageIndex = language;
        TfrmJob dialog;
        // Labels vary in width with the language, so they are lined up by their right ends,
        // LabelGap pixels left of the edit.
        const int edge = dialog.EditPointPeriod->x() - TfrmJob::LabelGap;
        for (QLabel *label : {dialog.lblPeriod, dialog.lblDuration, dialog.lblCnt, dialog.lblMemory, dialog.lblDelay,
                              dialog.lblDelay2, dialog.lblPeriodBnd, dialog.LabelDuration}) {
            EXPECT_FALSE(label->text().isEmpty());
            EXPECT_EQ(label->x() + label->width(), edge) << label->text().toStdString();
        }
    }
    const QString writes[] = {"Записать", "Write", "Schreiben", "Ecrire"};
    for (int language = 0; language < 4; ++language) {
        LanguageIndex = language;
        TfrmJob dialog;
        EXPECT_EQ(dialog.btnWrite->text(), writes[language]);
    }
}

// ---- calibration dialog

struct ModeCase {
    QByteArray coefficients;
    // A pointer to member, because the table exists before the dialogs do; it picks the radio
    // button out of the dialog built for the row.
    QRadioButton *TfrmCalibrTC::*mode;
    const char *a1;
    const char *a0;
    bool editable;
};

// Certain exact bit patterns stand for modes, and these show fixed texts in disabled fields. The
// ordinary pair 1.5 and -2.25 selects the thermocouple mode, with seven decimals, a decimal comma
// and fields open for editing.
TEST_F(JobDialogsTest, ReadCoefficientsChooseTheMode)
{
    const ModeCase cases[] = {
        {Hex("0000003F0000003F"), &TfrmCalibrTC::RadioButtonTCDebug, "0.5", "0.5", false},
        {Hex("EEEEEEEEEEEEEEEE"), &TfrmCalibrTC::RadioButtonNoDS1820, "0xEEEEEEEE", "0xEEEEEEEE", false},
        {Hex("FFFFFFFFFFFFFFFF"), &TfrmCalibrTC::RadioButtonDS1820, "0xFFFFFFFF", "0xFFFFFFFF", false},
        {FloatPair(0.0f, 0.0f), &TfrmCalibrTC::RadioButtonU, "0", "0", false},
        {FloatPair(1.5f, -2.25f), &TfrmCalibrTC::RadioButtonT, "1,5000000", "-2,2500000", true},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.coefficients.toHex().toStdString());
        recorder.State().Calibration = c.coefficients;
        // The constructor itself reads the coefficients over the link, so the recorder's state
        // must be in place before this line, and the link must be free again after it.
        TfrmCalibrTC dialog(link);
        EXPECT_TRUE((dialog.*c.mode)->isChecked());
        EXPECT_EQ(dialog.EditA1->text(), c.a1);
        EXPECT_EQ(dialog.EditA0->text(), c.a0);
        EXPECT_EQ(dialog.EditA1->isEnabled(), c.editable);
        EXPECT_EQ(host.History.last(), "Коэффициенты термопары считаны");
        EXPECT_FALSE(link.LinkBusy);
        EXPECT_FALSE(host.CancelVisible);
    }
}

// The title bar has the dialog's own caption in each language, never the program's file name.
TEST_F(JobDialogsTest, JobDialogCaptionFollowsTheLanguage)
{
    const char *captions[] = {"Параметры процесса регистрации", "Registration process parameters",
                              "Registrierungsprozessparameter", "Les parametres du processus d'inscription"};
    for (int language = 0; language < 4; ++language) {
        LanguageIndex = language;
        TfrmJob dialog;
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(captions[language]));
    }
}

TEST_F(JobDialogsTest, CalibrationButtonsHoldTheirCaptions)
{
    for (int language = 0; language < 4; ++language) {
        LanguageIndex = language;
        TfrmCalibrTC dialog(link);
        SCOPED_TRACE(dialog.btnRd->text().toStdString());
        EXPECT_GE(dialog.btnRd->width(), dialog.btnRd->sizeHint().width());
        EXPECT_GE(dialog.btnWr->width(), dialog.btnWr->sizeHint().width());
        // right() is the last pixel column inside the button, so buttons that touch pass and
        // buttons that overlap fail.
        EXPECT_LT(dialog.btnRd->geometry().right(), dialog.btnWr->x());
        EXPECT_GE(dialog.btnRd->x(), 0);
        EXPECT_LE(dialog.btnWr->geometry().right(), dialog.width());
    }
}

// Write takes only a job the recorder can hold as typed; anything else is named in a message in
// the program's language, and the dialog stays open.
TEST_F(JobDialogsTest, JobFieldsRefuseWhatTheRecorderCannotHold)
{
    // The duration limit follows from the 21706 samples that three channels allow. At 1 minute,
    // 361 hours need 21661 samples and fit, while 362 need 21721 and do not; at 2 minutes the last
    // whole hour is 723. The row of fourteen nines does not fit a 32-bit integer and must be
    // refused like any other excess. A period of 0 is refused here, even though typing it stores
    // 1.
    const struct {
        int language;
        const char *period;
        const char *duration;
        const char *message; // empty: written
    } cases[] = {
        {0, "0", "24", "Период отсчетов, минут: введите целое число от 1 до 240."},
        {0, "300", "24", "Период отсчетов, минут: введите целое число от 1 до 240."},
        {0, "1.5", "24", "Период отсчетов, минут: введите целое число от 1 до 240."},
        {0, "", "24", "Период отсчетов, минут: введите целое число от 1 до 240."},
        {0, "1", "0", "Длительность, часов: введите целое число от 1 до 361."},
        {0, "1", "362", "Длительность, часов: введите целое число от 1 до 361."},
        {0, "2", "1.5", "Длительность, часов: введите целое число от 1 до 723."},
        {0, "1", "99999999999999", "Длительность, часов: введите целое число от 1 до 361."},
        {2, "1", "", "Dauer, Stunden: Geben Sie eine ganze Zahl von 1 bis 361 ein."},
        {0, "1", "361", ""},
        {0, "240", "86819", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.period) + " min, " + c.duration + " h");
        LanguageIndex = c.language;
        DeviceImage.HeaderBuffer.SetChannels(3);
        SetJob(0, 100, 5);
        TfrmJob dialog;
        dialog.EditPointPeriod->setText(QString::fromUtf8(c.period));
        dialog.EditDuration->setText(QString::fromUtf8(c.duration));
        const bool refused = *c.message != 0;
        if (refused)
            ui.ExpectMessage(QString::fromUtf8(c.message), MsgButton::Ok);
        dialog.btnWrite->click();
        // Checked per row, so a message that failed to appear is reported under the trace of the
        // row that expected it.
        ui.VerifyAndClear();
        // A new dialog's result is 0 and stays so until it is closed, so 0 here means that Write
        // left it open.
        EXPECT_EQ(dialog.result(), refused ? 0 : int(QDialog::Accepted));
    }
}

TEST_F(JobDialogsTest, BadCoefficientTurnsRedAndSendsNothing)
{
    recorder.State().Calibration = FloatPair(1.0f, 0.0f);
    TfrmCalibrTC dialog(link);
    ASSERT_TRUE(dialog.RadioButtonT->isChecked());
    // Taken after construction, because the constructor's read has already put bytes on the wire.
    const QByteArray before = port.HostBytes();
    dialog.EditA1->setText("abc");
    ui.ExpectMessage("A1: введите число, например 1.0.", MsgButton::Ok);
    dialog.btnWr->click();
    ui.VerifyAndClear();
    EXPECT_TRUE(IsEditRed(dialog.EditA1));
    EXPECT_EQ(port.HostBytes(), before);
    EXPECT_EQ(dialog.result(), 0);

    dialog.EditA1->setText("2.5");
    // A point and a comma are both accepted as decimal separator, whatever FormatSettings holds.
    // The two values are exact in binary, so comparing raw bytes below is sound.
    dialog.EditA0->setText("-0,125");
    dialog.btnWr->click();
    EXPECT_FALSE(IsEditRed(dialog.EditA1));
    EXPECT_EQ(recorder.State().Calibration, FloatPair(2.5f, -0.125f));
    EXPECT_EQ(host.History.last(), "Коэффициенты термопары записаны");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(link.LinkBusy);
}

TEST_F(JobDialogsTest, SpecialModesWriteTheirPatterns)
{
    recorder.State().Calibration = Hex("FFFFFFFFFFFFFFFF");
    TfrmCalibrTC dialog(link);
    ASSERT_TRUE(dialog.RadioButtonDS1820->isChecked());
    // To the thermocouple mode: A1 becomes 1.0, A0 keeps its text.
    dialog.RadioButtonT->setChecked(true);
    EXPECT_EQ(dialog.EditA1->text(), "1.0");
    EXPECT_EQ(dialog.EditA0->text(), "0xFFFFFFFF");
    EXPECT_TRUE(dialog.EditA0->isEnabled());

    // In the special modes the chosen button decides the bytes written, not typed text. The second
    // write can use the same dialog, since accepting it closes the window but leaves the object
    // alive.
    dialog.RadioButtonNoDS1820->setChecked(true);
    dialog.btnWr->click();
    EXPECT_EQ(recorder.State().Calibration, Hex("EEEEEEEEEEEEEEEE"));
    dialog.RadioButtonTCDebug->setChecked(true);
    dialog.btnWr->click();
    EXPECT_EQ(recorder.State().Calibration, FloatPair(0.5f, 0.5f));
}

TEST_F(JobDialogsTest, ClosedPortAndCancelledRead)
{
    // With the port closed the read inside the constructor has to fail with a message and still
    // release the link.
    port.Close();
    {
        TfrmCalibrTC dialog(link);
        EXPECT_EQ(host.History.last(), "COM-порт занят другой программой или не работает");
        EXPECT_FALSE(link.LinkBusy);
    }
    port.Open();
    recorder.Faults().Silence[RequestKey(9)] = FaultCount(1000);
    // Must be scheduled before the dialog exists: the constructor stays in its read until the
    // cancel arrives.
    clock.CallAfter(5000, [this] { link.btnLinkCancelClick(); });
    TfrmCalibrTC dialog(link);
    EXPECT_EQ(host.History.last(), "Чтение отменено");
    // At least two read frames show that the silent recorder was asked again before the cancel
    // ended the attempts.
    EXPECT_GE(FramesSent(Hex("09F6")), 2);
    EXPECT_FALSE(link.LinkBusy);
    EXPECT_FALSE(host.CancelVisible);
}

TEST_F(JobDialogsTest, ClosingTheCalibrationSetsRawDisplayUntilTheNextRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetAppDirForTesting(dir.path());
    ui.ExpectModal([](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "Калибровка термопары");
        // Closing without writing anything is enough to switch to the raw display.
        return int(QDialog::Rejected);
    });
    link.ACalibrExecute();
    EXPECT_TRUE(link.RawThermocoupleDisplay);
    link.ADataReadExecute();
    EXPECT_FALSE(link.RawThermocoupleDisplay);
    // Replaced before dir goes out of scope and deletes its folder, so later tests are not left
    // with a path that no longer exists.
    SetAppDirForTesting(QString());
}

} // namespace

// Escape closes both dialogs with Cancel from any of their controls, and nothing is written.
TEST_F(JobDialogsTest, EscapeClosesTheDialogsFromAnyControl)
{
    SetJob(10, 100, 1);
    {
        TfrmJob dialog;
        dialog.show();
        // The key goes to an edit field, not to the dialog, so the field's key filter has to let
        // Escape through to its parent.
        QTest::keyClick(dialog.EditDuration, Qt::Key_Escape);
        // Visibility is the telling check: Rejected is 0, which is also the result of a dialog
        // that was never closed.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    recorder.State().Calibration = FloatPair(1.0f, 0.0f);
    TfrmCalibrTC dialog(link);
    dialog.show();
    const QByteArray before = port.HostBytes();
    QTest::keyClick(dialog.EditA0, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(port.HostBytes(), before);
}
