#pragma once

#include <QDialog>

class QKeyEvent;

// A device dialog that Escape closes with modal result Cancel, from any of its controls.
class EscapeDialog : public QDialog {
public:
    using QDialog::QDialog;

    // The dialog's key handler: Escape closes it.
    void FormKeyUp(int key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
