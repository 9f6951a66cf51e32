#pragma once

#include "link/EscapeDialog.h"

class LinkOperation;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RecorderLink;

// The thermocouple channel's calibration (emf = U * A1 + A0): reads A1 and A0 when it opens, lets
// the user pick real coefficients or one of the four special values the recorder understands,
// and writes them. The link is taken only for each read or write.
class TfrmCalibrTC : public EscapeDialog {
public:
    // The special values, as bit patterns of A1 and A0.
    static constexpr quint32 NoDS1820Bits = 0xEEEEEEEEu;
    static constexpr quint32 DS1820OnlyBits = 0xFFFFFFFFu;

    explicit TfrmCalibrTC(RecorderLink &link, QWidget *parent = nullptr);

    QLabel *lblTitle;
    QLineEdit *EditA1;
    QLineEdit *EditA0;
    QRadioButton *RadioButtonNoDS1820;
    QRadioButton *RadioButtonDS1820;
    QRadioButton *RadioButtonU;
    QRadioButton *RadioButtonTCDebug;
    QRadioButton *RadioButtonT;
    QPushButton *btnRd;
    QPushButton *btnWr;
    // Read the coefficients (btnRd) and write them (btnWr).
    QAction *ARdIntoGauge;
    QAction *AWriteToGauge;

    void FormCreate();
    void ARdIntoGaugeExecute();
    void AWriteToGaugeExecute();
    // The mode actions, run when their radio button is checked.
    void ANoDS1820Execute();
    void ADS1820OnlyExecute();
    void AUonlyExecute();
    void ATCDebugExecute();
    void ATCExecute();

private:
    void SpecialMode(const QString &text);
    // The number in the edit ("." or the decimal separator); false, with the edit red, when it is
    // none or out of the single-precision range.
    bool Coefficient(QLineEdit *edit, float &value);
    // With the link taken for one read or write: shows Cancel and the status once the port is
    // there; false when the link or the port is not to be had.
    bool BeginExchange(const LinkOperation &frame, const QString &status);

    RecorderLink &link_;
};
