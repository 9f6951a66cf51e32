#include "platform/rtl/IniFile.h"

#include <QFile>
#include <QHash>

#include "platform/rtl/SafeFiles.h"

#include <QFileInfo>

#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

struct Line {
    enum Kind { Other, Section, Key };
    QByteArray raw; // as in the file, line end included
    Kind kind = Other;
    bool blank = false;
    QString name;
    QString value; // trimmed, quotes kept
};
using Lines = std::vector<Line>;

bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\r' || u == '\v' || u == '\f' || u == 0x1A;
}

QString Trimmed(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

bool SameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

QString StripQuotes(const QString &v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

[[noreturn]] void WriteFailed(const QString &path, const QString &reason)
{
    throw IniFileError(QStringLiteral("Unable to write to %1: %2").arg(path, reason), reason);
}

void ParseText(Line &line, const QString &text);

Line ParseLine(QByteArray raw, int codePage)
{
    Line line;
    line.raw = std::move(raw);
    QByteArray body = line.raw;
    if (body.endsWith('\n'))
        body.chop(1);
    ParseText(line, Trimmed(CodePageToUnicode(body, codePage)));
    return line;
}

void ParseText(Line &line, const QString &text)
{
    line.blank = text.isEmpty();
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Section;
            line.name = Trimmed(QStringView(text).mid(1, close - 1));
            return;
        }
    }
    if (text.startsWith(QLatin1Char(';')))
        return;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        line.kind = Line::Key;
        line.name = Trimmed(QStringView(text).left(eq));
        line.value = Trimmed(QStringView(text).mid(eq + 1));
    }
}

std::vector<IniFile::Section> Sections(const Lines &lines)
{
    std::vector<IniFile::Section> sections;
    for (const Line &line : lines) {
        if (line.kind == Line::Section)
            sections.push_back({line.name, {}});
        else if (line.kind == Line::Key && !line.name.isEmpty() && !sections.empty())
            sections.back().keys.emplace_back(line.name, StripQuotes(line.value));
    }
    return sections;
}

// What tells one state of a file from another without reading it.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    qint64 mtime = 0; // nanoseconds
    qint64 ctime = 0;
    bool operator==(const FileStamp &) const = default;
};

qint64 Nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp StampOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

qint64 WallClockNs()
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// A file system stamps changes with a clock that may run a tick behind: a change made within that
// time after a file was read can leave its stamp as it was. Until then its bytes are compared too.
constexpr qint64 StampSettleNs = 2000000000;

// Whether the times of a file on this file system move at every change and cannot be put back:
// its change time is kept and set by the system alone. FAT and exFAT keep no change time (what is
// shown follows the modification time, which a copy or a restore puts back), some FUSE file
// systems leave the times as they are at a write, and a network folder shows the server's times.
// On those, and on any file system not known here, the bytes are compared at every read.
bool TimesTellEveryChange(int looked, const struct statfs &fs)
{
    if (looked != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0xF2F52010UL: // f2fs
    case 0x01021994UL: // tmpfs
    case 0x858458F6UL: // ramfs
    case 0x794C7630UL: // overlay
        return true;
    default:
        return false;
    }
}

bool TimesTellEveryChange(int fd)
{
    struct statfs fs;
    return TimesTellEveryChange(::fstatfs(fd, &fs), fs);
}

bool TimesTellEveryChange(const QByteArray &path)
{
    struct statfs fs;
    return TimesTellEveryChange(::statfs(path.constData(), &fs), fs);
}

// A parsed file and the stamp of the bytes it was parsed from.
struct Snapshot {
    FileStamp stamp;
    // Wall-clock time at which the file was last seen to hold exactly these bytes.
    mutable std::atomic<qint64> checkedAt;
    Lines lines;
    // The stamp is worth trusting at all (see TimesTellEveryChange).
    bool timesTell = false;

