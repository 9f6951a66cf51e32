/*
 * Builds the options dialog of the Excel export in code and holds the filter's ShowModal, which
 * drives it. The constructor creates the widgets and gives most of them a resource number as a
 * tag; FormCreate, called last, turns the tags into captions. ShowModal copies the filter's
 * options into the widgets, runs the dialog and, after OK, copies them back and settles the file
 * name. The dialog's accept checks the input first, so ShowModal reads fields that have passed.
 */
#include "report/excel/XlsExportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/gui/Ui.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/excel/XlsExport.h"
#include "report/export/ExportPageRange.h"
#include "report/preview/NumberFields.h"

namespace {

// Hands the widget back with its own type, so that it can be created, named and tagged in one
// assignment. A tag of 0 is not stored, and FormCreate then leaves the widget's text alone.
template <class W>
W *Tagged(W *widget, const char *name, int tag = 0)
{
    widget->setObjectName(QLatin1String(name));
    if (tag)
        widget->setProperty("tag", tag);
    return widget;
}

// The longest password a workbook takes.
constexpr int kMaxPassword = 255;

} // namespace

TfrxBIFFExportDialog::TfrxBIFFExportDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxBIFFExportDialog"));
    setProperty("tag", 9182);

    PageControl = Tagged(new QTabWidget(this), "PageControl");
    // The dialog is as wide as its tabs need: none hides behind scroll arrows or is shortened.
    PageControl->setUsesScrollButtons(false);
    PageControl->setElideMode(Qt::ElideNone);
    // The four pages have no parent yet; addTab below gives them to the tab widget.
    tsGeneral = Tagged(new QWidget, "tsGeneral", 9173);
    TabSheet1 = Tagged(new QWidget, "TabSheet1", 9153);
    tsInfo = Tagged(new QWidget, "tsInfo", 9174);
    tsProt = Tagged(new QWidget, "tsProt", 9175);

    // General: pages and output.
    GroupPageRange = new TfrxExportPageRangeGroup(tsGeneral);
    OpenCB = Tagged(new QCheckBox(tsGeneral), "OpenCB", 8706);
    cbAutoCreateFile = Tagged(new QCheckBox(tsGeneral), "cbAutoCreateFile", 9152);
    {
        auto *v = new QVBoxLayout(tsGeneral);
        v->addWidget(GroupPageRange);
        v->addWidget(OpenCB);
        v->addWidget(cbAutoCreateFile);
        v->addStretch();
    }

    // Options: pages to sheets, and what the sheets hold.
    gbGroup = Tagged(new QGroupBox(TabSheet1), "gbGroup", 9157);
    rbOriginal = Tagged(new QRadioButton(gbGroup), "rbOriginal", 9158);
    rbSingle = Tagged(new QRadioButton(gbGroup), "rbSingle", 9156);
    rbChunks = Tagged(new QRadioButton(gbGroup), "rbChunks", 9159);
    edChunk = Tagged(new QLineEdit(gbGroup), "edChunk");
    frxNumbersOnly(edChunk, false);
    {
        auto *v = new QVBoxLayout(gbGroup);
        v->addWidget(rbOriginal);
        v->addWidget(rbSingle);
        auto *h = new QHBoxLayout;
        h->addWidget(rbChunks);
        h->addWidget(edChunk);
        v->addLayout(h);
    }
    cbPreciseQuality = Tagged(new QCheckBox(TabSheet1), "cbPreciseQuality", 8502);
    cbPictures = Tagged(new QCheckBox(TabSheet1), "cbPictures", 8002);
    cbGridLines = Tagged(new QCheckBox(TabSheet1), "cbGridLines", 9155);
    cbFit = Tagged(new QCheckBox(TabSheet1), "cbFit", 9181);
    cbDelEmptyRows = Tagged(new QCheckBox(TabSheet1), "cbDelEmptyRows", 9183);
    cbFormulas = Tagged(new QCheckBox(TabSheet1), "cbFormulas", 9184);
    // Starting values for a dialog used on its own: ShowModal overwrites all four from the
    // filter's options.
    cbPreciseQuality->setChecked(true);
    cbPictures->setChecked(true);
    cbGridLines->setChecked(true);
    cbFit->setChecked(true);
    {
        auto *v = new QVBoxLayout(TabSheet1);
        v->addWidget(gbGroup);
        for (QCheckBox *box : {cbPreciseQuality, cbPictures, cbGridLines, cbFit, cbDelEmptyRows, cbFormulas})
            v->addWidget(box);
        v->addStretch();
    }

    // Information: the document texts.
    auto *form = new QFormLayout(tsInfo);
    // Label and edit are references to the dialog's members, which the call fills in. The buddy
    // lets a shortcut letter in the label's caption move the focus to the edit.
    auto row = [&](QLabel *&label, const char *labelName, int tag, QLineEdit *&edit, const char *editName) {
        label = Tagged(new QLabel(tsInfo), labelName, tag);
        edit = Tagged(new QLineEdit(tsInfo), editName);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    row(lbTitle, "lbTitle", 9171, edTitle, "edTitle");
    row(lbAuthor, "lbAuthor", 9162, edAuthor, "edAuthor");
    row(lbKeywords, "lbKeywords", 9164, edKeywords, "edKeywords");
    row(lbRevision, "lbRevision", 9165, edRevision, "edRevision");
    row(lbAppName, "lbAppName", 9167, edAppName, "edAppName");
    row(lbSubject, "lbSubject", 9168, edSubject, "edSubject");
    row(lbCategory, "lbCategory", 9169, edCategory, "edCategory");
    row(lbCompany, "lbCompany", 9170, edCompany, "edCompany");
    row(lbManager, "lbManager", 9172, edManager, "edManager");
    // Built by hand because the comment may have several lines and row makes only single-line
    // edits.
    lbComment = Tagged(new QLabel(tsInfo), "lbComment", 9163);
    edComment = Tagged(new QPlainTextEdit(tsInfo), "edComment");
    form->addRow(lbComment, edComment);

    // Protection.
    lbPass = Tagged(new QLabel(tsProt), "lbPass", 9176);
    lbPassInfo = Tagged(new QLabel(tsProt), "lbPassInfo", 9177);
    lbPassConf = Tagged(new QLabel(tsProt), "lbPassConf", 9178);
    lbPassInfo->setWordWrap(true);
    edPass1 = Tagged(new QLineEdit(tsProt), "edPass1");
    edPass2 = Tagged(new QLineEdit(tsProt), "edPass2");
    for (QLineEdit *edit : {edPass1, edPass2}) {
        edit->setEchoMode(QLineEdit::Password);
        // ShowModal stores the password without a length check, so this limit is what keeps it
        // within the length that SetPassword allows.
        edit->setMaxLength(kMaxPassword);
    }
    {
        auto *v = new QVBoxLayout(tsProt);
        v->addWidget(lbPassInfo);
        v->addWidget(lbPass);
        v->addWidget(edPass1);
        v->addWidget(lbPassConf);
        v->addWidget(edPass2);
        v->addStretch();
    }

    // Titles stay empty here; FormCreate takes them from the tags of the pages.
    PageControl->addTab(tsGeneral, QString());
    PageControl->addTab(TabSheet1, QString());
    PageControl->addTab(tsInfo, QString());
    PageControl->addTab(tsProt, QString());

    OkB = Tagged(new QPushButton(this), "OkB", 1);
    CancelB = Tagged(new QPushButton(this), "CancelB", 2);
    OkB->setDefault(true);
    connect(OkB, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkB);
    buttons->addWidget(CancelB);
    auto *main = new QVBoxLayout(this);
    main->addWidget(PageControl);
    main->addLayout(buttons);

    // Typing a chunk size picks chunks.
    connect(edChunk, &QLineEdit::textEdited, this, [this] { rbChunks->setChecked(true); });
    FormCreate();
}

