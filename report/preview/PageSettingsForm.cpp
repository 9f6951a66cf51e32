/*
 * Edits the paper, orientation and margins of Page, which holds millimetres while the boxes show
 * inches or centimetres. Showing the dialog runs FormShow, which fills the controls from the page,
 * the report's settings and the current printer, so Page and Report have to be set by then.
 * Choosing a paper or an orientation goes through SizeCBClick, which puts the choice to the
 * printer and shows the size it answers with. The page is written in done, after ReadBoxes has
 * accepted all six boxes. Updating is raised while code fills the controls, and SizeCBClick
 * returns at once when it is set.
 */
#include "report/preview/PageSettingsForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <QHash>

#include <cmath>
#include <memory>

#include "platform/gui/Ui.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/preview/NumberFields.h"
#include "report/preview/Printers.h"

namespace {

constexpr int CustomPaper = 256;
constexpr int UnitInches = 1;

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// A sheet with lines of text, upright or on its side.
QPixmap SheetPicture(bool landscape)
{
    const QSize size = landscape ? QSize(40, 28) : QSize(28, 40);
    // An outline drawn with a one-pixel pen covers one pixel more than its width and height, so a
    // 28 by 40 sheet needs a 29 by 41 pixmap or its right and bottom edges would be cut off.
    QPixmap pixmap(size.width() + 1, size.height() + 1);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, size.width(), size.height());
    painter.setPen(Qt::darkGray);
    // An upright sheet gets lines at y = 6, 10 and so on to 34, eight of them; a sheet on its side
    // gets five, the last at 22.
    for (int y = 6; y < size.height() - 4; y += 4)
        painter.drawLine(5, y, size.width() - 5, y);
    return pixmap;
}

