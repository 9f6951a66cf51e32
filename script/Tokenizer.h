#pragma once

// The tokenizer shared by every script language. The grammar asks for one token of a given kind
// at the current position; a reader that finds none returns an empty text and the grammar puts
// the position back. Every language setting comes from the grammar.
//
// Positions are 1-based indexes into the text; position Length() + 1 reads as NUL, and every
// read outside the text reads NUL, so no look-ahead can leave it.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <bitset>
#include <vector>

class TfsParser
{
public:
    TfsParser();

    // Every setting back to its default; the keyword list emptied. The text stays.
    void Clear();

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    // A block comment pair is written as the opening and the closing delimiter joined by a comma.
    const QString& CommentBlock1() const { return FCommentBlock1; }
    void SetCommentBlock1(const QString& pair);
    const QString& CommentBlock2() const { return FCommentBlock2; }
    void SetCommentBlock2(const QString& pair);
    const QString& CommentLine1() const { return FCommentLine1; }
    void SetCommentLine1(const QString& value) { FCommentLine1 = value; }
    const QString& CommentLine2() const { return FCommentLine2; }
    void SetCommentLine2(const QString& value) { FCommentLine2 = value; }
    // Empty: the language has no hexadecimal numbers.
    const QString& HexSequence() const { return FHexSequence; }
    void SetHexSequence(const QString& value) { FHexSequence = value; }
    // The line continuation character; a null character means none.
    QChar SkipChar() const { return FSkipChar; }
    void SetSkipChar(QChar value) { FSkipChar = value; }
    // Line ends are spaces (on) or tokens read by GetEOL (off).
    bool SkipEOL() const { return FSkipEOL; }
    void SetSkipEOL(bool value) { FSkipEOL = value; }
    QChar StringQuotes() const { return FStringQuotes; }
    void SetStringQuotes(QChar value) { FStringQuotes = value; }
    // Backslash escapes in strings.
    bool SpecStrChar() const { return FSpecStrChar; }
    void SetSpecStrChar(bool value) { FSpecStrChar = value; }

    // The identifier characters become exactly the characters of chars.
    void ConstructCharset(const QString& chars);
    // Adds every character outside ASCII to the identifier characters (letters of any script).
    void AddExtendedIdentChars();
    bool IsIdentChar(QChar c) const;

    // The keyword list is sorted and holds each keyword once, ignoring case.
    void AddKeyword(const QString& word);
    const QStringList& Keywords() const { return FKeywords; }

    const QString& Text() const { return FText; }
    void SetText(const QString& text);
    qsizetype Length() const { return FText.size(); }
    qsizetype Position() const { return FPosition; }
    // Kept within the text: 1 to Length() + 1.
    void SetPosition(qsizetype pos);
    // Where the last space skip ended: the start of the last token.
    qsizetype LastPosition() const { return FLastPosition; }

    void SkipSpaces();
    bool GetEOL();
    QString Ident();
    bool IsKeyWord(const QString& word) const;
    QString GetIdent();
    QString GetWord();
    QString GetChar();
    QString GetString();
    QString GetNumber();
    // Called just after the opening "<" of a bracketed report expression; stops on its closing
    // character without reading it.
    QString GetFRString();

    bool DoDigitSequence();
    bool DoHexDigitSequence();
    bool DoUnsignedInteger();
    bool DoUnsignedReal();
    bool DoScaleFactor();

    // "line:column" of the current position.
    QString GetXYPosition() const;
    // The position of column x on line y, or -1 when there is no such line.
    qsizetype GetPlainPosition(QPoint point) const;

private:
    QChar At(qsizetype pos) const { return pos >= 1 && pos <= FText.size() ? FText[pos - 1] : QChar(); }
    bool StartsWith(qsizetype pos, const QString& s) const;
    bool IsSpace(QChar c) const;
    QString Piece(qsizetype from, qsizetype to) const { return FText.mid(from - 1, to - from); }

    bool FCaseSensitive = false;
    QString FCommentBlock1, FCommentBlock11, FCommentBlock12;
    QString FCommentBlock2, FCommentBlock21, FCommentBlock22;
    QString FCommentLine1, FCommentLine2;
    QString FHexSequence;
    std::bitset<256> FIdentChars;
    QString FIdentCharsAbove255; // sorted
    bool FIdentExtended = false;
    QStringList FKeywords;
    qsizetype FLastPosition = 1;
    qsizetype FPosition = 1;
    QChar FSkipChar;
    bool FSkipEOL = true;
    QChar FStringQuotes;
    QString FText;
    std::vector<qsizetype> FLines;
    bool FSpecStrChar = false;
};