// Has to run after all widgets are in place, since it walks the finished tree of children.
void TfrxBIFFExportDialog::FormCreate()
{
    auto apply = [](QWidget *w) {
        const int tag = w->property("tag").toInt();
        // A widget without the property reads as 0 as well, so Qt's own inner widgets are passed
        // over.
        if (!tag)
            return;
        const QString text = frxGet(tag);
        // QAbstractButton covers check boxes, radio buttons and push buttons alike. Tab pages
        // carry a tag too but match no branch, because inside the tab widget they are not windows;
        // the loop over the tabs deals with them.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->setText(text);
        else if (auto *l = qobject_cast<QLabel *>(w))
            l->setText(text);
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            g->setTitle(text);
        else if (w->isWindow())
            w->setWindowTitle(text);
    };
    apply(this);
    for (QWidget *w : findChildren<QWidget *>())
        apply(w);
    for (int i = 0; i < PageControl->count(); ++i)
        PageControl->setTabText(i, frxGet(PageControl->widget(i)->property("tag").toInt()));
    setLayoutDirection(QApplication::layoutDirection());
}

// Runs when OK is pressed. Returning without the call to the base class keeps the dialog open, so
// the user can correct the input.
void TfrxBIFFExportDialog::accept()
{
    // Needed only as the target of the check; ShowModal reads the field again.
    int chunk = 0;
    // The chunk size is checked only while its radio button is chosen, so a leftover entry in the
    // field does not block the other modes. It must lie between 1 and 9999.
    if (!GroupPageRange->Check()
        || (rbChunks->isChecked() && !frxReadInteger(edChunk, frxFieldName(edChunk, rbChunks->text()), 1, 9999, chunk)))
        return;
    // Two empty fields are equal and pass: no password is wanted then.
    if (edPass1->text() != edPass2->text()) {
        CurrentUi().MessageBox(frxGet(9179), QString(), MsgButton::Ok, MsgIcon::Error);
        // The tab is brought forward first, because the field may be on a hidden page and could
        // not show the focus there.
        PageControl->setCurrentWidget(tsProt);
        edPass1->setFocus();
        return;
    }
    QDialog::accept();
}

