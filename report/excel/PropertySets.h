#pragma once

#include <QString>
#include <QUuid>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/excel/ObjList.h"

// Property types of the property set format.
constexpr quint16 VT_I2 = 2;
constexpr quint16 VT_I4 = 3;
constexpr quint16 VT_LPSTR = 30;
constexpr quint16 VT_LPWSTR = 31;
constexpr quint16 VT_FILETIME = 64;

// One property: its id, its type and, in the stream's memory, its value bytes.
class TOlepsProp : public TMemoryStream
{
    KILNAR_CLASS(TOlepsProp, TMemoryStream)
public:
    TOlepsProp(quint32 id, quint16 type) : Id(id), Type(type) {}

    // The low size bytes of value, little-endian.
    void WriteVal(quint64 value, int size);
    // 32-bit count of bytes with the terminator, the text in the system ANSI code page, a zero
    // byte, zero bytes to a multiple of 4. An empty text is a count of 0 alone.
    void WriteAnsi(const QString& text);
    // 32-bit count of bytes (2 x length + 2), the UTF-16LE text, a zero unit, zero bytes to a
    // multiple of 4. An empty text is a count of 0 alone.
    void WriteUCS(const QString& text);
    // The type word, two zero bytes, the value bytes.
    void Flush(TStream* stream);

    quint32 Id;
    quint16 Type;
    quint32 Offset = 0;
};

// One property set: its format identifier and its properties in order.
class TOlepsPropSet : public TObject
{
    KILNAR_CLASS(TOlepsPropSet, TObject)
public:
    explicit TOlepsPropSet(const QUuid& formatId) : FormatId(formatId) {}

    TOlepsProp* Add(quint32 id, quint16 type);
    // Text properties; an empty text adds nothing and answers nullptr. A set with ANSI texts
    // starts with property 1, the code page they are written in.
    TOlepsProp* AddAnsi(quint32 id, const QString& text);
    // Type 31: a count of characters with the terminator, then UTF-16LE.
    TOlepsProp* AddUnicode(quint32 id, const QString& text);
    // Type 30 with UTF-16LE bytes and a count of bytes, for a set whose code page is 1200.
    TOlepsProp* AddUCS(quint32 id, const QString& text);
    TOlepsProp* AddTime(quint32 id, quint64 fileTime);
    // The set body: size, count, (id, offset) pairs, the properties each at a multiple of 4.
    void Flush(TStream* stream);

    int Count() const { return Props.Count(); }
    TOlepsProp* Prop(int index) const { return Props.Object<TOlepsProp>(index); }

    QUuid FormatId;
    quint32 Offset = 0;

private:
    TObjList Props;
};

// A property-set stream: header, directory of sets, set bodies.
class TOlepsStream : public TObject
{
    KILNAR_CLASS(TOlepsStream, TObject)
public:
    TOlepsPropSet* Add(const QUuid& formatId);
    void Flush(TStream* stream);

private:
    TObjList Sets;
};

// The 16 bytes of a GUID as stored: the first three fields little-endian, the rest as written.
QByteArray GuidBytes(const QUuid& id);

// A local date and time as a file time: 100 ns ticks since 1601-01-01 UTC, through the system's
// time zone (summer time included).
quint64 DateTimeToFileTime(TDateTime localTime);

// The document texts of a workbook's two summary streams.
struct TDocumentTexts
{
    QString Title;
    QString Subject;
    QString Author;
    QString Keywords;
    QString Comment;
    QString Revision;
    QString AppName;
    QString Category;
    QString Company;
    QString Manager;
};

extern const QUuid FMTID_SummaryInformation;
extern const QUuid FMTID_DocSummaryInformation;

// The summary information set: title, subject, author, keywords, last author (the author again),
// revision, application, comment, creation and last save time (both creationTime), security 0.
// Empty texts are left out.
void FillSummaryInformation(TOlepsStream* stream, const TDocumentTexts& texts, TDateTime creationTime);
// The document summary information set: category, company, manager; empty texts left out.
void FillDocumentSummaryInformation(TOlepsStream* stream, const TDocumentTexts& texts);
