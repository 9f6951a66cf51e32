/*
 * Turns the program's prompt requests into Qt dialogs and turns Qt's answers back into its own
 * button, path and filter values. CurrentUi() hands out the object set with SetUi(), or a shared
 * QtUi when none is set. A message box runs through the kButtons table in both directions: flags
 * to Qt buttons before it is shown, the pressed Qt button to a flag afterwards. Opening and saving
 * share RunFileDialog(), which rewrites the filter text for Qt, runs the dialog, completes the
 * extension and stores the filter used. Output parameters change only when the user confirms.
 */
#include "platform/gui/Ui.h"

#include "platform/gui/Application.h"
#include "platform/gui/Caption.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>

namespace {

// Ties one flag to its Qt button and its name. The loops below know a button only through its row:
// a flag without one would be missing from the box and from the texts.
struct ButtonInfo {
    MsgButton button;
    QMessageBox::StandardButton standard;
    const char *name;
};

// In the order that decides the default button when the caller names none.
constexpr ButtonInfo kButtons[] = {
    {MsgButton::Ok, QMessageBox::Ok, "Ok"},
    {MsgButton::Abort, QMessageBox::Abort, "Abort"},
    {MsgButton::Yes, QMessageBox::Yes, "Yes"},
    {MsgButton::Retry, QMessageBox::Retry, "Retry"},
    {MsgButton::No, QMessageBox::No, "No"},
    {MsgButton::Ignore, QMessageBox::Ignore, "Ignore"},
    {MsgButton::Cancel, QMessageBox::Cancel, "Cancel"},
    // Qt has no plain "All": its "Save All" button is shown with that text.
    {MsgButton::All, QMessageBox::SaveAll, "All"},
    {MsgButton::NoToAll, QMessageBox::NoToAll, "NoToAll"},
    {MsgButton::YesToAll, QMessageBox::YesToAll, "YesToAll"},
};

// Not owned. Null selects DefaultUi(), so whoever installs an object must reset this before
// destroying it.
Ui *g_ui = nullptr;

QtUi &DefaultUi()
{
    static QtUi ui;
    return ui;
}

// Qt would let Escape pick Abort of Abort/Retry/Ignore (its reject role); here such a box
// must be answered with a button.
class PromptBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;
    // MessageBox() sets this before exec(). False blocks both Escape and the window's close
    // button.
    bool escapable = true;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepting the event ends it here, so neither QMessageBox nor a parent widget acts on the
        // key.
        if (!escapable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // An ignored close event leaves the box open.
        if (!escapable) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

} // namespace

// Compares for equality with one row at a time. None has no row and so reaches the last line.
QString MsgButtonName(MsgButton button)
{
    for (const ButtonInfo &info : kButtons)
        if (info.button == button)
            return QString::fromLatin1(info.name);
    return QStringLiteral("None");
}

// Names come in table order, not in the order of the bit values: Cancel and No together give
// "No|Cancel". An empty set gives an empty text, not "None".
QString MsgButtonsText(MsgButtons buttons)
{
    QStringList names;
    for (const ButtonInfo &info : kButtons)
        if (buttons.testFlag(info.button))
            names << QString::fromLatin1(info.name);
    return names.join(QLatin1Char('|'));
}

MsgButton MsgEscapeButton(MsgButtons buttons)
{
    if (buttons.testFlag(MsgButton::Cancel))
        return MsgButton::Cancel;
    if (buttons.testFlag(MsgButton::No))
        return MsgButton::No;
    // The last match is kept and counted, and it is valid only when the count is 1: Ok alone gives
    // Ok, while Abort, Retry and Ignore count 3 and give None.
    MsgButton only = MsgButton::None;
    int count = 0;
    for (const ButtonInfo &info : kButtons)
        if (buttons.testFlag(info.button)) {
            only = info.button;
            ++count;
        }
    return count == 1 ? only : MsgButton::None;
}

QStringList QtNameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Steps over whole pairs. "Text|*.txt|All" splits into 3 parts: i = 0 makes a filter, i = 2
    // fails 3 < 3, so the description without patterns is dropped. An empty filter has one part
    // and gives no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.isEmpty())
                continue;
            // "*.*" matches names without a dot too.
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        // A pair with only blank patterns gives no filter, so positions in the result count just
        // the pairs kept.
        if (patterns.isEmpty())
            continue;
        // RunFileDialog() cuts a filter at its last " (" to get the description back, so this
        // separator must stay the same in both places.
        result << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    return result;
}