// The buddy receives the focus when the user presses the shortcut marked by & in the label's text.
QLabel *Label(int id, QWidget *buddy)
{
    auto *label = new QLabel(frxGet(id));
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// Builds controls, layouts and connections once; titles, unit names and values wait for FormShow.
// The widgets are made without a parent, and adding them to the layouts below gives them to their
// group box or to the dialog, which then deletes them.
TfrxPageSettingsForm::TfrxPageSettingsForm(QWidget *parent)
    : QDialog(parent),
      SizeL(new QGroupBox),
      OrientationL(new QGroupBox),
      MarginsL(new QGroupBox),
      OtherL(new QGroupBox),
      SizeCB(new QComboBox),
      WidthE(new QLineEdit),
      HeightE(new QLineEdit),
      PortraitRB(new QRadioButton),
      LandscapeRB(new QRadioButton),
      PortraitImg(new QLabel),
      LandscapeImg(new QLabel),
      MarginLeftE(new QLineEdit),
      MarginTopE(new QLineEdit),
      MarginRightE(new QLineEdit),
      MarginBottomE(new QLineEdit),
      ApplyToCurRB(new QRadioButton),
      ApplyToAllRB(new QRadioButton),
      OKB(new QPushButton),
      CancelB(new QPushButton)
{
    setObjectName(QStringLiteral("frxPageSettingsForm"));
    WidthL = Label(401, WidthE);
    HeightL = Label(402, HeightE);
    LeftL = Label(405, MarginLeftE);
    TopL = Label(406, MarginTopE);
    RightL = Label(407, MarginRightE);
    BottomL = Label(408, MarginBottomE);
    // The loop runs over the addresses of the members because it has to store the new labels in
    // them.
    for (QLabel **unit : {&UnitL1, &UnitL2, &UnitL3, &UnitL4, &UnitL5, &UnitL6})
        *unit = new QLabel;
    for (QLineEdit *box : {WidthE, HeightE, MarginLeftE, MarginTopE, MarginRightE, MarginBottomE}) {
        box->setFixedWidth(60);
        frxNumbersOnly(box, true);
    }
    PortraitImg->setPixmap(SheetPicture(false));
    LandscapeImg->setPixmap(SheetPicture(true));
    PortraitRB->setChecked(true);
    ApplyToCurRB->setChecked(true);

    auto *size = new QGridLayout(SizeL);
    size->addWidget(SizeCB, 0, 0, 1, 3);
    size->addWidget(WidthL, 1, 0);
    size->addWidget(WidthE, 1, 1);
    size->addWidget(UnitL1, 1, 2);
    size->addWidget(HeightL, 2, 0);
    size->addWidget(HeightE, 2, 1);
    size->addWidget(UnitL2, 2, 2);

    auto *orientation = new QGridLayout(OrientationL);
    orientation->addWidget(PortraitRB, 0, 0);
    orientation->addWidget(LandscapeRB, 1, 0);
    // Both pictures share one cell, and ShowOrientationPicture keeps one of them visible at a
    // time.
    orientation->addWidget(PortraitImg, 0, 1, 2, 1, Qt::AlignCenter);
    orientation->addWidget(LandscapeImg, 0, 1, 2, 1, Qt::AlignCenter);
    orientation->setColumnStretch(0, 1);

    auto *margins = new QGridLayout(MarginsL);
    margins->addWidget(LeftL, 0, 0);
    margins->addWidget(MarginLeftE, 0, 1);
    margins->addWidget(UnitL3, 0, 2);
    margins->addWidget(RightL, 0, 3);
    margins->addWidget(MarginRightE, 0, 4);
    margins->addWidget(UnitL5, 0, 5);
    margins->addWidget(TopL, 1, 0);
    margins->addWidget(MarginTopE, 1, 1);
    margins->addWidget(UnitL4, 1, 2);
    margins->addWidget(BottomL, 1, 3);
    margins->addWidget(MarginBottomE, 1, 4);
    margins->addWidget(UnitL6, 1, 5);

    // Radio buttons exclude one another among those with the same parent, so a group box for each
    // pair keeps this choice independent of the orientation.
    auto *other = new QVBoxLayout(OtherL);
    other->addWidget(ApplyToCurRB);
    other->addWidget(ApplyToAllRB);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKB);
    buttons->addWidget(CancelB);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(SizeL);
    layout->addWidget(OrientationL);
    layout->addWidget(MarginsL);
    layout->addWidget(OtherL);
    layout->addLayout(buttons);
    setMinimumWidth(286);

    OKB->setDefault(true);
    connect(OKB, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);
    // The signals activated and clicked come from the user's actions, not from setCurrentIndex or
    // setChecked, so filling the form does not start SizeCBClick.
    connect(SizeCB, qOverload<int>(&QComboBox::activated), this, [this] { SizeCBClick(); });
    connect(PortraitRB, &QRadioButton::clicked, this, [this] { SizeCBClick(); });
    connect(LandscapeRB, &QRadioButton::clicked, this, [this] { SizeCBClick(); });
    // Unlike clicked, toggled also follows changes made by code. Checking either button toggles
    // this one, so a single connection is enough.
    connect(PortraitRB, &QRadioButton::toggled, this, [this] { ShowOrientationPicture(); });
    // Typing a size makes the paper custom.
    for (QLineEdit *box : {WidthE, HeightE})
        connect(box, &QLineEdit::textEdited, this, [this] {
            // Changing the index here does not emit activated, so SizeCBClick does not run and
            // replace the size being typed.
            if (!Updating)
                SizeCB->setCurrentIndex(0);
        });
    // The upright button was checked before its signal was connected, so the picture has to be set
    // by a direct call.
    ShowOrientationPicture();
}

// Returns nullptr when there is no current printer, which callers have to test. Init comes before
// the caller asks for papers or sizes.
TfrxCustomPrinter *TfrxPageSettingsForm::Printer() const
{
    TfrxCustomPrinter *printer = frxPrinters()->GetCurrentPrinter();
    if (printer)
        printer->Init();
    return printer;
}

// For example, 210 mm shows as 21 in centimetres and as about 8.27 in inches.
Extended TfrxPageSettingsForm::ToUnits(Extended mm) const
{
    return Units == UnitInches ? mm / 25.4 : mm / 10;
}

// The inverse of ToUnits: 8.5 inches give 215.9 mm. Both depend on Units, so it must not change
// between filling the boxes and reading them.
Extended TfrxPageSettingsForm::FromUnits(Extended value) const
{
    return Units == UnitInches ? value * 25.4 : value * 10;
}

