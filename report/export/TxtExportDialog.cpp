/*
 * Builds the options dialog of the text export, runs its live preview and moves the options
 * between the filter and the widgets. The filter's ShowModal loads its fields into the dialog,
 * takes them back only when the dialog returns 1, and then asks for a file name. The preview works
 * on a second, private filter: RefreshPreview copies the widgets' values into it, exports one page
 * to a temporary file and shows the decoded bytes. Option changes reach RefreshPreview through
 * Changed, which passes them on only while the preview is shown and no refresh is running.
 */
#include "report/export/TxtExportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/gui/Ui.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/core/Utils.h"
#include "report/export/ExportPageRange.h"
#include "report/export/TxtExport.h"
#include "report/preview/NumberFields.h"

namespace {

// The box holds whole percents while the filter holds factors, so 150 here stands for a scale of
// 1.5. RefreshPreview and ShowModal do the conversion.
QSpinBox *ScaleBox(QWidget *parent, const char *name)
{
    auto *box = Named(new QSpinBox(parent), name);
    box->setRange(10, 500);
    box->setSingleStep(10);
    // A width or height it cannot take is refused when the dialog is confirmed, not replaced.
    frxKeepTypedValue(box);
    return box;
}

// A fixed-pitch face with the box-drawing glyphs for the preview.
QFont PreviewFont(const QString &family, int pointSize)
{
    // The names after the requested family are fallbacks. Columns and frames line up only if every
    // character has the same width, hence the fixed pitch and the typewriter hint.
    QFont font(family);
    font.setFamilies({family, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(pointSize);
    return font;
}

} // namespace

// The widgets have Qt parents and are deleted with them; only the preview filter is owned through
// a smart pointer. The report is borrowed and may be null.
TfrxTXTExportDialog::TfrxTXTExportDialog(TfrxReport *report, QWidget *parent)
    : QDialog(parent)
    , FReport(report)
    , FPreviewFilter(std::make_unique<TfrxTXTExport>())
{
    setObjectName(QStringLiteral("TfrxTXTExportDialog"));
    setWindowTitle(frxGet(8300));
    setLayoutDirection(QApplication::layoutDirection());

    GroupScaling = Named(new QGroupBox(frxGet(8309), this), "GroupScaling");
    WidthL = Named(new QLabel(frxGet(8310), GroupScaling), "WidthL");
    HeightL = Named(new QLabel(frxGet(8311), GroupScaling), "HeightL");
    ScaleWidthE = ScaleBox(GroupScaling, "ScaleWidthE");
    ScaleHeightE = ScaleBox(GroupScaling, "ScaleHeightE");
    {
        auto *grid = new QGridLayout(GroupScaling);
        grid->addWidget(WidthL, 0, 0);
        grid->addWidget(ScaleWidthE, 0, 1);
        grid->addWidget(HeightL, 1, 0);
        grid->addWidget(ScaleHeightE, 1, 1);
    }

    GroupFrames = Named(new QGroupBox(frxGet(8312), this), "GroupFrames");
    NoneRB = Named(new QRadioButton(frxGet(8313), GroupFrames), "NoneRB");
    SimpleRB = Named(new QRadioButton(frxGet(8314), GroupFrames), "SimpleRB");
    GraphicRB = Named(new QRadioButton(frxGet(8315), GroupFrames), "GraphicRB");
    GraphicRB->setToolTip(frxGet(8316));
    {
        auto *box = new QVBoxLayout(GroupFrames);
        box->addWidget(NoneRB);
        box->addWidget(SimpleRB);
        box->addWidget(GraphicRB);
    }

    GroupProps = Named(new QGroupBox(frxGet(8302), this), "GroupProps");
    PageBreaksCB = Named(new QCheckBox(frxGet(8303), GroupProps), "PageBreaksCB");
    OEMCB = Named(new QCheckBox(frxGet(8304), GroupProps), "OEMCB");
    EmptyLinesCB = Named(new QCheckBox(frxGet(8305), GroupProps), "EmptyLinesCB");
    LeadSpacesCB = Named(new QCheckBox(frxGet(8306), GroupProps), "LeadSpacesCB");
    {
        auto *box = new QVBoxLayout(GroupProps);
        box->addWidget(PageBreaksCB);
        box->addWidget(OEMCB);
        box->addWidget(EmptyLinesCB);
        box->addWidget(LeadSpacesCB);
    }

    GroupPageRange = Named(new QGroupBox(frxGet(7), this), "GroupPageRange");
    PageNumbersL = Named(new QLabel(frxGet(8307), GroupPageRange), "PageNumbersL");
    PageNumbersE = Named(new QLineEdit(GroupPageRange), "PageNumbersE");
    // The validator limits the characters only, so text such as "3-,,1" can still be typed. The
    // range itself is checked by the function handed to ExportDialogButtons.
    PageNumbersE->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,\\-]*")), PageNumbersE));
    DescrL = Named(new QLabel(frxGet(8308), GroupPageRange), "DescrL");
    DescrL->setWordWrap(true);
    PageNumbersL->setBuddy(PageNumbersE);
    {
        auto *grid = new QGridLayout(GroupPageRange);
        grid->addWidget(PageNumbersL, 0, 0);
        grid->addWidget(PageNumbersE, 0, 1);
        grid->addWidget(DescrL, 1, 0, 1, 2);
    }

    PrintAfterCB = Named(new QCheckBox(frxGet(8317), this), "PrintAfterCB");
    PreviewB = Named(new QToolButton(this), "PreviewB");
    PreviewB->setText(frxGet(8301));
    PreviewB->setToolTip(frxGet(8301));
    PreviewB->setCheckable(true);

    GroupPreview = Named(new QGroupBox(frxGet(8319), this), "GroupPreview");
    PreviewWidthL = Named(new QLabel(frxGet(8320), GroupPreview), "PreviewWidthL");
    PreviewHeightL = Named(new QLabel(frxGet(8321), GroupPreview), "PreviewHeightL");
    ZoomInB = Named(new QToolButton(GroupPreview), "ZoomInB");
    ZoomInB->setText(QStringLiteral("+"));
    ZoomInB->setToolTip(frxGet(8323));
    ZoomOutB = Named(new QToolButton(GroupPreview), "ZoomOutB");
    ZoomOutB->setText(QStringLiteral("-"));
    ZoomOutB->setToolTip(frxGet(8324));
    PageL = Named(new QLabel(frxGet(8322), GroupPreview), "PageL");
    PageE = Named(new QSpinBox(GroupPreview), "PageE");
    // Without a report or preview pages the count is 1, and a count of 0 is raised to 1 so that
    // the range keeps a valid upper end.
    int pages = report && report->PreviewPages() ? report->PreviewPages()->GetCount() : 1;
    PageE->setRange(1, std::max(1, pages));
    PreviewMemo = Named(new QPlainTextEdit(GroupPreview), "PreviewMemo");
    PreviewMemo->setReadOnly(true);
    PreviewMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    PreviewMemo->setFont(PreviewFont(QStringLiteral("Courier New"), 10));
    {
        auto *top = new QHBoxLayout;
        top->addWidget(PreviewWidthL);
        top->addWidget(PreviewHeightL);
        top->addStretch();
        top->addWidget(ZoomInB);
        top->addWidget(ZoomOutB);
        top->addWidget(PageL);
        top->addWidget(PageE);
        auto *box = new QVBoxLayout(GroupPreview);
        box->addLayout(top);
        box->addWidget(PreviewMemo);
    }
    // Hidden before sizeHint is asked below, so the first height is that of the left column alone.
    GroupPreview->hide();

    // The checks are joined by &&, so the first field refused ends the run and the later ones are
    // not looked at.
    QHBoxLayout *buttons = ExportDialogButtons(this, OkB, CancelB, [this] {
        return frxCheckPageNumbers(PageNumbersE, frxFieldName(PageNumbersE), ExportLastPage(FReport), true)
               && frxCheckSpinBox(ScaleWidthE, frxFieldName(ScaleWidthE, GroupScaling->title() + u' ' + WidthL->text()))
               && frxCheckSpinBox(ScaleHeightE, frxFieldName(ScaleHeightE, GroupScaling->title() + u' ' + HeightL->text()));
    });
    auto *left = new QVBoxLayout;
    left->addWidget(GroupScaling);
    left->addWidget(GroupFrames);
    left->addWidget(GroupProps);
    left->addWidget(GroupPageRange);
    left->addWidget(PrintAfterCB);
    left->addWidget(PreviewB);
    left->addStretch();
    left->addLayout(buttons);
    auto *main = new QHBoxLayout(this);
    main->addLayout(left);
    main->addWidget(GroupPreview, 1);
    resize(277, sizeHint().height());

    // Connected to clicked, not toggled: setChecked from code does not emit clicked, so ShowModal
    // can load OEMCB and then set the state of GraphicRB by its own rule.
    connect(OEMCB, &QCheckBox::clicked, this, [this] { OEMClicked(); });
    // A new choice toggles two buttons, one off and one on. Reacting to the one switched on gives
    // one refresh instead of two.
    for (QRadioButton *rb : {NoneRB, SimpleRB, GraphicRB})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                Changed();
        });
    for (QCheckBox *cb : {PageBreaksCB, EmptyLinesCB, LeadSpacesCB})
        connect(cb, &QCheckBox::toggled, this, [this] { Changed(); });
    for (QSpinBox *sb : {ScaleWidthE, ScaleHeightE, PageE})
        connect(sb, &QSpinBox::valueChanged, this, [this] { Changed(); });
    // The click has already flipped the button's own check state; SetPreviewShown sets it again
    // from the new state, so button and panel agree.
    connect(PreviewB, &QToolButton::clicked, this, [this] { SetPreviewShown(!FPreviewShown); });
    // Zooming changes the memo's font only and needs no new export. RefreshPreview reads the size
    // back from the memo, so it outlasts later refreshes.
    connect(ZoomInB, &QToolButton::clicked, this, [this] {
        QFont f = PreviewMemo->font();
        f.setPointSize(std::min(30, f.pointSize() + 1));
        PreviewMemo->setFont(f);
    });
    connect(ZoomOutB, &QToolButton::clicked, this, [this] {
        QFont f = PreviewMemo->font();
        f.setPointSize(std::max(2, f.pointSize() - 1));
        PreviewMemo->setFont(f);
    });
}

