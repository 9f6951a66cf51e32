#pragma once

// Test equipment for the OpenDocument exports: small hand-made reports fed to a filter in the
// export walker's order, and the independent read-back of a written file as JSON.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <memory>

#include "report/core/MemoView.h"
#include "report/export/ODFExport.h"
#include "report/export/tests/RtfTestTools.h"

namespace odftest {

using rtftest::Memo;
using rtftest::NewBand;
using rtftest::NewPage;
using rtftest::Picture;

// Three pages; on each two rows of two equal cells with an empty row between them, starting
// below the page's top so that the sheet has empty rows around each page's content.
inline std::unique_ptr<MatrixScene> ThreePagesScene()
{
    auto scene = std::make_unique<MatrixScene>();
    for (int i = 1; i <= 3; ++i) {
        auto page = NewPage();
        auto *band = NewBand(page.get(), 40, 100);
        Memo(band, 0, 0, 100, 20, QStringLiteral("Page %1 left").arg(i));
        Memo(band, 100, 0, 100, 20, QStringLiteral("Page %1 right").arg(i));
        Memo(band, 0, 40, 100, 20, QStringLiteral("Row 2 of %1").arg(i));
        Memo(band, 100, 40, 100, 20, QStringLiteral("Row 2 right %1").arg(i));
        scene->Pages.push_back(std::move(page));
    }
    return scene;
}

inline TfrxMemoView *Numeric(TfrxComponent *band, Extended l, Extended t, const QString &text)
{
    TfrxMemoView *m = Memo(band, l, t, 100, 20, text);
    m->DisplayFormat()->Kind = fkNumeric;
    m->DisplayFormat()->DecimalSeparator = QStringLiteral(",");
    m->DisplayFormat()->FormatStr = QStringLiteral("%2.2n");
    return m;
}

// One page: a 3 x 2 object, numbers, spaces, links, a two-line memo, a tagged memo, two pictures.
inline std::unique_ptr<MatrixScene> CasesScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage();
    auto *band = NewBand(page.get(), 0, 300);
    Memo(band, 0, 0, 300, 40, QStringLiteral("big"));
    Memo(band, 300, 20, 100, 20, QStringLiteral("d"));
    Numeric(band, 0, 40, QStringLiteral("1 234,50"));
    Numeric(band, 100, 40, QStringLiteral("1.234,50"));
    Memo(band, 200, 40, 100, 20, QStringLiteral("a   b"));
    Memo(band, 0, 60, 100, 20, QStringLiteral("a  "));
    Memo(band, 100, 60, 100, 20, QStringLiteral("x y"));
    Memo(band, 200, 60, 100, 20, QStringLiteral("anchor"))->URL = QStringLiteral("#a");
    Memo(band, 0, 80, 100, 20, QStringLiteral("mail"))->URL = QStringLiteral("@x");
    Memo(band, 100, 80, 200, 40, QStringLiteral("web\r\nsite"))->URL = QStringLiteral("http://example.org/?a=1&b=2");
    Memo(band, 0, 120, 200, 40, QStringLiteral("line one\r\nline two"));
    Memo(band, 0, 160, 300, 40, QStringLiteral("a & b < c\r\n<b>x</b> y\tz"))->AllowHTMLTags = true;
    Picture(band, 0, 200, 100, 50, 8, 4);
    Picture(band, 100, 200, 100, 50, 4, 8);
    scene->Pages.push_back(std::move(page));
    return scene;
}

inline void ExportFile(MatrixScene &scene, const QString &path, bool text,
                       const std::function<void(TfrxODFExport &)> &setup)
{
    std::unique_ptr<TfrxODFExport> filter;
    if (text)
        filter = std::make_unique<TfrxODTExport>(nullptr);
    else
        filter = std::make_unique<TfrxODSExport>(nullptr);
    filter->ShowProgress = false;
    filter->ShowDialog = false;
    filter->FileName = path;
    setup(*filter);
    scene.Export(*filter);
}

// The checker's summary of the file; a failed read-back fails the test.
inline QJsonObject ReadBack(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KILNAR_ODF_CHECKER), path});
    p.waitForFinished(30 * 60 * 1000);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// "mimetype" first, stored, without an extra field; the thumbnail a JPEG; the generator named.
inline void CheckContainer(const QJsonObject &doc, bool text)
{
    const QJsonArray first = doc[QStringLiteral("entries")].toArray().first().toArray();
    EXPECT_EQ(first, QJsonArray({QStringLiteral("mimetype"), 0, 0}));
    EXPECT_EQ(doc[QStringLiteral("mimetype")].toString(),
              QStringLiteral("application/vnd.oasis.opendocument.") + (text ? "text" : "spreadsheet"));
    EXPECT_TRUE(doc[QStringLiteral("thumbnail")].toString().startsWith(QStringLiteral("JPEG ")))
        << doc[QStringLiteral("thumbnail")].toString().toStdString();
    EXPECT_TRUE(doc[QStringLiteral("meta")].toString().contains(QStringLiteral("<meta:generator>ZovaRizoza 4.15<")));
}

// The texts of a row's cells, joined by "|".
inline QString CellTexts(const QJsonObject &row)
{
    QStringList out;
    for (const auto &c : row[QStringLiteral("cells")].toArray()) {
        const QJsonArray ps = c.toObject()[QStringLiteral("p")].toArray();
        if (!ps.isEmpty())
            out << ps.first().toString();
    }
    return out.join(u'|');
}

} // namespace odftest
