/*
 * Lets the user edit the recorder's next job and sends it when it has changed. DeviceImage is the
 * shared state: the command sets the recorder's clock, reads the job into it and keeps a copy of
 * the three values, and the dialog then edits the image in place. Each change of period or
 * duration recalculates the sample count and stores it at once, while the start delay is stored
 * only when the user presses the write button. After an accepted dialog the image is compared with
 * the copy, and only a difference leads to a write.
 */
#include "link/TfrmJob.h"

#include "archive/Language.h"
#include "link/DeviceImage.h"
#include "link/RecorderLink.h"
#include "link/RedEdit.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// The recorder's channel count as its memory layout knows it.
int JobChannels()
{
    const int channels = DeviceImage.HeaderBuffer.Channels();
    // Any count other than 4 or 5 is treated as 3, the same case MaxSampleCount handles in its
    // default branch.
    return channels == 4 || channels == 5 ? channels : 3;
}

QLineEdit *Edit(QWidget *parent, int x, int y, bool readOnly)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(x, y, 73, 21);
    edit->setReadOnly(readOnly);
    return edit;
}

QLabel *Label(QWidget *parent, int y)
{
    auto *label = new QLabel(parent);
    // The x of 0 is provisional; PlaceLeftOfPeriod sets the real one once the text, and with it
    // the width, is known.
    label->move(0, y);
    return label;
}

} // namespace

// A sample takes two bytes per channel, so the limits describe nearly the same space: 16280 * 4 *
// 2 and 13024 * 5 * 2 are both 130240 bytes, and 21706 * 3 * 2 is 130236, the most whole
// three-channel samples that fit in it.
int TfrmJob::MaxSampleCount(int channels)
{
    switch (channels) {
    case 4:
        return 16280;
    case 5:
        return 13024;
    default:
        return 21706;
    }
}

