#pragma once

#include "archive/Language.h"
#include "archive/ProcessHeader.h"
#include "platform/rtl/AppPaths.h"
#include "platform/testmain/TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh program folder for each test; the language is English unless a test says otherwise.
class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetAppDirForTesting(dir.path());
        savedLanguage = LanguageIndex;
        LanguageIndex = 1;
    }
    void TearDown() override
    {
        SetAppDirForTesting(QString());
        LanguageIndex = savedLanguage;
    }

    QString Path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    int savedLanguage = 0;
};

// A valid process: 5 March 2017 09:05:33, count samples of `channels` words, every word its index.
inline ProcessHeader MakeHeader(int count = 100, int channels = 3)
{
    ProcessHeader h;
    h.SetSlot(3);
    h.SetStart(2017, 3, 5, 9, 5, 33);
    h.SetCount(count);
    h.SetPeriod(10);
    h.SetChannels(channels);
    return h;
}

inline QByteArray MakeProcessFile(const ProcessHeader &h)
{
    QByteArray bytes = h.ToBytes();
    for (int i = 0; i < h.Count() * h.Channels(); ++i) {
        bytes += char(i & 0xFF);
        bytes += char((i >> 8) & 0xFF);
    }
    return bytes;
}
