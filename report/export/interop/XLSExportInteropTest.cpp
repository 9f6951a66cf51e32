// The spreadsheet export by automation with the real server: the bridge and the office write the
// workbooks, xlrd reads them back (xls_probe.py), and the office's own conversion to OpenDocument
// shows where the picture went. One test, so that one office serves the batch; then the server
// starts its own office, and fails as it should without one.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <tuple>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/calc/CalcBridge.h"
#include "platform/calc/CalcServer.h"
#include "platform/gui/Desktop.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Automation.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/testmain/PipeOffice.h"
#include "report/core/ProgressHook.h"
#include "report/export/XLSExport.h"
#include "report/export/tests/XLSTestTools.h"

namespace {

using namespace xlstest;

const QString Probe = QStringLiteral(KILNAR_SOURCE_DIR "/report/export/interop/xls_probe.py");

bool GroupGone(qint64 group)
{
    for (int i = 0; i < 100; ++i) {
        if (::kill(pid_t(-group), 0) != 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QJsonObject ProbeFiles(const QStringList &files)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{Probe} + files);
    EXPECT_TRUE(p.waitForFinished(30 * 60 * 1000));
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

// A progress window whose first tick ends the bridge, as a crash would.
class KillingProgress : public TfrxProgressWindow
{
public:
    void Execute(int, const QString &, bool, bool) override {}
    void Tick() override
    {
        if (!killed_ && LastCalcBridgePid() > 0) {
            ::kill(pid_t(LastCalcBridgePid()), SIGKILL);
            killed_ = true;
        }
    }
    void SetPosition(int) override {}
    void SetMessage(const QString &) override {}
    bool Terminated() const override { return false; }
    void Hide() override {}

private:
    bool killed_ = false;
};

// Two pages of rows of two heights, for row heights and page breaks.
std::unique_ptr<MatrixScene> TwoPages()
{
    auto scene = std::make_unique<MatrixScene>();
    for (int p = 0; p < 2; ++p) {
        auto page = NewPage(10);
        auto *band = NewBand(page.get(), 0, 400);
        Extended y = 0;
        for (int i = 0; i < 10; ++i) {
            const Extended h = i % 2 ? 30 : 20;
            Memo(band, 0, y, 160, h, QStringLiteral("row %1.%2").arg(p + 1).arg(i + 1));
            y += h;
        }
        scene->Pages.push_back(std::move(page));
    }
    return scene;
}

QString Export(MatrixScene &scene, const QString &file, const std::function<void(TfrxXLSExport &)> &setup = {})
{
    TfrxXLSExport xls(nullptr);
    xls.ShowProgress = false;
    xls.ShowDialog = false;
    xls.FileName = file;
    if (setup)
        setup(xls);
    try {
        scene.Export(xls);
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// A small ext2 image mounted on `folder` through a loop device (root only) while the object lives;
// read-only, or writable and filled up to the last block.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, bool readOnly) : folder_(folder)
    {
        const QString image = folder + QStringLiteral(".img");
        QDir().mkpath(folder);
        if (!Run("truncate", {"-s", "2M", image}) || !Run("mkfs.ext2", {"-q", "-F", image})
            || !Run("mount", {"-o", readOnly ? "loop,ro" : "loop", image, folder}))
            return;
        mounted_ = true;
        if (readOnly)
            return;
        QFile filler(folder + QStringLiteral("/filler"));
        if (filler.open(QIODevice::WriteOnly))
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
            }
    }
    ~SmallDisk()
    {
        if (mounted_)
            Run("umount", {folder_});
    }
    bool Mounted() const { return mounted_; }

private:
    static bool Run(const char *program, const QStringList &args)
    {
        QProcess p;
        p.start(QLatin1String(program), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString folder_;
    bool mounted_ = false;
};

// Numbers as the report shows them under numeric display formats, one a row: its text, format
// string and decimal separator.
struct ShownNumber
{
    const char *text, *format, *decimal;
};

std::unique_ptr<MatrixScene> NumbersScene(std::initializer_list<ShownNumber> numbers)
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage(10);
    auto *band = NewBand(page.get(), 0, 100);
    Extended y = 0;
    for (const ShownNumber &n : numbers) {
        TfrxMemoView *m = Memo(band, 0, y, 160, 20, QString::fromUtf8(n.text));
        m->DisplayFormat()->Kind = fkNumeric;
        m->DisplayFormat()->FormatStr = QString::fromUtf8(n.format);
        m->DisplayFormat()->DecimalSeparator = QString::fromUtf8(n.decimal);
        y += 20;
    }
    scene->Pages.push_back(std::move(page));
    return scene;
}

QJsonObject Cell(const QJsonObject &sheet, int row, int col)
{
    return sheet.value("cells").toObject().value(QStringLiteral("%1,%2").arg(row).arg(col)).toObject();
}

TEST(XLSExportInterop, WorkbooksWrittenByTheOffice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
    // The bridge script lies beside the program.
    SetExecutableDirForTesting(QStringLiteral(KILNAR_PROGRAM_DIR));
    RegisterCalcServer();

    // ---- one office for the batch ----
    const QString pipe = QStringLiteral("kilnar-xls-interop-%1").arg(::getpid());
    PipeOffice office(pipe, dir.filePath("profile"));
    ASSERT_TRUE(office.Started());
    const qint64 batchGroup = office.Group();
    qputenv("KILNAR_SOFFICE_CONNECT", ("pipe,name=" + pipe).toUtf8());

    const QString fast = dir.filePath("fast.xls"), cell = dir.filePath("cell.xls"), bare = dir.filePath("bare.xls"),
                  pages = dir.filePath("pages.xls"), shown = dir.filePath("shown.xls"),
                  numbers = dir.filePath("numbers.xls"), comma = dir.filePath("comma.xls"),
                  refused = dir.filePath("refused.xls");
    EXPECT_EQ(Export(*SheetScene(), fast).toStdString(), "");
    // Grouped pictures (one with text before the number), and a text that is no number in its
    // format's way; a decimal comma where the process groups with ",".
    EXPECT_EQ(Export(*NumbersScene({{"Sum: 1,234.50", "#,##0.00", ""},
                                    {"145,138.27", "#,##0.00", ""},
                                    {"1,5E+003", "%2.1e", ","}}),
                     numbers)
                  .toStdString(),
              "");
    EXPECT_EQ(Export(*NumbersScene({{"13668,31", "%2.2f", ","}}), comma).toStdString(), "");
    // A number format the office refuses leaves its cells without one; the rest is written.
    {
        const Variant app = CreateOleObject(QStringLiteral("Excel.Application"));
        const Variant book = OleGet(OleGet(app, "WorkBooks"), "Add");
        const Variant sheet = OleGet(book, "WorkSheets", {1});
        OlePut(OleGet(sheet, "Range", {"A1"}), "NumberFormat", "");
        OlePut(OleGet(sheet, "Range", {"A2"}), "NumberFormat", "0.00");
        for (const char *address : {"A1", "A2"})
            OlePut(OleGet(sheet, "Range", {address}), "Value", Variant(12.5));
        OleCall(book, "SaveAs", {refused});
        OleCall(app, "Quit");
    }
    EXPECT_EQ(Export(*SheetScene(), cell, [](TfrxXLSExport &x) { x.FastExport = false; }).toStdString(), "");
    EXPECT_EQ(Export(*SheetScene(), bare, [](TfrxXLSExport &x) { x.GridLines = false; }).toStdString(), "");
    EXPECT_EQ(Export(*TwoPages(), pages).toStdString(), "");
    QStringList opened;
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    EXPECT_EQ(Export(*SheetScene(), shown, [](TfrxXLSExport &x) { x.OpenExcelAfterExport = true; }).toStdString(), "");
    SetDesktopOpenerForTesting({});
    EXPECT_EQ(opened, QStringList{shown});

    // The office's own conversion shows the picture's anchor.
    QProcess convert;
    convert.start(QStringLiteral("/usr/lib/libreoffice/program/soffice"),
                  {"--headless", "--norestore",
                   "-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile2")).toString(), "--convert-to",
                   "ods", "--outdir", dir.path(), fast});
    EXPECT_TRUE(convert.waitForFinished(30 * 60 * 1000));

    const QJsonObject probe = ProbeFiles({fast, cell, bare, pages, numbers, comma, refused, dir.filePath("fast.ods")});
    const QJsonObject f = probe.value(fast).toObject();
    ASSERT_FALSE(f.contains("error")) << f.value("error").toString().toStdString();
    // Texts as texts, the number as a number with its format, the title bold.
    EXPECT_EQ(Cell(f, 0, 0).value("value").toString(), QStringLiteral("Title"));
    EXPECT_EQ(Cell(f, 0, 0).value("type").toString(), QStringLiteral("text"));
    EXPECT_EQ(Cell(f, 0, 0).value("weight").toInt(), 700);
    EXPECT_EQ(Cell(f, 0, 0).value("size").toDouble(), 10.0);
    EXPECT_EQ(Cell(f, 0, 1).value("weight").toInt(), 400);
    EXPECT_EQ(Cell(f, 1, 0).value("type").toString(), QStringLiteral("number"));
    EXPECT_DOUBLE_EQ(Cell(f, 1, 0).value("value").toDouble(), 1234.5);
    EXPECT_EQ(Cell(f, 1, 0).value("format").toString(), QStringLiteral("0.00"));
    EXPECT_EQ(Cell(f, 2, 0).value("value").toString(), QStringLiteral("1-2"));
    EXPECT_EQ(Cell(f, 1, 1).value("value").toString(), QStringLiteral("span"));
    // Merged: B2:C4, and the picture's block.
    EXPECT_TRUE(f.value("merged").toArray().contains(QJsonArray{1, 4, 1, 3}));
    EXPECT_TRUE(f.value("grid").toBool());
    // Heights and widths as sent: 20 pixels are 15.25 points, 50 pixels 6.25 characters.
    EXPECT_NEAR(f.value("rows").toObject().value("0").toDouble(), 15.25, 0.1);
    EXPECT_NEAR(f.value("cols").toObject().value("0").toDouble(), 6.25, 1.0);

    // Each number the value the report shows, with its decimals and grouping; a text that is no
    // number written the format's way stays that text.
    const auto number = [&](const QString &file, int row, double value, const char *format) {
        const QJsonObject cell = Cell(probe.value(file).toObject(), row, 0);
        EXPECT_EQ(cell.value("type").toString(), QStringLiteral("number")) << file.toStdString() << " " << row;
        EXPECT_DOUBLE_EQ(cell.value("value").toDouble(), value) << file.toStdString() << " " << row;
        EXPECT_EQ(cell.value("format").toString(), QLatin1String(format)) << file.toStdString() << " " << row;
    };
    number(numbers, 0, 1234.5, "#,##0.00");
    number(numbers, 1, 145138.27, "#,##0.00");
    EXPECT_EQ(Cell(probe.value(numbers).toObject(), 2, 0).value("value").toString(), QStringLiteral("1,5E+003"));
    number(comma, 0, 13668.31, "0.00");
    const QJsonObject r = probe.value(refused).toObject();
    ASSERT_FALSE(r.contains("error")) << r.value("error").toString().toStdString();
    EXPECT_EQ(Cell(r, 0, 0).value("format").toString(), QStringLiteral("General"));
    EXPECT_EQ(Cell(r, 1, 0).value("format").toString(), QStringLiteral("0.00"));
    EXPECT_DOUBLE_EQ(Cell(r, 1, 0).value("value").toDouble(), 12.5);

    // Cell fill gives the same texts at the same cells.
    const QJsonObject c = probe.value(cell).toObject();
    for (const auto &[row, col] : {std::pair{0, 0}, {1, 1}, {2, 0}, {3, 0}, {0, 2}})
        EXPECT_EQ(Cell(c, row, col).value("value").toVariant(), Cell(f, row, col).value("value").toVariant())
            << row << "," << col;
    EXPECT_FALSE(probe.value(bare).toObject().value("grid").toBool(true));

    // Page breaks where the second page starts; rows of 20 and 30 pixels.
    const QJsonObject p = probe.value(pages).toObject();
    const QJsonArray breaks = p.value("breaks").toArray();
    ASSERT_GE(breaks.size(), 1);
    EXPECT_EQ(Cell(p, breaks[0].toInt(), 0).value("value").toString(), QStringLiteral("row 2.1"));
    EXPECT_NEAR(p.value("rows").toObject().value("0").toDouble(), 15.25, 0.1);
    EXPECT_NEAR(p.value("rows").toObject().value("1").toDouble(), 22.75, 0.1);
    for (int i = 1; i <= 10; ++i) {
        int found = 0;
        for (const QJsonValue &v : p.value("cells").toObject())
            found += v.toObject().value("value").toString() == QStringLiteral("row 1.%1").arg(i);
        EXPECT_EQ(found, 1) << i;
    }

    // One picture, anchored at the picture object's cell (D2).
    const QJsonArray frames = probe.value(dir.filePath("fast.ods")).toObject().value("frames").toArray();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].toObject().value("row").toInt(), 1);
    EXPECT_EQ(frames[0].toObject().value("col").toInt(), 3);
    EXPECT_TRUE(frames[0].toObject().value("image").toBool());