    Snapshot(const FileStamp &s, qint64 checked, Lines l, bool tell)
        : stamp(s), checkedAt(checked), lines(std::move(l)), timesTell(tell) {}
    // A change after checkedAt would have moved the stamp.
    bool Settled() const { return timesTell && checkedAt.load() - qMax(stamp.mtime, stamp.ctime) >= StampSettleNs; }
};

bool SameBytes(const Lines &lines, const QByteArray &bytes)
{
    qsizetype pos = 0;
    for (const Line &line : lines) {
        if (bytes.size() - pos < line.raw.size()
            || std::memcmp(bytes.constData() + pos, line.raw.constData(), size_t(line.raw.size())) != 0)
            return false;
        pos += line.raw.size();
    }
    return pos == bytes.size();
}

Lines SplitLines(const QByteArray &bytes, int codePage)
{
    Lines lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', pos);
        const qsizetype next = nl < 0 ? bytes.size() : nl + 1;
        lines.push_back(ParseLine(bytes.mid(pos, next - pos), codePage));
        pos = next;
    }
    return lines;
}

} // namespace

// The last parse of one IniFile's file, shared by its copies and threads.
struct IniFileCache {
    std::mutex lock;
    std::shared_ptr<const Snapshot> snapshot;

    std::shared_ptr<const Snapshot> Get()
    {
        const std::lock_guard guard(lock);
        return snapshot;
    }
    void Put(std::shared_ptr<const Snapshot> s)
    {
        const std::lock_guard guard(lock);
        snapshot = std::move(s);
    }
};

namespace {

using LinesPtr = std::shared_ptr<const Lines>;

LinesPtr NoLines()
{
    static const LinesPtr none = std::make_shared<const Lines>();
    return none;
}

// The file's lines; a missing file has none. An unreadable file reads as empty, but a write must
// not replace what it could not read. The parse is kept in `cache` and used again while the file
// is as it was then.
LinesPtr Load(const QString &path, int codePage, bool regularOnly, bool forWrite, IniFileCache &cache)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return NoLines();
    if (regularOnly && !S_ISREG(st.st_mode)) {
        if (forWrite)
            WriteFailed(path, NotRegularFileReason());
        return NoLines();
    }
    QFile file(path);
    // A dangling link reads as a missing file.
    if (S_ISLNK(st.st_mode) && !file.exists())
        return NoLines();
    // Something other than a file under the name (a FIFO would block the open) reads as empty
    // and is not replaced.
    QString reason;
    if (!OpenRegularFile(file, &reason)) {
        if (forWrite)
            WriteFailed(path, reason);
        return NoLines();
    }
    const qint64 now = WallClockNs();
    const std::shared_ptr<const Snapshot> kept = cache.Get();
    FileStamp stamp;
    const bool stamped = ::fstat(file.handle(), &st) == 0;
    if (stamped) {
        stamp = StampOf(st);
        if (kept && kept->stamp == stamp && kept->Settled())
            return LinesPtr(kept, &kept->lines);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (forWrite)
            WriteFailed(path, file.errorString());
        return NoLines();
    }
    if (!stamped)
        return std::make_shared<const Lines>(SplitLines(bytes, codePage));
    if (kept && kept->stamp == stamp && SameBytes(kept->lines, bytes)) {
        kept->checkedAt.store(now);
        return LinesPtr(kept, &kept->lines);
    }
    auto parsed = std::make_shared<const Snapshot>(stamp, now, SplitLines(bytes, codePage), TimesTellEveryChange(file.handle()));
    cache.Put(parsed);
    return LinesPtr(parsed, &parsed->lines);
}

// How long a write waits for another writer of the file: long enough for any usual write, short
// enough not to freeze a window.
constexpr int SettingsLockPatienceMs = 1000;