// Defined here because deleting the preview filter needs its complete type, which the dialog's
// header only declares.
TfrxTXTExportDialog::~TfrxTXTExportDialog() = default;

// GraphicRB can be chosen only with OEMCB on, so switching OEMCB off moves a graphic choice to
// SimpleRB. The call to Changed is needed because OEMCB has no other connection that refreshes the
// preview.
void TfrxTXTExportDialog::OEMClicked()
{
    GraphicRB->setEnabled(OEMCB->isChecked());
    if (!OEMCB->isChecked() && GraphicRB->isChecked())
        SimpleRB->setChecked(true);
    Changed();
}

// Changes made while the preview is hidden do nothing here; SetPreviewShown refreshes when it
// opens the panel.
void TfrxTXTExportDialog::Changed()
{
    if (FPreviewShown && !FRefreshing)
        RefreshPreview();
}

void TfrxTXTExportDialog::SetPreviewShown(bool on)
{
    if (on == FPreviewShown)
        return;
    FPreviewShown = on;
    PreviewB->setChecked(on);
    if (on) {
        // The shift is half the growth in width, (631 - 277) / 2 = 177, so the dialog widens
        // evenly to both sides. Closing moves it back by the same amount.
        move(x() - 177, y());
        resize(631, height());
        GroupPreview->show();
        RefreshPreview();
    } else {
        move(x() + 177, y());
        GroupPreview->hide();
        // Recomputes the layout without the preview first; otherwise the old minimum width could
        // keep the dialog from shrinking to 277.
        layout()->activate();
        resize(277, height());
    }
}

