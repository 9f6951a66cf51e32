#pragma once

// The page-range group every export dialog shows: all pages, the current page, or the pages typed
// ("1,3,5-12"). The box takes digits, "," and "-" only; typing in it picks "Pages:".

#include <QGroupBox>

#include <functional>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QRadioButton;
class TfrxCustomExportFilter;
class TfrxReport;

// The report's last page for a typed page list; without prepared pages every page number passes.
int ExportLastPage(const TfrxReport *report);

class TfrxExportPageRangeGroup : public QGroupBox
{
public:
    explicit TfrxExportPageRangeGroup(QWidget *parent = nullptr);

    // From the filter's options: typed pages select "Pages:", else "All". The typed pages are
    // checked against lastPage when the dialog is confirmed.
    void Load(const QString &pageNumbers, int lastPage);
    // With "Pages:" chosen, whether the pages typed are pages there are; if not, says so (see
    // report/preview/NumberFields.h).
    bool Check() const;
    // Into the filter's options: PageNumbers emptied and CurrentPageOnly cleared, then set by the
    // choice.
    void Store(QString &pageNumbers, bool &currentPageOnly) const;

    QRadioButton *AllRB;
    QRadioButton *CurPageRB;
    QRadioButton *PageNumbersRB;
    QLineEdit *PageNumbersE;
    QLabel *DescrL;

private:
    int FLastPage = 0x7fffffff; // any page until Load says how many there are
};

// The widget with its object name (what tests and style sheets find it by).
template <class W>
W *Named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// OK (modal result 1, the default button) and Cancel (2), right-aligned in a row for the caller's
// layout. OK closes the dialog once the page lists of its page range groups and the caller's own
// check (which says what it refuses) pass.
QHBoxLayout *ExportDialogButtons(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel,
                                 std::function<bool()> check = nullptr);

// Fixes the dialog at its designed size, grown where its texts in the current language need more
// room: every caption whole, the wrapped hint at its full height. Call once the layout is built.
void FitExportDialog(QDialog *dialog, const QSize &designed);

// The keys every export dialog answers: F1 opens the help topic, Escape cancels (modal result 2).
// True when the key was one of them.
bool ExportDialogKey(QDialog *dialog, QKeyEvent *event, const QString &helpTopic);

// The save dialog through the Ui seam: the filter's file type, default extension and overwrite
// prompt, starting in DefaultPath with the proposed name. A chosen name goes into FileName; false
// when the user cancels.
bool ExportSaveDialog(TfrxCustomExportFilter &filter, const QString &proposed);