TfrmJob::TfrmJob(QWidget *parent) : EscapeDialog(parent)
{
    resize(424, 262);
    GroupBoxJob = new QGroupBox(this);
    GroupBoxJob->setGeometry(8, 8, 408, 208);
    const int editX = 300;
    lblPeriod = Label(GroupBoxJob, 24);
    EditPointPeriod = Edit(GroupBoxJob, editX, 22, false);
    lblPeriodBnd = Label(GroupBoxJob, 40);
    lblDuration = Label(GroupBoxJob, 62);
    EditDuration = Edit(GroupBoxJob, editX, 60, false);
    LabelDuration = Label(GroupBoxJob, 78);
    lblCnt = Label(GroupBoxJob, 102);
    EditPoints = Edit(GroupBoxJob, editX, 100, true);
    lblMemory = Label(GroupBoxJob, 130);
    EditMemory = Edit(GroupBoxJob, editX, 128, true);
    lblDelay = Label(GroupBoxJob, 160);
    lblDelay2 = Label(GroupBoxJob, 176);
    DTPickerStartDelay = new QTimeEdit(GroupBoxJob);
    DTPickerStartDelay->setGeometry(editX, 160, 73, 21);
    DTPickerStartDelay->setDisplayFormat(QStringLiteral("H:mm"));
    btnWrite = new QPushButton(this);
    btnWrite->setGeometry(224, 226, 90, 26);
    btnCancel = new QPushButton(this);
    btnCancel->setGeometry(324, 226, 90, 26);
    // Enter in an edit must not write the job.
    btnWrite->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    EditPointPeriod->installEventFilter(this);
    EditDuration->installEventFilter(this);
    // Both edits share one handler because the sample count depends on the two together.
    connect(EditPointPeriod, &QLineEdit::textChanged, this, [this] { EditDurationChange(); });
    connect(EditDuration, &QLineEdit::textChanged, this, [this] { EditDurationChange(); });
    connect(DTPickerStartDelay, &QTimeEdit::timeChanged, this, [this] { DTPickerStartDelayChange(); });
    connect(btnWrite, &QPushButton::clicked, this, [this] { btnWriteClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TfrmJob::FormCreate()
{
    // Period and duration are taken from the image before any edit is filled, because
    // EditDurationChange overwrites the job fields they come from.
    const int period = DeviceImage.JobPeriod;
    // An empty job (no samples) opens as 0 hours.
    const qint64 minutes = qMax<qint64>(0, (qint64(DeviceImage.JobSampleCount) - 1) * period);
    {
        // Unblocked, the signal would run EditDurationChange while EditDuration is still empty.
        const QSignalBlocker block(EditPointPeriod);
        EditPointPeriod->setText(IntToStr(period));
    }
    // Only whole hours are shown. A job of 100 samples at 1 minute spans 99 minutes and opens as 1
    // hour, for which EditDurationChange then stores 61 samples.
    EditDuration->setText(IntToStr(int(minutes / 60)));
    // setText emits textChanged only when the text differs; this call brings the derived figures
    // up to date in either case.
    EditDurationChange();

    // The signed field is read as unsigned, so a negative value becomes a large one and falls
    // under the 23-hour test: -1 gives 65535 minutes and shows 0:00, while 125 shows 2:05.
    const int delay = quint16(DeviceImage.JobStartDelay);
    const int hours = delay / 60;
    DTPickerStartDelay->setTime(hours > 23 ? QTime(0, 0) : QTime(hours, delay % 60, 0));

    // The title bar names the command that opens the dialog, as the main menu does.
    setWindowTitle(PickText("Параметры процесса регистрации", "Registration process parameters",
                            "Registrierungsprozessparameter", "Les parametres du processus d'inscription"));
    GroupBoxJob->setTitle(PickText("Задание на новый процесс регистрации", "The task for the new registration process",
                                   "Die Aufgabe fur den neuen Registrierungsprozess",
                                   "La tache pour le nouveau processus d'inscription"));
    lblPeriod->setText(PickText("Период отсчетов, минут", "Sampling period, min.", "Probenahmezeit, min.",
                                "Periode d'echantillonnage, min."));
    lblDuration->setText(PickText("Длительность, часов", "Duration, hours", "Dauer, Stunden", "Duree, heures"));
    lblCnt->setText(
        PickText("Количество отсчетов", "Number of samples", "Anzahl von Beispielen", "Nombre d'echantillons"));
    lblMemory->setText(PickText("Занимаемая память, %", "Occupied memory, %", "Besetztes Gedachtnis, %",
                                "Memoire occupee,%"));
    lblDelay->setText(PickText("Задержка старта", "Start Delay", "Startverzogerung", "Retard de debut"));
    lblDelay2->setText(PickText("(до 24 часов)", "(less than 24 hours)", "(Weniger als 24 Stunden)",
                                "(Moins de 24 heures)"));
    btnCancel->setText(PickText("Отменить", "Cancel", "Stornieren", "Annuler"));
    btnWrite->setText(PickText("Записать", "Write", "Schreiben", "Ecrire"));
    // The captions have to be set first, since each label is placed by its width. The two range
    // hints are missing here because EditDurationChange places them.
    for (QLabel *label : {lblPeriod, lblDuration, lblCnt, lblMemory, lblDelay, lblDelay2})
        PlaceLeftOfPeriod(label);
}

void TfrmJob::EditDurationChange()
{
    const int channels = JobChannels();
    const int maximum = MaxSampleCount(channels);

    qint64 p = 0;
    const bool periodValid = TryDigitsToInt64(EditPointPeriod->text(), p);
    // A period that is not a whole number leaves the job's period as it was.
    if (periodValid)
        DeviceImage.JobPeriod = quint8(p == 0 ? 1 : qMin<qint64>(p, MaxPeriod));

    qint64 duration = 0;
    qint64 count = BadCount;
    // The first sample is taken at time zero, hence the added one: 24 hours at 5 minutes give 1440
    // / 5 + 1 = 289. An entered period of 0 has just been stored as 1, so it cannot divide by zero
    // here. If either text is not a whole number, count stays BadCount.
    if (periodValid && TryDigitsToInt64(EditDuration->text(), duration))
        count = duration * 60 / DeviceImage.JobPeriod + 1;

    if (!periodValid || p <= MaxPeriod) {
        // The comparison is strict, so a count equal to the maximum is already marked red;
        // btnWriteClick draws the line at the same place.
        const bool fits = count < maximum;
        DeviceImage.JobSampleCount = quint16(fits ? count : maximum);
        SetEditRed(EditDuration, !fits);
        // Both edits turn red because a change to either can make the job fit.
        SetEditRed(EditPointPeriod, !fits);
    } else {
        // With the period above its limit, the count was worked out with MaxPeriod and only the
        // period is marked.
        DeviceImage.JobSampleCount = quint16(qMin<qint64>(count, maximum));
        SetEditRed(EditDuration, false);
        SetEditRed(EditPointPeriod, true);
    }

    EditPoints->setText(QString::number(count));
    // The cast comes first so that the percentage is not cut by integer division. 289 samples of
    // three channels occupy 289 * 2 * 3 = 1734 bytes.
    EditMemory->setText(FormatFloat(QStringLiteral("0.0 %"), double(count) * 2 * channels * 100 / MemoryBytes));

    // The hint is rounded down to a multiple of ten. Three channels at 5 minutes give 21705 * 5 /
    // 60 = 1808 hours, shown as 1800, while btnWriteClick accepts up to 1808.
    const qint64 hours = qint64(maximum - 1) * DeviceImage.JobPeriod / 60;
    LabelDuration->setText(QStringLiteral("(1-") + FormatFloat(QStringLiteral("0"), double(hours / 10 * 10)) + u')');
    lblPeriodBnd->setText(QStringLiteral("(1-240)"));
    PlaceLeftOfPeriod(lblPeriodBnd);
    PlaceLeftOfPeriod(LabelDuration);
}

void TfrmJob::DTPickerStartDelayChange()
{
    const QTime t = DTPickerStartDelay->time();
    // setTime emits timeChanged again, but the second call finds no seconds and ends there.
    if (t.second() != 0 || t.msec() != 0)
        DTPickerStartDelay->setTime(QTime(t.hour(), t.minute(), 0));
}

void TfrmJob::btnWriteClick()
{
    // Only a job the recorder can hold as typed is written: a period of whole minutes, and a
    // duration whose samples fit in its memory.
    qint64 period = 0;
    // The text is parsed anew because EditDurationChange quietly adjusts what it stores: a 0 is
    // kept there as 1 but refused here.
    if (!TryDigitsToInt64(EditPointPeriod->text(), period) || period < 1 || period > MaxPeriod) {
        RefuseEditValue(EditPointPeriod, lblPeriod->text(), WholeNumberRange(1, MaxPeriod));
        return;
    }
    // The largest number of hours whose count stays below the maximum. Three channels at 4 minutes
    // give (21705 * 4 - 1) / 60 = 1446; without the subtraction it would be 1447, whose count is
    // exactly 21706.
    const qint64 longest = ((qint64(MaxSampleCount(JobChannels())) - 1) * period - 1) / 60;
    qint64 hours = 0;
    if (!TryDigitsToInt64(EditDuration->text(), hours) || hours < 1 || hours > longest) {
        RefuseEditValue(EditDuration, lblDuration->text(), WholeNumberRange(1, longest));
        return;
    }
    const QTime t = DTPickerStartDelay->time();
    // At most 23 * 60 + 59 = 1439, which fits the signed field. Period and sample count need no
    // storing here, as EditDurationChange did that when the texts last changed.
    DeviceImage.JobStartDelay = qint16(t.hour() * 60 + t.minute());
    accept();
}

bool TfrmJob::EditDurationKeyPress(const QString &text)
{
    // Keys without a printable character (moves, Escape, Enter, and Delete, whose text is the DEL
    // control character) pass.
    const bool printable = !text.isEmpty() && text[0] >= u' ' && text[0] != u'\x7f';
    // True means the key is to be swallowed. Pasted text does not pass through here, so
    // btnWriteClick still has to check the whole entry.
    return printable && !(text[0] >= u'0' && text[0] <= u'9') && text[0] != u'.';
}

bool TfrmJob::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first, which makes the cast to QKeyEvent valid. Returning true
    // keeps the key from reaching the edit.
    if (event->type() == QEvent::KeyPress && (watched == EditPointPeriod || watched == EditDuration)
        && EditDurationKeyPress(static_cast<QKeyEvent *>(event)->text()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmJob::PlaceLeftOfPeriod(QLabel *label)
{
    // The size must follow the current text before the width is used. The label then ends LabelGap
    // to the left of the edit and keeps its height; both share a parent, so their coordinates can
    // be compared.
    label->adjustSize();
    label->move(EditPointPeriod->x() - LabelGap - label->width(), label->y());
}

// ---- the command

namespace {

QString JobCommandCancelledText()
{
    return PickText("Команда отменена", "The command canceled", "Der Befehl wurde abgebrochen", "La commande annulee");
}

} // namespace

void RecorderLink::AJobFormExecute()
{
    // One LinkOperation covers the whole command, so the link stays taken while the dialog is
    // open.
    LinkOperation::Options options;
    options.Spacing = CommandSpacing::WaitText;
    LinkOperation frame(*this, options);
    if (!frame.Held() || !RequirePort())
        return;
    // Zero means the clock was set. If that fails, the job is not read and the dialog does not
    // open.
    bool read = SetDeviceClock() == 0;
    if (read) {
        AppClock().Sleep(50);
        read = ReadJob(frame);
    }
    if (!read) {
        host_.SetStatusBarGeneral(JobCommandCancelledText());
        return;
    }

    // The copy must be made before the dialog exists, because its constructor already recalculates
    // the sample count in DeviceImage.
    const qint16 startDelay = DeviceImage.JobStartDelay;
    const quint16 sampleCount = DeviceImage.JobSampleCount;
    const quint8 period = DeviceImage.JobPeriod;
    int result;
    {
        TfrmJob dialog;
        result = CurrentUi().RunModal(dialog);
    }
    host_.SetLinkCancelVisible(false);
    LampIdle();
    if (result != QDialog::Accepted)
        return;
    // The values are compared, not the user's actions, so typing a number and restoring it causes
    // no write.
    if (DeviceImage.JobStartDelay == startDelay && DeviceImage.JobSampleCount == sampleCount
        && DeviceImage.JobPeriod == period) {
        host_.SetStatusBarGeneral(PickText("Задание не изменилось, запись не требуется",
                                           "Task remains not changed, recording is not required",
                                           "Aufgabe bleibt nicht geandert, Aufnahme ist nicht erforderlich",
                                           "La tache reste inchangee, l'enregistrement n'est pas necessaire"));
        return;
    }
    if (!WriteJob(frame))
        host_.SetStatusBarGeneral(JobCommandCancelledText());
}