void TfrxTXTExportDialog::RefreshPreview()
{
    if (!FReport || FRefreshing)
        return;
    // Guards against a nested run should events be handled during the export. It must be cleared
    // on every way out, or later refreshes would all return at once.
    FRefreshing = true;
    // The spin boxes refuse changes while the filter runs.
    for (QSpinBox *sb : {ScaleWidthE, ScaleHeightE, PageE})
        sb->setReadOnly(true);
    TfrxTXTExport &f = *FPreviewFilter;
    f.PreviewMode = true;
    // With ShowDialog off, ShowModal returns 1 straight away, so a preview run cannot open another
    // options dialog.
    f.ShowDialog = false;
    f.ShowProgress = false;
    f.PrintAfter = false;
    f.Borders = !NoneRB->isChecked();
    f.Pseudogrpahic = GraphicRB->isChecked();
    f.PageBreaks = PageBreaksCB->isChecked();
    f.OEMCodepage = OEMCB->isChecked();
    f.EmptyLines = EmptyLinesCB->isChecked();
    f.LeadSpaces = LeadSpacesCB->isChecked();
    f.ScaleWidth = ScaleWidthE->value() / 100.0;
    f.ScaleHeight = ScaleHeightE->value() / 100.0;
    // A single number as the page range limits the export to the page chosen in PageE.
    f.PageNumbers = QString::number(PageE->value());
    // Declared outside the try block so that the handler can delete the file; it is still empty if
    // GetTempFile itself raised.
    QString temp;
    try {
        temp = GetTempFile();
        f.FileName = temp;
        FReport->Export(&f);
        QFile file(temp);
        QByteArray bytes;
        if (OpenRegularFile(file))
            bytes = file.readAll();
        file.close();
        // The bytes must be decoded with the same code page the filter wrote them in. A file that
        // could not be opened leaves them empty, and the preview blank.
        QString text = f.OEMCodepage ? OemToUnicode(bytes) : AnsiToUnicode(bytes);
        text.remove(QChar(0x0C));
        // The last line end would show as an extra empty line: "a", CR LF, "b", CR LF becomes two
        // lines, not three.
        if (text.endsWith(QLatin1String("\r\n")))
            text.chop(2);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        int size = PreviewMemo->font().pointSize();
        // The face follows the code page, the size stays as zoomed. Qt reports -1 for a font sized
        // in pixels, and then 10 is used.
        PreviewMemo->setFont(PreviewFont(f.OEMCodepage ? QStringLiteral("Terminal") : QStringLiteral("Courier New"),
                                         size > 0 ? size : 10));
        PreviewMemo->setPlainText(text);
        PreviewWidthL->setText(frxGet(8320) + QLatin1Char(' ') + QString::number(f.PageWidth()));
        PreviewHeightL->setText(frxGet(8321) + QLatin1Char(' ') + QString::number(f.PageLines()));
    } catch (...) {
        // Undoes the whole set-up before passing the exception on: the file is removed, the spin
        // boxes accept input again and the guard is cleared.
        if (!temp.isEmpty())
            QFile::remove(temp);
        for (QSpinBox *sb : {ScaleWidthE, ScaleHeightE, PageE})
            sb->setReadOnly(false);
        FRefreshing = false;
        throw;
    }
    QFile::remove(temp);
    for (QSpinBox *sb : {ScaleWidthE, ScaleHeightE, PageE})
        sb->setReadOnly(false);
    FRefreshing = false;
}