    // A read-only folder and a full disk: the error names the file, in the program's words, and
    // the system's reason; nothing is left there. Mounting needs root, which the test runs have.
    if (::geteuid() == 0) {
        for (const bool readOnly : {true, false}) {
            SCOPED_TRACE(readOnly ? "read-only" : "full");
            const SmallDisk disk(dir.filePath(readOnly ? "read-only" : "full"), readOnly);
            ASSERT_TRUE(disk.Mounted());
            const QString target = dir.filePath(readOnly ? "read-only/book.xls" : "full/book.xls");
            const QStringList before = QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden);
            EXPECT_EQ(Export(*SheetScene(), target),
                      FileErrorText(readOnly ? FileErrorKind::Create : FileErrorKind::Write, target,
                                    QString::fromLocal8Bit(std::strerror(readOnly ? EROFS : ENOSPC))));
            EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), before);
        }
    }

    // The batch office is the test's: the server left it running.
    EXPECT_EQ(office.Process().state(), QProcess::Running);
    ::kill(pid_t(-batchGroup), SIGTERM);
    office.Process().waitForFinished(30 * 60 * 1000);
    EXPECT_TRUE(GroupGone(batchGroup));
    qunsetenv("KILNAR_SOFFICE_CONNECT");

    // ---- the server starts its own office, and nothing of it outlives the export ----
    const QString own = dir.filePath("own.xls");
    EXPECT_EQ(Export(*SheetScene(), own).toStdString(), "");
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_GT(LastCalcOfficeGroup(), 0);
    EXPECT_TRUE(GroupGone(LastCalcOfficeGroup()));

    // The bridge killed in the middle: the error is reported, the office ended, no file.
    const QString killed = dir.filePath("killed.xls");
    frxSetProgressWindowMaker([] { return std::make_unique<KillingProgress>(); });
    const QString error = Export(*SheetScene(), killed, [](TfrxXLSExport &x) { x.ShowProgress = true; });
    frxSetProgressWindowMaker({});
    EXPECT_TRUE(error.contains(QStringLiteral("the spreadsheet server ended"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(killed));
    EXPECT_TRUE(GroupGone(LastCalcOfficeGroup()));

    // No office at all: the registry's error names the server and what is missing.
    qputenv("KILNAR_SOFFICE", QFile::encodeName(dir.filePath("no-such-soffice")));
    const QString missing = Export(*SheetScene(), dir.filePath("missing.xls"));
    qunsetenv("KILNAR_SOFFICE");
    EXPECT_TRUE(missing.contains(QStringLiteral("Invalid class string: 'Excel.Application'"))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(QStringLiteral("soffice is missing"))) << missing.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.xls")));
    UnRegisterAutomationObject(QStringLiteral("Excel.Application"));
    SetExecutableDirForTesting(QString());
}

} // namespace
