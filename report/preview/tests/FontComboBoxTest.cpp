// The font picker's recent fonts in the settings store (read back by Python's configparser), its
// sample window, and the combo-edit; offscreen.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QDir>
#include <QFontDatabase>
#include <QPdfWriter>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/IniFile.h"
#include "report/preview/FontComboBox.h"
#include "report/preview/tests/ConfigparserKit.h"

namespace {

class FontComboBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", oldConfig); }

    QString StorePath() const { return dir.path() + "/kilnar/Doza Zavivuv.ini"; }

    // Font0..Font4 as configparser reads them, with their types ("name:type").
    QStringList Recent()
    {
        const QJsonObject mru = ReadByConfigparser(StorePath())["MRUFont"].toObject();
        QStringList out;
        for (int n = 0; n < 5; ++n)
            out << mru[QString("Font%1").arg(n)].toString() + ":" + mru[QString("FontType%1").arg(n)].toString();
        return out;
    }

    // The names alone.
    QStringList RecentNames()
    {
        QStringList names;
        for (const QString &entry : Recent())
            names << entry.section(':', 0, 0);
        return names;
    }

    // Chooses a font in the full list (below the recent ones) as a user does, with the keyboard in
    // the open list.
    static void Choose(TfrxFontComboBox &combo, int index)
    {
        combo.showPopup();
        combo.view()->setCurrentIndex(combo.model()->index(index, 0));
        QTest::keyClick(combo.view(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static void ChooseFromFullList(TfrxFontComboBox &combo, const QString &name)
    {
        for (int i = combo.count() - 1; i >= 0; --i) {
            if (combo.itemText(i) == name) {
                Choose(combo, i);
                return;
            }
        }
        FAIL() << name.toStdString();
    }

    QTemporaryDir dir;
    QByteArray oldConfig;
};

} // namespace

TEST_F(FontComboBoxTest, RecentFontsInTheSettingsStore)
{
    QWidget host;
    host.resize(400, 300);
    TfrxFontComboBox combo(&host);
    combo.move(10, 10);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(combo.MRURegKey(), "\\Software\\Doza Zavivuv\\MRUFont");
    EXPECT_EQ(combo.MRUCount(), -1);
    EXPECT_TRUE(combo.ReadOnly());
    EXPECT_EQ(combo.DropDownCount(), 12);
    EXPECT_EQ(combo.ImageWidth(), 16);
    EXPECT_GE(combo.ItemHeight(), combo.TrueTypeBitmap().height() + 1);
    // The empty store gets its five empty entries on the first fill.
    EXPECT_EQ(Recent(), QStringList(5, ":0"));

    // The screen's families, sorted, the outline fonts marked.
    QStringList fonts = combo.Items();
    ASSERT_GE(fonts.size(), 6) << "the build installs the Liberation and DejaVu fonts";
    QStringList sorted = fonts;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(fonts, sorted);
    // Each family once, by its name alone (no foundry in brackets).
    for (int i = 1; i < fonts.size(); ++i)
        EXPECT_NE(fonts[i].compare(fonts[i - 1], Qt::CaseInsensitive), 0) << fonts[i].toStdString();
    for (const QString &name : fonts)
        EXPECT_FALSE(name.endsWith(']')) << name.toStdString();
    const int liberation = fonts.indexOf("Liberation Sans");
    ASSERT_GE(liberation, 0);
    EXPECT_EQ(combo.FontType(liberation), TRUETYPE_FONTTYPE);

    QStringList chosen;
    for (const QString &name : {"DejaVu Sans", "DejaVu Serif", "Liberation Mono", "Liberation Sans", "Liberation Serif"})
        if (fonts.contains(name))
            chosen << name;
    for (const QString &name : fonts)
        if (chosen.size() < 6 && !chosen.contains(name))
            chosen << name;
    ASSERT_EQ(chosen.size(), 6);

    int clicks = 0;
    combo.OnClick = [&](TfrxCustomComboBox *) { ++clicks; };
    for (int i = 0; i < 5; ++i)
        ChooseFromFullList(combo, chosen[i]);
    EXPECT_EQ(clicks, 5);
    EXPECT_EQ(combo.MRUCount(), 4);
    EXPECT_EQ(combo.ItemIndex(), 0);
    EXPECT_EQ(combo.Text(), chosen[4]);
    QStringList expected;
    for (int i = 4; i >= 0; --i)
        expected << chosen[i] + ":" + QString::number(combo.FontType(4 - i));
    EXPECT_EQ(Recent(), expected);

    // A sixth font drops the oldest.
    ChooseFromFullList(combo, chosen[5]);
    EXPECT_EQ(combo.MRUCount(), 4);
    EXPECT_EQ(combo.count(), fonts.size() + 5);
    EXPECT_EQ(RecentNames(), QStringList({chosen[5], chosen[4], chosen[3], chosen[2], chosen[1]}));

    // A recent font chosen in the full list only moves to the top.
    ChooseFromFullList(combo, chosen[2]);
    EXPECT_EQ(RecentNames(), QStringList({chosen[2], chosen[5], chosen[4], chosen[3], chosen[1]}));
    EXPECT_EQ(combo.count(), fonts.size() + 5);
    // ... and so does one chosen among the recent ones.
    Choose(combo, 3);
    EXPECT_EQ(combo.Text(), chosen[3]);
    EXPECT_EQ(RecentNames(), QStringList({chosen[3], chosen[2], chosen[5], chosen[4], chosen[1]}));

    // The top entry changes nothing, not even the file.
    const QByteArray before = [&] { QFile f(StorePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    Choose(combo, 0);
    QFile after(StorePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(combo.itemText(0), chosen[3]);
}

TEST_F(FontComboBoxTest, StaleEntryIsClearedOnTheNextFill)
{
    {
        IniFile store(dir.path() + "/kilnar/Doza Zavivuv.ini");
        QDir().mkpath(dir.path() + "/kilnar");
        store.WriteString("MRUFont", "Font0", "Liberation Serif");
        store.WriteInteger("MRUFont", "FontType0", 4);
        store.WriteString("MRUFont", "Font2", "No Such Family Anywhere");
        store.WriteInteger("MRUFont", "FontType2", 4);
        store.WriteString("Form.TfrxDesignerForm", "Units", "1"); // other sections stay
    }
    TfrxFontComboBox combo;
    combo.Loaded();
    EXPECT_EQ(combo.MRUCount(), 0);
    EXPECT_EQ(combo.itemText(0), "Liberation Serif");
    EXPECT_EQ(combo.ItemIndex(), 0); // the empty text named no item
    const QJsonObject all = ReadByConfigparser(StorePath());
    EXPECT_EQ(Recent(), QStringList({"Liberation Serif:4", ":0", ":0", ":0", ":0"}));
    EXPECT_EQ(all["Form.TfrxDesignerForm"].toObject()["Units"].toString(), "1");
}

// Text drawn on a PDF device registers the resolved font file under a family name of the canvas's
// own; that family is no font to choose.
TEST_F(FontComboBoxTest, TheCanvasOwnFamiliesAreNotOffered)
{
    {
        QPdfWriter pdf(dir.filePath("text.pdf"));
        QtCanvas canvas(&pdf, ckPrinter);
        canvas.Font()->SetName("Arial");
        canvas.TextOut(10, 10, "text");
    }
    QStringList own;
    for (const QString &family : QFontDatabase::families())
        if (IsCanvasOwnFamily(family))
            own << family;
    ASSERT_FALSE(own.isEmpty());
    TfrxFontComboBox combo;
    combo.Loaded();
    for (const QString &family : own)
        EXPECT_FALSE(combo.Items().contains(family)) << family.toStdString();
    EXPECT_TRUE(combo.Items().contains("Liberation Sans"));
}

TEST_F(FontComboBoxTest, SampleBesideTheOpenList)
{
    QWidget host;
    host.resize(500, 400);
    TfrxFontComboBox combo(&host);
    combo.move(20, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    TfrxFontPreview *sample = combo.SampleWindow();
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->isVisible());
    EXPECT_EQ(sample->size(), QSize(200, 50));
    EXPECT_EQ(sample->Panel()->font().pointSize(), 18);

    combo.showPopup();
    EXPECT_TRUE(sample->isVisible());
    EXPECT_EQ(combo.view()->currentIndex().row(), 0);
    EXPECT_EQ(sample->pos(), combo.mapToGlobal(QPoint(combo.width() + 1, combo.height())));
    combo.view()->viewport()->grab(); // drawing the highlighted line shows it in the sample
    EXPECT_EQ(sample->Panel()->text(), combo.itemText(0));
    EXPECT_EQ(sample->Panel()->font().family(), combo.itemText(0));
    combo.hidePopup();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sample->isVisible());
}

TEST(ComboEdit, ButtonAndDialogKeys)
{
    QDialog dialog;
    dialog.resize(300, 100);
    QPushButton ok("OK", &dialog);
    ok.setDefault(true);
    ok.move(200, 60);
    int okClicks = 0;
    QObject::connect(&ok, &QPushButton::clicked, [&] { ++okClicks; });
    TfrxComboEdit edit(&dialog);
    edit.setGeometry(10, 10, 150, 21);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(edit.height(), 21);
    EXPECT_EQ(edit.ButtonPanel()->geometry(), QRect(150 - 21 + 2, 2, 17, 17));
    EXPECT_EQ(edit.lineEdit()->width(), 150 - 21 - 4);

    int buttonClicks = 0;
    edit.OnButtonClick = [&](TfrxComboEdit *) { ++buttonClicks; };
    ok.setFocus();
    QTest::mouseClick(edit.Button(), Qt::LeftButton);
    EXPECT_EQ(buttonClicks, 1);
    EXPECT_TRUE(edit.lineEdit()->hasFocus());

    // Enter reaches the dialog's default button once; typing goes on as usual.
    QTest::keyClicks(edit.lineEdit(), "abc");
    QTest::keyClick(edit.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(edit.currentText(), "abc");

    edit.SetButtonEnabled(false);
    EXPECT_FALSE(edit.Button()->isEnabled());
    EXPECT_TRUE(edit.isEnabled());
    edit.SetButtonEnabled(true);
    edit.setEnabled(false);
    EXPECT_FALSE(edit.Button()->isEnabled());
    edit.setEnabled(true);
    EXPECT_TRUE(edit.Button()->isEnabled());
    edit.SetButtonHint("Choose");
    EXPECT_EQ(edit.Button()->toolTip(), "Choose");

    // Escape reaches the dialog: it closes.
    edit.lineEdit()->setFocus();
    QTest::keyClick(edit.lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}
