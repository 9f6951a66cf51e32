/*
 * Reads the recorder's two thermocouple coefficients, shows them as one of five modes, and writes
 * back what the user chooses. A read decodes the answer and lets A1 pick the mode; checking that
 * mode's radio button runs an action that fills or unlocks the two edits. A write goes the other
 * way, taking its values from the checked button or from the edits, and closes the dialog once the
 * recorder has echoed the command. Each exchange takes the link through its own LinkOperation, so
 * nothing holds it while the user is typing.
 */
#include "link/TfrmCalibrTC.h"

#include "archive/Language.h"
#include "link/RecorderLink.h"
#include "link/RedEdit.h"
#include "link/RecorderProtocol.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/SysUtils.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Copies the representation instead of converting the number. The special values have to be
// compared this way, because 0xFFFFFFFF is a NaN as a float and would not even equal itself.
quint32 Bits(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float FromBits(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Assembles four little-endian bytes from the highest down, so the result does not depend on the
// computer's byte order: 00 00 80 3F gives 0x3F800000, which is 1.0. The caller must make sure
// that at + 3 lies inside bytes.
float FloatAt(const QByteArray &bytes, int at)
{
    quint32 bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | quint8(bytes[at + i]);
    return FromBits(bits);
}

// These texts are only for display: a write in either mode sends the bit pattern and does not
// parse the edits.
const QString NoDS1820Text = QStringLiteral("0xEEEEEEEE");
const QString DS1820OnlyText = QStringLiteral("0xFFFFFFFF");

// The dialog's reads and writes wait for no command spacing and show Cancel themselves.
LinkOperation::Options ExchangeOptions()
{
    LinkOperation::Options options;
    options.Spacing = CommandSpacing::None;
    options.ShowCancel = false;
    return options;
}

} // namespace

// Controls and connections have to be complete before FormCreate, because its first step is a read
// that may check a radio button and relies on the toggled handler to run the mode's action. The
// constructor therefore already talks to the recorder before the dialog is shown.
TfrmCalibrTC::TfrmCalibrTC(RecorderLink &link, QWidget *parent) : EscapeDialog(parent), link_(link)
{
    resize(460, 268);
    lblTitle = new QLabel(this);
    lblTitle->setGeometry(12, 8, 436, 18);
    auto edit = [this](int y) {
        auto *e = new QLineEdit(this);
        e->setGeometry(60, y, 140, 21);
        return e;
    };
    auto *a1 = new QLabel(QStringLiteral("A1"), this);
    a1->setGeometry(12, 34, 40, 21);
    EditA1 = edit(34);
    auto *a0 = new QLabel(QStringLiteral("A0"), this);
    a0->setGeometry(12, 62, 40, 21);
    EditA0 = edit(62);
    auto radio = [this](int y) {
        auto *r = new QRadioButton(this);
        r->setGeometry(12, y, 436, 20);
        return r;
    };
    RadioButtonNoDS1820 = radio(96);
    RadioButtonDS1820 = radio(118);
    RadioButtonU = radio(140);
    RadioButtonTCDebug = radio(162);
    RadioButtonT = radio(184);
    btnRd = new QPushButton(this);
    btnRd->setGeometry(258, 230, 90, 26);
    btnWr = new QPushButton(this);
    btnWr->setGeometry(358, 230, 90, 26);
    // An auto-default button would be pressed by Enter in an edit and start an exchange the user
    // did not ask for.
    btnRd->setAutoDefault(false);
    btnWr->setAutoDefault(false);

    const std::pair<QRadioButton *, void (TfrmCalibrTC::*)()> actions[] = {
        {RadioButtonNoDS1820, &TfrmCalibrTC::ANoDS1820Execute}, {RadioButtonDS1820, &TfrmCalibrTC::ADS1820OnlyExecute},
        {RadioButtonU, &TfrmCalibrTC::AUonlyExecute},           {RadioButtonTCDebug, &TfrmCalibrTC::ATCDebugExecute},
        {RadioButtonT, &TfrmCalibrTC::ATCExecute}};
    // A change of mode emits toggled twice, once for the button that goes off and once for the one
    // that comes on; only the latter runs an action.
    for (const auto &[button, action] : actions)
        connect(button, &QRadioButton::toggled, this, [this, action](bool on) {
            if (on)
                (this->*action)();
        });
    ARdIntoGauge = new QAction(this);
    ARdIntoGauge->setObjectName(QStringLiteral("ARdIntoGauge"));
    AWriteToGauge = new QAction(this);
    AWriteToGauge->setObjectName(QStringLiteral("AWriteToGauge"));
    connect(ARdIntoGauge, &QAction::triggered, this, [this] { ARdIntoGaugeExecute(); });
    connect(AWriteToGauge, &QAction::triggered, this, [this] { AWriteToGaugeExecute(); });
    connect(btnRd, &QPushButton::clicked, ARdIntoGauge, &QAction::trigger);
    connect(btnWr, &QPushButton::clicked, AWriteToGauge, &QAction::trigger);
    FormCreate();
}

// If the first read fails, no radio button is checked and the edits stay empty and enabled. A
// write is still possible then, but only after both edits have been given numbers.
void TfrmCalibrTC::FormCreate()
{
    ARdIntoGaugeExecute();
    setWindowTitle(PickText("Калибровка термопары", "Calibration of thermocouple", "Kalibrierung des Thermoelements",
                            "Etalonnage du thermocouple"));
    lblTitle->setText(PickText("Калибровочные коэффициенты (эдс термопары = U * A1 + A0)",
                               "Calibration factors (thermocouple emf = U * A1 + A0)",
                               "Kalibrierfaktoren (thermoelement emf = U * A1 + A0)",
                               "Facteurs d'etalonnage (thermocouple emf = U * A1 + A0)"));
    btnRd->setText(PickText("Чтение", "Reading", "Lesen", "En train de lire"));
    btnWr->setText(PickText("Запись", "Write", "Schreiben", "Ecrire"));
    RadioButtonNoDS1820->setText(PickText("Датчик DS1820 отсутствует", "Sensor DS1820 is missing",
                                          "Sensor DS1820 fehlt", "Le capteur DS1820 est absent"));
    RadioButtonDS1820->setText(PickText("Использовать только датчик DS18B20", "Use only DS18B20 sensor",
                                        "Verwenden Sie nur DS18B20 Sensor", "Utilisez uniquement le capteur DS18B20"));
    RadioButtonU->setText(PickText("Коэффициенты для получения напряжения U", "Coefficients for obtaining voltage U",
                                   "Koeffizienten zur Erfassung der Spannung U",
                                   "Coefficients pour l'obtention de la tension U"));
    RadioButtonTCDebug->setText(PickText("Коэффициенты для включения отладочного режима",
                                         "Coefficients for enabling debug mode",
                                         "Koeffizienten fur die Aktivierung des Debug-Modus",
                                         "Coefficients pour activer le mode de debogage"));
    RadioButtonT->setText(PickText("Коэффициенты для получения температуры термопары",
                                   "Coefficients for obtaining the thermocouple temperature",
                                   "Die Koeffizienten fur die Thermoelement-Temperatur",
                                   "Les coefficients de temperature de thermocouple"));
    // A caption longer than its button widens it; the buttons stay together at the right edge.
    int right = btnWr->geometry().right() + 1;
    for (QPushButton *button : {btnWr, btnRd}) {
        // The right edge starts at 448. With both buttons 90 wide, btnWr keeps x 358 and the edge
        // moves to 348, where btnRd ends; a caption that needs 120 puts btnRd at x 228.
        const int w = qMax(button->width(), button->sizeHint().width());
        button->setGeometry(right - w, button->y(), w, button->height());
        right -= w + 10;
    }
}

// The port is asked for only once the link is held, and Cancel and the status appear only when
// both are there. The caller's frame has to outlive the exchange that follows.
bool TfrmCalibrTC::BeginExchange(const LinkOperation &frame, const QString &status)
{
    if (!frame.Held() || !link_.RequirePort())
        return false;
    link_.Host().SetLinkCancelVisible(true);
    link_.Host().SetStatusBarGeneral(status);
    return true;
}

void TfrmCalibrTC::ARdIntoGaugeExecute()
{
    LinkHost &host = link_.Host();
    LinkOperation frame(link_, ExchangeOptions());
    if (!BeginExchange(frame, PickText("Чтение коэффициентов термопары...", "Reading thermocouple factors...",
                                       "Lesen von Thermoelement-Faktoren...", "Facteurs de thermocouple de lecture...")))
        return;
    QByteArray reply;
    // A failed or cancelled exchange leaves the mode and both edits as they were.
    if (!link_.Exchange(RecorderProtocol::ReadCalibrationFrame(), RecorderProtocol::CalibrationReply,
                        RecorderLink::ChecksumReply(), &reply)) {
        host.SetStatusBarGeneral(PickText("Чтение отменено", "Reading canceled", "Lesen storniert", "La lecture annulee"));
        return;
    }
    host.SetStatusBarGeneral(PickText("Коэффициенты термопары считаны", "Thermocouple coefficients are read",
                                      "Thermoelementkoeffizienten werden gelesen",
                                      "Les coefficients de type Thermocouple sont lus"));
    // A1 fills bytes 0 to 3 of the ten-byte answer, A0 bytes 4 to 7, and the checksum the last
    // two.
    const float a1 = FloatAt(reply, 0);
    const float a0 = FloatAt(reply, 4);
    const quint32 bits = Bits(a1);
    QRadioButton *mode;
    // A1 alone decides the mode, and A0 is shown only for real coefficients. The bit patterns are
    // tested before the numeric comparisons, which a NaN would fail one after the other, ending up
    // as a real coefficient.
    if (bits == NoDS1820Bits)
        mode = RadioButtonNoDS1820;
    else if (bits == DS1820OnlyBits)
        mode = RadioButtonDS1820;
    else if (a1 == 0.0f)
        mode = RadioButtonU;
    else if (a1 == 0.5f)
        mode = RadioButtonTCDebug;
    else {
        mode = RadioButtonT;
        // The edits are filled before the mode's action runs, so ATCExecute looks at the new A1
        // and not at text left by a special mode.
        EditA1->setText(FormatFloat(QStringLiteral("0.0000000"), a1));
        EditA0->setText(FormatFloat(QStringLiteral("0.0000000"), a0));
    }
    // Checking runs the mode's action; a mode already checked runs it again for the new values.
    if (mode->isChecked()) {
        if (mode == RadioButtonNoDS1820)
            ANoDS1820Execute();
        else if (mode == RadioButtonDS1820)
            ADS1820OnlyExecute();
        else if (mode == RadioButtonU)
            AUonlyExecute();
        else if (mode == RadioButtonTCDebug)
            ATCDebugExecute();
        else
            ATCExecute();
    } else {
        // The button goes from off to on here, so toggled is emitted and the connected action runs
        // exactly once.
        mode->setChecked(true);
    }
}

// Both edits show the same text and are locked, since a special mode leaves nothing to type.
void TfrmCalibrTC::SpecialMode(const QString &text)
{
    EditA1->setText(text);
    EditA0->setText(text);
    EditA1->setEnabled(false);
    EditA0->setEnabled(false);
}

void TfrmCalibrTC::ANoDS1820Execute()
{
    SpecialMode(NoDS1820Text);
}

void TfrmCalibrTC::ADS1820OnlyExecute()
{
    SpecialMode(DS1820OnlyText);
}

void TfrmCalibrTC::AUonlyExecute()
{
    SpecialMode(QStringLiteral("0"));
}

void TfrmCalibrTC::ATCDebugExecute()
{
    // Unlike the other special modes, this one is written from the text: AWriteToGaugeExecute has
    // no branch for it and parses the locked edits, so 0.5 goes out for both coefficients.
    SpecialMode(QStringLiteral("0.5"));
}

void TfrmCalibrTC::ATCExecute()
{
    EditA1->setEnabled(true);
    EditA0->setEnabled(true);
    // An A1 of 0 would be read back as the voltage mode, so it becomes 1.0 here. Coming from that
    // mode, A0 stays 0 and the formula starts out as emf = U.
    if (EditA1->text() == DS1820OnlyText || EditA1->text() == QStringLiteral("0"))
        EditA1->setText(QStringLiteral("1.0"));
}

bool TfrmCalibrTC::Coefficient(QLineEdit *edit, float &value)
{
    QString text = edit->text();
    // The point is exchanged for the separator TryStrToFloat expects, so both spellings are
    // accepted whatever the regional settings.
    const int dot = text.indexOf(u'.');
    if (dot >= 0)
        text[dot] = FormatSettings.DecimalSeparator;
    double number = 0;
    // The range is tested while the number is still a double, because converting one too large for
    // a float is undefined: 1e39 is refused here. isfinite is needed for NaN, which the comparison
    // with the maximum would let through. On refusal value is left untouched.
    if (!TryStrToFloat(text, number) || !std::isfinite(number)
        || std::fabs(number) > double(std::numeric_limits<float>::max())) {
        return RefuseEditValue(edit, edit == EditA1 ? QStringLiteral("A1") : QStringLiteral("A0"),
                               PickText("число, например 1.0", "a number, for example 1.0",
                                        "eine Zahl, zum Beispiel 1.0", "un nombre, par exemple 1.0"));
    }
    value = float(number);
    return true;
}

// Values are collected and the frame is built before the link is taken, so a refused entry never
// starts an exchange.
void TfrmCalibrTC::AWriteToGaugeExecute()
{
    float a1 = 0, a0 = 0;
    if (RadioButtonNoDS1820->isChecked()) {
        // Both coefficients carry the pattern, although a later read recognises the mode by A1
        // alone.
        a1 = a0 = FromBits(NoDS1820Bits);
    } else if (RadioButtonDS1820->isChecked()) {
        a1 = a0 = FromBits(DS1820OnlyBits);
    } else if (RadioButtonU->isChecked()) {
        // A refused A1 ends the test before A0 is looked at, so the user sees one message at a
        // time.
        a1 = a0 = 0.0f;
    } else if (!Coefficient(EditA1, a1) || !Coefficient(EditA0, a0)) {
        return;
    }
    const QByteArray frameBytes = RecorderProtocol::WriteCalibrationFrame(a1, a0);
    // Reached only with usable values. In a special mode this also removes the red left by an
    // earlier refusal.
    SetEditRed(EditA1, false);
    SetEditRed(EditA0, false);

    LinkHost &host = link_.Host();
    LinkOperation frame(link_, ExchangeOptions());
    if (!BeginExchange(frame, PickText("Запись коэффициентов термопары...", "Record coefficients thermocouple...",
                                       "Rekordkoeffizienten Thermoelement...",
                                       "Coefficient d'enregistrement thermocouple...")))
        return;
    // The recorder confirms with the single command byte. Without it the dialog stays open with
    // the entries intact, so the user can try again.
    if (!link_.Exchange(frameBytes, RecorderProtocol::EchoReply,
                        RecorderLink::EchoReply(RecorderProtocol::CmdWriteCalibration))) {
        host.SetStatusBarGeneral(PickText("Запись отменена", "Writing canceled", "Schreiben abgebrochen", "Redaction annulee"));
        return;
    }
    host.SetStatusBarGeneral(PickText("Коэффициенты термопары записаны", "Thermocouple coefficients recorded",
                                      "Die Koeffizienten des Thermoelementes aufgezeichnet werden",
                                      "Les coefficients du thermocouple sont enregistres"));
    // The link is let go before the dialog is accepted instead of at the end of the scope.
    frame.Release();
    accept();
}

// ---- the command

void RecorderLink::ACalibrExecute()
{
    // The command spacing is waited for once, here, because the dialog's own exchanges ask for
    // none and the first of them runs in its constructor.
    WaitCommandSpacing(CommandSpacing::WaitText);
    {
        TfrmCalibrTC dialog(*this);
        CurrentUi().RunModal(dialog);
    }
    // Set however the dialog ended, even when nothing was written.
    RawThermocoupleDisplay = true;
    LampIdle();
}
