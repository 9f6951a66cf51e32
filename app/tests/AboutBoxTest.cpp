/*
 * Checks the About box's version line and caption with LanguageIndex, a process-wide setting, so
 * each test saves it first and puts it back at the end. The build's own version and date then go
 * through the same function.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "app/AboutBox.h"
#include "archive/Language.h"

TEST(AboutBox, VersionLineInEachLanguage)
{
    const int saved = LanguageIndex;
    struct {
        int lang;
        const char *date;
        const char *want;
    } cases[] = {
        {0, "Dec 12 2026", "Версия 1.2.3 от 12 декабря 2026 г."},
        {1, "Jan  2 2027", "Version 1.2.3 from 2 jan 2027"},
        {2, "Mar 31 2026", "Version 1.2.3 du 31 mar 2026"},
        {3, "Feb  5 2026", "La version 1.2.3 du 5 fevrier 2026"},
        {1, "garbage", "Version 1.2.3"},
    };
    for (const auto &c : cases) {
        LanguageIndex = c.lang;
        EXPECT_EQ(AboutVersionText("1.2.3", c.date), QString::fromUtf8(c.want)) << c.want;
    }
    LanguageIndex = 3;
    EXPECT_EQ(AboutCaption("Kilnar"), "A propos du programme Kilnar");
    LanguageIndex = saved;
}

TEST(AboutBox, BuildVersionAndDateAreReadable)
{
    const int saved = LanguageIndex;
    // A date that can't be parsed leaves the bare version, as "garbage" does above, so finding "
    // from " shows that the build date was read.
    LanguageIndex = 1;
    EXPECT_FALSE(ProgramVersion().isEmpty());
    EXPECT_TRUE(AboutVersionText(ProgramVersion(), ProgramBuildDate()).contains(" from ")) ;
    LanguageIndex = saved;
    TAboutBox box;
    EXPECT_TRUE(box.OKButton->isDefault());
}
