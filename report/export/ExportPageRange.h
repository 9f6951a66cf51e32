#pragma once

// The page-range group every export dialog shows: all pages, the current page, or the pages typed
// ("1,3,5-12"). The box takes digits, "," and "-" only; typing in it picks "Pages:".

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QRadioButton;

class TfrxExportPageRangeGroup : public QGroupBox
{
public:
    explicit TfrxExportPageRangeGroup(QWidget *parent = nullptr);

    // From the filter's options: typed pages select "Pages:", else "All".
    void Load(const QString &pageNumbers);
    // Into the filter's options: PageNumbers emptied and CurrentPageOnly cleared, then set by the
    // choice.
    void Store(QString &pageNumbers, bool &currentPageOnly) const;

    QRadioButton *AllRB;
    QRadioButton *CurPageRB;
    QRadioButton *PageNumbersRB;
    QLineEdit *PageNumbersE;
    QLabel *DescrL;
};
