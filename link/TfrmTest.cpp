/*
 * Shows a dialog that polls the recorder with one self-test frame and displays the 48-byte answer.
 * Timer1 starts each poll; the four Read...Part methods then consume the reply in its fixed byte
 * order, so they must be called in sequence. The timer is switched off for the poll and rearmed at
 * its end only when auto-repeat is on, while the buttons, the check box and the period list just
 * schedule the next tick. The busy flag and the deadline live in RecorderLink, and the received
 * sensor data also goes to DeviceImage. The last method opens the dialog modally.
 */
#include "link/TfrmTest.h"

#include "archive/Language.h"
#include "archive/ShtSample.h"
#include "link/DeviceImage.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ClockTimer.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The section and keys that ReadSettings and WriteSetting share. Renaming one makes settings
// already stored fall back to the defaults.
const QString kSection = QStringLiteral("SelfTest");
const QString kPeriodKey = QStringLiteral("Period");
const QString kAutoKey = QStringLiteral("Auto");

// Byte lengths of the reply's parts in order of arrival. Each one is used both for the wait and
// for the read, and a wrong length would shift every part after it. SensorPart is three 2-byte
// words plus a 16-byte process header.
enum : int { ClockPart = 6, AlarmPart = 4, SparePart = 16, SensorPart = 22 };

// Red text, or the window's own text colour again.
void SetRed(QLabel *label, bool red)
{
    if (red) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        label->setPalette(p);
    } else {
        // A default palette carries no colours of its own, so the label follows its parent again
        // instead of keeping a copied colour.
        label->setPalette(QPalette());
    }
}

// Formats with a FormatFloat pattern: "00" pads 7 to "07", and "0.0" keeps one decimal.
QString Num(const char *format, double value)
{
    return FormatFloat(QString::fromLatin1(format), value);
}

// The parent owns the label, so nothing here deletes it. The object name matches the member's
// name.
QLabel *NewLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Used by ReadSparePart in two cases: when its part did not arrive, and when there is no
// registration to take battery figures from.
QString BatteryCheckedText()
{
    return PickText("Напряжение батареи проверяется в ходе регистрации",
                    "The battery voltage is checked during registration",
                    "Die Batteriespannung wird bei der Registrierung uberpruft",
                    "La tension de la batterie est verifiee lors de l'enregistrement");
}

} // namespace

// ---- lamp

