// The RTF tree on RTF that LibreOffice writes, and LibreOffice reading what the tree writes.
// LibreOffice runs headless with a private profile; its files stay in rtftree/ under the test's
// working folder for inspection.

#include <gtest/gtest.h>

#include "platform/rtl/Streams.h"
#include "platform/testmain/TestFiles.h"
#include "report/export/RtfTree.h"
#include "report/export/tests/RtfTreeFlow.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <map>

namespace {

// Builds a small flat OpenDocument text, lets soffice turn it into RTF and parses that RTF into a
// TGmlRtf tree. The tree is then checked two ways: serialized whole, its plain text must equal
// that of the source RTF; cut by RtfExportContent into new tables, it is converted back to flat
// OpenDocument, where FlatDocument works out the face and colour of each expected text. The
// fixture supplies the working folder and the soffice calls. The steps hand files to one another
// by name, so each file must be written before the conversion that takes it.
const QString Cyrillic = QStringLiteral("Привет, сушильная камера!");

// Two faces, bold and italic runs, two colours, a Cyrillic paragraph and a two-cell table.
QByteArray SourceDocument()
{
    // The XML passes through arg(), so a second %1 added anywhere in it would be replaced by the
    // Cyrillic text too.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/>
  <style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/>
 </office:font-face-decls>
 <office:automatic-styles>
  <style:style style:name="P1" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Serif" fo:color="#000000"/>
  </style:style>
  <style:style style:name="T1" style:family="text">
   <style:text-properties style:font-name="DejaVu Sans" fo:color="#c00000" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="T2" style:family="text">
   <style:text-properties style:font-name="Liberation Serif" fo:color="#0060a0" fo:font-style="italic"/>
  </style:style>
  <style:style style:name="T3" style:family="text">
   <style:text-properties style:font-name="DejaVu Sans" fo:color="#0060a0"/>
  </style:style>
 </office:automatic-styles>
 <office:body>
  <office:text>
   <text:p text:style-name="P1">Plain start <text:span text:style-name="T1">bold red run</text:span> and <text:span text:style-name="T2">italic blue run</text:span></text:p>
   <text:p text:style-name="P1"><text:span text:style-name="T3">%1</text:span></text:p>
   <table:table table:name="Cells">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p text:style-name="P1">Cell one</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p text:style-name="P1">Cell two</text:p></table:table-cell>
    </table:table-row>
   </table:table>
  </office:text>
 </office:body>
</office:document>
)")
        .arg(Cyrillic)
        .toUtf8();
}

// Runs of the body's text with the face and colour in force, read from a flat OpenDocument file:
// a span's text style, then its paragraph's style, each with its parents, then the defaults.
struct TextRun
{
    QString Text;
    QString Face;
    QString Color;
};

// The constructor reads the XML once and only collects faces, styles and runs. Styles are looked
// up later, in RunWith, so a style may stand after its parent or its first use.
class FlatDocument
{
public:
    explicit FlatDocument(const QByteArray &xml)
    {
        QXmlStreamReader reader(xml);
        QString styleKey;
        std::vector<QString> context;  // the style keys of the open paragraphs and spans
        // Has one entry for each open element, while context has one only for paragraphs and
        // spans. Inside text:p, text:span and text:s, the top three entries are true, true, false
        // and context holds two keys.
        std::vector<bool> styled;      // whether each open element pushed a key
        while (!reader.atEnd()) {
            reader.readNext();
            const QStringView name = reader.qualifiedName();
            if (reader.isStartElement()) {
                const auto attrs = reader.attributes();
                if (name == u"style:font-face") {
                    // The attribute may carry quotes inside its value: 'DejaVu Sans' becomes
                    // DejaVu Sans, which can be compared with a plain face name.
                    QString family = attrs.value(QLatin1String("svg:font-family")).toString();
                    family.remove(QLatin1Char('\''));
                    faces_[attrs.value(QLatin1String("style:name")).toString()] = family;
                } else if (name == u"style:style" || name == u"style:default-style") {
                    // A default style has no style:name, so its key ends at the slash, as in
                    // "paragraph/". Resolve falls back to that key.
                    styleKey = Key(attrs.value(QLatin1String("style:family")).toString(), attrs.value(QLatin1String("style:name")).toString());
                    // The entry is made even when the style sets no text properties, so the chain
                    // to its parent is not broken.
                    styles_[styleKey].Parent = attrs.value(QLatin1String("style:parent-style-name")).toString();
                } else if (name == u"style:text-properties" && !styleKey.isEmpty()) {
                    Style &style = styles_[styleKey];
                    // A property that is absent stays empty, which Resolve takes as "not set here"
                    // and looks further.
                    if (attrs.hasAttribute(QLatin1String("style:font-name")))
                        style.Face = attrs.value(QLatin1String("style:font-name")).toString();
                    if (attrs.hasAttribute(QLatin1String("fo:color")))
                        style.Color = attrs.value(QLatin1String("fo:color")).toString();
                } else if (name == u"text:p" || name == u"text:h" || name == u"text:span") {
                    const QString family = name == u"text:span" ? QStringLiteral("text") : QStringLiteral("paragraph");
                    // A key is pushed even when the style name is missing, because the matching
                    // end tag will pop one.
                    context.push_back(Key(family, attrs.value(QLatin1String("text:style-name")).toString()));
                    styled.push_back(true);
                    if (name != u"text:span")
                        paragraphs_.append(QString());
                } else if (name == u"text:s") {
                    // The element carries no characters of its own; without this the words on both
                    // sides would run together and searches for the phrase would fail.
                    Append(QStringLiteral(" "), context);
                    styled.push_back(false);
                } else {
                    styled.push_back(false);
                }
            } else if (reader.isEndElement()) {
                // Text properties can also occur outside these two elements. With the key cleared
                // they are ignored instead of changing the style read last.
                if (name == u"style:style" || name == u"style:default-style")
                    styleKey.clear();
                if (!styled.empty()) {
                    if (styled.back())
                        context.pop_back();
                    styled.pop_back();
                }
            } else if (reader.isCharacters() && !context.empty()) {
                // Characters outside a paragraph, such as the indentation between elements, find
                // an empty context and are dropped.
                Append(reader.text().toString(), context);
            }
        }
        // A fatal assertion cannot be used in a constructor, so an XML error is recorded and the
        // object keeps what was read up to there.
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    }

