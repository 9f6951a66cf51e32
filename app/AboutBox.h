#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: product, version and build date.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QPushButton *OKButton = nullptr;
};

// "Version <version> from <day> <month> <year>" in the current language, from a build-date text
// "Mmm dd yyyy"; an unreadable date leaves the date part out.
QString AboutVersionText(const QString &version, const QString &buildDate);
// "About <name>" in the current language.
QString AboutCaption(const QString &internalName);

// The version and build date this program was built with.
QString ProgramVersion();
QString ProgramBuildDate();

// Fills and shows the box modally over the main window.
void ShowAboutBox(QWidget *mainWindow, const QString &applicationTitle);