void TfrxBIFFExportDialog::keyPressEvent(QKeyEvent *event)
{
    // F1 is used up here and does not reach the base class.
    if (event->key() == Qt::Key_F1) {
        frxResources()->Help(QStringLiteral("TfrxBIFFExportDialog"));
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- the filter's ShowModal ------------------------------------------------------------------

int TfrxBIFFExport::ShowModal()
{
    // A caller that supplies a stream is not asked anything; 1 is the answer for OK.
    if (Stream)
        return 1;
    TfrxBIFFExportDialog dialog;
    // A temporary file is not to be opened by this filter, so the option is switched off before it
    // is loaded into the box below.
    if (ToTempFile) {
        dialog.OpenCB->setEnabled(false);
        OpenAfterExport = false;
    }
    // Without a file name the template's name is proposed: "/r/sales.q1.tpl" gives "sales.q1.xls",
    // as only the last suffix is dropped.
    QString proposed = FileName;
    if (proposed.isEmpty() && !ToTempFile && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;

    dialog.GroupPageRange->Load(PageNumbers, ExportLastPage(Report));
    dialog.OpenCB->setChecked(OpenAfterExport);
    dialog.cbGridLines->setChecked(GridLines);
    // One box stands for a number: 2 or less shows as ticked, and OK stores 2 or 10. A value of 5
    // therefore shows unticked and comes back as 10.
    dialog.cbPreciseQuality->setChecked(Inaccuracy <= 2);
    // The three conditions exclude one another, so exactly one button is chosen. SingleSheet wins
    // if a chunk size is set as well.
    dialog.rbOriginal->setChecked(!SingleSheet && ChunkSize() == 0);
    dialog.rbSingle->setChecked(SingleSheet);
    dialog.rbChunks->setChecked(!SingleSheet && ChunkSize() > 0);
    // Setting the text from code does not emit textEdited, so this does not switch the choice to
    // chunks as typing does.
    dialog.edChunk->setText(QStringLiteral("50"));
    dialog.cbFit->setChecked(FitPages);
    dialog.cbPictures->setChecked(Pictures);
    dialog.cbDelEmptyRows->setChecked(DeleteEmptyRows);
    dialog.cbFormulas->setChecked(ExportFormulas);
    dialog.edTitle->setText(Title);
    dialog.edAuthor->setText(Author);
    dialog.edKeywords->setText(Keywords);
    dialog.edRevision->setText(Revision);
    dialog.edAppName->setText(AppName);
    dialog.edSubject->setText(Subject);
    dialog.edCategory->setText(Category);
    dialog.edCompany->setText(Company);
    dialog.edManager->setText(Manager);
    dialog.edComment->setPlainText(Comment);

    // 1 stands for OK and 2 for cancel, here and in the return value.
    int result = CurrentUi().RunModal(dialog) == QDialog::Accepted ? 1 : 2;
    // On cancel the options have not been written back yet and keep their values.
    if (result != 1)
        return result;

    dialog.GroupPageRange->Store(PageNumbers, CurrentPageOnly);
    OpenAfterExport = dialog.OpenCB->isChecked() && !ToTempFile;
    GridLines = dialog.cbGridLines->isChecked();
    SingleSheet = dialog.rbSingle->isChecked();
    FitPages = dialog.cbFit->isChecked();
    Pictures = dialog.cbPictures->isChecked();
    DeleteEmptyRows = dialog.cbDelEmptyRows->isChecked();
    ExportFormulas = dialog.cbFormulas->isChecked();
    Title = dialog.edTitle->text();
    Author = dialog.edAuthor->text();
    Keywords = dialog.edKeywords->text();
    Revision = dialog.edRevision->text();
    AppName = dialog.edAppName->text();
    Subject = dialog.edSubject->text();
    Category = dialog.edCategory->text();
    Company = dialog.edCompany->text();
    Manager = dialog.edManager->text();
    Comment = dialog.edComment->toPlainText();
    // The password fields are not filled from the filter, so what is typed replaces an earlier
    // password, and an empty field clears it.
    SetPasswordUnchecked(dialog.edPass1->text());
    // Stays 0 unless chunks are chosen, which clears an earlier chunk size. Start would refuse
    // that size together with a single sheet.
    int chunk = 0;
    if (dialog.rbChunks->isChecked()) {
        bool ok = false;
        chunk = dialog.edChunk->text().trimmed().toInt(&ok);
        // SetChunkSize raises on a negative number; anything unusable becomes 0, no splitting,
        // instead.
        if (!ok || chunk < 0)
            chunk = 0;
    }
    SetChunkSize(chunk);
    Inaccuracy = dialog.cbPreciseQuality->isChecked() ? 2 : 10;

    if (!ToTempFile) {
        if (dialog.cbAutoCreateFile->isChecked()) {
            const QString made = GetTempFile();
            // Only the name is wanted, with the extension added: "/tmp/ab12" becomes
            // "/tmp/ab12.xls". A file under the bare name would otherwise be left behind.
            QFile::remove(made);
            FileName = made + DefaultExt;
        } else {
            FileDialogOptions options;
            options.filter = QStringLiteral("Microsoft Excel 97/2000/XP (*.xls)|*.xls|All files|*.*");
            options.defaultExt = DefaultExt;
            options.overwritePrompt = OverwritePrompt;
            options.initialDir = DefaultPath;
            options.fileName = proposed;
            QString chosenFile;
            // Cancelling the file dialog cancels the export and leaves FileName as it was, but the
            // options chosen before it have been stored by now.
            if (CurrentUi().SaveFileDialog(options, chosenFile))
                FileName = chosenFile;
            else
                result = 2;
        }
    }
    return result;
}