    const QStringList &Paragraphs() const { return paragraphs_; }

    // The run holding text, or an empty run.
    TextRun RunWith(const QString &text) const
    {
        // The first match in document order wins. A text that crosses a style change lies in no
        // single run and is not found, so callers must search for a piece with uniform styling.
        for (const auto &run : runs_) {
            if (run.first.contains(text))
                return {run.first, Resolve(run.second, &Style::Face, true), Resolve(run.second, &Style::Color, false)};
        }
        return {};
    }

private:
    struct Style
    {
        QString Parent;
        QString Face;
        QString Color;
    };

    // The family is part of the key because a paragraph style and a text style may share a name:
    // "paragraph/P1" and "text/P1" are different entries.
    static QString Key(const QString &family, const QString &name) { return family + u'/' + name; }

    void Append(const QString &text, const std::vector<QString> &context)
    {
        // Text with the same keys as the previous piece joins its run, so a phrase delivered in
        // several pieces can still be found. Neighbouring paragraphs with equal keys join as well,
        // with no separator, so a run can span paragraphs.
        if (!runs_.empty() && runs_.back().second == context)
            runs_.back().first += text;
        else
            runs_.emplace_back(text, context);
        if (!paragraphs_.isEmpty())
            paragraphs_.last() += text;
    }

    // Walks from the innermost key outwards and takes the first value that is set. For a run with
    // the keys "paragraph/P1" and "text/T1", T1 and its parents are asked before P1 and its
    // parents.
    QString Resolve(const std::vector<QString> &context, QString Style::*property, bool face) const
    {
        for (auto key = context.rbegin(); key != context.rend(); ++key) {
            const QString family = key->section(u'/', 0, 0);
            for (QString k = *key; styles_.contains(k); k = Key(family, styles_[k].Parent)) {
                const QString value = styles_[k].*property;
                if (!value.isEmpty())
                    return face ? faces_.value(value, value) : value;
                // An empty parent name would form the key of the family's default style. For a
                // span, that default would then win over the style of the paragraph around it.
                if (styles_[k].Parent.isEmpty())
                    break;
            }
        }
        // If there is no default paragraph style, value() gives an empty Style and the result is
        // an empty string.
        const QString value = styles_.value(Key(QStringLiteral("paragraph"), QString())).*property;
        // Styles name a font declaration, not the family itself; a name without a declaration is
        // returned as it is.
        return face ? faces_.value(value, value) : value;
    }

    QHash<QString, QString> faces_;
    QHash<QString, Style> styles_;
    // In document order; the keys of each run go from the paragraph inwards.
    std::vector<std::pair<QString, std::vector<QString>>> runs_;
    QStringList paragraphs_;
};