LampShape::LampShape(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void LampShape::SetLamp(LinkLamp lamp)
{
    // Skips the repaint when nothing changes, so setting Idle twice at the end of a poll costs
    // nothing.
    if (lamp == lamp_)
        return;
    lamp_ = lamp;
    update();
}

void LampShape::paintEvent(QPaintEvent *)
{
    // Idle keeps this button colour; the other two states replace it.
    QColor fill = palette().color(QPalette::Button);
    if (lamp_ == LinkLamp::Active)
        fill = QColor(0, 255, 0);
    else if (lamp_ == LinkLamp::Error)
        fill = QColor(255, 0, 0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setBrush(fill);
    // The inset keeps the outline inside the widget: a 14 x 14 widget gets an 11 x 11 circle
    // starting at (1, 1), so the antialiased edge is not clipped.
    painter.drawEllipse(rect().adjusted(1, 1, -2, -2));
}

// ---- the dialog

TfrmTest::TfrmTest(RecorderLink &link, QWidget *parent) : QDialog(parent), link_(link)
{
    setObjectName(QStringLiteral("frmTest"));

    lblTitle = NewLabel(this, "lblTitle");
    lblDateTimeTitle = NewLabel(this, "lblDateTimeTitle");
    lblTitle2 = NewLabel(this, "lblTitle2");
    lblTTitle = NewLabel(this, "lblTTitle");
    lblRhTitle = NewLabel(this, "lblRhTitle");
    lblLTitle = NewLabel(this, "lblLTitle");
    LabelDateTime = NewLabel(this, "LabelDateTime");
    LabelU = NewLabel(this, "LabelU");
    LabelDU = NewLabel(this, "LabelDU");
    LabelT = NewLabel(this, "LabelT");
    LabelRh = NewLabel(this, "LabelRh");
    LabelL = NewLabel(this, "LabelL");
    LabelAlarm = NewLabel(this, "LabelAlarm");
    LableSHTType = NewLabel(this, "LableSHTType");
    Label1 = NewLabel(this, "Label1");
    ShapeLink = new LampShape(this);
    ShapeLink->setObjectName(QStringLiteral("ShapeLink"));
    btnMeas = new QPushButton(this);
    btnMeas->setObjectName(QStringLiteral("btnMeas"));
    btnSet0 = new QPushButton(this);
    btnSet0->setObjectName(QStringLiteral("btnSet0"));
    ButtonExit = new QPushButton(this);
    ButtonExit->setObjectName(QStringLiteral("ButtonExit"));
    CheckBoxAutoRetry = new QCheckBox(this);
    CheckBoxAutoRetry->setObjectName(QStringLiteral("CheckBoxAutoRetry"));
    ComboBoxPeriod = new QComboBox(this);
    ComboBoxPeriod->setObjectName(QStringLiteral("ComboBoxPeriod"));
    // An explicit hide survives the showing of the dialog. FormKeyUp later reveals the first two;
    // Label1 is in no layout and stays hidden.
    LabelAlarm->hide();
    LableSHTType->hide();
    Label1->hide();
    // Only the three buttons act on a click; Enter must not press one of them by surprise.
    for (QPushButton *b : {btnMeas, btnSet0, ButtonExit})
        b->setAutoDefault(false);

    lblTitle->setAlignment(Qt::AlignHCenter);
    lblTitle2->setAlignment(Qt::AlignHCenter);
    // Word wrap makes the layout's height depend on its width, which FitToContents relies on.
    for (QLabel *value : {LabelU, LabelDU})
        value->setWordWrap(true);

    auto *clockRow = new QHBoxLayout;
    clockRow->addWidget(lblDateTimeTitle);
    clockRow->addWidget(LabelDateTime);
    clockRow->addWidget(LabelAlarm);
    clockRow->addStretch();

    auto *sensors = new QGridLayout;
    sensors->addWidget(lblTTitle, 0, 0);
    sensors->addWidget(LabelT, 0, 1);
    sensors->addWidget(LableSHTType, 0, 2);
    sensors->addWidget(lblRhTitle, 1, 0);
    sensors->addWidget(LabelRh, 1, 1);
    sensors->addWidget(lblLTitle, 2, 0);
    sensors->addWidget(LabelL, 2, 1);
    // The empty column 3 takes the spare width, so titles and values stay together on the left.
    sensors->setColumnStretch(3, 1);

    // The period list sits right beside the check box caption.
    auto *repeatRow = new QHBoxLayout;
    repeatRow->setSpacing(5);
    repeatRow->addWidget(CheckBoxAutoRetry);
    repeatRow->addWidget(ComboBoxPeriod);
    repeatRow->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ShapeLink);
    buttons->addWidget(btnMeas);
    buttons->addWidget(btnSet0);
    buttons->addStretch();
    buttons->addWidget(ButtonExit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(clockRow);
    layout->addWidget(LabelU);
    layout->addWidget(LabelDU);
    layout->addSpacing(8);
    layout->addWidget(lblTitle2);
    layout->addLayout(sensors);
    layout->addSpacing(8);
    layout->addLayout(repeatRow);
    layout->addLayout(buttons);

    // Has to exist before FormCreate runs, which sets its interval and starts it.
    Timer1 = new TClockTimer(this);
    Timer1->OnTimer = [this] { Timer1Timer(); };

    connect(btnMeas, &QPushButton::clicked, this, [this] { btnMeasClick(); });
    connect(btnSet0, &QPushButton::clicked, this, [this] { btnSet0Click(); });
    connect(ButtonExit, &QPushButton::clicked, this, [this] { ButtonExitClick(); });
    // A change of the box's state runs its handler, whoever made it.
    connect(CheckBoxAutoRetry, &QCheckBox::toggled, this, [this] { CheckBoxAutoRetryClick(); });
    // Only the user's choice counts as a change of the period.
    connect(ComboBoxPeriod, &QComboBox::activated, this, [this] { ComboBoxPeriodChange(); });

    // Comes last because FormCreate fills the widgets, starts Timer1 and, by checking the box, can
    // already run a connected handler.
    FormCreate();
}

TfrmTest::~TfrmTest() = default;

void TfrmTest::FormCreate()
{
    setWindowTitle(PickText("Диагностика", "Diagnostics", "Diagnose", "Diagnostic"));
    lblTitle->setText(PickText("Результаты проверки:", "The diagnostics results:", "Die Diagnoseergebnisse:",
                               "Les resultats de diagnostic:"));
    lblTitle2->setText(PickText("Текущие показания датчиков:", "Current sensor readings:", "Strommesswerte:",
                                "Les lectures actuelles du capteur:"));
    lblDateTimeTitle->setText(PickText("Дата и время по часам прибора:",
                                       "The date and time on the clock of the device:",
                                       "Datum und Uhrzeit der Uhr des Gerates",
                                       "La date et l'heure de l'horloge de l'appareil:"));
    lblTTitle->setText(PickText("Температура среды", "Environtment temperature", "Umgebungstemperatur",
                                "Temperature de l'environnement"));
    lblRhTitle->setText(PickText("Влажность среды", "Humidity environment", "Umgebungsfeuchtigkeit",
                                 "Environnement d'humidite"));
    lblLTitle->setText(PickText("Датчик усадки", "Shrinkage sensor", "Schrumpfsensor", "Capteur de retrecissement"));
    CheckBoxAutoRetry->setText(PickText("Автоповтор с периодом", "Autorepeat with period", "Autorepeat mit Periode",
                                        "Autorepeat avec periode"));
    btnSet0->setText(PickText("Установка 0", "Setting 0", "Einstellung 0", "Reglage 0"));
    btnMeas->setText(PickText("Измерение", "Measuring", "Messung", "Mesure"));
    ButtonExit->setText(PickText("Выход", "Exit", "Ausgang", "Sortie"));

    Label1->setText(CheckBoxAutoRetry->text());
    const QString seconds = PickText(" сек", " sec", " s", " s");
    // The entry at index i stands for i + 1 seconds. Timer1Timer and the stored setting both
    // depend on this mapping.
    for (int i = 1; i <= PeriodCount; ++i)
        ComboBoxPeriod->addItem(QString::number(i) + seconds);

    for (QLabel *value : {LabelDateTime, LabelU, LabelDU, LabelT, LabelRh, LabelL})
        value->clear();
    // The zero belongs to one opening of the dialog: it is not stored, so each opening shows the
    // raw shrinkage until the user sets a zero.
    ShrinkZero = 0;

    int period = 0;
    bool autoRetry = false;
    ReadSettings(period, autoRetry);
    // Done after the list is filled, or the index would not exist yet. Setting it from code does
    // not emit activated, so nothing is written back.
    ComboBoxPeriod->setCurrentIndex(period);
    // Checking the new box emits toggled, so CheckBoxAutoRetryClick starts the timer and stores
    // "Y" again. With false the state does not change and no handler runs.
    CheckBoxAutoRetry->setChecked(autoRetry);

    // Schedules the first poll even when auto-repeat is off, so the dialog fills itself once after
    // opening.
    SetTimer1Interval(FirstPollDelayMs);
    SetTimer1Enabled(true);
}

void TfrmTest::ReadSettings(int &period, bool &autoRetry) const
{
    const IniFile ini(link_.SettingsFile());
    // The stored value is a list index, not seconds. Without the key the index is 1, meaning 2
    // seconds; an index outside 0 to 9 becomes 0, meaning 1 second.
    period = ini.ReadInteger(kSection, kPeriodKey, 1);
    if (period < 0 || period >= PeriodCount)
        period = 0;
    // Repetition is on when the key is absent. The test is case-sensitive, so a stored "y" turns
    // it off.
    autoRetry = ini.ReadString(kSection, kAutoKey, QStringLiteral("Y")).startsWith(QLatin1Char('Y'));
}

void TfrmTest::WriteSetting(const QString &key, const QString &value)
{
    IniFile(link_.SettingsFile()).WriteString(kSection, key, value);
}

// ---- Timer1

void TfrmTest::SetTimer1Enabled(bool enabled)
{
    // Enabling a timer that already runs must not restart its count. A second click on btnMeas
    // within the 100 ms delay therefore does not postpone the poll.
    if (enabled == Timer1->IsActive())
        return;
    if (enabled)
        Timer1->Start();
    else
        Timer1->Stop();
}

void TfrmTest::SetTimer1Interval(int ms)
{
    // Setting the interval of a running timer restarts its count, so an equal value is skipped.
    if (ms != Timer1->Interval())
        Timer1->SetInterval(ms);
}

void TfrmTest::RunFor(qint64 ms)
{
    Timer1->RunFor(ms);
}

// A window's layout gives its rows their one-line heights; the wrapped battery lines need their
// height for the window's width, or they squeeze the sensor rows below them.
void TfrmTest::FitToContents()
{
    QLayout *l = layout();
    // Makes the layout take in the texts the poll has just set before its height is asked for.
    l->activate();
    if (!l->hasHeightForWidth())
        return;
    const int needed = l->totalHeightForWidth(width());
    if (needed <= 0)
        return;
    // The minimum follows the current texts, but the window itself is only ever enlarged here, so
    // a height the user has chosen is kept when it is enough.
    setMinimumHeight(needed);
    if (height() < needed)
        resize(width(), needed);
}

// ---- the poll

void TfrmTest::Timer1Timer()
{
    // A tick that finds a poll under way does nothing. The timer is periodic and is not stopped
    // here, so a later tick tries again.
    if (link_.SelfTestBusy)
        return;
    link_.SelfTestBusy = true;
    // A failure inside the poll (a port error) must not leave the dialog unable to poll again.
    struct Done {
        TfrmTest &form;
        ~Done()
        {
            form.ShapeLink->SetLamp(LinkLamp::Idle);
            form.link_.SelfTestBusy = false;
        }
    } done{*this};

    // Turns the periodic timer into a single shot: without the rearming at the end no further poll
    // follows. If the poll throws, the timer also stays stopped until the user starts it again
    // through a button, the box or the list.
    SetTimer1Enabled(false);
    ShapeLink->SetLamp(LinkLamp::Active);
    // A cancel left over from an operation elsewhere would end every wait of the poll at once.
    link_.LinkCancelled = false;

    link_.SendFrame(RecorderProtocol::SelfTestFrame());
    // After a missing part the later ones are not waited for, so a silent recorder costs one wait
    // rather than four.
    bool arrived = ReadClockPart();
    arrived = arrived && ReadAlarmPart();
    // Called even after a failure, unlike the alarm part, because this method and the next must
    // replace old values with their "not read" texts.
    arrived = ReadSparePart(arrived);
    arrived = ReadSensorPart(arrived);

    if (arrived) {
        link_.Host().SetStatusBarGeneral(PickText("Данные самотестирования приняты", "Self-test data taken",
                                                  "Selbsttestdaten genommen", "Donnees d'auto-test prises"));
        link_.LampIdle();
    } else {
        link_.Host().SetStatusBarGeneral(PickText("Ошибка чтения", "Reading error", "Lesefehler", "Erreur de lecture"));
        // An error shows on the link's own lamp and in the status bar; ShapeLink goes back to Idle
        // either way.
        link_.LampError();
    }
    ShapeLink->SetLamp(LinkLamp::Idle);
    FitToContents();

    // Fixed rhythm: the next poll is due a period after the planned time of this one; when that
    // has passed already (a slow poll, or the first poll of an opening), it follows at once.
    link_.SelfTestDeadline += qint64(ComboBoxPeriod->currentIndex() + 1) * 1000;
    if (CheckBoxAutoRetry->isChecked()) {
        // Example with a 2 second period: a poll planned for tick 10000 moves the deadline to
        // 12000. If it ends at 10300, the timer is set to 1700 ms, so the poll's own duration does
        // not add to the rhythm. If it ends at 12500, the deadline becomes 12501 and the next poll
        // follows after 1 ms.
        const qint64 now = AppClock().TickCount();
        if (now >= link_.SelfTestDeadline)
            link_.SelfTestDeadline = now + 1;
        // The check above leaves the deadline at least 1 ms ahead, so the interval is never zero
        // or negative.
        SetTimer1Interval(int(link_.SelfTestDeadline - now));
        SetTimer1Enabled(true);
    }
}

bool TfrmTest::WaitPart(int length)
{
    // Any outcome other than WaitReady counts as a part that did not arrive.
    return link_.WaitForBytes(length) == WaitReady;
}

bool TfrmTest::ReadClockPart()
{
    if (!WaitPart(ClockPart)) {
        LabelDateTime->setText(PickText("...Не считано...", "...Not read...", "...Nicht lesen...", "...Ne pas lire..."));
        return false;
    }
    const QByteArray b = link_.ReadReply(ClockPart);
    // The bytes are plain binary numbers, lowest unit first, and the year counts from 2000. Bytes
    // 5, 7, 9, 3, 4, 24 show as "3.04.2024, 9:07:05".
    const int second = quint8(b[0]), minute = quint8(b[1]), hour = quint8(b[2]);
    const int day = quint8(b[3]), month = quint8(b[4]), year = quint8(b[5]) + 2000;
    LabelDateTime->setText(Num("0", day) + u'.' + Num("00", month) + u'.' + Num("0", year) + QStringLiteral(", ")
                           + Num("0", hour) + u':' + Num("00", minute) + u':' + Num("00", second));
    // A clock that names no real moment is as wrong as a clock can be.
    TDateTime date = 0, time = 0;
    // Stays true when the bytes form no valid date or time, such as month 13, so such a clock
    // shows red without being compared.
    bool off = true;
    // TDateTime counts days, so the difference is multiplied by 86400 to get seconds. The sign is
    // dropped: a clock running ahead is judged like one running behind, and exactly 30 seconds
    // still passes.
    if (TryEncodeDate(year, month, day, date) && TryEncodeTime(hour, minute, second, 0, time))
        off = std::fabs(date + time - link_.CurrentTime()) * 86400.0 > double(ClockToleranceSeconds);
    SetRed(LabelDateTime, off);
    return true;
}

bool TfrmTest::ReadAlarmPart()
{
    // Sets no text on failure; LabelAlarm keeps what it showed before.
    if (!WaitPart(AlarmPart))
        return false;
    // Seconds, minutes and hours come in that order, and the fourth byte is not shown. Bytes 0,
    // 30, 7 give "Alarm: 7:30:00".
    const QByteArray b = link_.ReadReply(AlarmPart);
    LabelAlarm->setText(QStringLiteral("Alarm: ") + Num("0", quint8(b[2])) + u':' + Num("00", quint8(b[1])) + u':'
                        + Num("00", quint8(b[0])));
    return true;
}

bool TfrmTest::ReadSparePart(bool earlierArrived)
{
    // The order of the test matters: after an earlier failure no further wait is started.
    if (!earlierArrived || !WaitPart(SparePart)) {
        LabelU->setText(PickText("Процессы регистрации не считаны.", "The registration process does not count.",
                                 "Registrierungsprozesse werden nicht gelesen.",
                                 "Les processus d'enregistrement ne sont pas lus."));
        LabelDU->setText(BatteryCheckedText());
        return false;
    }
    const QByteArray b = link_.ReadReply(SparePart);
    // SelfTestScratch must hold at least the 16 bytes of this part. The texts below are built from
    // other DeviceImage fields, so the part only has to arrive for them to be shown.
    std::copy(b.cbegin(), b.cend(), DeviceImage.SelfTestScratch);
    // A count of zero means there are no battery figures to show. The part still counts as
    // arrived, so the poll goes on to the sensors.
    if (DeviceImage.ProcessCount != 0) {
        LabelU->setText(PickText("Напряжение батареи в последнем процессе регистрации ",
                                 "The battery voltage during the last registration ",
                                 "Die Batteriespannung wahrend der letzten Registrierung ",
                                 "La tension de la batterie pendant la derniere inscription ")
                        + Num("0.00", DeviceImage.BatteryAvgVoltage * 0.001)
                        + PickText(" В (среднее), ", " V (average), ", " V (durchschnittlich), ", " V (moyenne), ")
                        + Num("0.00", DeviceImage.BatteryMinVoltage * 0.001)
                        + PickText(" В (мин)", " V (min)", " V (min)", " V (min)"));
        LabelDU->setText(PickText("Просадка под нагрузкой ", "Drawdown under load ", "Drawdown unter Last ",
                                  "Dessin sous charge ")
                         + Num("0", DeviceImage.DrawdownAvg)
                         + PickText(" мВ (средняя), ", " mV (average), ", " mV (durchschnittlich), ", " mV (moyenne), ")
                         + Num("0", DeviceImage.DrawdownMax)
                         + PickText(" мВ (макс.)", " mV (max)", " mV (max)", " mV (max)"));
    } else {
        LabelU->setText(PickText("Процессы регистрации не считаны или регистрация не проводилась.",
                                 "The registration process is not read or registration is not carried out.",
                                 "Der Registrierungsprozess wird nicht gelesen oder die Registrierung wird nicht "
                                 "durchgefuhrt.",
                                 "Le processus d'inscription n'est pas lu ou l'enregistrement n'est pas effectue."));
        LabelDU->setText(BatteryCheckedText());
    }
    return true;
}

bool TfrmTest::ReadSensorPart(bool earlierArrived)
{
    if (!earlierArrived || !WaitPart(SensorPart)) {
        const QString notRead = PickText("Не считано", "Not read", "Nicht lesen", "Pas lu");
        for (QLabel *value : {LabelT, LabelRh, LabelL})
            value->setText(notRead);
        return false;
    }
    const QByteArray b = link_.ReadReply(SensorPart);
    quint16 words[3];
    for (int i = 0; i < 3; ++i) {
        // The low byte comes first: 0x34, 0x12 gives 0x1234. The quint8 casts keep bytes above
        // 0x7F from being sign-extended and spoiling the high half.
        words[i] = quint16(quint8(b[2 * i]) | (quint8(b[2 * i + 1]) << 8));
        DeviceImage.SampleBuffer[i] = words[i];
    }
    // The process header follows the three words, so it starts at byte 6. It tells which sensor
    // type the conversion below has to assume.
    DeviceImage.HeaderBuffer = ProcessHeader::FromBytes(b.mid(6, 16));
    const bool sht21 = DeviceImage.HeaderBuffer.IsSht21();
    // Stored whether or not the humidity sensor answers, so the shrinkage and its zero work
    // without that sensor.
    ShrinkRaw = words[2];
    // The top bit is ignored, so both 0x7FFF and 0xFFFF count as no reading. Both words must look
    // like this; one alone is still converted.
    if ((words[0] & 0x7FFF) == 0x7FFF && (words[1] & 0x7FFF) == 0x7FFF) {
        const QString missing = PickText("Датчик не подключен?", "Sensor is not connected?",
                                         "Sensor ist nicht angeschlossen?", "Le capteur ne est pas connecte?");
        for (QLabel *value : {LabelT, LabelRh}) {
            value->setText(missing);
            SetRed(value, true);
        }
        LableSHTType->clear();
    } else {
        const ShtReading reading = ConvertShtSample(words[0], words[1], sht21);
        LabelT->setText(Num("0.0", reading.temperature) + QStringLiteral(" °C"));
        LabelRh->setText(Num("0.0", reading.humidity) + u'%');
        // Takes back the red left by an earlier poll that found no sensor.
        SetRed(LabelT, false);
        SetRed(LabelRh, false);
        LableSHTType->setText(sht21 ? QStringLiteral("SHT21") : QStringLiteral("SHT15"));
    }
    // One count is 0.001 mm. The difference is signed: a raw value of 1200 against a zero of 1500
    // shows as -0.300 mm.
    LabelL->setText(Num("0.000", (int(ShrinkRaw) - int(ShrinkZero)) * 0.001)
                    + PickText(" мм", " mm", " mm", " mm"));
    return true;
}

// ---- the handlers

void TfrmTest::btnMeasClick()
{
    // Unchecking stops the repetition and stores "N"; then one poll.
    CheckBoxAutoRetry->setChecked(false);
    // Has to come after the unchecking, whose handler stops the timer and would cancel this poll.
    SetTimer1Interval(FirstPollDelayMs);
    SetTimer1Enabled(true);
}

void TfrmTest::CheckBoxAutoRetryClick()
{
    if (CheckBoxAutoRetry->isChecked()) {
        // The first repeated poll comes after the short delay, not after a full period;
        // Timer1Timer then sets the longer intervals.
        SetTimer1Interval(FirstPollDelayMs);
        SetTimer1Enabled(true);
        WriteSetting(kAutoKey, QStringLiteral("Y"));
    } else {
        SetTimer1Enabled(false);
        WriteSetting(kAutoKey, QStringLiteral("N"));
    }
}

void TfrmTest::ComboBoxPeriodChange()
{
    // Stores the list index in the form ReadSettings expects.
    WriteSetting(kPeriodKey, QString::number(ComboBoxPeriod->currentIndex()));
    // A new period brings a poll soon even with auto-repeat off; in that case it remains a single
    // one.
    SetTimer1Interval(FirstPollDelayMs);
    SetTimer1Enabled(true);
}

void TfrmTest::btnSet0Click()
{
    // Takes the last word read as zero, without a new measurement. LabelL changes with the next
    // poll, and before the first reading the zero simply remains 0.
    ShrinkZero = ShrinkRaw;
}

void TfrmTest::ButtonExitClick()
{
    // Stopped before closing, so no further poll becomes due while the dialog goes away.
    SetTimer1Enabled(false);
    done(QDialog::Accepted);
}

void TfrmTest::FormKeyUp(int key)
{
    if (key == Qt::Key_Escape) {
        done(QDialog::Rejected);
    } else if (key == Qt::Key_A) {
        // isHidden reports the label's own explicit state, so the toggle does not depend on
        // whether the dialog is on screen. Both service labels follow this one state.
        const bool show = LabelAlarm->isHidden();
        LabelAlarm->setVisible(show);
        LableSHTType->setVisible(show);
    }
}

void TfrmTest::keyReleaseEvent(QKeyEvent *event)
{
    // The form and the two buttons that take the keys; the A key is the same key in the Cyrillic layout.
    QWidget *from = focusWidget();
    // With the focus on another widget, such as the period list, the key gets the normal dialog
    // handling. No focus at all counts as the form itself.
    if (from && from != this && from != btnMeas && from != ButtonExit) {
        QDialog::keyReleaseEvent(event);
        return;
    }
    int key = event->key();
    // The comparison uses the typed text in upper case, so the letter works with or without Shift.
    if (event->text().toUpper() == QStringLiteral("Ф"))
        key = Qt::Key_A;
    if (key == Qt::Key_A || key == Qt::Key_Escape) {
        FormKeyUp(key);
        event->accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

// ---- the main window's action

void RecorderLink::ASelfcheckExecute()
{
    // Lets the link's command spacing pass before the dialog can send its first frame.
    WaitCommandSpacing(CommandSpacing::WaitText);
    host_.ClearStatus();
    {
        // The inner block destroys the dialog and its timer before the lamp is reset.
        TfrmTest dialog(*this);
        CurrentUi().RunModal(dialog);
    }
    // A failed last poll leaves the link's lamp on error; this returns it to rest once the dialog
    // is gone.
    LampIdle();
}