// The lock every write of a file holds from its read to its rename: on the folder the file is
// replaced in (the folder of the file a link names), which outlives every replacement. Copies of
// the program on one folder, and threads of one, take turns. No write goes on without it: when
// another writer keeps it past a short wait (a slow stick, a copy stopped in a debugger), the
// write is not made and raises an IniFileError whose InUse() is true, so that the caller can keep
// the change and make it later. Only a folder that cannot be locked at all (a file system without
// locks, no read permission) lets the write go on alone, as every copy's write there does.
class SettingsLock
{
public:
    explicit SettingsLock(const QString &path) : lock_(FolderToLock(path), SettingsLockPatienceMs)
    {
        if (!lock_.Held() && !lock_.Refused())
            throw IniFileError(QStringLiteral("Unable to write to %1: %2").arg(path, InUseReason()), InUseReason(), true);
    }

private:
    static QString InUseReason() { return QStringLiteral("The file is in use by another writer"); }
    static QString FolderToLock(const QString &path)
    {
        const QFileInfo info(path);
        const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
        return QFileInfo(target).absolutePath();
    }
    FolderLock lock_;
};

// A file without any write permission is read-only for us, whoever we are: the safe save would
// otherwise replace it by renaming.
bool ReadOnlyFile(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 0222) == 0;
}

void SaveBytes(const QString &path, bool regularOnly, const QByteArray &bytes)
{
    if (ReadOnlyFile(path))
        WriteFailed(path, QString::fromLocal8Bit(std::strerror(EACCES)));
    SafeFileWriter writer(path);
    writer.SetRegularFileOnly(regularOnly);
    QString reason;
    if (!WriteWholeFile(writer, bytes, &reason))
        WriteFailed(path, reason);
}

void Save(const QString &path, bool regularOnly, const Lines &lines)
{
    QByteArray bytes;
    for (const Line &line : lines)
        bytes += line.raw;
    SaveBytes(path, regularOnly, bytes);
}

// Index of the first section of that name, or -1. Keys before the first section have none.
int FindSection(const Lines &lines, const QString &name)
{
    if (name.isEmpty())
        return -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && SameName(lines[i].name, name))
            return int(i);
    return -1;
}

// One past the last line of the section whose header is at `header`.
int SectionEnd(const Lines &lines, int header)
{
    size_t i = size_t(header) + 1;
    while (i < lines.size() && lines[i].kind != Line::Section)
        ++i;
    return int(i);
}

// The first key line of that name in the first section of that name, or -1.
int FindKey(const Lines &lines, const QString &section, const QString &key)
{
    const QString k = Trimmed(key);
    const int s = FindSection(lines, Trimmed(section));
    if (s < 0 || k.isEmpty())
        return -1;
    const int end = SectionEnd(lines, s);
    for (int i = s + 1; i < end; ++i)
        if (lines[i].kind == Line::Key && SameName(lines[i].name, k))
            return i;
    return -1;
}

void Terminate(Line &line)
{
    if (!line.raw.endsWith('\n'))
        line.raw += "\r\n";
}

QString CheckedSection(const QString &section)
{
    const QString s = Trimmed(section);
    if (s.isEmpty() || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
        throw IniFileError(QStringLiteral("Invalid INI section name \"%1\"").arg(section).toStdString());
    return s;
}

QString CheckedKey(const QString &key)
{
    const QString k = Trimmed(key);
    if (k.isEmpty() || k.contains(QLatin1Char('\n')) || k.contains(QLatin1Char('\r')) || k.contains(QLatin1Char('='))
        || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('[')))
        throw IniFileError(QStringLiteral("Invalid INI key name \"%1\"").arg(key).toStdString());
    return k;
}

} // namespace

namespace {

// The kept parse of a file, shared by every IniFile of it that lives at the same time: the
// program's settings object keeps it for the short-lived ones on the same file.
std::shared_ptr<IniFileCache> SharedCache(const QString &path, int codePage)
{
    static std::mutex lock;
    static QHash<QString, std::weak_ptr<IniFileCache>> caches;
    const QString key = QString::number(codePage) + u':' + QFileInfo(path).absoluteFilePath();
    const std::lock_guard guard(lock);
    if (std::shared_ptr<IniFileCache> cache = caches.value(key).lock())
        return cache;
    for (auto it = caches.begin(); it != caches.end();)
        it = it->expired() ? caches.erase(it) : std::next(it);
    auto cache = std::make_shared<IniFileCache>();
    caches.insert(key, cache);
    return cache;
}

} // namespace