class RtfTreeInterop : public testing::Test
{
protected:
    void SetUp() override
    {
        soffice_ = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice_.isEmpty())
            GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed";
        dir_ = QDir(QDir::current().filePath(QStringLiteral("rtftree")));
        // Clears the results of earlier runs, so that an old file cannot pass for output that
        // soffice failed to write.
        dir_.removeRecursively();
        ASSERT_TRUE(dir_.mkpath(QStringLiteral(".")));
    }

    QString Path(const QString &name) const { return dir_.filePath(name); }

    // One LibreOffice call converting every file into format, beside the sources.
    void Convert(const QString &format, const QStringList &files)
    {
        QStringList args{QStringLiteral("-env:UserInstallation=file://") + Path(QStringLiteral("profile")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
                         QStringLiteral("--outdir"), dir_.path()};
        for (const QString &file : files)
            args << Path(file);
        QProcess process;
        process.start(soffice_, args);
        // Waits up to 30 minutes instead of the default 30 seconds. A fatal failure here leaves
        // only Convert, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000)) << "soffice did not finish";
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    QString soffice_;
    QDir dir_;
};

TEST_F(RtfTreeInterop, LibreOfficeRtfReadWrittenBackAndCutAsTheExportDoes)
{
    ASSERT_NO_FATAL_FAILURE(WriteFileBytes(Path(QStringLiteral("source.fodt")), SourceDocument()));
    ASSERT_NO_FATAL_FAILURE(Convert(QStringLiteral("rtf"), {QStringLiteral("source.fodt")}));
    const QByteArray theirs = ReadFileBytes(Path(QStringLiteral("source.rtf")));
    ASSERT_FALSE(theirs.isEmpty());

    TGmlRtf document(theirs);

    // The faces and colours of the source, through the tables.
    std::map<QByteArray, int> faces;
    for (int i = 0; i < document.FontsCount(); ++i)
        faces[document.Font(i)->GetName()] = document.Font(i)->GetIndex();
    EXPECT_TRUE(faces.count("Liberation Serif")) << theirs.left(2000).toStdString();
    EXPECT_TRUE(faces.count("DejaVu Sans"));
    QByteArrayList colors;
    for (int i = 0; i < document.ColorsCount(); ++i)
        colors << document.Color(i)->Serialize();
    // These are the source's colours in decimal: #c00000 gives 192, 0, 0 and #0060a0 gives 0, 96,
    // 160.
    EXPECT_TRUE(colors.contains("\\red192\\green0\\blue0")) << colors.join(' ').toStdString();
    EXPECT_TRUE(colors.contains("\\red0\\green96\\blue160")) << colors.join(' ').toStdString();

    // The whole tree written back reads as LibreOffice's own file does.
    TMemoryStream ours;
    document.Serialize(&ours);
    ASSERT_NO_FATAL_FAILURE(WriteFileBytes(Path(QStringLiteral("ours.rtf")), ours.Bytes()));

    // The export's cut: from the first "pard", into made-up tables (a first entry of each that the
    // source does not use, so that every number changes), in a minimal document.
    RtfTables tables;
    tables.Fonts << "\\fcharset0 Courier New";
    tables.Colors << "\\red1\\green2\\blue3";
    const QByteArray content = RtfExportContent(document, tables);
    // One made-up entry plus the two faces of the source; likewise for the colours below. The cut
    // adds its entries to the tables, so they may be serialized only after RtfExportContent has
    // run.
    EXPECT_GE(tables.Fonts.size(), 3);
    EXPECT_GE(tables.Colors.size(), 3);
    ASSERT_NO_FATAL_FAILURE(WriteFileBytes(Path(QStringLiteral("cut.rtf")),
                                           "{\\rtf1\\ansi" + tables.Serialize() + "\r\n" + content + "}"));

    ASSERT_NO_FATAL_FAILURE(Convert(QStringLiteral("txt"), {QStringLiteral("source.rtf"), QStringLiteral("ours.rtf")}));
    const QByteArray theirText = ReadFileBytes(Path(QStringLiteral("source.txt")));
    EXPECT_TRUE(theirText.contains(Cyrillic.toUtf8()));
    EXPECT_TRUE(theirText.contains("Cell two"));
    // cmp compares byte for byte and exits with 0 only for equal files; if it cannot be started,
    // execute() returns a negative value and the check fails too.
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {Path(QStringLiteral("source.txt")), Path(QStringLiteral("ours.txt"))}),
              0);

    ASSERT_NO_FATAL_FAILURE(Convert(QStringLiteral("fodt"), {QStringLiteral("cut.rtf")}));
    const FlatDocument cut(ReadFileBytes(Path(QStringLiteral("cut.fodt"))));
    // The line feed keeps a phrase from matching across two paragraphs. The first phrase below
    // crosses several style changes, so it is looked for here and not with RunWith.
    const QString paragraphs = cut.Paragraphs().join(u'\n');
    for (const QString &text : {QStringLiteral("Plain start bold red run and italic blue run"), Cyrillic,
                                QStringLiteral("Cell one"), QStringLiteral("Cell two")})
        EXPECT_TRUE(paragraphs.contains(text)) << text.toStdString() << " in\n" << paragraphs.toStdString();

    struct Expected
    {
        QString text, face, color;
    };
    for (const Expected &e : {Expected{QStringLiteral("bold red run"), QStringLiteral("DejaVu Sans"), QStringLiteral("#c00000")},
                              Expected{QStringLiteral("italic blue run"), QStringLiteral("Liberation Serif"), QStringLiteral("#0060a0")},
                              Expected{Cyrillic, QStringLiteral("DejaVu Sans"), QStringLiteral("#0060a0")},
                              Expected{QStringLiteral("Plain start"), QStringLiteral("Liberation Serif"), QStringLiteral("#000000")}}) {
        // If the text is not found, the run is empty, so both checks fail and the message shows
        // empty quotes.
        const TextRun run = cut.RunWith(e.text);
        EXPECT_EQ(run.Face, e.face) << e.text.toStdString() << " in run '" << run.Text.toStdString() << "'";
        // Hex digits may be written in either case, so the colour is lowered before comparing.
        EXPECT_EQ(run.Color.toLower(), e.color) << e.text.toStdString() << " in run '" << run.Text.toStdString() << "'";
    }
}

} // namespace
