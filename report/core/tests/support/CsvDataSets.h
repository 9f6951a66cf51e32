#pragma once

// The datasets a host program gives a template, read from a folder beside it: its t.args names them,
// one argument a line, "--dataset M=m.csv" (the rows of a CSV file, user name M) or
// "--dataset D=d.csv@MId=M.Id" (a detail: the rows whose MId equals field Id of M's current row,
// taken again on every First). A CSV's first row holds the field names; integers, decimals with a
// point, ISO dates and true/false become values of those kinds, an empty cell Null, the rest text.

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "report/core/DataSets.h"

namespace support {

class CsvDataSets
{
public:
    struct Table {
        std::unique_ptr<TfrxUserDataSet> DataSet;
        QStringList Fields;
        QList<QList<Variant>> Rows;
        // The rows the dataset walks (a detail's rows of the master's current row).
        QList<int> Shown;
        Variant Value(const QString &field) const
        {
            const int column = Fields.indexOf(field);
            const int row = DataSet->RecNo;
            if (column < 0 || row < 0 || row >= Shown.size())
                return Variant::MakeNull();
            return Rows[Shown[row]].value(column, Variant::MakeNull());
        }
    };

    // Makes the datasets that the folder's t.args names; answers false (with the reason) when a
    // file cannot be read or an argument is not understood.
    bool Load(const QString &folder)
    {
        QFile args(folder + QStringLiteral("/t.args"));
        if (!args.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read ") + args.fileName());
        const QStringList lines = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
        static const QRegularExpression spec(QStringLiteral("^(\\w+)=([^@]+)(?:@(\\w+)=(\\w+)\\.(\\w+))?$"));
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed() != u"--dataset")
                continue;
            const QRegularExpressionMatch m = spec.match(lines.value(i + 1).trimmed());
            if (!m.hasMatch())
                return Fail(QStringLiteral("not understood: ") + lines.value(i + 1));
            auto table = std::make_unique<Table>();
            if (!ReadCsv(folder + u'/' + m.captured(2), *table))
                return false;
            table->DataSet = std::make_unique<TfrxUserDataSet>(nullptr);
            table->DataSet->SetUserName(m.captured(1));
            table->DataSet->RangeEnd = reCount;
            Table *raw = table.get();
            table->DataSet->OnGetValue = [raw](const QString &field, Variant &value) { value = raw->Value(field); };
            if (m.captured(3).isEmpty()) {
                for (int r = 0; r < raw->Rows.size(); ++r)
                    raw->Shown << r;
                raw->DataSet->RangeEndCount = int(raw->Shown.size());
            } else {
                const Table *master = Find(m.captured(4));
                if (!master)
                    return Fail(QStringLiteral("no master ") + m.captured(4));
                const QString key = m.captured(3), masterKey = m.captured(5);
                raw->DataSet->OnFirst = [raw, master, key, masterKey](TObject *) {
                    const Variant wanted = master->Value(masterKey);
                    const int column = raw->Fields.indexOf(key);
                    raw->Shown.clear();
                    for (int r = 0; r < raw->Rows.size(); ++r)
                        if (VarToStr(raw->Rows[r].value(column)) == VarToStr(wanted))
                            raw->Shown << r;
                    raw->DataSet->RangeEndCount = int(raw->Shown.size());
                };
            }
            FTables.push_back(std::move(table));
        }
        return true;
    }

    const Table *Find(const QString &userName) const
    {
        for (const auto &table : FTables)
            if (table->DataSet->UserName() == userName)
                return table.get();
        return nullptr;
    }
    const QString &Error() const { return FError; }

private:
    bool Fail(const QString &why)
    {
        FError = why;
        return false;
    }
    static Variant Cell(const QString &text)
    {
        static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
        static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
        if (text.isEmpty())
            return Variant::MakeNull();
        if (integer.match(text).hasMatch())
            return text.toInt();
        if (decimal.match(text).hasMatch())
            return text.toDouble();
        if (text == u"true" || text == u"false")
            return text == u"true";
        if (const QDate date = QDate::fromString(text, Qt::ISODate); date.isValid())
            return Variant::FromDate(EncodeDate(date.year(), date.month(), date.day()));
        return text;
    }
    bool ReadCsv(const QString &path, Table &table)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read ") + path);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (lines.isEmpty())
            return Fail(path + QStringLiteral(" is empty"));
        table.Fields = lines[0].trimmed().split(u',');
        for (int i = 1; i < lines.size(); ++i) {
            QList<Variant> row;
            for (const QString &cell : lines[i].trimmed().split(u','))
                row << Cell(cell);
            table.Rows << row;
        }
        return true;
    }

    std::vector<std::unique_ptr<Table>> FTables;
    QString FError;
};

}  // namespace support