IniFile::IniFile(const QString &path, int codePage)
    : path_(path), codePage_(codePage), cache_(SharedCache(path, codePage))
{
}

// Reads, changes and writes the file as one step under the folder's lock. change(lines) answers
// whether it changed anything; nothing is written when it did not.
template <typename Change>
void IniFile::Modify(Change change)
{
    const SettingsLock lock(path_);
    Lines lines = *Load(path_, codePage_, regularOnly_, true, *cache_);
    if (!change(lines))
        return;
    Save(path_, regularOnly_, lines);
    // The next read knows the file by what it now holds; the stamp alone cannot tell it from a
    // change made in the same tick, so its bytes are compared until it settles.
    const QByteArray native = QFile::encodeName(path_);
    struct stat st;
    if (::stat(native.constData(), &st) == 0)
        cache_->Put(std::make_shared<const Snapshot>(StampOf(st), std::numeric_limits<qint64>::min() / 2,
                                                     std::move(lines), TimesTellEveryChange(native)));
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const LinesPtr held = Load(path_, codePage_, regularOnly_, false, *cache_);
    const Lines &lines = *held;
    const int at = FindKey(lines, section, key);
    if (at >= 0)
        return StripQuotes(lines[size_t(at)].value);
    qsizetype n = def.size();
    while (n > 0 && def[n - 1] == QLatin1Char(' '))
        --n;
    return def.left(n);
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def, int bufferSize) const
{
    if (bufferSize <= 0)
        return QString();
    return ReadString(section, key, def).left(bufferSize - 1);
}

