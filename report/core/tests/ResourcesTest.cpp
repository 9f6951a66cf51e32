/*
 * Checks the resource table that turns text names into interface texts, with tables built in the
 * tests, the built-in German ones and the language files beside the program. Inline tables come
 * from string helpers that escape nothing, so a test decides exactly what the parser sees. Most
 * tests fill a table of their own, but some work on the shared one behind frxResources() and
 * frxGet(), and on the global script messages that loading refreshes. Tests that change this
 * shared state put it back at their end, since others expect the German start-up texts. The
 * language files are also read by Qt's parser and by xmllint, so their content is judged without
 * the table's own reader.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <map>

#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/QtPrinters.h"
#include "report/core/Resources.h"
#include "report/core/XMLDocument.h"
#include "script/Interpreter.h"

namespace {

// The folder is fixed at build time, so tests that read the files directly need no lookup by
// program folder.
const QString kLanguageDir = QStringLiteral(KILNAR_BIN_DIR "/Language");
const QStringList kLanguageFiles = {QStringLiteral("Russian"), QStringLiteral("English"),
                                    QStringLiteral("German"), QStringLiteral("French")};

// Wraps ready-made entries in a Resources root. Nothing is escaped, so a bad code page or a broken
// reference reaches AddXML just as the test wrote it.
QString Table(const QString &codePage, const QString &entries)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Resources CodePage=\"")
           + codePage + QStringLiteral("\">") + entries + QStringLiteral("</Resources>");
}

// One StrRes element. The text goes into the attribute verbatim, so quotes, ampersands and line
// breaks must already be escaped as the test wants them.
QString Entry(const QString &name, const QString &text)
{
    return QStringLiteral("<StrRes Name=\"") + name + QStringLiteral("\" Text=\"") + text
           + QStringLiteral("\"/>");
}

// A table holding only the built-in texts, as the program starts with.
std::unique_ptr<TfrxResources> BuiltinTable()
{
    // Each call yields a separate table, so loads and failures in a test can't touch the shared
    // one.
    auto table = std::make_unique<TfrxResources>();
    table->AddXML(frxCoreResourcesXML());
    table->AddXML(frxExportResourcesXML());
    return table;
}

// Names and texts of a language file, read with Qt's own XML parser; the second escaping
// (decimal references only) is undone here by hand.
std::map<QString, QString> ReadLanguageFile(const QString &path, QString *codePage)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    std::map<QString, QString> entries;
    // Matches decimal references only; a hexadecimal or named one left after the XML parser would
    // stay in the text as it is.
    static const QRegularExpression reference(QStringLiteral("&#(\\d+);"));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"Resources") {
            *codePage = xml.attributes().value(QStringLiteral("CodePage")).toString();
        } else if (xml.name() == u"StrRes") {
            QString text = xml.attributes().value(QStringLiteral("Text")).toString();
            QString decoded;
            qsizetype last = 0;
            // Copies the text between the references and puts a character in place of each. For
            // example "a&#38;#13;b" in the file arrives here as "a&#13;b": the match spans 1 to 6,
            // so "a", a carriage return and "b" are joined.
            for (auto m = reference.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                decoded += text.mid(last, match.capturedStart() - last);
                decoded += QChar(match.captured(1).toInt());
                last = match.capturedEnd();
            }
            // The tail after the last reference, or the whole text when there was none, since last
            // is then still 0.
            decoded += text.mid(last);
            // Lower-case keys follow the table's rule that names compare without case. Two names
            // that differ only in case would share one entry, which the size check in the key test
            // would then show.
            entries[xml.attributes().value(QStringLiteral("Name")).toString().toLower()] = decoded;
        }
    }
    // atEnd() also turns true on a parse error, so a damaged file ends the loop quietly with the
    // entries read so far; only this check tells the two endings apart.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return entries;
}

// Points the search for program files at another folder for one scope. The destructor hands over
// an empty QString, and it also runs when an ASSERT leaves the test early, so the override doesn't
// reach later tests.
class ExecutableDirGuard
{
public:
    explicit ExecutableDirGuard(const QString &dir) { SetExecutableDirForTesting(dir); }
    ~ExecutableDirGuard() { SetExecutableDirForTesting(QString()); }
};

} // namespace

// Reads the shared table, so it holds only while that table carries the start-up texts; the
// language switch test reloads them for this reason.
TEST(Resources, BuiltinTextsAreGermanAndReachableByNumber)
{
    const struct {
        const char *name;
        const char *text;
    } rows[] = {
        {"1", "OK"},
        {"2", "Abbruch"},
        {"3", "Alle"},
        {"4", "Aktuelle Seite"},
        {"100", "Vorschau"},
        {"300", "Text suchen"},
        {"400", "Seiteneinstellungen"},
        {"8000", "Excel-Export"},
        {"8700", "PDF Export"},
        {"8322", "Seite"},
        {"8707", "Adobe PDF-Datei (*.pdf)|*.pdf"},
        {"8009", "Exceldatei (*.xls)|*.xls"},
        {"clErrors", "Folgende(r) Fehler trat(en) auf:"},
        {"SLangNotFound", "Sprache '%s' nicht gefunden"},
        {"clDSNotExist", "Dataset \"%s\" existiert nicht"},
        {"prDefault", "Vorgabe"},
        {"enUnconnHeader", "Nicht verbundene Kopf/Fußzeile"},
        {"clErrorInExp", "Error in Calc expression:"},
        {"clCantRen", "Could not rename %s, it was introduced in the ancestor report"},
        {"clCirRefNotAllow", "Circular child reference is not allowed"},
        {"clDupName", "Duplicate name"},
    };
    // The rows hold UTF-8 bytes, so both name and text are converted before comparing;
    // "Kopf/Fußzeile" would fail if taken as Latin-1.
    for (const auto &row : rows)
        EXPECT_EQ(frxResources()->Get(QString::fromUtf8(row.name)), QString::fromUtf8(row.text))
            << row.name;
    // A number is looked up as the name made of its digits: frxGet(1) and Get("1") both give "OK".
    EXPECT_EQ(frxGet(1), u"OK");
    EXPECT_EQ(frxGet(8700), u"PDF Export");
    EXPECT_EQ(frxResources()->TableCodePage(), 1252);
    // The Excel 97 export's texts are there, not bare numbers.
    for (int id = 9151; id <= 9184; ++id)
        EXPECT_NE(frxGet(id), QString::number(id)) << id;
    // An absent number comes back as its own digits, so "differs from the digits" means that a
    // text was found.
    EXPECT_NE(frxGet(9406), u"9406");
}

TEST(Resources, LookupRules)
{
    TfrxResources table;
    table.AddXML(Table(QStringLiteral("1252"),
                       Entry(QStringLiteral("clErrors"), QStringLiteral("Errors:"))
                           + Entry(QStringLiteral("bang"), QStringLiteral("!Hidden mark"))));
    // Names compare without case.
    EXPECT_EQ(table.Get(QStringLiteral("CLERRORS")), u"Errors:");
    // The stored spelling is "clErrors"; an all-upper and an all-lower lookup both reach it.
    EXPECT_EQ(table.Get(QStringLiteral("clerrors")), u"Errors:");
    // A missing name shows unchanged; a leading "!" goes in both cases.
    EXPECT_EQ(table.Get(QStringLiteral("noSuchKey")), u"noSuchKey");
    // A name made of digits gets no special treatment when it is missing. The tests for bare
    // numbers build on this.
    EXPECT_EQ(table.Get(QStringLiteral("12345")), u"12345");
    EXPECT_EQ(table.Get(QStringLiteral("bang")), u"Hidden mark");
    // Nothing is stored under this name, so the name itself is the result and then loses its mark,
    // just as the stored "!Hidden mark" does.
    EXPECT_EQ(table.Get(QStringLiteral("!missing")), u"missing");
    // An empty name has no first character to test for the mark and must simply give an empty
    // text.
    EXPECT_EQ(table.Get(QString()), QString());
}

TEST(Resources, AddReplacesInPlaceAndKeepsInsertionOrder)
{
    TfrxResources table;
    table.AddW(QStringLiteral("b"), QStringLiteral("one"));
    table.AddW(QStringLiteral("a"), QStringLiteral("two"));
    // "B" hits the entry "b": the count stays 2, and the entry keeps its place and its first
    // spelling while only the text changes.
    table.Add(QStringLiteral("B"), QStringLiteral("three"));
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Names(), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(table.Get(QStringLiteral("b")), u"three");

    // Mixes all three line endings: CR LF, LF and a lone CR before "v". Each line is split at its
    // first "=", so "w=p=q" gives the text "p=q". A line with an empty text, an empty name or no
    // "=" adds nothing, so x, w and v bring the count from 2 to 5.
    table.AddStrings(QStringLiteral("x=1\r\ny=\r\n=z\r\nplain\nw=p=q\rv=ß"));
    EXPECT_EQ(table.Get(QStringLiteral("x")), u"1");
    EXPECT_EQ(table.Get(QStringLiteral("w")), u"p=q");
    EXPECT_EQ(table.Get(QStringLiteral("v")), u"ß");
    // "y=" stored no empty text, so the lookup falls back to the name.
    EXPECT_EQ(table.Get(QStringLiteral("y")), u"y");
    EXPECT_EQ(table.Count(), 5);

    // After clearing, even a name that was just found gives itself back.
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Get(QStringLiteral("x")), u"x");
}

// Under a Cyrillic table page the texts stay Unicode: German and French letters are not bent
// to the page, and Russian words come through as they are.
TEST(Resources, TextsStayUnicodeWhateverTheCodePage)
{
    // Page 1251 has no ß, ö, ç or 表, so a detour through the declared page would lose them. The
    // page number is only recorded for callers to ask.
    TfrxResources table;
    table.AddXML(Table(QStringLiteral("1251"),
                       Entry(QStringLiteral("1"), QStringLiteral("Отмена"))
                           + Entry(QStringLiteral("de"), QStringLiteral("Größe"))
                           + Entry(QStringLiteral("fr"), QStringLiteral("Aperçu à l'écran"))
                           + Entry(QStringLiteral("cjk"), QStringLiteral("表"))));
    EXPECT_EQ(table.TableCodePage(), 1251);
    EXPECT_EQ(table.Get(QStringLiteral("1")), u"Отмена");
    EXPECT_EQ(table.Get(QStringLiteral("de")), u"Größe");
    EXPECT_EQ(table.Get(QStringLiteral("fr")), u"Aperçu à l'écran");
    EXPECT_EQ(table.Get(QStringLiteral("cjk")), u"表");
}

TEST(Resources, TextsAreEscapedTwice)
{
    // The XML parser undoes the first escaping and the table the second: "a&#38;#38;b" becomes
    // "a&#38;b" and then "a&b". Named references take the same two steps, from "&amp;lt;" over
    // "&lt;" to "<".
    TfrxResources table;
    table.AddXML(Table(QStringLiteral("1252"),
                       Entry(QStringLiteral("amp"), QStringLiteral("a&#38;#38;b"))
                           + Entry(QStringLiteral("quote"), QStringLiteral("&#38;#34;x&#38;#34;"))
                           + Entry(QStringLiteral("named"), QStringLiteral("&amp;lt;tag&amp;gt;"))
                           + Entry(QStringLiteral("lines"), QStringLiteral("1&#38;#13;&#38;#10;2"))));
    EXPECT_EQ(table.Get(QStringLiteral("amp")), u"a&b");
    EXPECT_EQ(table.Get(QStringLiteral("quote")), u"\"x\"");
    EXPECT_EQ(table.Get(QStringLiteral("named")), u"<tag>");
    // A raw line break in an attribute would be normalised to a space by an XML parser; written as
    // references, CR and LF both survive.
    EXPECT_EQ(table.Get(QStringLiteral("lines")), u"1\r\n2");
}

TEST(Resources, OtherRootAddsNothingButRefreshesScriptMessages)
{
    TfrxResources table;
    // The message goes into the table first and the global is spoiled afterwards, so the value
    // seen after AddXML can only come from the refresh that AddXML makes.
    table.AddW(QStringLiteral("SIdUndeclared"), QStringLiteral("Nicht deklariert: "));
    SIdUndeclared = QStringLiteral("stale");
    table.AddXML(QStringLiteral("<?xml version=\"1.0\"?><Strings CodePage=\"1251\">")
                 + Entry(QStringLiteral("k"), QStringLiteral("v")) + QStringLiteral("</Strings>"));
    EXPECT_EQ(table.Get(QStringLiteral("k")), u"k");
    // The foreign root's page 1251 isn't taken over; a fresh table stays at 0.
    EXPECT_EQ(table.TableCodePage(), 0);
    EXPECT_EQ(SIdUndeclared, u"Nicht deklariert: ");
    // A message the table lacks becomes its own name.
    EXPECT_EQ(SEventError, u"SEventError");
    // These names tie the table to the interpreter's global messages. A message added there must
    // be counted here, and the order of the list is checked at both ends.
    EXPECT_EQ(TfrxResources::ScriptMessageNames().size(), 17);
    EXPECT_EQ(TfrxResources::ScriptMessageNames().first(), u"SLangNotFound");
    EXPECT_EQ(TfrxResources::ScriptMessageNames().last(), u"SEventError");
    // The local table has just overwritten the global messages, so they are filled again from the
    // shared table, as later tests expect.
    frxResources()->UpdateFSResources();
    EXPECT_EQ(SEventError, frxResources()->Get(QStringLiteral("SEventError")));
}

TEST(Resources, BrokenTablesAddNothing)
{
    const struct {
        const char *what;
        QString xml;
        bool convertError; // else the XML reader's error
    } cases[] = {
        {"unmatched end tag",
         QStringLiteral("<?xml version=\"1.0\"?><Resources CodePage=\"1252\">")
             + Entry(QStringLiteral("k"), QStringLiteral("v")) + QStringLiteral("</Other></Resources>"),
         false},
        {"no header", QStringLiteral("<Resources CodePage=\"1252\">")
                          + Entry(QStringLiteral("k"), QStringLiteral("v")) + QStringLiteral("</Resources>"),
         false},
        {"no code page", QStringLiteral("<?xml version=\"1.0\"?><Resources>")
                             + Entry(QStringLiteral("k"), QStringLiteral("v")) + QStringLiteral("</Resources>"),
         true},
        {"code page no number", Table(QStringLiteral("cyr"), Entry(QStringLiteral("k"), QStringLiteral("v"))), true},
        {"broken reference in a later text",
         Table(QStringLiteral("1251"), Entry(QStringLiteral("k"), QStringLiteral("v"))
                                           + Entry(QStringLiteral("bad"), QStringLiteral("&#38;#1114112;"))),
         true},
    };
    // Each case starts with "k" already holding "old", while its document offers "v" under the
    // same name. A table that stored entries while still reading would show "v" after the failure.
    for (const auto &c : cases) {
        TfrxResources table;
        table.AddW(QStringLiteral("k"), QStringLiteral("old"));
        SCOPED_TRACE(c.what);
        // Faults of structure raise the XML reader's exception. A missing or non-numeric code page
        // and an impossible character reference raise the conversion error. The last case passes
        // its first entry and fails on 1114112, one above the highest Unicode code point 1114111.
        if (c.convertError)
            EXPECT_THROW(table.AddXML(c.xml), EConvertError);
        else
            EXPECT_THROW(table.AddXML(c.xml), TfrxInvalidXMLException);
        // A load takes effect as a whole or not at all: text, count and code page are as before,
        // even where the header with page 1251 was sound.
        EXPECT_EQ(table.Get(QStringLiteral("k")), u"old");
        EXPECT_EQ(table.Count(), 1);
        EXPECT_EQ(table.TableCodePage(), 0);
    }
}

TEST(Resources, MissingLanguageFileIsIgnored)
{
    // A private table, so that a load which did take effect here would not change the shared
    // texts.
    auto table = BuiltinTable();
    const int count = table->Count();
    table->LoadFromFile(QStringLiteral("/nonexistent/Language/Klingon.frc"));
    table->LoadFromFile(FindDataFile(QStringLiteral("Language/Klingon.frc"))); // empty name
    table->LoadFromFile(QDir::tempPath()); // a folder
    EXPECT_EQ(table->Count(), count);
    EXPECT_EQ(table->Get(QStringLiteral("2")), u"Abbruch");
}

// The main window's language switch: the built-in German, then each file in turn.
TEST(Resources, LanguageSwitchThroughTheFilesBesideTheProgram)
{
    // FindDataFile then looks beside the built program, as it does for the running one, instead of
    // in the test binary's folder.
    ExecutableDirGuard guard(QStringLiteral(KILNAR_BIN_DIR));
    const struct {
        const char *language;
        const char *cancel;
        const char *sheet;
        const char *langNotFound;
        int codePage;
    } rows[] = {
        {"Russian", "Отмена", "Лист", "Язык '%s' не найден", 1251},
        {"English", "Cancel", "Sheet", "Language '%s' not found", 1252},
        {"German", "Abbruch", "Blatt", "Sprache '%s' nicht gefunden", 1252},
        {"French", "Annuler", "Feuille", "Langage '%s' introuvable", 1252},
    };
    // The start-up state must be in place, or the loop couldn't show that its first load changed
    // something.
    EXPECT_EQ(frxGet(2), u"Abbruch");
    EXPECT_EQ(frxGet(9154), u"Blatt");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.language);
        const QString path =
            FindDataFile(QStringLiteral("Language/") + QString::fromUtf8(row.language) + QStringLiteral(".frc"));
        ASSERT_FALSE(path.isEmpty());
        // Loads go on top of each other without a clear. A name missing from a file would keep the
        // text of the language before it, which is why the key test demands every built-in name in
        // each file.
        frxResources()->LoadFromFile(path);
        EXPECT_EQ(frxGet(2), QString::fromUtf8(row.cancel));
        EXPECT_EQ(frxGet(9154), QString::fromUtf8(row.sheet));
        // The script messages are separate globals, so a correct table alone doesn't prove that
        // they followed the switch.
        EXPECT_EQ(SLangNotFound, QString::fromUtf8(row.langNotFound));
        EXPECT_EQ(frxResources()->TableCodePage(), row.codePage);
    }
    // French is the last row, so its texts are in force after the loop.
    EXPECT_EQ(frxGet(100), u"Aperçu");
    // Back to the start-up state for the other tests.
    frxResources()->AddXML(frxCoreResourcesXML());
    // Both tables are needed: the cancel text checked next belongs to German again only after the
    // built-in entries have been added over the French ones.
    frxResources()->AddXML(frxExportResourcesXML());
    EXPECT_EQ(frxGet(2), u"Abbruch");
}

TEST(Resources, EveryBuiltinKeyHasATextInEachLanguageFile)
{
    const QStringList names = BuiltinTable()->Names();
    // Guards against an empty or shortened name list, with which the loops below would pass
    // without checking much.
    ASSERT_GT(names.size(), 431); // the two tables and the texts added for the Excel 97 export
    for (const QString &language : kLanguageFiles) {
        SCOPED_TRACE(language.toStdString());
        QString codePage;
        const auto entries = ReadLanguageFile(kLanguageDir + u'/' + language + QStringLiteral(".frc"), &codePage);
        EXPECT_EQ(codePage, language == u"Russian" ? u"1251" : u"1252");
        for (const QString &name : names) {
            const auto it = entries.find(name.toLower());
            if (it == entries.end()) {
                ADD_FAILURE() << "no " << name.toStdString();
                // There is no entry to look at, so the text check must be skipped; the failure is
                // recorded and the remaining names are still checked.
                continue;
            }
            // A text of blanks counts as missing, since it would show as an empty label.
            EXPECT_FALSE(it->second.trimmed().isEmpty()) << name.toStdString();
        }
        // Besides: the password prompt's caption and label, which only the files hold.
        for (const char *fileOnly : {"5000", "5001"}) {
            // Should one of these names join the built-in tables, the sum below would count it
            // twice, so this is checked first.
            EXPECT_FALSE(names.contains(QString::fromLatin1(fileOnly), Qt::CaseInsensitive)) << fileOnly;
            EXPECT_NE(entries.find(QString::fromLatin1(fileOnly)), entries.end()) << fileOnly;
        }
        // With all built-in names and the two extra ones found, an equal count leaves no room for
        // further names in the file.
        EXPECT_EQ(entries.size(), size_t(names.size()) + 2);
    }
}

TEST(Resources, LanguageFilesAreWellFormedForXmllint)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint (libxml2-utils) is needed";
    for (const QString &language : kLanguageFiles) {
        QProcess process;
        process.start(xmllint, {QStringLiteral("--noout"), kLanguageDir + u'/' + language + QStringLiteral(".frc")});
        // The limit is 1,800,000 ms, half an hour, against Qt's default of 30 seconds. The wait
        // also returns false when the process couldn't start.
        ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(process.exitCode(), 0) << language.toStdString();
        // xmllint can print a warning and still exit with 0, so its error output must be empty
        // too.
        EXPECT_EQ(process.readAllStandardError(), QByteArray()) << language.toStdString();
    }
}

TEST(Resources, LanguagesListFromTheProgramFolder)
{
    // Declared before the guard, so on leaving, the folder override is withdrawn before the folder
    // is deleted.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files stay empty: the list is drawn from file names alone. The mixed spellings show that
    // the extension is matched without case.
    for (const char *name : {"RUSSIAN.FRC", "english.frc", "notes.txt", "German.Frc"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir(dir.path()).mkdir(QStringLiteral("Language"));
    // A language file one level down, which must not appear in the list.
    QFile(dir.filePath(QStringLiteral("Language/French.frc"))).open(QIODevice::WriteOnly);
    ExecutableDirGuard guard(dir.path());
    TfrxResources table;
    // "RUSSIAN.FRC" is listed as "Russian": extension dropped, first letter upper case and the
    // rest lower. The result is sorted, whatever order the folder gives.
    EXPECT_EQ(table.Languages(),
              QStringList({QStringLiteral("English"), QStringLiteral("German"), QStringLiteral("Russian")}));
}
