#include "app/Settings.h"

#include "platform/rtl/AppPaths.h"
#include "platform/rtl/IniFile.h"

#include <memory>

QString IniFilePath;
QString HelpFilePath;
IniFile *SettingsIni = nullptr;

namespace {

std::unique_ptr<IniFile> settingsFile;

const QString Config = QStringLiteral("Config");
const QString FormMain = QStringLiteral("FormMain");
const QString Graph = QStringLiteral("Graph");
const QString FrmStatus = QStringLiteral("frmStatus");

QString Read(const QString &section, const QString &key, const QString &def)
{
    return SettingsIni ? SettingsIni->ReadString(section, key, def) : def;
}

int ReadInt(const QString &section, const QString &key, int def)
{
    return SettingsIni ? SettingsIni->ReadInteger(section, key, def) : def;
}

std::function<void(const QString &, const QString &)> writeFailed;

// A setting the disk refuses is lost and reported, but the command that changed it still takes
// effect.
template <typename Write>
void Store(Write write)
{
    if (!SettingsIni)
        return;
    try {
        write(*SettingsIni);
    } catch (const IniFileError &e) {
        qWarning("%s", e.what());
        if (writeFailed)
            writeFailed(SettingsIni->FileName(), e.Reason());
    }
}

void Write(const QString &section, const QString &key, const QString &value)
{
    Store([&](IniFile &ini) { ini.WriteString(section, key, value); });
}

void WriteInt(const QString &section, const QString &key, int value)
{
    Store([&](IniFile &ini) { ini.WriteInteger(section, key, value); });
}

QString YN(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }
QString YesNo(bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); }

} // namespace

void SetSettingsWriteFailedHandler(std::function<void(const QString &path, const QString &reason)> handler)
{
    writeFailed = std::move(handler);
}

void OpenSettings()
{
    IniFilePath = AppDir() + QStringLiteral("/Kilnar.ini");
    settingsFile = std::make_unique<IniFile>(IniFilePath);
    SettingsIni = settingsFile.get();
    HelpFilePath = FindDataFile(QStringLiteral("Help/KilnarHelp.chm"));
    if (HelpFilePath.isEmpty())
        HelpFilePath = ExecutableDir() + QStringLiteral("/Help/KilnarHelp.chm");
}

void CloseSettings()
{
    SettingsIni = nullptr;
    settingsFile.reset();
}

bool IsYesFlag(const QString &value)
{
    return value.startsWith(QLatin1Char('Y'));
}

