#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Persistent.h"

class TStream;

// The lines of a text object: UTF-16 lines in insertion order, each with an attached object
// pointer that the list does not own.
class TWideStrings : public TPersistent
{
    KILNAR_CLASS(TWideStrings, TPersistent)
public:
    TWideStrings() = default;

    void Clear() { FList.clear(); }
    // An index out of range gives the empty string.
    QString Get(int index) const;
    // The line at an index in range, without a copy.
    const QString &Line(int index) const { return FList[size_t(index)].Line; }
    // Replaces the line at index; index == Count() appends.
    void Put(int index, const QString &line);
    // Inserts before index, moving the lines that follow; index == Count() appends.
    void Insert(int index, const QString &line);
    TObject *GetObject(int index) const;
    void PutObject(int index, TObject *object);
    int Add(const QString &line);
    int AddObject(const QString &line, TObject *object);
    void AddStrings(const TWideStrings *other);
    void Delete(int index);
    int IndexOf(const QString &line) const;
    int Count() const { return int(FList.size()); }
    // The same lines in the same order (the objects aside).
    bool SameLines(const TWideStrings &other) const;
    // The same lines with the same objects: Assign(&other) would change nothing.
    bool SameAs(const TWideStrings &other) const;

    // Every line followed by CR LF.
    QString GetTextStr() const;
    // Lines end at CR LF, CR, LF or U+2028 (one of each, in that order, makes one break); NUL ends the text.
    void SetTextStr(const QString &text);

    // From and to another TWideStrings or a string list, objects included.
    void Assign(TPersistent *source) override;
    void AssignTo(TPersistent *dest) override;

    void LoadFromFile(const QString &path);
    void SaveToFile(const QString &path) const;
    // UTF-16LE after an FF FE signature, else bytes in the system ANSI code page.
    void LoadFromStream(TStream *stream);
    // The rest of the stream as UTF-16LE without a signature.
    void LoadFromWStream(TStream *stream);
    // UTF-16LE without a signature.
    void SaveToStream(TStream *stream) const;

    // Form records: "UTF8", a list of the lines in UTF-8, written when there are lines; "Strings",
    // read only, a list of 8-bit or wide strings from older records.
    void DefineProperties(TFiler *filer) override;

private:
    struct TWString {
        QString Line;
        TObject *Object = nullptr;
    };
    std::vector<TWString> FList;
};

// Font character sets (DEFAULT_CHARSET comes with the graphics layer's font).
constexpr int ANSI_CHARSET = 0;
constexpr int SYMBOL_CHARSET = 2;
constexpr int MAC_CHARSET = 77;
constexpr int RUSSIAN_CHARSET = 204;
constexpr int OEM_CHARSET = 255;

// Pseudo code pages: the system's OEM and Macintosh pages.
constexpr int CP_OEMCP = 1;
constexpr int CP_MACCP = 2;

// DEFAULT_CHARSET: the system ANSI page; OEM_CHARSET: CP_OEMCP; MAC_CHARSET: CP_MACCP; others by
// the charset table. Raises for a charset that has no code page.
int CharSetToCodePage(int charset);
// Code page 0: the one of the charset. Empty when the page cannot be converted here.
QString AnsiToUnicode(const QByteArray &text, int charset, int codePage = 0);
QByteArray _UnicodeToAnsi(const QString &text, int charset, int codePage = 0);
// OEM bytes to ANSI bytes, one for one.
QByteArray OemToStr(const QByteArray &text);
// The Windows locale id of a charset; others: the locale that goes with the system ANSI page.
int GetLocalByCharSet(int charset);
