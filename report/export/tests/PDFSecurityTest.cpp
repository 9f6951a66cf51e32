/*
 * Checks the MD5 and RC4 contexts, the PDF security handler built on them, and the handler's
 * agreement with qpdf. The smaller tests hold results against known vectors, against hand-derived
 * values or against the general RC4 cipher in Rc4(). The last test writes a small PDF by hand,
 * lets qpdf encrypt it, derives the keys again from the same passwords and document ID, and
 * decrypts qpdf's page content with them. Password bytes depend on the ANSI code page, so tests
 * with non-Latin passwords set it through the environment first. PrepareKeys() has to run before
 * FileKey, OwnerEntry and UserEntry are read.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/rtl/Streams.h"
#include "platform/rtl/tests/ScopedEnv.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/export/PDFCipher.h"
#include "report/export/PDFSecurity.h"

namespace {

// QByteArray::fromHex() skips characters that are not hex digits, so a mistyped constant gives
// other bytes rather than an error.
QByteArray Bytes(const QByteArray &hex)
{
    return QByteArray::fromHex(hex);
}

// The data XOR the key stream, through the general cipher rather than the PDF writer's face.
QByteArray Rc4(const QByteArray &key, QByteArray data)
{
    // The data comes by value and data() detaches it, so the caller's bytes stay as they were.
    // Since RC4 is an XOR, the same call encrypts and decrypts; a new cipher each time starts the
    // key stream from its beginning.
    TCryptoRC4 rc4;
    rc4.Init(key.constData(), int(key.size()));
    rc4.Encrypt(data.data(), data.size());
    return data;
}

// What PadPassword() gives for an empty password, and the source of the filler behind a shorter
// one.
const QByteArray Pad = Bytes("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a");

// ---- MD5 and RC4 contexts ---------------------------------------------------------------------

TEST(PDFCipher, MD5OfStreamsAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The sizes cover no data, a single byte and both sides of 256, which is a multiple of MD5's
    // 64-byte block.
    for (int size : {0, 1, 255, 256, 257, 512, 1000}) {
        QByteArray data(size, '\0');
        // The bytes vary with position and size, so a piece that is skipped, repeated or swapped
        // changes the digest.
        for (int k = 0; k < size; ++k)
            data[k] = char(k * 7 + size);
        const QString expected = MD5String(data);
        TMemoryStream stream;
        stream.WriteBuffer(data);
        // MD5Stream() has to hash from the start wherever the stream stands, and put the position
        // back: for 1000 bytes it is 500 before and after.
        stream.SetPosition(size / 2);
        EXPECT_EQ(MD5Stream(&stream), expected) << size;
        EXPECT_EQ(stream.Position(), size / 2);
        const QString path = dir.filePath(QString::number(size));
        ASSERT_NO_FATAL_FAILURE(WriteFileBytes(path, data));
        EXPECT_EQ(MD5File(path), expected);
        // A context fed in pieces, finalized, then Init-ed and used again.
        TfrxMD5 md5;
        // For sizes 0 and 1 the first piece is empty, which must not disturb the digest; 1000 is
        // fed as 333 and 667 bytes.
        md5.Update(data.constData(), size / 3);
        md5.Update(data.constData() + size / 3, size - size / 3);
        md5.Finalize();
        EXPECT_EQ(QString::fromLatin1(md5.Digest().toHex()), expected);
        // Init() clears what the finalized run left behind, so the same data must give the same
        // digest again.
        md5.Init();
        md5.Update(data.constData(), size);
        md5.Finalize();
        EXPECT_EQ(QString::fromLatin1(md5.Digest().toHex()), expected);
    }
    // A file that cannot be opened is reported by an exception, not by the digest of no data.
    EXPECT_THROW(MD5File(dir.filePath(QStringLiteral("missing"))), EFOpenError);
    quint8 digest[16];
    MD5Buf("abc", 3, digest);
    EXPECT_EQ(PrintMD5(digest), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

// Start() ignores a key whose length lies outside 1 to 256 and leaves the earlier key in force, so
// the text still encrypts as with "Key".
TEST(PDFCipher, RC4StartOutsideOneTo256KeepsTheKey)
{
    const QByteArray key("Key"), data("Plaintext");
    const QByteArray expected = Bytes("bbf316e8d940af0ad3");  // the classic "Key"/"Plaintext" vector
    for (int badLength : {0, -1, 257}) {
        TfrxRC4 rc4;
        rc4.Start(key.constData(), int(key.size()));
        // The literal is far shorter than 257 bytes, so the length has to be refused before the
        // key is read.
        rc4.Start("other", badLength);
        QByteArray inPlace = data;
        rc4.Crypt(inPlace.constData(), inPlace.data(), inPlace.size());
        EXPECT_EQ(inPlace, expected) << badLength;
    }
    // A 256-byte key is still a key; Crypt restarts both counters but keeps the permutation.
    const QByteArray longKey(256, '\x5A');
    TfrxRC4 rc4;
    rc4.Start(key.constData(), int(key.size()));
    rc4.Start(longKey.constData(), int(longKey.size()));
    QByteArray out(data.size(), '\0');
    rc4.Crypt(data.constData(), out.data(), data.size());
    EXPECT_EQ(out, Rc4(longKey, data));
}

// ---- security handler -------------------------------------------------------------------------

TEST(PDFSecurity, PermissionValue)
{
    // A new handler allows everything.
    EXPECT_EQ(TfrxPDFSecurity().PermissionValue(), -4);
    struct Case { TfrxPDFEncBits flags; qint32 value; };
    // With no flag the value is -64: the low six bits are clear and the higher ones set. Print
    // adds 4, modify 8, copy 16 and annot 32, so print and copy give -64 + 4 + 16 = -44, and all
    // four give -4.
    const Case cases[] = {
        {{ePrint, eModify, eCopy, eAnnot}, -4}, {{}, -64},       {{ePrint}, -60},
        {{eModify}, -56},                        {{eCopy}, -48}, {{eAnnot}, -32},
        {{ePrint, eCopy}, -44},
    };
    TfrxPDFSecurity security;
    for (const Case &c : cases) {
        security.SetProtectionFlags(c.flags);
        EXPECT_EQ(security.PermissionValue(), c.value) << c.flags.Bits();
        EXPECT_EQ(security.ProtectionFlags(), c.flags);
    }
}

TEST(PDFSecurity, PadPassword)
{
    EXPECT_EQ(TfrxPDFSecurity::PadPassword(""), Pad);
    // Three bytes of password and the first 29 of the filler make 32.
    EXPECT_EQ(TfrxPDFSecurity::PadPassword("abc"), "abc" + Pad.left(29));
    const QByteArray exact(32, 'x');
    EXPECT_EQ(TfrxPDFSecurity::PadPassword(exact), exact);
    // Cut after 32 bytes, so none of the z bytes remain.
    const QByteArray longer = QByteArray(32, 'y') + QByteArray(8, 'z');
    EXPECT_EQ(TfrxPDFSecurity::PadPassword(longer), QByteArray(32, 'y'));
}

TEST(PDFSecurity, PasswordsThroughTheAnsiCodePage)
{
    ScopedEnv page("KILNAR_ANSI_CODEPAGE", "1251");
    EXPECT_EQ(TfrxPDFSecurity::PasswordBytes(QStringLiteral("пароль")), Bytes("efe0f0eeebfc"));
    // Forty letters are cut to the 32 bytes that a key can use.
    EXPECT_EQ(TfrxPDFSecurity::PasswordBytes(QString(40, QLatin1Char('a'))), QByteArray(32, 'a'));
    // A question mark typed by the user is a valid character. The refusal below must therefore not
    // be decided by finding "?" in the converted bytes.
    EXPECT_EQ(TfrxPDFSecurity::PasswordBytes(QStringLiteral("?")), "?");
    // Characters the page lacks would all become "?": such a password is refused, and the keys of
    // an earlier run stay as they were.
    TfrxPDFSecurity security;
    security.PrepareKeys(QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("00112233445566778899aabbccddeeff"));
    // A copy, to be compared after the refused calls.
    const QByteArray fileKey = security.FileKey;
    // A Greek letter, a Chinese one and an emoji; the last takes two UTF-16 units in the QString.
    for (const QString &bad : {QStringLiteral("pass\u03B1"), QStringLiteral("\u4E2D"), QStringLiteral("x\U0001F600")}) {
        EXPECT_EQ(MessageOf<EfrxPDFPasswordError>([&] { TfrxPDFSecurity::PasswordBytes(bad); }),
                  QStringLiteral("The PDF password holds a character that code page 1251 cannot hold"));
        // The character is refused in either password, also when the other one is fine.
        EXPECT_THROW(security.PrepareKeys(bad, QString(), QStringLiteral("00112233445566778899aabbccddeeff")),
                     EfrxPDFPasswordError);
        EXPECT_THROW(security.PrepareKeys(QStringLiteral("user"), bad, QStringLiteral("00112233445566778899aabbccddeeff")),
                     EfrxPDFPasswordError);
    }
    EXPECT_EQ(security.FileKey, fileKey);
    // The same Greek letter is fine where the page holds it.
    ScopedEnv greek("KILNAR_ANSI_CODEPAGE", "1253");
    EXPECT_EQ(TfrxPDFSecurity::PasswordBytes(QStringLiteral("pass\u03B1")), "pass\xE1");
}

TEST(PDFSecurity, EmptyOwnerPasswordStandsForTheUserPassword)
{
    // Mixed case on purpose: both spellings of the hex digits must be read.
    const QString id = QStringLiteral("0123456789abcdef0123456789ABCDEF");
    // One handler gets no owner password, the other gets the user password in its place; their
    // entries and keys must be equal.
    TfrxPDFSecurity userOnly, both;
    userOnly.PrepareKeys(QStringLiteral("secret"), QString(), id);
    both.PrepareKeys(QStringLiteral("secret"), QStringLiteral("secret"), id);
    EXPECT_EQ(userOnly.OwnerEntry, both.OwnerEntry);
    EXPECT_EQ(userOnly.FileKey, both.FileKey);
    EXPECT_EQ(userOnly.DocumentIdBytes, Bytes(id.toLatin1()));
    EXPECT_EQ(userOnly.FileKey.size(), 16);
    EXPECT_EQ(userOnly.OwnerEntry.size(), 32);
    ASSERT_EQ(userOnly.UserEntry.size(), 32);
    // The last 16 bytes of the user entry are filler, written as zeros here. That is why the qpdf
    // test compares just the first 16.
    EXPECT_EQ(userOnly.UserEntry.right(16), QByteArray(16, '\0'));
    // One ID is too short; the other has the right length but ends in g, which is not a hex digit.
    for (const QString &bad : {QStringLiteral("0123"), QStringLiteral("0123456789abcdef0123456789abcdeg")})
        EXPECT_THROW(userOnly.PrepareKeys(QStringLiteral("x"), QString(), bad), EConvertError);
}

TEST(PDFSecurity, ObjectKeysAndStrings)
{
    // The low bytes of the object number go in lowest first: 0x123456 becomes 56 34 12, followed
    // by 00 00.
    const QByteArray fileKey = Bytes("00112233445566778899aabbccddeeff");
    // MD5 of the file key, the three low bytes of the object number and two zero bytes.
    EXPECT_EQ(TfrxPDFSecurity::ObjectKey(fileKey, 0x123456).toHex(),
              QString(MD5String(fileKey + Bytes("5634120000"))).toLatin1());
    // Bits above the lowest 24 play no part, so objects 1 and 0x1000001 share a key.
    for (int n : {1, 7, 0xFFFFFF})
        EXPECT_EQ(TfrxPDFSecurity::ObjectKey(fileKey, n), TfrxPDFSecurity::ObjectKey(fileKey, n + 0x1000000)) << n;
    EXPECT_NE(TfrxPDFSecurity::ObjectKey(fileKey, 1), TfrxPDFSecurity::ObjectKey(fileKey, 2));

    // Parentheses, backslash, carriage return and line feed are escaped; the tab and the byte FF
    // pass through unchanged.
    EXPECT_EQ(EscapeSpecialChar("a(b)c\\d\re\nf\tg\xFF"), "a\\(b\\)c\\\\d\\re\\nf\tg\xFF");
    // Without encryption the key and the object number have no effect and the escaping remains.
    EXPECT_EQ(TfrxPDFSecurity::CryptStr("(x)", fileKey, 5, false), "\\(x\\)");
    // Encrypted, then escaped: undoing the escapes and decrypting gives the text back.
    const QByteArray text = QByteArray("\xFE\xFF\x00(\x00)\x00\\\x00\r\x00\n", 12).repeated(20);
    // The text is 12 bytes repeated 20 times, with its length given because it holds zero bytes.
    // At 240 bytes it is long enough for the cipher to produce some bytes that need an escape.
    const QByteArray crypted = TfrxPDFSecurity::CryptStr(text, fileKey, 9, true);
    QByteArray unescaped;
    for (qsizetype k = 0; k < crypted.size(); ++k) {
        if (crypted[k] != '\\') {
            unescaped += crypted[k];
            continue;
        }
        // Steps over the backslash. The letters r and n stand for control characters; an escaped
        // parenthesis or backslash stands for itself.
        const char next = crypted[++k];
        unescaped += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    EXPECT_EQ(Rc4(TfrxPDFSecurity::ObjectKey(fileKey, 9), unescaped), text);
    EXPECT_NE(unescaped, crypted);  // the cipher bytes did need escapes

    TMemoryStream source, target;
    source.WriteBuffer(text);
    // CryptStream() must append to what the target already holds. It must also take the whole
    // source, whose position is not set back after the writing.
    target.WriteBuffer("head", 4);
    TfrxPDFSecurity::CryptStream(&source, &target, 9, fileKey);
    // Streams are encrypted but not escaped, so the result has the length of the text.
    EXPECT_EQ(target.Bytes(), "head" + Rc4(TfrxPDFSecurity::ObjectKey(fileKey, 9), text));
}

// ---- against another implementation of the handler ----------------------------------------------

const QByteArray PlainContent = "0.5 w 10 10 m 190 190 l S\r\nBT /F1 12 Tf 20 100 Td (Kiln \\(ok\\)) Tj ET\r\n";

// A one-page document whose page content is one plain stream.
QByteArray OnePageDocument()
{
    // Object k + 1 is entry k of this list, and the references inside the objects rely on that
    // order.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(PlainContent.size()) + " >>\r\nstream\r\n" + PlainContent + "endstream",
    };
    QByteArray pdf = "%PDF-1.5\r\n";
    QList<qsizetype> offsets;
    for (int k = 0; k < objects.size(); ++k) {
        // Taken before the object is added, so it points at the object's number, as the
        // cross-reference table needs.
        offsets << pdf.size();
        pdf += QByteArray::number(k + 1) + " 0 obj\r\n" + objects[k] + "\r\nendobj\r\n";
    }
    const qsizetype xref = pdf.size();
    // One entry more than there are objects, for the free entry 0 at the head of the table.
    pdf += "xref\r\n0 " + QByteArray::number(objects.size() + 1) + "\r\n0000000000 65535 f\r\n";
    // Ten digits, the generation, the letter and the line end make the fixed 20 bytes of a table
    // entry.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    // The ID is needed because the file key is derived from it along with the password.
    pdf += "trailer\r\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R /ID [<4d2b0fe1a4c3b2b8a3f4c5d6e7f80912><4d2b0fe1a4c3b2b8a3f4c5d6e7f80912>] >>\r\nstartxref\r\n" +
           QByteArray::number(xref) + "\r\n%%EOF\r\n";
    return pdf;
}

// "b:<hex>" of qpdf's JSON as bytes.
QByteArray JsonBytes(const QJsonValue &value)
{
    // qpdf marks a binary string with b: before its hex digits. A value without the mark fails the
    // test, but the function still returns.
    const QString text = value.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("b:"))) << text.toStdString();
    return QByteArray::fromHex(text.mid(2).toLatin1());
}

// For each set of passwords qpdf encrypts the plain document and reports its entries and its file
// key. The handler then gets the same passwords, ID and permissions and must arrive at the same
// values. Decrypting the page content ties it together, since that also needs the right object
// key.
TEST(PDFSecurity, KeysAndStreamsAgreeWithQpdf)
{
    const QString qpdf = Tool("qpdf");
    if (qpdf.isEmpty())
        GTEST_SKIP() << "qpdf missing";
    ScopedEnv page("KILNAR_ANSI_CODEPAGE", "1251");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    ASSERT_NO_FATAL_FAILURE(WriteFileBytes(plain, OnePageDocument()));

    struct Case
    {
        const char *what;
        QString user, owner;
        QByteArray userBytes, ownerBytes;  // what qpdf is given
        // Takes one permission away, so that /P differs between the cases; empty leaves them all
        // granted.
        QByteArray restriction;
    };
    const QByteArray cyrillic = Bytes("efe0f0eeebfc");  // "пароль" in code page 1251
    const Case cases[] = {
        {"owner only", {}, QStringLiteral("master"), "", "master", ""},
        {"user only", QStringLiteral("reader"), {}, "reader", "", "--extract=n"},
        {"both", QStringLiteral("reader"), QStringLiteral("master"), "reader", "master", "--annotate=n"},
        {"cyrillic", QStringLiteral("пароль"), QStringLiteral("master"), cyrillic, "master", ""},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString encrypted = dir.filePath(QStringLiteral("enc%1.pdf").arg(k));
        const QString argFile = dir.filePath(QStringLiteral("args%1").arg(k));
        // The number goes up at its last use, so the three files of a case share it.
        const QString passwordFile = dir.filePath(QStringLiteral("password%1").arg(k++));
        // Arguments through a file, so that the passwords reach qpdf as the very bytes given.
        QList<QByteArray> args = {"--allow-weak-crypto", "--password-mode=bytes", "--compress-streams=n",
                                  "--object-streams=disable", "--encrypt", c.userBytes, c.ownerBytes, "128",
                                  "--use-aes=n"};
        if (!c.restriction.isEmpty())
            args << c.restriction;
        // The lone -- ends the encryption options; the input and output files follow it.
        args << "--" << plain.toUtf8() << encrypted.toUtf8();
        ASSERT_NO_FATAL_FAILURE(WriteFileBytes(argFile, args.join('\n') + '\n'));
        RunTool(qpdf, {QLatin1Char('@') + argFile});
        // Either password opens the file. The owner's is used where there is one, since in the
        // first case the user password is empty.
        ASSERT_NO_FATAL_FAILURE(WriteFileBytes(passwordFile, c.ownerBytes.isEmpty() ? c.userBytes : c.ownerBytes));
        const QStringList open = {QStringLiteral("--password-mode=bytes"), QStringLiteral("--password-file=") + passwordFile};

        // In this JSON the qpdf key holds an array whose second element maps object names to
        // objects.
        const QJsonObject objects =
            QJsonDocument::fromJson(RunTool(qpdf, open + QStringList{QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), encrypted}))
                .object()[QStringLiteral("qpdf")].toArray()[1].toObject();
        const QJsonObject trailer = objects[QStringLiteral("trailer")].toObject()[QStringLiteral("value")].toObject();
        const QString encryptRef = trailer[QStringLiteral("/Encrypt")].toString();
        // The trailer holds a reference such as 6 0 R, and the object is listed under obj:6 0 R.
        const QJsonObject encrypt = objects[QStringLiteral("obj:") + encryptRef].toObject()[QStringLiteral("value")].toObject();
        const QByteArray id = JsonBytes(trailer[QStringLiteral("/ID")].toArray()[0]);
        const int permission = encrypt[QStringLiteral("/P")].toInt();
        ASSERT_EQ(id.size(), 16);
        // The handler's keys are those of revision 3, which goes with 128-bit RC4; with another
        // revision the comparisons below would mean nothing.
        ASSERT_EQ(encrypt[QStringLiteral("/R")].toInt(), 3);

        const QByteArray shown = RunTool(qpdf, open + QStringList{QStringLiteral("--show-encryption"),
                                                                  QStringLiteral("--show-encryption-key"), encrypted});
        // 32 hex digits are the 16 bytes of the file key.
        const QRegularExpressionMatch keyLine =
            QRegularExpression(QStringLiteral("Encryption key = ([0-9a-f]{32})")).match(QString::fromLatin1(shown));
        ASSERT_TRUE(keyLine.hasMatch()) << shown.toStdString();

        TfrxPDFSecurity security;
        TfrxPDFEncBits flags;
        const TfrxPDFEncBit bits[] = {ePrint, eModify, eCopy, eAnnot};
        // The bits 4, 8, 16 and 32 of /P stand for the four flags in this order. If copying is
        // refused, 16 is clear, and print, modify and annot give -64 + 4 + 8 + 32 = -20.
        for (int bit = 0; bit < 4; ++bit)
            if (permission & (4 << bit))
                flags.Include(bits[bit]);
        security.SetProtectionFlags(flags);
        EXPECT_EQ(security.PermissionValue(), permission);
        security.PrepareKeys(c.user, c.owner, QString::fromLatin1(id.toHex()));
        EXPECT_EQ(security.OwnerEntry.toHex(), JsonBytes(encrypt[QStringLiteral("/O")]).toHex());
        // The rest of /U is arbitrary filler, which qpdf need not write as the handler does.
        EXPECT_EQ(security.UserEntry.left(16).toHex(), JsonBytes(encrypt[QStringLiteral("/U")]).left(16).toHex());
        EXPECT_EQ(QString::fromLatin1(security.FileKey.toHex()), keyLine.captured(1));

        // The page content, read from the file at its /Length and decrypted with our key.
        const QByteArray file = ReadFileBytes(encrypted);
        // Finds an object whose dictionary holds nothing but /Length, which is the page content.
        // Latin-1 gives one character per byte, so the end of the match is also a byte offset in
        // the file.
        const QRegularExpressionMatch stream =
            QRegularExpression(QStringLiteral("(\\d+) 0 obj\\s*<< /Length (\\d+) >>\\s*stream\\r?\\n"))
                .match(QString::fromLatin1(file));
        ASSERT_TRUE(stream.hasMatch());
        TMemoryStream cipher, decrypted;
        // Cut by its length and not by looking for endstream, because encrypted bytes may hold any
        // value.
        cipher.WriteBuffer(file.mid(stream.capturedEnd(), stream.captured(2).toInt()));
        TfrxPDFSecurity::CryptStream(&cipher, &decrypted, stream.captured(1).toInt(), security.FileKey);
        // Equal byte for byte because qpdf was told not to compress streams; otherwise the
        // decrypted data would still be deflated.
        EXPECT_EQ(decrypted.Bytes(), PlainContent);
    }
}

} // namespace