namespace Settings {

QString LangId() { return Read(Config, QStringLiteral("LangId"), QString()); }
void SetLangId(const QString &id) { Write(Config, QStringLiteral("LangId"), id); }

bool RelativeTime() { return IsYesFlag(Read(Config, QStringLiteral("RelativeTime"), QStringLiteral("No"))); }
void SetRelativeTime(bool on) { Write(Config, QStringLiteral("RelativeTime"), YN(on)); }
bool GraphTitle() { return IsYesFlag(Read(Config, QStringLiteral("GraphTitle"), QStringLiteral("No"))); }
void SetGraphTitle(bool on) { Write(Config, QStringLiteral("GraphTitle"), YN(on)); }

int ShrinkZoom()
{
    const QString value = Read(Config, QStringLiteral("ShrinkZoom"), QStringLiteral("A"));
    if (value == QLatin1String("5"))
        return 5;
    if (value == QLatin1String("10"))
        return 10;
    if (value == QLatin1String("20"))
        return 20;
    return 0;
}

void SetShrinkZoom(int mm)
{
    if (mm == 5 || mm == 10 || mm == 20)
        WriteInt(Config, QStringLiteral("ShrinkZoom"), mm);
    else
        Write(Config, QStringLiteral("ShrinkZoom"), QStringLiteral("A"));
}

bool ShrinkUnitMm() { return Read(Config, QStringLiteral("ShrinkUnit"), QStringLiteral("mm")).startsWith(QLatin1Char('m')); }
void SetShrinkUnitMm(bool mm) { Write(Config, QStringLiteral("ShrinkUnit"), mm ? QStringLiteral("mm") : QStringLiteral("Proc")); }
bool UseShrinkShift() { return IsYesFlag(Read(Config, QStringLiteral("UseShrinkShift"), QStringLiteral("N"))); }
void SetUseShrinkShift(bool on) { Write(Config, QStringLiteral("UseShrinkShift"), YN(on)); }
QString ShrinkShift() { return Read(Config, QStringLiteral("ShrinkShift"), QStringLiteral("+00.000")); }
void SetShrinkShift(const QString &text) { Write(Config, QStringLiteral("ShrinkShift"), text); }
bool Calibr() { return IsYesFlag(Read(Config, QStringLiteral("Calibr"), QStringLiteral("No"))); }
bool Flash() { return IsYesFlag(Read(Config, QStringLiteral("Flash"), QStringLiteral("No"))); }

SortOrder Sort()
{
    const QString value = Read(Config, QStringLiteral("Sort"), QString());
    if (value == QLatin1String("byNote1"))
        return SortOrder::ByNote1;
    if (value == QLatin1String("byNote2"))
        return SortOrder::ByNote2;
    return SortOrder::ByDateTime;
}

void SetSort(SortOrder order)
{
    static const char *const names[] = {"ByDateTime", "byNote1", "byNote2"};
    Write(Config, QStringLiteral("Sort"), QLatin1String(names[int(order)]));
}

QString Note1Name() { return Read(Config, QStringLiteral("Note1Name"), QStringLiteral("Вид продукции")); }
QString Note2Name() { return Read(Config, QStringLiteral("Note2Name"), QStringLiteral("Место установки")); }

static void SetNoteName(const QString &key, const QString &title)
{
    if (title.isEmpty())
        Store([&](IniFile &ini) { ini.DeleteKey(Config, key); });
    else
        Write(Config, key, title);
}

void SetNote1Name(const QString &title) { SetNoteName(QStringLiteral("Note1Name"), title); }
void SetNote2Name(const QString &title) { SetNoteName(QStringLiteral("Note2Name"), title); }

int ComPortNumber()
{
    const int n = ReadInt(Config, QStringLiteral("COMPortNumber"), 1);
    if (n >= 1 && n <= 50)
        return n;
    SetComPortNumber(1);
    return 1;
}

void SetComPortNumber(int n) { WriteInt(Config, QStringLiteral("COMPortNumber"), n); }

WindowBounds MainWindowBounds()
{
    WindowBounds b;
    b.Width = ReadInt(FormMain, QStringLiteral("Width"), 0);
    b.Left = ReadInt(FormMain, QStringLiteral("Left"), 0);
    b.Height = ReadInt(FormMain, QStringLiteral("Height"), 0);
    b.Top = ReadInt(FormMain, QStringLiteral("Top"), 0);
    b.Maximized = ReadInt(FormMain, QStringLiteral("Maximized"), 0) != 0;
    return b;
}

void SetMainWindowBounds(const WindowBounds &b)
{
    WriteInt(FormMain, QStringLiteral("Maximized"), b.Maximized ? 1 : 0);
    WriteInt(FormMain, QStringLiteral("Left"), b.Left);
    WriteInt(FormMain, QStringLiteral("Top"), b.Top);
    WriteInt(FormMain, QStringLiteral("Width"), b.Width);
    WriteInt(FormMain, QStringLiteral("Height"), b.Height);
}

bool GraphVisible() { return ReadInt(FormMain, QStringLiteral("GraphVisible"), 0) == 1; }

void SetGraphVisible(bool chart)
{
    if (chart)
        WriteInt(FormMain, QStringLiteral("GraphVisible"), 1);
    else
        Write(FormMain, QStringLiteral("GraphVisible"), QStringLiteral("0"));
}

bool Points() { return IsYesFlag(Read(Graph, QStringLiteral("Points"), QStringLiteral("Yes"))); }
void SetPoints(bool on) { Write(Graph, QStringLiteral("Points"), YesNo(on)); }
bool Legend() { return IsYesFlag(Read(Graph, QStringLiteral("Legend"), QStringLiteral("Yes"))); }
void SetLegend(bool on) { Write(Graph, QStringLiteral("Legend"), YesNo(on)); }

int StatusWindowHeight() { return ReadInt(FrmStatus, QStringLiteral("Height"), 150); }
void SetStatusWindowHeight(int height) { WriteInt(FrmStatus, QStringLiteral("Height"), height); }

} // namespace Settings
