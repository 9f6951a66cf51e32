#pragma once

// The page-settings dialog of the preview, on one prepared page: paper, orientation, margins, and
// whether the settings go to every page (the report is prepared again) or to this page only.
// Lengths show in the unit the report's settings store names: inches, or centimetres.

#include <QDialog>

#include "platform/rtl/Extended.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TfrxCustomPrinter;
class TfrxReport;
class TfrxReportPage;

class TfrxPageSettingsForm : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxPageSettingsForm(QWidget *parent = nullptr);

    // The page edited and its report; set before the dialog is shown.
    TfrxReportPage *Page = nullptr;
    TfrxReport *Report = nullptr;
    // 1 inches, any other value centimetres.
    int Units = 0;
    bool Updating = false;

    // The settings go to every page.
    bool NeedRebuild() const;
    // OK writes the page only when every box holds a number; otherwise the dialog stays open
    // naming the box, and the page is as it was.
    void done(int result) override;

    QGroupBox *SizeL, *OrientationL, *MarginsL, *OtherL;
    QComboBox *SizeCB;
    QLabel *WidthL, *HeightL, *UnitL1, *UnitL2;
    QLineEdit *WidthE, *HeightE;
    QRadioButton *PortraitRB, *LandscapeRB;
    QLabel *PortraitImg, *LandscapeImg;
    QLabel *LeftL, *TopL, *RightL, *BottomL, *UnitL3, *UnitL4, *UnitL5, *UnitL6;
    QLineEdit *MarginLeftE, *MarginTopE, *MarginRightE, *MarginBottomE;
    QRadioButton *ApplyToCurRB, *ApplyToAllRB;
    QPushButton *OKB, *CancelB;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void SizeCBClick();
    void ShowOrientationPicture();
    Extended ToUnits(Extended mm) const;
    Extended FromUnits(Extended value) const;
    // The boxes in millimetres; false, after telling the user which box is wrong, when one holds
    // no number.
    bool ReadBoxes(QList<Extended> &mm, const QList<QLineEdit *> &boxes);
    TfrxCustomPrinter *Printer() const;
};
