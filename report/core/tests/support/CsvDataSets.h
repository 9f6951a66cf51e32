#pragma once

// Datasets of rows from CSV text, given to a report as a host program gives its own: user datasets
// by user name, living outside the report, whose values come from their events. The first CSV
// row names the fields; integers, decimals with a point, ISO dates, true/false and texts become
// values of those kinds, an empty cell Null. A detail dataset holds only the rows whose key field
// equals a field of its master's current row, chosen again on every First.
//
// A folder may describe its datasets in a file "t.args", one argument a line:
//   --dataset M=m.csv                a dataset M of the rows of m.csv
//   --dataset D=d.csv@MId=M.Id       a detail D of M: rows whose MId equals M's Id

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/rtl/Variant.h"
#include "report/core/DataSets.h"

namespace support {

// The fields of one CSV line (double quotes around a field, "" inside it).
inline QStringList CsvFields(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

inline Variant CsvValue(const QString &text)
{
    if (text.isEmpty())
        return Variant::MakeNull();
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]{1,18}$"));
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+\\.[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        const qint64 v = text.toLongLong();
        return v >= INT_MIN && v <= INT_MAX ? Variant(int(v)) : Variant(v);
    }
    if (decimal.match(text).hasMatch())
        return text.toDouble();
    if (text == u"true" || text == u"false")
        return text == u"true";
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10)
        return VarFromDateTime(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    return text;
}

class CsvDataSet
{
public:
    // csv: the whole text, first line the field names.
    CsvDataSet(const QString &userName, const QString &csv) : DataSet(std::make_unique<TfrxUserDataSet>(nullptr))
    {
        QStringList lines = csv.split(u'\n');
        for (QString &l : lines)
            if (l.endsWith(u'\r'))
                l.chop(1);
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        if (lines.isEmpty())
            throw std::runtime_error("a CSV without a header line");
        Fields = CsvFields(lines.takeFirst());
        for (const QString &l : lines) {
            std::vector<Variant> row;
            for (const QString &f : CsvFields(l))
                row.push_back(CsvValue(f));
            row.resize(size_t(Fields.size()), Variant::MakeNull());
            Rows.push_back(std::move(row));
        }
        for (size_t i = 0; i < Rows.size(); ++i)
            FVisible.push_back(int(i));
        TStringList fields;
        for (const QString &f : Fields)
            fields.Add(f);
        DataSet->SetFields(&fields);
        DataSet->SetUserName(userName);
        DataSet->RangeEnd = reCount;
        DataSet->RangeEndCount = int(Rows.size());
        DataSet->OnGetValue = [this](const QString &name, Variant &value) {
            const qsizetype field = FieldIndex(name);
            const int r = DataSet->RecNo;
            if (field >= 0 && r >= 0 && r < int(FVisible.size()))
                value = Rows[size_t(FVisible[size_t(r)])][size_t(field)];
        };
    }

    // Makes this a detail of master: the rows whose field key equals master's field masterKey.
    void DetailOf(CsvDataSet *master, const QString &key, const QString &masterKey)
    {
        DataSet->OnFirst = [this, master, key, masterKey](TObject *) {
            const Variant want = master->Current(masterKey);
            const qsizetype field = FieldIndex(key);
            FVisible.clear();
            for (size_t i = 0; i < Rows.size(); ++i)
                if (field >= 0 && !VarIsNull(want) && VarToStr(Rows[i][size_t(field)]) == VarToStr(want))
                    FVisible.push_back(int(i));
            DataSet->RangeEndCount = int(FVisible.size());
        };
    }

    // The value of a field in the current row (Null past the rows).
    Variant Current(const QString &name) const
    {
        const qsizetype field = FieldIndex(name);
        const int r = DataSet->RecNo;
        if (field < 0 || r < 0 || r >= int(FVisible.size()))
            return Variant::MakeNull();
        return Rows[size_t(FVisible[size_t(r)])][size_t(field)];
    }

    qsizetype FieldIndex(const QString &name) const
    {
        for (qsizetype i = 0; i < Fields.size(); ++i)
            if (Fields[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    std::unique_ptr<TfrxUserDataSet> DataSet;
    QStringList Fields;
    std::vector<std::vector<Variant>> Rows;

private:
    std::vector<int> FVisible;
};

// The datasets a folder's t.args names, read from the CSV files beside it. Raises on a file that
// cannot be read or a detail whose master is not named before it.
inline std::vector<std::unique_ptr<CsvDataSet>> LoadCsvDataSets(const QString &folder)
{
    auto read = [](const QString &path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        return QString::fromUtf8(f.readAll());
    };
    std::vector<std::unique_ptr<CsvDataSet>> sets;
    const QStringList args = read(folder + QStringLiteral("/t.args")).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i].trimmed() != u"--dataset")
            continue;
        // NAME=file[@Key=Master.Field]
        static const QRegularExpression spec(QStringLiteral("^(\\w+)=([^@]+)(?:@(\\w+)=(\\w+)\\.(\\w+))?$"));
        const QRegularExpressionMatch m = spec.match(args[++i].trimmed());
        if (!m.hasMatch())
            throw std::runtime_error("a dataset argument not understood: " + args[i].toStdString());
        auto set = std::make_unique<CsvDataSet>(m.captured(1), read(folder + u'/' + m.captured(2)));
        if (m.hasCaptured(3)) {
            CsvDataSet *master = nullptr;
            for (auto &s : sets)
                if (s->DataSet->UserName() == m.captured(4))
                    master = s.get();
            if (!master)
                throw std::runtime_error("no master " + m.captured(4).toStdString());
            set->DetailOf(master, m.captured(3), m.captured(5));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// The datasets of a folder's t.args kept for the run of a test: Load answers false with the reason
// in Error() instead of raising.
class CsvDataSets
{
public:
    bool Load(const QString &folder)
    {
        try {
            FSets = LoadCsvDataSets(folder);
            return true;
        } catch (const std::exception &e) {
            FError = QString::fromStdString(e.what());
            return false;
        }
    }
    const QString &Error() const { return FError; }

private:
    std::vector<std::unique_ptr<CsvDataSet>> FSets;
    QString FError;
};

} // namespace support
