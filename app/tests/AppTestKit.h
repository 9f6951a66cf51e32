#pragma once

// A main window started the way the program starts it, in a temporary program folder with no
// serial ports, settings written through Kilnar.ini there.

#include "app/FormMain.h"
#include "app/Settings.h"
#include "archive/Language.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/IniFile.h"
#include "platform/testmain/ScriptedUi.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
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