QString NormalizedDefaultExt(const QString &defaultExt)
{
    QString ext = defaultExt.trimmed();
    // Strips from the front one character at a time: "*.kln" becomes "kln", "*.*" becomes empty,
    // "*.tar.gz" becomes "tar.gz".
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    // A pattern is no extension to append.
    if (ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?')))
        return QString();
    return ext;
}

QString ApplyDefaultExt(const QString &path, const QString &defaultExt)
{
    const QString ext = NormalizedDefaultExt(defaultExt);
    if (path.isEmpty() || ext.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    // Only the last path component is examined, so a dot in a folder name does not count: "/a.b/c"
    // with "kln" gives "/a.b/c.kln". Without a slash lastIndexOf() is -1 and the whole path is the
    // name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + ext;
}

Ui &CurrentUi()
{
    return g_ui ? *g_ui : DefaultUi();
}

void SetUi(Ui *ui)
{
    g_ui = ui;
}

bool QtUi::InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    dialog.setInputMode(QInputDialog::TextInput);
    // Returning before the assignment below keeps the caller's value when the prompt is cancelled.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

MsgButton QtUi::MessageBox(const QString &text, const QString &caption, MsgButtons buttons,
                           MsgIcon icon, MsgButton defaultButton, bool taskModal)
{
    // An empty set would leave no row to match when the default and escape buttons are looked for.
    if (!buttons)
        buttons = MsgButton::Ok;
    PromptBox box(QApplication::activeWindow());
    box.setWindowTitle(caption.isEmpty() ? ApplicationTitle() : caption);
    box.setText(text);
    // Without this Qt guesses the format, and a text that looks like markup would lose its tags.
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons standard;
    for (const ButtonInfo &info : kButtons)
        if (buttons.testFlag(info.button))
            standard |= info.standard;
    box.setStandardButtons(standard);
    // button() is null when the box has no such button, so only a box asked for All is relabelled.
    if (QAbstractButton *all = box.button(QMessageBox::SaveAll))
        all->setText(QCoreApplication::translate("Ui", "All"));

    // A default the box does not contain counts as none. The first row present wins: Retry and
    // Cancel without a default give Retry.
    if (defaultButton == MsgButton::None || !buttons.testFlag(defaultButton))
        for (const ButtonInfo &info : kButtons)
            if (buttons.testFlag(info.button)) {
                defaultButton = info.button;
                break;
            }
    const MsgButton escape = MsgEscapeButton(buttons);
    // An escape value of None matches no row, so no escape button is set and the box is made
    // inescapable below.
    for (const ButtonInfo &info : kButtons) {
        if (info.button == defaultButton)
            box.setDefaultButton(info.standard);
        if (info.button == escape)
            box.setEscapeButton(info.standard);
    }
    box.escapable = escape != MsgButton::None;
    // Window modality blocks the parent window, so a box without a parent has to be application
    // modal.
    box.setWindowModality(taskModal || !box.parentWidget() ? Qt::ApplicationModal : Qt::WindowModal);
    // Wide enough for its caption beside the title bar's icon and buttons: the box sizes itself
    // to its layout.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(FullCaptionWidth(&box), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());

    box.exec();
    // When no standard button was clicked, this value matches no row and the fallback after the
    // loop answers.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonInfo &info : kButtons)
        if (info.standard == pressed)
            return info.button;
    // Cancel can be answered here even if the box did not offer it.
    return escape != MsgButton::None ? escape : MsgButton::Cancel;
}

bool QtUi::OpenFileDialog(FileDialogOptions &options, QString &chosen)
{
    return RunFileDialog(options, chosen, false);
}

bool QtUi::SaveFileDialog(FileDialogOptions &options, QString &chosen)
{
    return RunFileDialog(options, chosen, true);
}

// Returns false with chosen and filterIndex untouched when the dialog is cancelled or yields no
// file.
bool QtUi::RunFileDialog(FileDialogOptions &options, QString &chosen, bool save)
{
    QFileDialog dialog(QApplication::activeWindow());
    // Qt's own dialog keeps the filter texts, the default suffix and the overwrite question the
    // same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save || !options.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The option is a negative: the overwrite question appears only for saving with
    // overwritePrompt set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && options.overwritePrompt));
    if (!options.title.isEmpty())
        dialog.setWindowTitle(options.title);
    const QStringList filters = QtNameFilters(options.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex is 1-based and the list 0-based. An index out of range leaves the dialog's
        // own choice of filter.
        if (options.filterIndex >= 1 && options.filterIndex <= filters.size())
            dialog.selectNameFilter(filters[options.filterIndex - 1]);
    }
    if (!options.initialDir.isEmpty())
        dialog.setDirectory(options.initialDir);
    // An absolute name also moves the dialog to that name's folder, so coming after setDirectory()
    // it overrides initialDir.
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
    const QString ext = NormalizedDefaultExt(options.defaultExt);
    // With the suffix known to the dialog, its overwrite question is about the completed name, not
    // the one typed.
    if (!ext.isEmpty())
        dialog.setDefaultSuffix(ext);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    // A name the dialog has already completed contains a dot and passes through unchanged.
    chosen = ApplyDefaultExt(files.first(), ext);
    // The dialog answers the filter as shown, without the patterns it hides.
    const QString selected = dialog.selectedNameFilter().trimmed();
    // Accepts the full filter or its shown form: "Text (*.txt) (*.txt *.log)" cut at the last " ("
    // is "Text (*.txt)". Cutting at the first would lose part of the description. Without a match
    // filterIndex keeps its value.
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const QString &f = filters[i];
        if (selected == f || selected == f.left(f.lastIndexOf(QStringLiteral(" ("))).trimmed()) {
            options.filterIndex = int(i) + 1;
            break;
        }
    }
    return true;
}

bool QtUi::FolderDialog(const QString &title, const QString &initialDir, QString &chosen)
{
    // Qt's own dialog, as for files.
    const QString folder = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), title, initialDir, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Qt answers a cancelled folder dialog with an empty string.
    if (folder.isEmpty())
        return false;
    chosen = folder;
    return true;
}

int QtUi::RunModal(QDialog &dialog)
{
    return dialog.exec();
}
