#include "report/export/ExportPageRange.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "report/core/Resources.h"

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
    connect(PageNumbersE, &QLineEdit::textEdited, this, [this] { PageNumbersRB->setChecked(true); });
}

void TfrxExportPageRangeGroup::Load(const QString &pageNumbers)
{
    if (!pageNumbers.isEmpty()) {
        PageNumbersE->setText(pageNumbers);
        PageNumbersRB->setChecked(true);
    }
}

void TfrxExportPageRangeGroup::Store(QString &pageNumbers, bool &currentPageOnly) const
{
    pageNumbers.clear();
    currentPageOnly = false;
    if (CurPageRB->isChecked())
        currentPageOnly = true;
    else if (PageNumbersRB->isChecked())
        pageNumbers = PageNumbersE->text();
}
