/*
 * Derives the keys of an encrypted PDF from its passwords and encrypts strings and streams with
 * MD5 and RC4. SetProtectionFlags must come before PrepareKeys, because the permission value is
 * hashed into the file key; flags changed afterwards no longer match it. CryptStr and CryptStream
 * keep no state: they take the file key as an argument and derive the object's key from it on each
 * call.
 */
#include "report/export/PDFSecurity.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "report/export/PDFCipher.h"

namespace {

// The standard's padding string for passwords.
constexpr quint8 PasswordPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Gives the 16 raw digest bytes, not hexadecimal text.
QByteArray Md5(const QByteArray &data)
{
    quint8 digest[16];
    MD5Buf(data.constData(), data.size(), digest);
    return TfrxPDFSecurity::PMD52Str(digest);
}

// MD5 and then 50 times MD5 of the previous digest.
QByteArray Md5Rounds(const QByteArray &data)
{
    QByteArray digest = Md5(data);
    for (int k = 0; k < 50; ++k)
        digest = Md5(digest);
    return digest;
}

// Each call starts a fresh key stream. RC4 is its own inverse, so the same call also decrypts.
QByteArray Rc4(const QByteArray &key, const QByteArray &data)
{
    QByteArray out(data.size(), '\0');
    TfrxRC4 rc4;
    rc4.Start(key.constData(), int(key.size()));
    rc4.Crypt(data.constData(), out.data(), data.size());
    return out;
}

// RC4 with the key, then 19 more times with each key byte XOR the pass number.
QByteArray Rc4Rounds(const QByteArray &key, QByteArray data)
{
    data = Rc4(key, data);
    for (int pass = 1; pass <= 19; ++pass) {
        // Starts from the original key each time: pass 2 uses the key XOR 2, not the key of pass 1
        // changed again.
        QByteArray passKey = key;
        for (char &c : passKey)
            c = char(quint8(c) ^ pass);
        data = Rc4(passKey, data);
    }
    return data;
}

} // namespace

TfrxPDFSecurity::TfrxPDFSecurity()
{
    // All four permissions give -64 + 60 = -4.
    SetProtectionFlags({ePrint, eModify, eCopy, eAnnot});
}

void TfrxPDFSecurity::SetProtectionFlags(TfrxPDFEncBits flags)
{
    protectionFlags_ = flags;
    permissionValue_ = -64;
    // Indexed by TfrxPDFEncBit, so the order must follow the enumeration. Print and copy give -64
    // + 4 + 16 = -44.
    const int weights[] = {4, 8, 16, 32};
    for (TfrxPDFEncBit bit : {ePrint, eModify, eCopy, eAnnot})
        if (flags.Contains(bit))
            permissionValue_ += weights[bit];
}

QByteArray TfrxPDFSecurity::PasswordBytes(const QString &password)
{
    const int page = SystemAnsiCodePage();
    const QByteArray bytes = UnicodeToCodePage(password, page);
    // Converting back shows up replaced characters. The whole password is checked, even what the
    // cut to 32 bytes then drops.
    if (CodePageToUnicode(bytes, page) != password)
        throw EfrxPDFPasswordError(
            QStringLiteral("The PDF password holds a character that code page %1 cannot hold").arg(page));
    return bytes.left(32);
}

QByteArray TfrxPDFSecurity::PadPassword(const QByteArray &password)
{
    const QByteArray cut = password.left(32);
    // A password of 5 bytes takes 27 bytes of padding, an empty one all 32.
    return cut + QByteArray(reinterpret_cast<const char *>(PasswordPad), 32 - cut.size());
}

QByteArray TfrxPDFSecurity::PMD52Str(const quint8 *digest)
{
    return QByteArray(reinterpret_cast<const char *>(digest), 16);
}

void TfrxPDFSecurity::PrepareKeys(const QString &userPassword, const QString &ownerPassword,
                                  const QString &documentId)
{
    const QByteArray id = QByteArray::fromHex(documentId.toLatin1());
    // fromHex skips characters that are not hexadecimal, so the text is compared with its round
    // trip; capitals are accepted.
    if (documentId.size() != 32 || id.size() != 16 || id.toHex() != documentId.toLower().toLatin1())
        throw EConvertError(QStringLiteral("'%1' is not a document identifier").arg(documentId));
    const QByteArray userPad = PadPassword(PasswordBytes(userPassword));
    const QByteArray ownerPad = PadPassword(PasswordBytes(ownerPassword.isEmpty() ? userPassword : ownerPassword));

    const QByteArray ownerKey = Md5Rounds(ownerPad);
    const QByteArray ownerEntry = Rc4Rounds(ownerKey, userPad);

    QByteArray permission(4, '\0');
    for (int k = 0; k < 4; ++k)
        permission[k] = char(quint32(permissionValue_) >> (8 * k));
    // The owner entry is part of this hash, so it has to be made first.
    const QByteArray fileKey = Md5Rounds(userPad + ownerEntry + permission + id);

    const QByteArray pad(reinterpret_cast<const char *>(PasswordPad), 32);
    // A reader repeats this step with the key from a typed password and compares the first 16
    // bytes.
    const QByteArray userEntry = Rc4Rounds(fileKey, Md5(pad + id)) + QByteArray(16, '\0');

    DocumentIdBytes = id;
    OwnerEntry = ownerEntry;
    FileKey = fileKey;
    UserEntry = userEntry;
}

QByteArray TfrxPDFSecurity::ObjectKey(const QByteArray &fileKey, int objectNumber)
{
    QByteArray buffer = fileKey;
    for (int k = 0; k < 3; ++k)
        buffer.append(char(quint32(objectNumber) >> (8 * k)));
    buffer.append(2, '\0');
    return Md5(buffer);
}

QByteArray TfrxPDFSecurity::CryptStr(const QByteArray &text, const QByteArray &fileKey, int objectNumber,
                                     bool encrypt)
{
    // Encrypted before it is escaped, since the cipher's output may itself hold parentheses,
    // backslashes or line ends.
    return EscapeSpecialChar(encrypt ? Rc4(ObjectKey(fileKey, objectNumber), text) : text);
}

void TfrxPDFSecurity::CryptStream(TStream *source, TStream *target, int objectNumber, const QByteArray &fileKey)
{
    // Holds the whole source in memory. RC4 keeps the length, so the target receives as many bytes
    // as the source has.
    QByteArray data(source->Size(), '\0');
    source->SetPosition(0);
    source->ReadBuffer(data.data(), data.size());
    target->WriteBuffer(Rc4(ObjectKey(fileKey, objectNumber), data));
}

QByteArray EscapeSpecialChar(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        // A reader takes a bare CR in a literal string as LF, which would spoil encrypted bytes.
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}
