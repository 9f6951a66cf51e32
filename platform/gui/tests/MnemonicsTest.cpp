// Menu letters: one per entry, unique in the menu, marks already given kept.

#include <gtest/gtest.h>

#include "platform/gui/Mnemonics.h"

namespace {

// The first case shows the preference: "File" takes F, so "Find text" goes on to its next word
// start, T. "Fit" has no other word start and takes its next letter, I. In the Cyrillic case the
// reserved Latin R does not block the Cyrillic "р" of "П&равка". In the last one "a" stays
// unmarked because "ab" already holds its only letter.
TEST(Mnemonics, EachTextGetsALetterOfItsOwn)
{
    const struct {
        const char *name;
        QStringList texts;
        QString reserved;
        QStringList expected;
    } cases[] = {
        {"word starts first", {"File", "Find text", "Fit"}, {}, {"&File", "Find &text", "F&it"}},
        {"marks kept, a repeated one given anew", {"&Open", "Sa&ve", "&Other"}, {}, {"&Open", "Sa&ve", "O&ther"}},
        {"case does not matter", {"abc", "Able"}, {}, {"&abc", "A&ble"}},
        {"reserved letter never given", {"Read", "Run"}, QStringLiteral("R"), {"R&ead", "R&un"}},
        {"reserved mark given anew", {"&Read"}, QStringLiteral("r"), {"R&ead"}},
        {"shortcut after a tab takes no part", {"Read\tCtrl+R", "Copy"}, {}, {"&Read\tCtrl+R", "&Copy"}},
        {"Cyrillic", {"Файл", "Прибор", "Правка", "Параметры"}, QStringLiteral("R"),
         {"&Файл", "&Прибор", "П&равка", "П&араметры"}},
        {"literal ampersand stays", {"A && B", "Alpha"}, {}, {"&A && B", "A&lpha"}},
        {"no free letter: no mark", {"ab", "ba", "a"}, {}, {"&ab", "&ba", "a"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WithMnemonics(c.texts, c.reserved), c.expected) << c.name;
}

// A doubled ampersand is a literal one: it becomes a single "&" in the plain text and is passed
// over in the search for the marked letter.
TEST(Mnemonics, PlainTextAndLetter)
{
    EXPECT_EQ(WithoutMnemonic(QStringLiteral("&Read from the device\tCtrl+R")), QStringLiteral("Read from the device"));
    EXPECT_EQ(WithoutMnemonic(QStringLiteral("Fish && &Chips")), QStringLiteral("Fish & Chips"));
    // The letter comes back in lower case, so "C" and "c" compare equal.
    EXPECT_EQ(MnemonicOf(QStringLiteral("Fish && &Chips")), QChar(u'c'));
    EXPECT_EQ(MnemonicOf(QStringLiteral("П&равка")), QChar(u'р'));
    // A text without a mark gives a null QChar.
    EXPECT_TRUE(MnemonicOf(QStringLiteral("none")).isNull());
}

} // namespace
