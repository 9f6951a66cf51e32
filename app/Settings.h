#pragma once

#include <QString>

#include <functional>

class IniFile;

// The program's paths and its settings file Kilnar.ini (in AppDir, Windows-1251, CRLF).
extern QString IniFilePath;  // AppDir()/Kilnar.ini
extern QString HelpFilePath; // Help/KilnarHelp.chm beside the program or in its share folder
// The settings file, open from start-up to exit; nullptr outside. It writes through at every write.
extern IniFile *SettingsIni;

// Opens SettingsIni on AppDir()/Kilnar.ini and sets the paths; CloseSettings releases it.
void OpenSettings();
void CloseSettings();

// A yes-flag is on when its value starts with "Y".
bool IsYesFlag(const QString &value);

// Called with the settings file's path and the system's reason when the disk refuses a write (the
// file keeps its old contents); the main window reports it. Without a handler the failure is only
// logged.
void SetSettingsWriteFailedHandler(std::function<void(const QString &path, const QString &reason)> handler);
// The reason the handler is given for a change kept to be written later.
QString SettingsNotSavedYetReason();

// Every key with its default. Readers answer the default while no settings file is open; writers do
// nothing then. A write the disk refuses leaves the file as it was and is reported through the
// handler above; the command that changed the setting still takes effect. A change that another
// copy of the program keeps from the file (it holds the file's lock past a short wait) is kept:
// it reads back as written, the handler says it is not saved yet, and it is written with a later
// change or by CloseSettings, which reports through the handler what it still could not save.
namespace Settings {

QString LangId();                  // Config/LangId, empty: ask for the language
void SetLangId(const QString &id); // "Rus", "Eng", "Deu", "Fra"

bool RelativeTime();
void SetRelativeTime(bool on); // "Y"/"N"
bool GraphTitle();
void SetGraphTitle(bool on);   // "Y"/"N"

// Config/ShrinkZoom: 5, 10 or 20 millimetres, 0 for automatic (any other value).
int ShrinkZoom();
void SetShrinkZoom(int mm);    // 5, 10, 20 as integers, anything else "A"
// Config/ShrinkUnit: true for millimetres ("m..."), false for percent.
bool ShrinkUnitMm();
void SetShrinkUnitMm(bool mm); // "mm" or "Proc"
bool UseShrinkShift();
void SetUseShrinkShift(bool on); // "Y"/"N"
QString ShrinkShift();           // "+00.000"
void SetShrinkShift(const QString &text);
bool Calibr(); // never written
bool Flash();  // never written

enum class SortOrder { ByDateTime, ByNote1, ByNote2 };
SortOrder Sort();
void SetSort(SortOrder order); // "ByDateTime", "byNote1", "byNote2"

QString Note1Name(); // "Вид продукции"
QString Note2Name(); // "Место установки"
// An empty title deletes the key, so the default comes back.
void SetNote1Name(const QString &title);
void SetNote2Name(const QString &title);

// Config/COMPortNumber: 1..50; anything else becomes 1 and 1 is written back at once.
int ComPortNumber();
void SetComPortNumber(int n);

// Section FormMain.
struct WindowBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Maximized = false;
};
WindowBounds MainWindowBounds();
void SetMainWindowBounds(const WindowBounds &bounds); // Maximized as 1 or 0, then Left, Top, Width, Height
bool GraphVisible(); // FormMain/GraphVisible = 1
void SetGraphVisible(bool chart); // 1 or "0"

bool Points();  // Graph/Points, default on
void SetPoints(bool on); // "Yes"/"No"
bool Legend();  // Graph/Legend, default on
void SetLegend(bool on); // "Yes"/"No"

int StatusWindowHeight(); // frmStatus/Height, 150
void SetStatusWindowHeight(int height);

} // namespace Settings
