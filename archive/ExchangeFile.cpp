/*
 * Joins a process file and its notes into one byte stream and takes such a stream apart again.
 * Writing is plain concatenation. Reading accepts the header first, cuts the process off at the
 * size it gives, then goes from marker to marker, each text's end being where the next search
 * starts.
 */
#include "archive/ExchangeFile.h"

#include "platform/rtl/CodePages.h"

namespace {

// "Note", a selector byte, ":".
constexpr int MarkerSize = 6;

qsizetype FindMarker(const QByteArray &bytes, qsizetype from)
{
    for (qsizetype i = bytes.indexOf("Note", from); i >= 0; i = bytes.indexOf("Note", i + 1)) {
        // The length test comes first, so a "Note" cut off by the end of the file never makes
        // bytes[i + 5] read past it.
        if (i + MarkerSize <= bytes.size() && bytes[i + 5] == ':')
            return i;
    }
    return -1;
}

} // namespace

QByteArray ExchangeNoteRecord(int note, const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    QByteArray record = "Note" + QByteArray::number(note) + ':';
    QByteArray bytes = UnicodeToAnsi(text);
    // A NUL ends the text on reading; nothing of it may hide in the note.
    bytes.replace('\0', ' ');
    record += bytes;
    record += '\0';
    return record;
}

QByteArray ExchangeFileBytes(const QByteArray &processFile, const QString &note1, const QString &note2)
{
    return processFile + ExchangeNoteRecord(1, note1) + ExchangeNoteRecord(2, note2);
}

bool ParseExchangeFile(const QByteArray &bytes, ExchangeContents &contents)
{
    contents = ExchangeContents();
    if (bytes.size() < ProcessHeader::Size)
        return false;
    contents.header = ProcessHeader::FromBytes(bytes);
    if (CheckProcessHeader(contents.header) != 0)
        return false;
    const qint64 processSize = contents.header.ProcessFileSize();
    if (bytes.size() < processSize)
        return false;
    contents.process = bytes.left(processSize);

    for (qsizetype at = FindMarker(bytes, processSize); at >= 0;) {
        const char selector = bytes[at + 4];
        const qsizetype textStart = at + MarkerSize;
        qsizetype end = bytes.indexOf('\0', textStart);
        // An unterminated text takes the rest of the bytes; the next search then starts past the
        // end and ends the loop.
        if (end < 0)
            end = bytes.size();
        const QString text = AnsiToUnicode(bytes.mid(textStart, end - textStart));
        if (selector == '1') {
            contents.hasNote1 = true;
            contents.note1 = text;
        } else if (selector == '2') {
            contents.hasNote2 = true;
            contents.note2 = text;
        }
        // Searching resumes after the NUL, so marker text inside a note is not taken for a new
        // record.
        at = FindMarker(bytes, end + 1);
    }
    return true;
}
