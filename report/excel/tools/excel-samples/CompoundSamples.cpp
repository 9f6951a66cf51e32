/*
 * Writes a set of compound files with chosen layouts, and a manifest.json that tells what a reader
 * should find in them. A Sample adds streams and storages to its document and, in the same calls,
 * records their paths, with size and SHA-256 for streams. Write then puts the document on disk and
 * returns its manifest entry, so content has to be added before it. WriteCompoundSamples gathers
 * the entries and saves the manifest last.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/excel/CompoundDocument.h"
#include "report/excel/PropertySets.h"
#include "tools/excel-samples/Samples.h"

namespace {

// Bytes that differ from stream to stream and from sector to sector.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    // i * 7 repeats every 256 bytes, so without i / 511 the 512-byte sectors would be identical.
    // With seed 1 the byte at 0 is 13 and the byte at 512 is 14.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 511 + seed * 13) & 0xFF);
    return bytes;
}

class Sample
{
public:
    explicit Sample(QString file) : file_(std::move(file)) {}

    TCbffDir* Root() { return document_.Root; }
    // A stream under parent with the given bytes, noted in the manifest under its path.
    TCbffDir* Stream(TCbffDir* parent, const QString& name, const QByteArray& bytes)
    {
        TCbffDir* entry = parent->Add(name);
        // An empty stream still gets its directory entry and its manifest record, with size 0 and
        // the hash of no bytes.
        if (!bytes.isEmpty())
            entry->Content->WriteBuffer(bytes);
        QJsonObject stream;
        stream["path"] = QJsonArray::fromStringList(PathOf(entry));
        stream["size"] = bytes.size();
        stream["sha256"] = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        streams_.append(stream);
        return entry;
    }
    TCbffDir* Storage(TCbffDir* parent, const QString& name)
    {
        TCbffDir* entry = parent->Add(name);
        storages_.append(QJsonArray::fromStringList(PathOf(entry)));
        return entry;
    }
    QJsonObject& Extra() { return extra_; }

    QJsonObject Write(const QString& folder)
    {
        TFileStream file(folder + "/" + file_, fmCreate);
        document_.Flush(&file);
        QJsonObject entry = extra_;
        entry["file"] = file_;
        entry["streams"] = streams_;
        entry["storages"] = storages_;
        return entry;
    }

private:
    static QStringList PathOf(TCbffDir* entry)
    {
        QStringList path;
        // Climbs until an entry has no parent. That entry, the root, is left out, so Zeta inside
        // Storage gives the path Storage, Zeta.
        for (; entry->Parent; entry = entry->Parent)
            path.prepend(entry->Name.left(31));  // the format keeps 31 code units of a name
        return path;
    }

    QString file_;
    TCbffDocument document_;
    QJsonArray streams_;
    QJsonArray storages_;
    QJsonObject extra_;
};

// The export filter's document: the workbook and its two summary streams.
QJsonObject WorkbookShape(const QString& folder)
{
    TDocumentTexts texts;
    texts.Title = QStringLiteral("Отчёт о сушке, камера 3");
    texts.Subject = QStringLiteral("Drying report");
    texts.Author = QStringLiteral("Иванов И. И.");
    texts.Keywords = QStringLiteral("сушка; drying; kiln");
    texts.Comment = QStringLiteral("Партия 7, сорт 1");
    texts.Revision = QStringLiteral("2");
    texts.AppName = QStringLiteral("Kilnar");
    texts.Category = QStringLiteral("Отчёты");
    texts.Company = QStringLiteral("Сушильный цех");
    texts.Manager = QStringLiteral("Petrov P.");
    const TDateTime created = EncodeDate(2026, 7, 15) + EncodeTime(14, 30, 5, 0);

    Sample sample("workbook-shape.cfb");
    sample.Stream(sample.Root(), "Workbook", Pattern(6000, 1));
    sample.Stream(sample.Root(), QStringLiteral("\x05SummaryInformation"),
                  PropertyStream([&](TOlepsStream* s) { FillSummaryInformation(s, texts, created); }));
    // The prefix has its own literal because D is a hex digit: written together, \x05D would be
    // read as one escape. The S of SummaryInformation ends the escape by itself.
    sample.Stream(sample.Root(), QStringLiteral("\x05") + "DocumentSummaryInformation",
                  PropertyStream([&](TOlepsStream* s) { FillDocumentSummaryInformation(s, texts); }));
    QJsonObject metadata;
    metadata["title"] = texts.Title;
    metadata["subject"] = texts.Subject;
    metadata["author"] = texts.Author;
    metadata["keywords"] = texts.Keywords;
    metadata["comments"] = texts.Comment;
    metadata["last_saved_by"] = texts.Author;
    metadata["revision_number"] = texts.Revision;
    metadata["creating_application"] = texts.AppName;
    metadata["category"] = texts.Category;
    metadata["company"] = texts.Company;
    metadata["manager"] = texts.Manager;
    sample.Extra()["metadata"] = metadata;
    // Must stay equal to the time in created, which went into the summary stream.
    sample.Extra()["local_time"] = "2026-07-15T14:30:05";
    return sample.Write(folder);
}

QJsonObject Simple(const QString& folder, const QString& file,
                   const std::function<void(Sample&)>& build)
{
    Sample sample(file);
    build(sample);
    return sample.Write(folder);
}

} // namespace

QByteArray PropertyStream(const std::function<void(TOlepsStream*)>& fill)
{
    TOlepsStream stream;
    fill(&stream);
    TMemoryStream bytes;
    stream.Flush(&bytes);
    return bytes.Bytes();
}

void WriteCompoundSamples(const QString& folder)
{
    QJsonArray files;
    files.append(WorkbookShape(folder));
    // The format keeps streams shorter than 4096 bytes in the mini stream and the others in
    // ordinary sectors, so these two sizes fall on either side of the limit.
    files.append(Simple(folder, "cutoff.cfb", [](Sample& s) {
        s.Stream(s.Root(), "Below", Pattern(4095, 2));
        s.Stream(s.Root(), "AtCutoff", Pattern(4096, 3));
    }));
    files.append(Simple(folder, "four-children.cfb", [](Sample& s) {
        // Sizes run 100, 400, 700, 1000. With the root there are five directory entries of 128
        // bytes, one more than a 512-byte sector holds.
        for (int i = 0; i < 4; ++i)
            s.Stream(s.Root(), QString("Child%1").arg(i), Pattern(100 + 300 * i, 4 + i));
    }));
    files.append(Simple(folder, "long-name.cfb", [](Sample& s) {
        s.Stream(s.Root(), "A name of forty characters, cut to 31!!", Pattern(70, 9));
    }));
    files.append(Simple(folder, "storage.cfb", [](Sample& s) {
        TCbffDir* storage = s.Storage(s.Root(), "Storage");
        // The format orders sibling names by length before letters, so Zeta sorts ahead of Alpha.
        // The sizes also put Zeta in the mini stream and Alpha in ordinary sectors.
        s.Stream(storage, "Zeta", Pattern(200, 10));
        s.Stream(storage, "Alpha", Pattern(5000, 11));
        s.Stream(s.Root(), "Beside", Pattern(10, 12));
    }));
    files.append(Simple(folder, "empty-stream.cfb", [](Sample& s) {
        s.Stream(s.Root(), "Empty", QByteArray());
        s.Stream(s.Root(), "Data", Pattern(33, 13));
    }));
    // One large stream and the directory sector: 109 FAT sectors fill the header's slots; one
    // sector more and the FAT needs 110 sectors and a DIFAT sector.
    files.append(Simple(folder, "fat-109.cfb", [](Sample& s) {
        // 13842 data sectors, 1 directory sector and 109 FAT sectors make 13952, exactly the 109 *
        // 128 entries the FAT has.
        s.Stream(s.Root(), "Big", Pattern(13842 * 512, 14));
    }));
    // The stream takes 13900 sectors, the last one 100 bytes short of full. Adding the directory
    // and the FAT itself passes the 13952 sectors that 109 FAT sectors can describe.
    files.append(Simple(folder, "fat-110.cfb", [](Sample& s) {
        s.Stream(s.Root(), "Big", Pattern(13900 * 512 - 100, 15));
    }));
    QFile manifest(folder + "/manifest.json");
    // A write may only reach QFile's buffer, so the flush is checked too: a full disk can first
    // show there.
    if (!manifest.open(QIODevice::WriteOnly)
        || manifest.write(QJsonDocument(QJsonObject{{"files", files}}).toJson()) < 0 || !manifest.flush())
        throw Exception("cannot write " + manifest.fileName());
}
