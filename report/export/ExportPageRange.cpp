/*
 * Builds the parts export dialogs share: a page choice group, an OK/Cancel row, key handling,
 * sizing and the save prompt. Options enter the group through Load, are tested by Check when OK is
 * clicked, and are read back with Store. The OK handler links these steps: it searches the dialog
 * for page range groups and closes with result 1 once they accept. Result 2 means cancelled, by
 * button or by Escape.
 */
#include "report/export/ExportPageRange.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QKeyEvent>
#include <QLayout>

#include <algorithm>

#include "platform/gui/Ui.h"
#include "report/core/ExportFilter.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/preview/NumberFields.h"

#include <limits>

int ExportLastPage(const TfrxReport *report)
{
    TfrxCustomPreviewPages *pages = report ? report->PreviewPages() : nullptr;
    return pages && pages->GetCount() > 0 ? pages->GetCount() : std::numeric_limits<int>::max();
}

TfrxExportPageRangeGroup::TfrxExportPageRangeGroup(QWidget *parent)
    : QGroupBox(frxGet(7), parent)
{
    setObjectName(QStringLiteral("GroupPageRange"));
    AllRB = new QRadioButton(frxGet(3), this);
    AllRB->setObjectName(QStringLiteral("AllRB"));
    AllRB->setChecked(true);
    CurPageRB = new QRadioButton(frxGet(4), this);
    CurPageRB->setObjectName(QStringLiteral("CurPageRB"));
    PageNumbersRB = new QRadioButton(frxGet(5), this);
    PageNumbersRB->setObjectName(QStringLiteral("PageNumbersRB"));
    PageNumbersE = new QLineEdit(this);
    PageNumbersE->setObjectName(QStringLiteral("PageNumbersE"));
    // The pattern limits the characters, not their order: "5--,3" can still be typed, so the
    // validator alone does not make a valid list.
    PageNumbersE->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,\\-]*")), PageNumbersE));
    DescrL = new QLabel(frxGet(9), this);
    DescrL->setObjectName(QStringLiteral("DescrL"));
    DescrL->setWordWrap(true);
    auto *grid = new QGridLayout(this);
    grid->addWidget(AllRB, 0, 0, 1, 2);
    grid->addWidget(CurPageRB, 1, 0, 1, 2);
    grid->addWidget(PageNumbersRB, 2, 0);
    grid->addWidget(PageNumbersE, 2, 1);
    grid->addWidget(DescrL, 3, 0, 1, 2);
    // textEdited fires for typing but not for setText, so Load has to check the button itself when
    // it fills the box.
    connect(PageNumbersE, &QLineEdit::textEdited, this, [this] { PageNumbersRB->setChecked(true); });
}

void TfrxExportPageRangeGroup::Load(const QString &pageNumbers, int lastPage)
{
    FLastPage = lastPage;
    if (!pageNumbers.isEmpty()) {
        PageNumbersE->setText(pageNumbers);
        PageNumbersRB->setChecked(true);
    }
}

bool TfrxExportPageRangeGroup::Check() const
{
    // The other two choices skip the text test, so leftover text in the box cannot block OK.
    return !PageNumbersRB->isChecked()
           || frxCheckPageNumbers(PageNumbersE, frxFieldName(PageNumbersE, PageNumbersRB->text()), FLastPage);
}

void TfrxExportPageRangeGroup::Store(QString &pageNumbers, bool &currentPageOnly) const
{
    // Both outputs are reset first so that an earlier choice cannot survive; "All" is stored as an
    // empty list with the flag off.
    pageNumbers.clear();
    currentPageOnly = false;
    if (CurPageRB->isChecked())
        currentPageOnly = true;
    else if (PageNumbersRB->isChecked())
        pageNumbers = PageNumbersE->text();
}

void FitExportDialog(QDialog *dialog, const QSize &designed)
{
    QLayout *layout = dialog->layout();
    layout->activate();
    const int width = std::max(designed.width(), layout->totalMinimumSize().width());
    // A wrapped label needs more height when narrower, so the height is asked for at the final
    // width. A 300×200 design whose layout needs at least 340 across and 230 down at that width
    // becomes 340×230.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    dialog->setFixedSize(width, std::max({designed.height(), needed, layout->totalMinimumSize().height()}));
}

bool ExportDialogKey(QDialog *dialog, QKeyEvent *event, const QString &helpTopic)
{
    if (event->key() == Qt::Key_F1) {
        frxResources()->Help(helpTopic);
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        dialog->done(2);
        return true;
    }
    return false;
}

bool ExportSaveDialog(TfrxCustomExportFilter &filter, const QString &proposed)
{
    filter.ReadResourceTexts();
    FileDialogOptions options;
    options.filter = filter.FilterDesc;
    options.defaultExt = filter.DefaultExt;
    options.overwritePrompt = filter.OverwritePrompt;
    options.initialDir = filter.DefaultPath;
    options.fileName = proposed;
    QString chosen;
    if (!CurrentUi().SaveFileDialog(options, chosen))
        return false;
    filter.FileName = chosen;
    return true;
}

QHBoxLayout *ExportDialogButtons(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel, std::function<bool()> check)
{
    ok = Named(new QPushButton(frxGet(1), dialog), "OkB");
    ok->setDefault(true);
    cancel = Named(new QPushButton(frxGet(2), dialog), "CancelB");
    // The captures are copies because the handler runs after this function has returned. Groups
    // are looked up at click time, so ones added later are covered too; the first refusal keeps
    // the dialog open and the caller's check is not reached.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, check] {
        // The group has no meta-object of its own: findChildren would take any group box for it.
        for (const QGroupBox *box : dialog->findChildren<QGroupBox *>())
            if (auto *group = dynamic_cast<const TfrxExportPageRangeGroup *>(box); group && !group->Check())
                return;
        if (!check || check())
            dialog->done(1);
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
    // The row has no parent: the caller must add it to a layout, which then owns it. The buttons
    // already belong to the dialog.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
