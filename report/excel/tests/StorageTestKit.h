#pragma once

// Shared pieces of the container tests: an object that counts its live copies, its reader and
// writer, and a private TMPDIR that must be empty again when the test ends.

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "platform/rtl/Streams.h"
#include "report/excel/ListCache.h"

class Payload : public TObject
{
    KILNAR_CLASS(Payload, TObject)
public:
    explicit Payload(QByteArray bytes) : Bytes(std::move(bytes)) { ++Alive; }
    ~Payload() override { --Alive; }

    QByteArray Bytes;
    static inline int Alive = 0;

    static void Write(TStream* stream, TObject* object)
    {
        const QByteArray& bytes = static_cast<Payload*>(object)->Bytes;
        uchar count[4];
        qToLittleEndian<qint32>(qint32(bytes.size()), count);
        stream->WriteBuffer(count, 4);
        stream->WriteBuffer(bytes);
    }
    static TObject* Read(TStream* stream)
    {
        uchar count[4];
        stream->ReadBuffer(count, 4);
        QByteArray bytes(qFromLittleEndian<qint32>(count), '\0');
        stream->ReadBuffer(bytes.data(), bytes.size());
        return new Payload(bytes);
    }
};

inline QByteArray BytesOf(TObject* object)
{
    return object ? static_cast<Payload*>(object)->Bytes : QByteArray("<nil>");
}

// Points TMPDIR at a fresh folder for the test and checks that nothing is left in it.
class PrivateTmpDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        hadTmp_ = qEnvironmentVariableIsSet("TMPDIR");
        oldTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
        Payload::Alive = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        EXPECT_EQ(Payload::Alive, 0) << "objects leaked or freed twice";
        if (hadTmp_)
            qputenv("TMPDIR", oldTmp_);
        else
            qunsetenv("TMPDIR");
    }
    static QString Temp(const QString& name) { return QDir::tempPath() + "/" + name; }

private:
    QTemporaryDir dir_;
    bool hadTmp_ = false;
    QByteArray oldTmp_;
};

// A caching list over two temporary files with the payload reader and writer.
inline std::unique_ptr<TListCache> PayloadCache(const QString& data, const QString& index, int queue)
{
    auto cache = std::make_unique<TListCache>(data, index, queue);
    cache->Reader = &Payload::Read;
    cache->Writer = &Payload::Write;
    return cache;
}