// The controls are filled before the base class handles the event. Since this happens on each
// show, values typed earlier give way to those of the page.
void TfrxPageSettingsForm::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrxPageSettingsForm::FormShow()
{
    Updating = true;
    setWindowTitle(frxGet(400));
    SizeL->setTitle(frxGet(403));
    OrientationL->setTitle(frxGet(404));
    MarginsL->setTitle(frxGet(409));
    PortraitRB->setText(frxGet(410));
    LandscapeRB->setText(frxGet(411));
    OKB->setText(frxGet(1));
    CancelB->setText(frxGet(2));
    OtherL->setTitle(frxGet(412));
    ApplyToCurRB->setText(frxGet(413));
    ApplyToAllRB->setText(frxGet(414));

    // Any stored unit but inches is taken as centimetres: an unknown one would show every length
    // as 0 and write 0 back.
    Units = 0;
    if (Report) {
        const std::unique_ptr<IniFile> store = Report->GetIniFile();
        // The unit is read from the section Form.TfrxDesignerForm, not from one of this dialog's
        // own; a missing entry gives 0, centimetres.
        Units = store->ReadInteger(QStringLiteral("Form.TfrxDesignerForm"), QStringLiteral("Units"), 0);
    }
    const QString unit = Units == UnitInches ? Res("uInch") : Res("uCm");
    for (QLabel *label : {UnitL1, UnitL2, UnitL3, UnitL4, UnitL5, UnitL6})
        label->setText(unit);

    // FormShow can run more than once on the same form, and without this the paper names would
    // pile up.
    SizeCB->clear();
    if (TfrxCustomPrinter *printer = Printer()) {
        SizeCB->addItems(printer->Papers().Names());
        // A negative index, for a paper the printer does not list, falls back to entry 0, the one
        // that typing a size also selects.
        if (Page)
            SizeCB->setCurrentIndex(std::max(printer->PaperIndex(Page->PaperSize()), 0));
    }
    if (Page) {
        WidthE->setText(frxFloatToStr(ToUnits(Page->PaperWidth())));
        HeightE->setText(frxFloatToStr(ToUnits(Page->PaperHeight())));
        MarginLeftE->setText(frxFloatToStr(ToUnits(Page->LeftMargin)));
        MarginRightE->setText(frxFloatToStr(ToUnits(Page->RightMargin)));
        MarginTopE->setText(frxFloatToStr(ToUnits(Page->TopMargin)));
        MarginBottomE->setText(frxFloatToStr(ToUnits(Page->BottomMargin)));
        (Page->Orientation() == poPortrait ? PortraitRB : LandscapeRB)->setChecked(true);
    }
    ShowOrientationPicture();
    Updating = false;
}

void TfrxPageSettingsForm::ShowOrientationPicture()
{
    PortraitImg->setVisible(PortraitRB->isChecked());
    LandscapeImg->setVisible(!PortraitRB->isChecked());
}

