#pragma once

// The PDF writer's standard security handler: revision 3 with a 128-bit RC4 key. The writer holds
// one of these; the keys are made once per run and serve every object of that run.

#include <QByteArray>
#include <QString>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Sets.h"

class TStream;

enum TfrxPDFEncBit { ePrint, eModify, eCopy, eAnnot };
using TfrxPDFEncBits = TSet<TfrxPDFEncBit>;

// A password the system ANSI code page cannot hold.
KILNAR_EXCEPTION_CLASS(EfrxPDFPasswordError, Exception)

class TfrxPDFSecurity
{
public:
    TfrxPDFSecurity();

    TfrxPDFEncBits ProtectionFlags() const { return protectionFlags_; }
    // Stores the permissions and computes PermissionValue at once.
    void SetProtectionFlags(TfrxPDFEncBits flags);
    // -64, plus 4 to print, 8 to modify, 16 to copy, 32 to annotate.
    qint32 PermissionValue() const { return permissionValue_; }

    // The password in the system ANSI code page, cut to 32 bytes. A character the page cannot hold
    // raises EfrxPDFPasswordError: two passwords must never give the same key.
    static QByteArray PasswordBytes(const QString &password);
    // The password's bytes, cut to 32, filled up to 32 with the leading bytes of the standard pad.
    static QByteArray PadPassword(const QByteArray &password);
    static QByteArray PMD52Str(const quint8 *digest);

    // FileKey, OwnerEntry and UserEntry from the passwords, PermissionValue and the document
    // identifier (32 hexadecimal digits). An empty owner password stands for the user password in
    // this run only. On an error nothing changes.
    void PrepareKeys(const QString &userPassword, const QString &ownerPassword, const QString &documentId);

    // The RC4 key of an object: the MD5 of the file key, the three low bytes of the object number
    // and two zero bytes (generation 0).
    static QByteArray ObjectKey(const QByteArray &fileKey, int objectNumber);
    // The text, encrypted with the object's key when encrypt is set, escaped for a literal string;
    // the caller adds the parentheses.
    static QByteArray CryptStr(const QByteArray &text, const QByteArray &fileKey, int objectNumber, bool encrypt);
    // The whole source, from its start, encrypted with the object's key and written to the target.
    static void CryptStream(TStream *source, TStream *target, int objectNumber, const QByteArray &fileKey);

    bool Protected = false;
    QByteArray FileKey;       // 16 bytes
    QByteArray OwnerEntry;    // 32 bytes, "/O"
    QByteArray UserEntry;     // 32 bytes, "/U": 16 computed and 16 zero bytes
    QByteArray DocumentIdBytes;  // the 16 bytes the identifier's hexadecimal text stands for

private:
    TfrxPDFEncBits protectionFlags_;
    qint32 permissionValue_ = -64;
};

// A literal string's bytes: "(", ")" and "\" get a backslash, CR becomes "\r" and LF "\n".
QByteArray EscapeSpecialChar(const QByteArray &text);