// ExportDialogKey gets each key first; what it does not take goes to QDialog, which handles Enter
// and Esc.
void TfrxTXTExportDialog::keyPressEvent(QKeyEvent *event)
{
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxTXTExportDialog")))
        QDialog::keyPressEvent(event);
}

// ---- the filter's ShowModal ------------------------------------------------------------------

int TfrxTXTExport::ShowModal()
{
    // The result is 1 to go on and 2 for cancelled. Without the dialog the fields are used as they
    // stand.
    if (!ShowDialog)
        return 1;
    TfrxTXTExportDialog dialog(Report);
    // Rounding matters because 1.15 * 100 comes out just below 115 in binary floating point, and
    // plain truncation would show 114.
    dialog.ScaleWidthE->setValue(int(Round(double(ScaleWidth * 100))));
    dialog.ScaleHeightE->setValue(int(Round(double(ScaleHeight * 100))));
    if (!Borders)
        dialog.NoneRB->setChecked(true);
    else if (Pseudogrpahic)
        dialog.GraphicRB->setChecked(true);
    else
        dialog.SimpleRB->setChecked(true);
    dialog.PageBreaksCB->setChecked(PageBreaks);
    dialog.OEMCB->setChecked(OEMCodepage);
    // A filter that already has Pseudogrpahic set keeps the button enabled even without
    // OEMCodepage, so the stored choice stays selectable.
    dialog.GraphicRB->setEnabled(OEMCodepage || Pseudogrpahic);
    dialog.EmptyLinesCB->setChecked(EmptyLines);
    dialog.LeadSpacesCB->setChecked(LeadSpaces);
    dialog.PrintAfterCB->setChecked(PrintAfter);
    dialog.PageNumbersE->setText(PageNumbers);

    // Up to here no field of the filter has been changed, so cancelling leaves its options as they
    // were.
    if (CurrentUi().RunModal(dialog) != 1)
        return 2;

    // The options are stored before the save dialog runs, so they stay in force even if that
    // dialog is cancelled and 2 is returned.
    PageNumbers = dialog.PageNumbersE->text();
    Borders = !dialog.NoneRB->isChecked();
    Pseudogrpahic = dialog.GraphicRB->isChecked();
    PageBreaks = dialog.PageBreaksCB->isChecked();
    OEMCodepage = dialog.OEMCB->isChecked();
    EmptyLines = dialog.EmptyLinesCB->isChecked();
    LeadSpaces = dialog.LeadSpacesCB->isChecked();
    ScaleWidth = dialog.ScaleWidthE->value() / 100.0;
    ScaleHeight = dialog.ScaleHeightE->value() / 100.0;
    PrintAfter = dialog.PrintAfterCB->isChecked();

    // The save dialog offers printer files; the filter's own description stays.
    const QString desc = FilterDesc, ext = DefaultExt;
    FilterDesc = frxGet(8325);
    DefaultExt = frxGet(8326);
    // An existing FileName wins. Otherwise the template's name is used without its last suffix, so
    // "a.b.fr3" gives "a.b" plus DefaultExt, which must already hold the printer file extension
    // set above.
    QString proposed = FileName;
    if (proposed.isEmpty() && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;
    bool chosen = ExportSaveDialog(*this, proposed);
    FilterDesc = desc;
    DefaultExt = ext;
    return chosen ? 1 : 2;
}