// Reads the boxes in the order given and returns their values in that order. The size boxes should
// come before the margins, so that margins are checked against the size just typed. On failure mm
// holds just the values read before the refused box.
bool TfrxPageSettingsForm::ReadBoxes(QList<Extended> &mm, const QList<QLineEdit *> &boxes)
{
    // Limits in the unit shown, so that a message gives round numbers: a page from 1 cm (0.4 inch)
    // to 5 m, margins that leave at least that much of the page between them.
    const Extended smallest = Units == UnitInches ? 0.4 : 1;
    const Extended largest = Units == UnitInches ? 200 : 500;
    QHash<const QLineEdit *, Extended> typed;
    // A box not read yet counts as 0, so the first margin of a pair may use all the room and the
    // second gets what is left.
    const auto read = [&typed](const QLineEdit *box) { return typed.value(box, 0); };
    mm.clear();
    for (QLineEdit *box : boxes) {
        Extended min = smallest, max = largest;
        if (box != WidthE && box != HeightE) {
            const bool across = box == MarginLeftE || box == MarginRightE;
            const QLineEdit *opposite = box == MarginLeftE ? MarginRightE
                                        : box == MarginRightE ? MarginLeftE
                                        : box == MarginTopE   ? MarginBottomE
                                                              : MarginTopE;
            // When the size box has not been read in this call, the page's present size stands in,
            // or the largest size when there is no page.
            const Extended size = typed.contains(across ? WidthE : HeightE)
                                      ? read(across ? WidthE : HeightE)
                                      : Page ? ToUnits(across ? Page->PaperWidth() : Page->PaperHeight()) : largest;
            min = 0;
            // On a page 21 cm wide the left margin may reach 21 - 1 - 0 = 20; once 3 is typed
            // there, the right one may reach 17. Rounding down to two decimals keeps the limit
            // shown from exceeding the real one, so 7.537 becomes 7.53. A page of the smallest
            // size gives 0, not a negative limit.
            max = std::max<Extended>(0, std::floor((size - smallest - read(opposite)) * 100) / 100);
        }
        Extended value = 0;
        if (!frxReadFloat(box, frxFieldName(box), min, max, value))
            return false;
        typed.insert(box, value);
        mm << FromUnits(value);
    }
    return true;
}

// Needs a printer and two valid size boxes; without them the boxes stay as they are.
void TfrxPageSettingsForm::SizeCBClick()
{
    if (Updating)
        return;
    TfrxCustomPrinter *printer = Printer();
    QList<Extended> mm;
    if (!printer || !ReadBoxes(mm, {WidthE, HeightE}))
        return;
    Updating = true;
    const int paper = printer->PaperNameToNumber(SizeCB->currentText());
    const TPrinterOrientation orientation = PortraitRB->isChecked() ? poPortrait : poLandscape;
    // The printer takes a named paper's own size; a custom sheet is turned by exchanging the two.
    if (paper == CustomPaper)
        printer->SetViewParams(paper, mm[1], mm[0], orientation);
    else
        printer->SetViewParams(paper, mm[0], mm[1], orientation);
    // The size is read back from the printer instead of kept from mm, since for a named paper the
    // printer decides it.
    WidthE->setText(frxFloatToStr(ToUnits(printer->PaperWidth())));
    HeightE->setText(frxFloatToStr(ToUnits(printer->PaperHeight())));
    Updating = false;
}

// The answer is for the caller to act on: done writes Page whichever of the two buttons is
// checked.
bool TfrxPageSettingsForm::NeedRebuild() const
{
    return ApplyToAllRB->isChecked();
}

// Both accept and reject arrive here. Returning without calling the base class is what keeps the
// dialog open after a refused box.
void TfrxPageSettingsForm::done(int result)
{
    if (result == QDialog::Accepted && Page) {
        QList<Extended> mm;
        // This order fixes the indices used below: width, height, left, right, top, bottom.
        // Reading comes before the first write, so a refused box leaves the page untouched.
        if (!ReadBoxes(mm, {WidthE, HeightE, MarginLeftE, MarginRightE, MarginTopE, MarginBottomE}))
            return;
        Page->SetOrientation(PortraitRB->isChecked() ? poPortrait : poLandscape);
        Page->SetPaperWidth(mm[0]);
        Page->SetPaperHeight(mm[1]);
        // Without a printer the name cannot be turned into a number, and the page keeps the paper
        // number it had.
        if (TfrxCustomPrinter *printer = Printer())
            Page->SetPaperSize(printer->PaperNameToNumber(SizeCB->currentText()));
        Page->LeftMargin = mm[2];
        Page->RightMargin = mm[3];
        Page->TopMargin = mm[4];
        Page->BottomMargin = mm[5];
        // Comes last, so that the children are aligned to the new size and margins.
        Page->AlignChildren();
    }
    QDialog::done(result);
}

void TfrxPageSettingsForm::keyPressEvent(QKeyEvent *event)
{
    // F1 ends here; other keys go on to QDialog, which handles Enter and Escape.
    if (event->key() == Qt::Key_F1) {
        frxResources()->Help(QStringLiteral("TfrxPageSettingsForm"));
        return;
    }
    QDialog::keyPressEvent(event);
}
