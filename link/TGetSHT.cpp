/*
 * Asks for the sensor type with an explanatory text above three radio buttons that work like push
 * buttons. A click ends the dialog at once with that button's result code, so there is no separate
 * OK button, and none of the choices starts out checked.
 */
#include "link/TGetSHT.h"

#include "archive/Language.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

TGetSHT::TGetSHT(QWidget *parent) : QDialog(parent)
{
    // Object names stay the same in every language, unlike the captions, so a lookup by name does
    // not depend on the language.
    setObjectName(QStringLiteral("GetSHT"));
    setWindowTitle(PickText("Тип датчика влажности", "Humidity sensor type", "Feuchtigkeitssensortyp",
                            "Type de capteur d'humidite"));

    RadioButtonSHT15 = new QRadioButton(QStringLiteral("SHT15"), this);
    RadioButtonSHT15->setObjectName(QStringLiteral("RadioButtonSHT15"));
    RadioButtonSHT21 = new QRadioButton(QStringLiteral("SHT21"), this);
    RadioButtonSHT21->setObjectName(QStringLiteral("RadioButtonSHT21"));
    RadioButtonUnknown = new QRadioButton(
        PickText("Не известно", "Unknown type", "Unbekannter Typ", "Type inconnu"), this);
    RadioButtonUnknown->setObjectName(QStringLiteral("RadioButtonUnknown"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setPlainText(PickText("Тип датчика температуры\nи влажности неизвестен.\nЕсли выбор неправильный,\n"
                                 "показания будут\nотличаться от фактических",
                                 "The type of temperature-\nhumidity sensor is unknown.\nIf the selection is\n"
                                 "incorrect, the readings\nwill differ from the actual.",
                                 "Die Art der Temperatur-Feuchte-\nSensor ist unbekannt. Wenn\n"
                                 "die Auswahl nicht korrekt ist,\nunterscheiden sich die Messwerte\n"
                                 "von der tatsachlichen",
                                 "Le type de capteur de\ntemperature-humidite est\ninconnu. Si la selection\n"
                                 "est incorrecte, les lectures\ndifferent de celles reelles."));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addWidget(RadioButtonSHT15);
    layout->addWidget(RadioButtonSHT21);
    layout->addWidget(RadioButtonUnknown);

    // The signal is clicked, not toggled, so checking a button from code does not end the dialog.
    // None of the three codes equals QDialog::Accepted (1) or Rejected (0), so done emits finished
    // without accepted or rejected, and a caller has to look at the result value.
    connect(RadioButtonSHT15, &QRadioButton::clicked, this, [this] { done(ResultSht15); });
    connect(RadioButtonSHT21, &QRadioButton::clicked, this, [this] { done(ResultSht21); });
    connect(RadioButtonUnknown, &QRadioButton::clicked, this, [this] { done(ResultUnknown); });
}
