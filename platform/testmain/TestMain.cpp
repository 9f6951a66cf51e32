// The one main() of every test program: the application object on the offscreen platform, a Ui that
// fails the test on any prompt no test expects, then GoogleTest.
#include <gtest/gtest.h>

#include "platform/gui/Application.h"
#include "platform/testmain/ScriptedUi.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Files the tests expect are in Windows-1251 whatever the locale of the desktop that runs them
    // (a German one would choose 1252); the tests of the locale's page clear this themselves.
    if (!qEnvironmentVariableIsSet("KILNAR_ANSI_CODEPAGE"))
        qputenv("KILNAR_ANSI_CODEPAGE", "1251");
    TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ScriptedUi noPrompts;
    return RUN_ALL_TESTS();
}
