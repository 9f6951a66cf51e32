/*
 * Checks file, memory and string streams by writing bytes through them and reading the result
 * back, by a plain QFile read or through the stream itself. The first test reopens one file in one
 * mode after another, so a block starts from the bytes the previous one left. Failing calls are
 * judged by the exception's type and exact text, which MessageOf hands back.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/rtl/Classes.h"
#include "platform/testmain/ExceptionMessage.h"

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

}  // namespace

TEST(FileStream, ModesCreateOpenReadAndWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer(QByteArray("hello world"));
        EXPECT_EQ(f.Size(), 11);
        f.SetPosition(6);
        char buf[8] = {};
        f.ReadBuffer(buf, 5);  // fmCreate opens for reading too
        EXPECT_EQ(QByteArray(buf, 5), "world");
        EXPECT_EQ(f.FileName(), path);
    }
    {
        TFileStream f(path, fmOpenRead | fmShareDenyWrite);
        // A plain Write reports 0 bytes on a stream open for reading, where WriteBuffer raises;
        // the file stays at 11 bytes.
        EXPECT_EQ(f.Write("x", 1), 0);
        EXPECT_EQ(MessageOf<EWriteError>([&] { f.WriteBuffer("x", 1); }), "Stream write error");
        // Five back from the end of 11 bytes is 6, so a read of 16 gets the 5 left and the next
        // gets 0.
        EXPECT_EQ(f.Seek(-5, soEnd), 6);
        char buf[16];
        EXPECT_EQ(f.Read(buf, 16), 5);
        EXPECT_EQ(f.Read(buf, 16), 0);
        EXPECT_EQ(MessageOf<EReadError>([&] { f.ReadBuffer(buf, 1); }), "Stream read error");
    }
    {
        TFileStream f(path, fmOpenWrite);
        char buf[4];
        EXPECT_EQ(f.Read(buf, 4), 0);
        f.SetPosition(6);
        f.WriteBuffer(QByteArray("WORLD"));
    }
    EXPECT_EQ(ReadFile(path), "hello WORLD");
    {
        TFileStream f(path, fmOpenReadWrite | fmShareExclusive);
        f.SetSize(5);
        EXPECT_EQ(f.Position(), 5);
    }
    EXPECT_EQ(ReadFile(path), "hello");
    {
        TFileStream f(path, fmCreate);  // empties an existing file
    }
    EXPECT_EQ(ReadFile(path), "");
}

TEST(FileStream, FailuresNameTheFileAndTheReason)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.bin");
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(missing, fmOpenRead); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    // Linux opens a folder read-only without complaint, so this reason takes a check beyond the
    // open itself.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(dir.path(), fmOpenRead); }),
              "Cannot open file \"" + dir.path() + "\". Is a directory");
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(dir.filePath("no/such.bin"), fmCreate); }),
              "Cannot create file \"" + dir.filePath("no/such.bin") + "\". No such file or directory");
    // 3 is none of the open modes; the reason given is the mode and not the missing file, so the
    // mode has to be looked at first.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(missing, 3); }),
              "Cannot open file \"" + missing + "\". Invalid argument");
    // Both are stream errors.
    EXPECT_THROW(TFileStream(missing, fmOpenRead), EStreamError);
}

TEST(MemoryStream, FilesAndCopies)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.bin");
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += char(i * 7);
    TMemoryStream m;
    m.WriteBuffer(bytes);
    m.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), bytes);

    TMemoryStream back;
    back.WriteBuffer(QByteArray("old contents that are longer than nothing"));
    back.SetPosition(3);
    back.LoadFromFile(path);
    EXPECT_EQ(back.Bytes(), bytes);
    EXPECT_EQ(back.Position(), 3);

    // A file stream copied into memory, larger than the copy buffer.
    TFileStream f(path, fmOpenRead);
    TMemoryStream copy;
    EXPECT_EQ(copy.CopyFrom(&f, 0), 70000);
    EXPECT_EQ(copy.Bytes(), bytes);
    // Only 10 bytes lie past 69990, so asking for 20 raises instead of returning a smaller count.
    f.SetPosition(69990);
    EXPECT_EQ(MessageOf<EReadError>([&] { copy.CopyFrom(&f, 20); }), "Stream read error");

    TMemoryStream empty;
    empty.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), "");
    copy.Clear();
    EXPECT_EQ(copy.Size(), 0);
    EXPECT_EQ(copy.Position(), 0);

    // Before the start nothing is read or written.
    copy.WriteBuffer(QByteArray("ab"));
    // From 2 this goes to -3, which the seek itself accepts; the read and the write then do 0
    // bytes.
    copy.Seek(-5, soCurrent);
    char c;
    EXPECT_EQ(copy.Read(&c, 1), 0);
    EXPECT_EQ(copy.Write("x", 1), 0);
    EXPECT_EQ(copy.Bytes(), "ab");
}

TEST(StringStream, HoldsTextInTheLegacyCodePage)
{
    qputenv("KILNAR_ANSI_CODEPAGE", "1251");
    TStringStream s(QStringLiteral("Дом"));
    EXPECT_EQ(s.Bytes(), QByteArray("\xC4\xEE\xEC"));
    EXPECT_EQ(s.Size(), 3);
    s.SetPosition(3);
    s.WriteString(QStringLiteral("ик"));
    EXPECT_EQ(s.DataString(), "Домик");
    s.SetPosition(1);
    // Positions count bytes, one to a letter in this page; from 1 only four remain, and a count of
    // 100 is cut to them.
    EXPECT_EQ(s.ReadString(100), "омик");
    qunsetenv("KILNAR_ANSI_CODEPAGE");
}
