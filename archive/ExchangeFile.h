#pragma once

#include "archive/ProcessHeader.h"

#include <QByteArray>
#include <QString>

// A ".kln" file: one process for another computer. The process file's bytes unchanged, then
// "Note1:" note 1 NUL when note 1 is not empty, then "Note2:" note 2 NUL when note 2 is not empty.
// Note texts are in the system's ANSI code page.

// The record of note 1 or 2 ("Note1:" text NUL); empty for an empty text.
QByteArray ExchangeNoteRecord(int note, const QString &text);
// The whole exchange file for a process file's bytes and its notes.
QByteArray ExchangeFileBytes(const QByteArray &processFile, const QString &note1, const QString &note2);

struct ExchangeContents
{
    ProcessHeader header;
    QByteArray process; // exactly the process file: header and samples
    // Note records found; a record whose selector is neither '1' nor '2' is dropped.
    bool hasNote1 = false;
    bool hasNote2 = false;
    QString note1;
    QString note2;
};

// Splits an exchange file. The process part is as long as its own header says, so sample bytes
// never pass for a note; note records are looked for only after it, and a text runs to its NUL
// (or the end of the file). False when the bytes are no exchange file: shorter than a header,
// a rejected header, or shorter than the header says.
bool ParseExchangeFile(const QByteArray &bytes, ExchangeContents &contents);
