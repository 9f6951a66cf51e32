#pragma once

// A main window started the way the program starts it, in a temporary program folder with no
// serial ports, settings written through Kilnar.ini there.

#include "app/FormMain.h"
#include "app/Settings.h"
#include "archive/ProcessHeader.h"
#include "archive/Language.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/IniFile.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/ScriptedUi.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <memory>

// One sample record's words: temperature, humidity, shrinkage and the two additional channels.
using Words = std::array<quint16, 5>;

// A process file: header and the given sample records (words beyond the channel count dropped).
inline QByteArray ProcessFileBytes(int channels, int period, const QList<Words> &samples, int year, int month,
                                   int day, int hour, int minute, int second)
{
    ProcessHeader h;
    h.SetStart(year, month, day, hour, minute, second);
    h.SetSlot(1);
    h.SetCount(int(samples.size()));
    h.SetPeriod(period);
    h.SetChannels(channels);
    QByteArray bytes = h.ToBytes();
    for (const Words &w : samples)
        for (int i = 0; i < channels; ++i) {
            bytes.append(char(w[i] & 0xFF));
            bytes.append(char(w[i] >> 8));
        }
    return bytes;
}

// Counts the commands the window hands on, instead of running them.
class TestForm : public TForm1
{
public:
    int Reads = 0;
    int NoteEdits = 0;
    int Shows = 0; // displays of the selected process
    void ADataReadExecute() override { ++Reads; }
    void ShowSelectedProcess() override
    {
        ++Shows;
        TForm1::ShowSelectedProcess();
    }
    void ANoteEditExecute() override { ++NoteEdits; }
};

class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("dev")));
        SetAppDirForTesting(home.path());
        LanguageIndex = 0;
    }

    void TearDown() override
    {
        form.reset();
        CloseSettings();
        SetAppDirForTesting(QString());
        LanguageIndex = 0;
    }

    QString IniPath() const { return home.path() + QStringLiteral("/Kilnar.ini"); }
    IniFile Ini() const { return IniFile(IniPath()); }
    // The language and the main window's bounds as an earlier run saved them.
    void SaveMainWindow(const char *language, int left, int top, int width, int height) const
    {
        IniFile ini = Ini();
        ini.WriteString("Config", "LangId", language);
        ini.WriteInteger("FormMain", "Left", left);
        ini.WriteInteger("FormMain", "Top", top);
        ini.WriteInteger("FormMain", "Width", width);
        ini.WriteInteger("FormMain", "Height", height);
    }

    // A window not yet started, without ports and with exits recorded.
    TestForm &NewForm()
    {
        form = std::make_unique<TestForm>();
        form->Link().Discovery().DeviceDir = home.path() + QStringLiteral("/dev");
        form->Link().Discovery().IsRealUart = [](const QString &) { return false; };
        form->SetHaltHandler([this](int code) { haltCodes.append(code); });
        return *form;
    }

    // Starts a window; the stored port is missing and the user goes on without the recorder.
    TestForm &Start()
    {
        TestForm &f = NewForm();
        ui.ExpectMessage(QStringLiteral("COM"), MsgButton::Ignore);
        f.FormCreate();
        ui.VerifyAndClear();
        return f;
    }

    QTemporaryDir home;
    ScriptedUi ui;
    std::unique_ptr<TestForm> form;
    QList<int> haltCodes;
};
