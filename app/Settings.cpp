/*
 * Keeps the program's settings in an ini file and gives typed access to each key. The getters go
 * through Read or ReadInt, which look first at the changes still waiting in pending and then at
 * the open file, so a value just set is seen even while the file is held. The setters end in
 * Store, which queues the change and has WritePending empty the queue in order. OpenSettings comes
 * first, since without an open file setters do nothing; CloseSettings makes the last try to write
 * and then drops the file.
 */
#include "app/Settings.h"

#include "archive/Language.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/IniFile.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

QString IniFilePath;
QString HelpFilePath;
// Borrowed pointer to the object settingsFile owns; the null checks in this file use it as the
// sign that settings are open.
IniFile *SettingsIni = nullptr;

namespace {

std::unique_ptr<IniFile> settingsFile;

const QString Config = QStringLiteral("Config");
const QString FormMain = QStringLiteral("FormMain");
const QString Graph = QStringLiteral("Graph");
const QString FrmStatus = QStringLiteral("frmStatus");

// May be empty; Report tests it before each call.
std::function<void(const QString &, const QString &)> writeFailed;

// A change that another writer of the file kept from being written: it is read back as if it were
// written, and written with the next change or when the settings close. A deleted key has no value.
struct PendingChange {
    QString section, key;
    std::optional<QString> value;
};
// Holds at most one entry per section and key, because Store removes the earlier one before adding
// the new.
std::vector<PendingChange> pending;
// After a try that found the file held, the next changes wait this long before another try, so
// that a run of changes does not wait once for each.
constexpr auto RetryPause = std::chrono::seconds(5);
// Only consulted while older changes wait; a lone change is tried at once.
std::chrono::steady_clock::time_point nextTry;

// Compares names without regard to case. The pointer goes into the vector, so it is good only
// until pending is next changed.
const PendingChange *FindPending(const QString &section, const QString &key)
{
    for (const PendingChange &change : pending)
        if (QString::compare(change.section, section, Qt::CaseInsensitive) == 0
            && QString::compare(change.key, key, Qt::CaseInsensitive) == 0)
            return &change;
    return nullptr;
}

QString Read(const QString &section, const QString &key, const QString &def)
{
    // A waiting deletion has no value and so gives the default, just as the file will once the key
    // is gone.
    if (const PendingChange *change = FindPending(section, key))
        return change->value.value_or(def);
    return SettingsIni ? SettingsIni->ReadString(section, key, def) : def;
}

int ReadInt(const QString &section, const QString &key, int def)
{
    int value = def;
    // A waiting text that does not parse as an integer gives the default.
    if (const PendingChange *change = FindPending(section, key))
        return change->value && IniFile::ParseInteger(*change->value, value) ? value : def;
    return SettingsIni ? SettingsIni->ReadInteger(section, key, def) : def;
}

} // namespace

QString SettingsNotSavedYetReason()
{
    return PickText("Файл занят другой копией программы, изменение будет записано позже",
                    "The file is in use by another copy of the program; the change will be saved later",
                    "Die Datei wird von einer anderen Kopie des Programms verwendet; die Änderung wird später gespeichert",
                    "Le fichier est utilise par une autre copie du programme; la modification sera enregistree plus tard");
}

