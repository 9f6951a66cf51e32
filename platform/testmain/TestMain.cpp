// The one main() of every test program: the application object on the offscreen platform, a Ui that
// fails the test on any prompt no test expects, then GoogleTest.
#include <gtest/gtest.h>

#include "platform/gui/Application.h"
#include "platform/testmain/ScriptedUi.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ScriptedUi noPrompts;
    return RUN_ALL_TESTS();
}
