#pragma once

#include <QDialog>

class QPlainTextEdit;
class QRadioButton;

// The humidity-sensor-type question: a click on one of the three choices closes it with
// ResultSht15, ResultSht21 or ResultUnknown. Closing it any other way gives QDialog::Rejected.
class TGetSHT : public QDialog {
    Q_OBJECT

public:
    static constexpr int ResultSht15 = 21;
    static constexpr int ResultSht21 = 33;
    static constexpr int ResultUnknown = -1;

    explicit TGetSHT(QWidget *parent = nullptr);

    QRadioButton *RadioButtonSHT15;
    QRadioButton *RadioButtonSHT21;
    QRadioButton *RadioButtonUnknown;
    QPlainTextEdit *Memo1;
};