namespace {

// Needs an open SettingsIni for the file name, so CloseSettings must report before it clears the
// pointer.
void Report(const QString &reason)
{
    if (writeFailed)
        writeFailed(SettingsIni->FileName(), reason);
}

// Writes the kept changes in order. A change the disk refuses is lost and reported, as any
// write's; answers false when the file was still held, the rest still kept.
bool WritePending()
{
    while (!pending.empty()) {
        const PendingChange &change = pending.front();
        try {
            if (change.value)
                SettingsIni->WriteString(change.section, change.key, *change.value);
            else
                SettingsIni->DeleteKey(change.section, change.key);
        } catch (const IniFileError &e) {
            // A held file stops the loop with this change still at the front, so the order is kept
            // for the next try.
            if (e.InUse()) {
                nextTry = std::chrono::steady_clock::now() + RetryPause;
                return false;
            }
            qWarning("%s", e.what());
            Report(e.Reason());
        }
        // Reached after a success and after a refusal alike: a refused change is dropped so that
        // it cannot block those behind it. The reference to the front entry ends here and is taken
        // anew on the next round.
        pending.erase(pending.begin());
    }
    return true;
}

// A change is written at once. One the disk refuses is lost and reported, but the command that
// changed it still takes effect; one that another writer keeps from the file is kept and written
// later, and the user is told so.
void Store(const QString &section, const QString &key, const std::optional<QString> &value)
{
    if (!SettingsIni)
        return;
    // The newer value replaces the waiting one and goes to the end of the queue. The index is
    // worked out from the pointer before erase makes it invalid.
    if (const PendingChange *earlier = FindPending(section, key))
        pending.erase(pending.begin() + (earlier - pending.data()));
    pending.push_back({section, key, value});
    // More than one entry means an earlier try found the file held and has already told the user.
    // If that was at 0 s, another key changed at 2 s is only queued, without a second message; one
    // changed at 6 s writes the whole queue.
    if (pending.size() > 1 && std::chrono::steady_clock::now() < nextTry)
        return;
    if (!WritePending())
        Report(SettingsNotSavedYetReason());
}

void Write(const QString &section, const QString &key, const QString &value)
{
    Store(section, key, value);
}

void WriteInt(const QString &section, const QString &key, int value)
{
    Store(section, key, QString::number(value));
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
    // The path is set even when the search finds nothing, so HelpFilePath is not left empty.
    if (HelpFilePath.isEmpty())
        HelpFilePath = ExecutableDir() + QStringLiteral("/Help/KilnarHelp.chm");
}

// Tries the queue regardless of the retry pause. What is still held is reported by name, for
// example "Config/Sort, FormMain/Left", and then discarded.
void CloseSettings()
{
    // The last chance for changes that another writer kept from the file.
    if (SettingsIni && !WritePending()) {
        QStringList keys;
        for (const PendingChange &change : pending)
            keys << change.section + u'/' + change.key;
        Report(PickText("Файл занят другой копией программы, не записано:",
                        "The file is in use by another copy of the program; not saved:",
                        "Die Datei wird von einer anderen Kopie des Programms verwendet; nicht gespeichert:",
                        "Le fichier est utilise par une autre copie du programme; non enregistre:")
               + u' ' + keys.join(QStringLiteral(", ")));
    }
    pending.clear();
    nextTry = {};
    // Cleared before the object is destroyed, so that the borrowed pointer never dangles; later
    // reads give defaults.
    SettingsIni = nullptr;
    settingsFile.reset();
}

// Case-sensitive: "Y" and "Yes" are on, while "y" and "1" are off. Accepting the first letter lets
// one reader serve both YN and YesNo.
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

// Compares the exact text, so "10" gives 10 but "010" gives 0, the automatic zoom.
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

// Only a lower-case "m" counts as millimetres; "Proc" or "MM" reads as percent.
bool ShrinkUnitMm() { return Read(Config, QStringLiteral("ShrinkUnit"), QStringLiteral("mm")).startsWith(QLatin1Char('m')); }
void SetShrinkUnitMm(bool mm) { Write(Config, QStringLiteral("ShrinkUnit"), mm ? QStringLiteral("mm") : QStringLiteral("Proc")); }
bool UseShrinkShift() { return IsYesFlag(Read(Config, QStringLiteral("UseShrinkShift"), QStringLiteral("N"))); }
void SetUseShrinkShift(bool on) { Write(Config, QStringLiteral("UseShrinkShift"), YN(on)); }
QString ShrinkShift() { return Read(Config, QStringLiteral("ShrinkShift"), QStringLiteral("+00.000")); }
void SetShrinkShift(const QString &text) { Write(Config, QStringLiteral("ShrinkShift"), text); }
bool Calibr() { return IsYesFlag(Read(Config, QStringLiteral("Calibr"), QStringLiteral("No"))); }
bool Flash() { return IsYesFlag(Read(Config, QStringLiteral("Flash"), QStringLiteral("No"))); }

// Matches the exact spelling that SetSort writes; any other text, "ByDateTime" included, falls
// through to the date order.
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
    // Indexed by the enum's value, so the names must stay in the order of SortOrder: ByNote2 is 2
    // and picks "byNote2".
    static const char *const names[] = {"ByDateTime", "byNote1", "byNote2"};
    Write(Config, QStringLiteral("Sort"), QLatin1String(names[int(order)]));
}

QString Note1Name() { return Read(Config, QStringLiteral("Note1Name"), QStringLiteral("Вид продукции")); }
QString Note2Name() { return Read(Config, QStringLiteral("Note2Name"), QStringLiteral("Место установки")); }

static void SetNoteName(const QString &key, const QString &title)
{
    // No value, unlike an empty text, makes WritePending delete the key; until then Read already
    // answers the default title.
    if (title.isEmpty())
        Store(Config, key, std::nullopt);
    else
        Write(Config, key, title);
}

void SetNote1Name(const QString &title) { SetNoteName(QStringLiteral("Note1Name"), title); }
void SetNote2Name(const QString &title) { SetNoteName(QStringLiteral("Note2Name"), title); }

// The range is enforced on reading: a stored 0 or 51 gives 1 and is replaced through the usual
// queue, so this getter can cause a write and a failure message.
int ComPortNumber()
{
    const int n = ReadInt(Config, QStringLiteral("COMPortNumber"), 1);
    if (n >= 1 && n <= 50)
        return n;
    SetComPortNumber(1);
    return 1;
}

void SetComPortNumber(int n) { WriteInt(Config, QStringLiteral("COMPortNumber"), n); }

// Keys that are absent read as 0, so with nothing stored the result has zero size and is not
// maximized.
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

// Each field is a separate change. When the file is held, the first call waits and reports; the
// other four are only queued if they follow within the retry pause.
void SetMainWindowBounds(const WindowBounds &b)
{
    WriteInt(FormMain, QStringLiteral("Maximized"), b.Maximized ? 1 : 0);
    WriteInt(FormMain, QStringLiteral("Left"), b.Left);
    WriteInt(FormMain, QStringLiteral("Top"), b.Top);
    WriteInt(FormMain, QStringLiteral("Width"), b.Width);
    WriteInt(FormMain, QStringLiteral("Height"), b.Height);
}

// Only the number 1 shows the graph; any other value counts as hidden.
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