bool IniFile::ParseInteger(const QString &text, int &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    quint64 acc = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const int digit = c >= '0' && c <= '9'                 ? c - '0'
                          : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                               : -1;
        if (digit < 0)
            return false;
        acc = acc * quint64(base) + quint64(digit);
        if (acc > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16) {
        // Hexadecimal covers all 32 bits: $FFFFFFFF is -1.
        const qint32 v = qint32(quint32(acc));
        value = negative ? qint32(0u - quint32(v)) : v;
        return true;
    }
    if (acc > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    value = negative ? qint32(0u - quint32(acc)) : qint32(acc);
    return true;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int value = 0;
    return ParseInteger(ReadString(section, key, QString()), value) ? value : def;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::pair<QString, QString> IniFile::CheckEntry(const QString &section, const QString &key, const QString &value)
{
    const QString s = CheckedSection(section);
    const QString k = CheckedKey(key);
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw IniFileError(QStringLiteral("Invalid INI value for \"%1\"").arg(key).toStdString());
    return {s, k};
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const auto [s, k] = CheckEntry(section, key, value);

    auto keyLine = [&](const QString &name) {
        return ParseLine(UnicodeToCodePage(name + QLatin1Char('=') + value, codePage_) + "\r\n", codePage_);
    };
    Modify([&, s = s, k = k](Lines &lines) {
        const int header = FindSection(lines, s);
        if (header < 0) {
            if (!lines.empty()) {
                Terminate(lines.back());
                if (!lines.back().blank)
                    lines.push_back(ParseLine("\r\n", codePage_));
            }
            lines.push_back(ParseLine(UnicodeToCodePage(QLatin1Char('[') + s + QLatin1Char(']'), codePage_) + "\r\n",
                                      codePage_));
            lines.push_back(keyLine(k));
            return true;
        }
        const int at = FindKey(lines, s, k);
        if (at >= 0) {
            Line &line = lines[size_t(at)];
            if (line.value == value)
                return false;
            line = keyLine(line.name); // the file's spelling of the name stays
            return true;
        }
        int last = header;
        const int end = SectionEnd(lines, header);
        for (int i = header + 1; i < end; ++i)
            if (lines[size_t(i)].kind == Line::Key)
                last = i;
        Terminate(lines[size_t(last)]);
        lines.insert(lines.begin() + last + 1, keyLine(k));
        return true;
    });
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::DeleteKey(const QString &section, const QString &key)
{
    Modify([&](Lines &lines) {
        const int header = FindSection(lines, Trimmed(section));
        if (header < 0)
            return false;
        const QString k = Trimmed(key);
        const int end = SectionEnd(lines, header);
        bool changed = false;
        for (int i = end - 1; i > header; --i) {
            if (lines[size_t(i)].kind == Line::Key && SameName(lines[size_t(i)].name, k)) {
                lines.erase(lines.begin() + i);
                changed = true;
            }
        }
        return changed;
    });
}

void IniFile::EraseSection(const QString &section)
{
    Modify([&](Lines &lines) {
        const QString s = Trimmed(section);
        bool changed = false;
        for (int header = FindSection(lines, s); header >= 0; header = FindSection(lines, s)) {
            lines.erase(lines.begin() + header, lines.begin() + SectionEnd(lines, header));
            changed = true;
        }
        return changed;
    });
}

QStringList IniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    const LinesPtr held = Load(path_, codePage_, regularOnly_, false, *cache_);
    const Lines &lines = *held;
    const int header = FindSection(lines, Trimmed(section));
    if (header < 0)
        return keys;
    const int end = SectionEnd(lines, header);
    for (int i = header + 1; i < end; ++i)
        if (lines[size_t(i)].kind == Line::Key && !lines[size_t(i)].name.isEmpty())
            keys.append(lines[size_t(i)].name);
    return keys;
}

void IniFile::ReplaceLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += UnicodeToCodePage(line, codePage_) + "\r\n";
    const SettingsLock lock(path_);
    SaveBytes(path_, regularOnly_, bytes);
}

std::vector<IniFile::Section> IniFile::ReadAll() const
{
    return Sections(*Load(path_, codePage_, regularOnly_, false, *cache_));
}

std::vector<IniFile::Section> IniFile::ParseSections(const QStringList &texts)
{
    Lines lines;
    for (const QString &text : texts) {
        Line line;
        ParseText(line, Trimmed(text));
        lines.push_back(std::move(line));
    }
    return Sections(lines);
}

QStringList IniFile::ReadSections() const
{
    QStringList sections;
    const LinesPtr held = Load(path_, codePage_, regularOnly_, false, *cache_);
    for (const Line &line : *held)
        if (line.kind == Line::Section && !line.name.isEmpty())
            sections.append(line.name);
    return sections;
}

QStringList IniFile::ReadSectionValues(const QString &section) const
{
    QStringList values;
    const LinesPtr held = Load(path_, codePage_, regularOnly_, false, *cache_);
    const Lines &lines = *held;
    const int header = FindSection(lines, Trimmed(section));
    if (header < 0)
        return values;
    // A repeated key reads as its first line, as ReadString does; one pass, however long the section.
    QHash<QString, QString> firstValues;
    const int end = SectionEnd(lines, header);
    for (int i = header + 1; i < end; ++i) {
        const Line &line = lines[size_t(i)];
        if (line.kind == Line::Key && !line.name.isEmpty() && !firstValues.contains(line.name.toCaseFolded()))
            firstValues.insert(line.name.toCaseFolded(), StripQuotes(line.value));
    }
    for (int i = header + 1; i < end; ++i) {
        const Line &line = lines[size_t(i)];
        if (line.kind == Line::Key && !line.name.isEmpty())
            values.append(line.name + QLatin1Char('=') + firstValues.value(line.name.toCaseFolded()));
    }
    return values;
}

bool IniFile::SectionExists(const QString &section) const
{
    return !ReadSection(section).isEmpty();
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindKey(*Load(path_, codePage_, regularOnly_, false, *cache_), section, key) >= 0;
}
