/*
 * Checks the conversions between Unicode and 8-bit code pages and the choice of the system's ANSI
 * and OEM pages. The exhaustive tests go through the listed pages byte by byte and character by
 * character, with glibc's iconv as the reference; a small wrapper yields no value where iconv
 * refuses. The other tests use fixed samples: texts with their expected bytes, environment
 * settings with the page they lead to, and texts with the characters a page cannot hold.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/tests/ScopedEnv.h"

namespace {

// Both exhaustive tests walk this list, so a page is compared with glibc only once it is named
// here.
const int kPages[] = {1250, 1251, 1252, 1253, 1254, 1257, 437, 737, 775, 850, 852, 857, 866};

// glibc's converter as the reference.
class Iconv {
public:
    // iconv_open takes the target encoding first, then the source. On failure it returns -1 cast
    // to iconv_t, not null, hence the comparisons in ok() and the destructor.
    Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
    }
    bool ok() const { return cd_ != iconv_t(-1); }
    // Converts one short input and returns nothing when iconv rejects it or leaves part of it
    // unread. The 16-byte buffer is enough for the single characters the tests pass; a longer
    // result would also count as a failure.
    std::optional<QByteArray> Convert(const QByteArray &in)
    {
        // Null buffers put the descriptor back in its initial state, so a rejected input cannot
        // influence the next call on the same converter.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QByteArray src = in;
        char buf[16];
        char *ip = src.data(), *op = buf;
        size_t il = size_t(src.size()), ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == size_t(-1) || il != 0)
            return std::nullopt;
        return QByteArray(buf, op - buf);
    }

private:
    iconv_t cd_;
};

} // namespace

// Every byte of every page against glibc, both directions; undefined bytes follow our documented rule.
TEST(CodePages, EveryByteMatchesIconv)
{
    for (int cp : kPages) {
        SCOPED_TRACE(cp);
        const QByteArray name = "CP" + QByteArray::number(cp);
        // UTF-16LE is named instead of plain UTF-16 so that glibc adds no byte order mark and the
        // low byte comes first.
        Iconv decode("UTF-16LE", name.constData()), encode(name.constData(), "UTF-16LE");
        ASSERT_TRUE(decode.ok() && encode.ok());
        ASSERT_TRUE(IsSupportedCodePage(cp));
        int defined = 0;
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            const QByteArray byte(1, char(b));
            const QString ours = CodePageToUnicode(byte, cp);
            ASSERT_EQ(ours.size(), 1);
            const auto ref = decode.Convert(byte);
            if (ref) {
                ++defined;
                ASSERT_EQ(ref->size(), 2);
                // The casts keep a signed char from spreading its sign into the high bits. For
                // 0xC6 in page 1251 the reference bytes are 16 04, which combine to 0x0416.
                EXPECT_EQ(ours[0].unicode(), uint8_t((*ref)[0]) | uint8_t((*ref)[1]) << 8);
                EXPECT_EQ(encode.Convert(*ref), byte);
            } else {
                // An undefined byte below 0xA0 keeps its value as a character: 0x98 in page 1251
                // becomes U+0098 and encodes back to 0x98. From 0xA0 up it becomes U+FFFD, as 0xD2
                // in page 1253 does, and that encodes to a question mark.
                EXPECT_EQ(ours[0].unicode(), b < 0xA0 ? b : 0xFFFD);
            }
            EXPECT_EQ(UnicodeToCodePage(ours, cp), ours[0] == QChar(0xFFFD) ? QByteArray("?") : byte);
        }
        // At most 17 bytes of a page may be undefined. Without this floor, a reference that
        // refused nearly everything would leave little compared.
        EXPECT_GE(defined, 239);
    }
}

// Every BMP character: what glibc can put in the page we put there too, everything else is '?'.
TEST(CodePages, UnrepresentableCharactersBecomeQuestionMarks)
{
    for (int cp : kPages) {
        SCOPED_TRACE(cp);
        const QByteArray name = "CP" + QByteArray::number(cp);
        Iconv encode(name.constData(), "UTF-16LE");
        ASSERT_TRUE(encode.ok());
        for (int u = 0; u < 0x10000; ++u) {
            if (QChar::isSurrogate(char32_t(u)))
                continue;
            const char16_t ch = char16_t(u);
            const QByteArray ours = UnicodeToCodePage(QString(QChar(ch)), cp);
            // The two bytes are taken in memory order, which is UTF-16LE on a little-endian host.
            const auto ref = encode.Convert(QByteArray(reinterpret_cast<const char *>(&ch), 2));
            if (ref) {
                ASSERT_EQ(ours, *ref) << u;
            } else if (u >= 0x80 && u < 0xA0 && CodePageToUnicode(QByteArray(1, char(u)), cp) == QChar(ch)) {
                // An undefined byte decodes to its C1 control, which must encode back to it.
                ASSERT_EQ(ours, QByteArray(1, char(u))) << u;
            } else {
                ASSERT_EQ(ours, "?") << u;
            }
        }
    }
}

TEST(CodePages, TextAndSurrogates)
{
    const QString text = QString::fromUtf8("Сушка №3, t=60°C");
    // The literals are split after some hex escapes because an escape takes in any hex digit that
    // follows: \xB9 directly before 3 would read as one longer escape.
    EXPECT_EQ(UnicodeToCodePage(text, 1251), QByteArray("\xD1\xF3\xF8\xEA\xE0 \xB9" "3, t=60\xB0" "C"));
    EXPECT_EQ(CodePageToUnicode(UnicodeToCodePage(text, 1251), 1251), text);
    EXPECT_EQ(UnicodeToCodePage(text, 866), QByteArray("\x91\xE3\xE8\xAA\xA0 \xFC" "3, t=60\xF8" "C"));
    EXPECT_EQ(UnicodeToCodePage(text, 1252), QByteArray("????? ?3, t=60\xB0" "C"));
    // One '?' per character outside the BMP; a lone surrogate is one character too.
    EXPECT_EQ(UnicodeToCodePage(QString::fromUtf8("a\xF0\x9F\x94\xA5" "b") + QChar(0xD800) + "c", 1251),
              QByteArray("a?b?c"));
    // The zero byte in the middle must survive, so the conversion has to go by the array's size,
    // not by a terminator.
    EXPECT_EQ(CodePageToUnicode(QByteArray("a\0b", 3), 1251), QStringView(u"a\0b", 3).toString());
    EXPECT_FALSE(IsSupportedCodePage(1255));
    EXPECT_FALSE(IsSupportedCodePage(65001));
}

TEST(CodePages, SystemPagesFollowEnvironment)
{
    struct Case {
        const char *env;
        int ansi, oem;
    } cases[] = {
        // Over a German desktop, whose own page is 1252: the variable wins when it names a page.
        {nullptr, 1252, 850}, {"1251", 1251, 866}, {"1252", 1252, 850}, {"1250", 1250, 852},
        {"1253", 1253, 737},  {"1254", 1254, 857}, {"1257", 1257, 775},
        // Not an ANSI page we know: ignored.
        {"866", 1252, 850},   {"1255", 1252, 850}, {"abc", 1252, 850}, {"", 1252, 850},
    };
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        ScopedEnv env("KILNAR_ANSI_CODEPAGE", c.env);
        EXPECT_EQ(SystemAnsiCodePage(), c.ansi);
        EXPECT_EQ(SystemOemCodePage(), c.oem);
    }
    ScopedEnv env("KILNAR_ANSI_CODEPAGE", nullptr);
    EXPECT_EQ(UnicodeToAnsi(QString::fromUtf8("é")), QByteArray("\xE9"));
    EXPECT_EQ(UnicodeToOem(QString::fromUtf8("é")), QByteArray("\x82"));
    EXPECT_EQ(AnsiToUnicode("\xE9"), QString::fromUtf8("é"));
    EXPECT_EQ(OemToUnicode("\x82"), QString::fromUtf8("é"));
    // This setting replaces the German one, and the next calls must already follow it with pages
    // 1251 and 866; a page remembered from an earlier call would fail here.
    ScopedEnv c("LC_ALL", "C");
    EXPECT_EQ(AnsiToUnicode("\xC0"), QString::fromUtf8("А"));
    EXPECT_EQ(OemToUnicode("\x80"), QString::fromUtf8("А"));
}

// As the C library chooses the character-type locale: LC_ALL, else LC_CTYPE, else LANG; an empty
// variable counts as unset. The language decides the page.
TEST(CodePages, SystemAnsiPageFollowsTheDesktopLocale)
{
    struct Case {
        const char *all, *ctype, *lang;
        int ansi;
    } cases[] = {
        {nullptr, nullptr, nullptr, 1251},
        {nullptr, nullptr, "de_DE.UTF-8", 1252},
        {nullptr, "fr_FR.UTF-8", "ru_RU.UTF-8", 1252},
        {"ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", 1251},
        {"", "", "fr_CA", 1252},
        {"C", nullptr, "de_DE.UTF-8", 1251},
        {"POSIX", nullptr, nullptr, 1251},
        {"C.UTF-8", nullptr, nullptr, 1251},
        {"en_US.UTF-8", nullptr, nullptr, 1251},
        {"en_GB", nullptr, nullptr, 1251},
        {"uk_UA.UTF-8", nullptr, nullptr, 1251},
        {"be_BY.UTF-8", nullptr, nullptr, 1251},
        {"bg_BG.UTF-8", nullptr, nullptr, 1251},
        {"sr_RS.UTF-8", nullptr, nullptr, 1251},
        {"sr_RS.UTF-8@latin", nullptr, nullptr, 1250},
        {"es_ES.UTF-8", nullptr, nullptr, 1252},
        {"it_IT@euro", nullptr, nullptr, 1252},
        {"pt_BR.UTF-8", nullptr, nullptr, 1252},
        {"nl_NL.UTF-8", nullptr, nullptr, 1252},
        {"sv_SE.UTF-8", nullptr, nullptr, 1252},
        {"nb_NO.UTF-8", nullptr, nullptr, 1252},
        {"da_DK.UTF-8", nullptr, nullptr, 1252},
        {"fi_FI.UTF-8", nullptr, nullptr, 1252},
        {"is_IS.UTF-8", nullptr, nullptr, 1252},
        {"DE_de.utf8", nullptr, nullptr, 1252},
        {"de", nullptr, nullptr, 1252},
        {"pl_PL.UTF-8", nullptr, nullptr, 1250},
        {"cs_CZ.UTF-8", nullptr, nullptr, 1250},
        {"sk_SK.UTF-8", nullptr, nullptr, 1250},
        {"hu_HU.UTF-8", nullptr, nullptr, 1250},
        {"sl_SI.UTF-8", nullptr, nullptr, 1250},
        {"hr_HR.UTF-8", nullptr, nullptr, 1250},
        {"ro_RO.UTF-8", nullptr, nullptr, 1250},
        {"el_GR.UTF-8", nullptr, nullptr, 1253},
        {"tr_TR.UTF-8", nullptr, nullptr, 1254},
        {"et_EE.UTF-8", nullptr, nullptr, 1257},
        {"lv_LV.UTF-8", nullptr, nullptr, 1257},
        {"lt_LT.UTF-8", nullptr, nullptr, 1257},
        // No page of its own among ours: the old default.
        {"ja_JP.UTF-8", nullptr, nullptr, 1251},
        // Not a language prefix of another: "de" inside "ade" is no German.
        {"ade_XX", nullptr, nullptr, 1251},
    };
    ScopedEnv override("KILNAR_ANSI_CODEPAGE", nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                        << (c.lang ? c.lang : "-"));
        // All three variables are given for each case; otherwise a value from the machine running
        // the test could take part, such as its own LC_ALL hiding the LANG under test.
        ScopedEnv all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), lang("LANG", c.lang);
        EXPECT_EQ(SystemAnsiCodePage(), c.ansi);
    }
}

TEST(CodePages, CharactersOutsideThePage)
{
    struct Case {
        const char *text;
        int codePage;
        const char *outside;
    } cases[] = {
        {"Buche Größe 40 mm, Kammer Süd", 1252, ""},
        {"Buche Größe 40 mm, Kammer Süd", 1251, "ößü"},
        {"é è à ç ê", 1252, ""},
        {"é è à ç ê", 1251, "éèàçê"},
        {"Сосна «Ёлка» №3 ?", 1251, ""},
        {"Сосна Ель", 1252, "СоснаЕль"},
        {"a\xF0\x9F\x94\xA5" "b\xF0\x9F\x94\xA5\xEF\xBF\xBD", 1251, "\xF0\x9F\x94\xA5\xEF\xBF\xBD"},
        {"Łódź", 1250, ""},
        {"Łódź", 1252, "Łź"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " in " << c.codePage);
        const QString text = QString::fromUtf8(c.text);
        // The result lists each missing character once, in order of first appearance: ö, ß, ü for
        // the German text in page 1251. A surrogate pair counts as one character, and U+FFFD is
        // outside, while a real question mark is not.
        EXPECT_EQ(CharactersOutsideCodePage(text, c.codePage), QString::fromUtf8(c.outside));
        // With nothing outside the page, the text must survive the trip there and back unchanged.
        if (!*c.outside) {
            EXPECT_EQ(CodePageToUnicode(UnicodeToCodePage(text, c.codePage), c.codePage), text);
        }
    }
    EXPECT_EQ(CharactersOutsideCodePage(QString(QChar(0xD800)) + "x", 1252), QString(QChar(0xD800)));
}
