/*
 * Carries the values of each dialog component into a dialog and back. Execute copies the
 * component's fields into an option record or a Qt dialog, runs it through CurrentUi(), and on
 * confirmation writes the answers into the same fields; on cancel it returns false before any
 * field changes. Opening and saving share one routine and differ in the call it makes. The
 * PublishProperties functions expose the fields by name, with type names that the dialogs module
 * also registers for scripts.
 */
#include "script/forms/CommonDialogs.h"

#include "platform/graphics/GraphicsObjects.h"
#include "platform/gui/Ui.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

const TTypeInfo* OpenOptionsType()
{
    return TTypeInfo::Named(tkInteger, QStringLiteral("TOpenOptions"));
}

// Takes a bit position, not a mask: with options equal to 2, bit 1 (ofOverwritePrompt) is set and
// bit 9 (ofFileMustExist) is not.
bool HasBit(qint32 options, int bit)
{
    return (options >> bit) & 1;
}

} // namespace

void TOpenDialog::PublishProperties(TPublisher<TOpenDialog>& p)
{
    p.String("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::DefaultExt);
    p.String("FileName", &TOpenDialog::FileName, &TOpenDialog::FileName);
    p.String("Filter", &TOpenDialog::Filter, &TOpenDialog::Filter);
    // The declared default repeats the initialiser of FilterIndex in the class; change both
    // together.
    p.Integer("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::FilterIndex).Default(1);
    p.String("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::InitialDir);
    p.Integer("Options", OpenOptionsType(), &TOpenDialog::Options, &TOpenDialog::Options);
    p.String("Title", &TOpenDialog::Title, &TOpenDialog::Title);
}

bool TOpenDialog::Run(bool save)
{
    FileDialogOptions o;
    o.title = Title;
    o.filter = Filter;
    o.initialDir = InitialDir;
    o.fileName = FileName;
    o.defaultExt = DefaultExt;
    // These two bits of Options are handed to the dialog. With the initial value of 4, which is
    // ofHideReadOnly alone, both come out false.
    o.overwritePrompt = HasBit(Options, ofOverwritePrompt);
    o.fileMustExist = HasBit(Options, ofFileMustExist);
    o.filterIndex = FilterIndex;
    QString chosen;
    // The record also carries an answer: the filter index is read back from it after the call,
    // while the file name arrives in chosen.
    const bool ok = save ? CurrentUi().SaveFileDialog(o, chosen) : CurrentUi().OpenFileDialog(o, chosen);
    if (ok) {
        FileName = chosen;
        FilterIndex = o.filterIndex;
    }
    return ok;
}

bool TOpenDialog::Execute()
{
    return Run(false);
}

bool TSaveDialog::Execute()
{
    return Run(true);
}

void TColorDialog::PublishProperties(TPublisher<TColorDialog>& p)
{
    p.Integer("Color", ColorType(), &TColorDialog::Color, &TColorDialog::Color);
    p.Integer("Options", TTypeInfo::Named(tkInteger, QStringLiteral("TColorDialogOptions")), &TColorDialog::Options,
              &TColorDialog::Options);
}

bool TColorDialog::Execute()
{
    QColorDialog dialog;
    const QColor start = ColorToQColor(Color);
    // A colour that has no valid Qt counterpart starts the dialog at black.
    dialog.setCurrentColor(start.isValid() ? start : QColor(Qt::black));
    if (CurrentUi().RunModal(dialog) != QDialog::Accepted)
        return false;
    Color = QColorToColor(dialog.currentColor());
    return true;
}

TFontDialog::TFontDialog(TComponent* owner) : TCommonDialog(owner), font_(new TFont())
{
}

TFontDialog::~TFontDialog()
{
    delete font_;
}

// Copies the contents into the font this dialog owns, so the caller keeps its own object and the
// pointer returned by Font() stays the same.
void TFontDialog::SetFont(TFont* font)
{
    font_->Assign(font);
}

void TFontDialog::PublishProperties(TPublisher<TFontDialog>& p)
{
    p.Object("Font", &TFontDialog::Font, &TFontDialog::SetFont);
    p.Integer("Options", TTypeInfo::Named(tkInteger, QStringLiteral("TFontDialogOptions")), &TFontDialog::Options,
              &TFontDialog::Options);
}

bool TFontDialog::Execute()
{
    QFont start(font_->Name());
    // Qt accepts only point sizes above zero, so a size of 0 or below starts the dialog at 1
    // point.
    start.setPointSize(std::max(1, font_->Size()));
    start.setBold(font_->Style().Contains(fsBold));
    start.setItalic(font_->Style().Contains(fsItalic));
    start.setUnderline(font_->Style().Contains(fsUnderline));
    start.setStrikeOut(font_->Style().Contains(fsStrikeOut));
    QFontDialog dialog(start);
    if (CurrentUi().RunModal(dialog) != QDialog::Accepted)
        return false;
    const QFont chosen = dialog.currentFont();
    TFontStyles style;
    if (chosen.bold())
        style.Include(fsBold);
    if (chosen.italic())
        style.Include(fsItalic);
    if (chosen.underline())
        style.Include(fsUnderline);
    if (chosen.strikeOut())
        style.Include(fsStrikeOut);
    // Starts as a copy of the present font, so attributes that are not set below survive, and
    // font_ then receives the whole change in one Assign.
    TFont taken;
    taken.Assign(font_);
    taken.SetName(chosen.family());
    // Qt reports -1 for a font whose size was given in pixels; the old size is kept in that case.
    if (chosen.pointSize() > 0)
        taken.SetSize(chosen.pointSize());
    taken.SetStyle(style);
    font_->Assign(&taken);
    return true;
}

void TPrintDialog::PublishProperties(TPublisher<TPrintDialog>& p)
{
    p.Integer("Copies", &TPrintDialog::Copies, &TPrintDialog::Copies);
    p.Integer("FromPage", &TPrintDialog::FromPage, &TPrintDialog::FromPage);
    p.Integer("MaxPage", &TPrintDialog::MaxPage, &TPrintDialog::MaxPage);
    p.Integer("MinPage", &TPrintDialog::MinPage, &TPrintDialog::MinPage);
    p.Integer("Options", TTypeInfo::Named(tkInteger, QStringLiteral("TPrintDialogOptions")), &TPrintDialog::Options,
              &TPrintDialog::Options);
    p.Enum("PrintRange", TTypeInfo::Enumeration("TPrintRange", {"prAllPages", "prSelection", "prPageNums"}),
           &TPrintDialog::PrintRange, &TPrintDialog::PrintRange);
    p.Integer("ToPage", &TPrintDialog::ToPage, &TPrintDialog::ToPage);
}

bool TPrintDialog::Execute()
{
    // Declared before the dialog, which works on it through a pointer and therefore must be
    // destroyed first.
    QPrinter printer;
    printer.setCopyCount(std::max(1, Copies));
    // With both pages 0 no range is passed on. Otherwise the end is raised to the start if needed:
    // from 3 to 0 becomes 3 to 3.
    if (FromPage > 0 || ToPage > 0)
        printer.setFromTo(FromPage, std::max(FromPage, ToPage));
    QPrintDialog dialog(&printer);
    // Same rule as for the range: 0 and 0 set no limits, and the maximum is never below the
    // minimum.
    if (MinPage > 0 || MaxPage > 0)
        dialog.setMinMax(MinPage, std::max(MinPage, MaxPage));
    dialog.setPrintRange(PrintRange == prPageNums    ? QAbstractPrintDialog::PageRange
                         : PrintRange == prSelection ? QAbstractPrintDialog::Selection
                                                     : QAbstractPrintDialog::AllPages);
    if (CurrentUi().RunModal(dialog) != QDialog::Accepted)
        return false;
    // The number of copies is held by the printer object, while the page range is read from the
    // dialog.
    Copies = printer.copyCount();
    FromPage = dialog.fromPage();
    ToPage = dialog.toPage();
    // A Qt range without a counterpart in TPrintRange, such as the current page, becomes
    // prAllPages.
    PrintRange = dialog.printRange() == QAbstractPrintDialog::PageRange   ? prPageNums
                 : dialog.printRange() == QAbstractPrintDialog::Selection ? prSelection
                                                                          : prAllPages;
    return true;
}

bool TPrinterSetupDialog::Execute()
{
    QPrinter printer;
    QPageSetupDialog dialog(&printer);
    return CurrentUi().RunModal(dialog) == QDialog::Accepted;
}
