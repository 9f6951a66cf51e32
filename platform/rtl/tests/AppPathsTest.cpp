#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/AppPaths.h"
#include "platform/rtl/tests/ScopedEnv.h"

namespace {

class AppPathsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetAppDirForTesting(QString());
        SetExecutableDirForTesting(QString());
    }
    QString Dir(const QString &sub) const { return tmp_.filePath(sub); }
    void Touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir tmp_;
    ScopedEnv home_{"HOME", QFile::encodeName(tmp_.filePath("home")).constData()};
    ScopedEnv kilnarHome_{"KILNAR_HOME", nullptr};
    ScopedEnv dataHome_{"XDG_DATA_HOME", nullptr};
    ScopedEnv configHome_{"XDG_CONFIG_HOME", nullptr};
};

} // namespace

TEST_F(AppPathsTest, AppDirRule)
{
    // The executable's folder when it can be written.
    SetExecutableDirForTesting(tmp_.path() + "/");
    EXPECT_EQ(AppDir(), tmp_.path());

    // Otherwise the XDG data folder, created on demand.
    SetExecutableDirForTesting(Dir("no/such/bin"));
    EXPECT_EQ(AppDir(), Dir("home/.local/share/kilnar"));
    EXPECT_TRUE(QFileInfo(Dir("home/.local/share/kilnar")).isDir());
    {
        ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(Dir("data/")).constData());
        EXPECT_EQ(AppDir(), Dir("data/kilnar"));
    }
    {
        ScopedEnv relative("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
        EXPECT_EQ(AppDir(), Dir("home/.local/share/kilnar"));
    }

    // KILNAR_HOME before both, trailing slash dropped, created when missing.
    {
        ScopedEnv home("KILNAR_HOME", QFile::encodeName(Dir("kilnar//home/")).constData());
        EXPECT_EQ(AppDir(), Dir("kilnar/home"));
        EXPECT_TRUE(QFileInfo(Dir("kilnar/home")).isDir());

        // And the test override before everything.
        SetAppDirForTesting(Dir("forced/"));
        EXPECT_EQ(AppDir(), Dir("forced"));
        SetAppDirForTesting(QString());
        EXPECT_EQ(AppDir(), Dir("kilnar/home"));
    }
}

// KILNAR_HOME's bytes name the folder as they are, also bytes that are no UTF-8 text: the program's
// files go into that folder (made with its parents), never into one named with a replacement
// character.
TEST_F(AppPathsTest, KilnarHomeBytesAreUsedAsTheyAre)
{
    const QByteArray base = QFile::encodeName(tmp_.path());
    for (const QByteArray &sub : {QByteArray("/h\xe9me/kilnar"), QByteArray("/\xff\xfe")}) {
        SCOPED_TRACE(sub.toHex().toStdString());
        const QByteArray home = base + sub;
        ScopedEnv env("KILNAR_HOME", home.constData());
        const QString dir = AppDir();
        Touch(dir + QStringLiteral("/Kilnar.ini"));
        struct stat st;
        EXPECT_EQ(::stat((home + "/Kilnar.ini").constData(), &st), 0);
        EXPECT_EQ(AppDir(), dir);
        // Names that are no text are not removed by the temporary folder's own clean-up.
        ::unlink((home + "/Kilnar.ini").constData());
        for (QByteArray folder = home; folder.size() > base.size(); folder.truncate(folder.lastIndexOf('/')))
            ::rmdir(folder.constData());
    }
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(QChar(0xFFFD)), QStringList());
}

TEST_F(AppPathsTest, FindDataFileBesideExecutableThenShare)
{
    SetExecutableDirForTesting(Dir("prefix/bin"));
    QDir().mkpath(Dir("prefix/bin"));
    Touch(Dir("prefix/share/kilnar/Language/English.frc"));
    Touch(Dir("prefix/share/kilnar/Help/KilnarHelp.chm"));
    Touch(Dir("prefix/bin/Language/English.frc"));

    EXPECT_EQ(FindDataFile("Language/English.frc"), Dir("prefix/bin/Language/English.frc"));
    EXPECT_EQ(FindDataFile("Help\\KilnarHelp.chm"), Dir("prefix/share/kilnar/Help/KilnarHelp.chm"));
    EXPECT_EQ(FindDataFile("Language/Deutsch.frc"), QString());
    EXPECT_EQ(FindDataFile(""), QString());
}

TEST_F(AppPathsTest, SettingsStoreDirFollowsXdgConfigHome)
{
    EXPECT_EQ(SettingsStoreDir(), Dir("home/.config/kilnar"));
    EXPECT_TRUE(QFileInfo(Dir("home/.config/kilnar")).isDir());
    ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(Dir("cfg")).constData());
    EXPECT_EQ(SettingsStoreDir(), Dir("cfg/kilnar"));
    EXPECT_TRUE(QFileInfo(Dir("cfg/kilnar")).isDir());
}

TEST(AppPaths, ExecutableDirIsTheTestProgramsFolder)
{
    EXPECT_EQ(ExecutableDir(), QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).absolutePath());
    EXPECT_FALSE(ExecutableDir().endsWith('/'));
}
