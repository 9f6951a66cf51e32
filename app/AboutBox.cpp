/*
 * Builds a small modal dialog and the texts it shows. ShowAboutBox makes the dialog on the stack
 * and fills its two labels itself, because the constructor leaves them empty, then sizes, centres
 * and runs it. AboutVersionText needs no widget and takes the date as text, but its wording
 * depends on the global LanguageIndex.
 */
#include "app/AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "archive/Language.h"
#include "platform/gui/Ui.h"

#ifndef KILNAR_VERSION
#define KILNAR_VERSION "0"
#endif

QString ProgramVersion() { return QStringLiteral(KILNAR_VERSION); }
QString ProgramBuildDate() { return QStringLiteral(__DATE__); }

QString AboutCaption(const QString &internalName)
{
    return PickText("О программе ", "About ", "Uber ", "A propos du programme ") + internalName;
}

QString AboutVersionText(const QString &version, const QString &buildDate)
{
    QString text = PickText("Версия ", "Version ", "Version ", "La version ") + version;
    static const char *const english[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const russian[] = {"января", "февраля", "марта", "апреля", "мая", "июня",
                                          "июля", "августа", "сентября", "октября", "ноября", "декабря"};
    static const char *const french[] = {"janvier", "fevrier", "mars", "avril", "mai", "juin",
                                         "juillet", "aout", "septembre", "octobre", "novembre", "decembre"};
    // __DATE__ pads a day below 10 with a second space, as in "Mar  5 2017"; simplified()
    // collapses it, so the split still gives three parts.
    const QStringList parts = buildDate.simplified().split(QLatin1Char(' '));
    if (parts.size() != 3)
        return text;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (parts[0] == QLatin1String(english[i]))
            month = i;
    bool dayOk = false, yearOk = false;
    const int day = parts[1].toInt(&dayOk);
    const int year = parts[2].toInt(&yearOk);
    if (month < 0 || !dayOk || !yearOk)
        return text;
    // Indexes 1 and 2 share the lower-cased English abbreviations, so "Mar" gives "mar"; 3 takes
    // the French names and other values the Russian ones, matching the suffix test below.
    const QString monthName = LanguageIndex == 1 || LanguageIndex == 2 ? QString::fromLatin1(english[month]).toLower()
                              : LanguageIndex == 3                       ? QString::fromUtf8(french[month])
                                                                         : QString::fromUtf8(russian[month]);
    text += PickText(" от ", " from ", " du ", " du ") + QString::number(day) + QLatin1Char(' ') + monthName
            + QLatin1Char(' ') + QString::number(year);
    if (LanguageIndex < 1 || LanguageIndex > 3)
        text += QString::fromUtf8(" г.");
    return text;
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QWidget(this);
    auto *panelLayout = new QVBoxLayout(panel);
    ProductName = new QLabel(panel);
    Version = new QLabel(panel);
    panelLayout->addWidget(ProductName);
    panelLayout->addWidget(Version);
    layout->addWidget(panel);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // The row has no parent until addLayout hands it to the dialog's layout; the stretches on both
    // sides keep the button centred.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
}

void ShowAboutBox(QWidget *mainWindow, const QString &applicationTitle)
{
    TAboutBox box(mainWindow);
    box.ProductName->setText(applicationTitle);
    box.setWindowTitle(AboutCaption(QStringLiteral("Kilnar")));
    box.Version->setText(AboutVersionText(ProgramVersion(), ProgramBuildDate()));
    // The panel's layout takes the new texts before the box is sized to them.
    box.ProductName->parentWidget()->layout()->activate();
    box.adjustSize();
    // The box needs its final size by now, since half of it is taken off the window's centre. A
    // window frame at (100, 100) of 800 by 600 and a box of 200 by 100 give (499, 399) - (99, 49)
    // = (400, 350).
    if (mainWindow)
        box.move(mainWindow->frameGeometry().center() - box.rect().center());
    CurrentUi().RunModal(box);
}
