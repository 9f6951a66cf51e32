#pragma once

// The trace of a prepared report, read through any store's GetCount and GetPage: an XML document
// with, per page, its index, source page, size and body height; per band and object in page
// order, name, class, absolute left, top, width and height, a memo's text and a picture's
// ImageIndex; then the outline, the anchors and the logical page numbers. Numbers are rounded to
// four decimals and written with '.'. Golden traces live in report/core/tests/golden/; a test that
// finds a difference writes the actual trace beside the build, and rewrites the golden one only
// with KILNAR_UPDATE_GOLDEN=1.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <cmath>
#include <functional>

#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Services.h"
#include "report/core/Views.h"

namespace support {

struct TraceAnchor {
    QString text;
    int page = 0;
    int top = 0;
};

// A store that can list its anchors (the store interface itself only answers look-ups).
class TraceAnchorSource
{
public:
    virtual ~TraceAnchorSource() = default;
    virtual QList<TraceAnchor> TraceAnchors() = 0;
};

inline QString TraceNumber(double value)
{
    double rounded = std::round(value * 10000.0) / 10000.0;
    if (rounded == 0)
        rounded = 0;  // no "-0"
    QString text = QString::number(rounded, 'f', 4);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

inline QString TraceEscape(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': result += QStringLiteral("&amp;"); break;
        case '<': result += QStringLiteral("&lt;"); break;
        case '>': result += QStringLiteral("&gt;"); break;
        case '"': result += QStringLiteral("&quot;"); break;
        default:
            if (c.unicode() < 32)
                result += QStringLiteral("&#%1;").arg(c.unicode());
            else
                result += c;
        }
    }
    return result;
}

inline QString WriteTrace(TfrxCustomPreviewPages *store)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<trace>\n");
    auto attr = [](const char *name, const QString &value) {
        return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), TraceEscape(value));
    };
    std::function<void(TfrxComponent *, int)> object = [&](TfrxComponent *c, int depth) {
        const QString indent(depth * 2, u' ');
        const bool band = c->AsBand() != nullptr;
        QString line = indent + (band ? QStringLiteral("<band") : QStringLiteral("<object"));
        line += attr("name", c->Name()) + attr("class", c->ClassName());
        line += attr("left", TraceNumber(double(c->AbsLeft()))) + attr("top", TraceNumber(double(c->AbsTop())));
        line += attr("width", TraceNumber(double(c->Width()))) + attr("height", TraceNumber(double(c->Height())));
        if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(c)) {
            // As the drawing and export walkers do: "[TotalPages#]" becomes the page count.
            memo->MacroTotalPages = store->GetCount();
            memo->ExtractMacros();
            QString text = memo->Text();
            if (text.endsWith(QStringLiteral("\r\n")))
                text.chop(2);
            line += attr("text", text);
        }
        if (auto *picture = dynamic_cast<TfrxPictureView *>(c))
            line += attr("imageindex", QString::number(picture->ImageIndex));
        if (c->ChildCount() == 0) {
            out += line + QStringLiteral("/>\n");
            return;
        }
        out += line + QStringLiteral(">\n");
        for (int i = 0; i < c->ChildCount(); ++i)
            object(c->TfrxComponent::Child(i), depth + 1);
        out += indent + (band ? QStringLiteral("</band>\n") : QStringLiteral("</object>\n"));
    };

    for (int i = 0; i < store->GetCount(); ++i) {
        TfrxReportPage *page = store->GetPage(i);
        const TfrxPoint size = store->GetPageSize(i);
        QString line = QStringLiteral("  <page") + attr("index", QString::number(i));
        if (page) {
            // The paper less its margins (an endless page's paper is what it grew to; the size
            // answered is in whole pixels).
            const double body = double((page->PaperHeight() - page->TopMargin - page->BottomMargin) * fr01cm);
            line += attr("source", page->Name()) + attr("bodyheight", TraceNumber(body));
        }
        line += attr("width", TraceNumber(double(size.X))) + attr("height", TraceNumber(double(size.Y)));
        if (!page || page->ChildCount() == 0) {
            out += line + QStringLiteral("/>\n");
            continue;
        }
        out += line + QStringLiteral(">\n");
        for (int k = 0; k < page->ChildCount(); ++k)
            object(page->TfrxComponent::Child(k), 2);
        out += QStringLiteral("  </page>\n");
    }

    if (TfrxCustomOutline *outline = store->Outline()) {
        out += QStringLiteral("  <outline>\n");
        std::function<void(int)> level = [&](int depth) {
            const int count = outline->GetCount();
            for (int i = 0; i < count; ++i) {
                QString text;
                int page = 0, top = 0;
                outline->GetItem(i, text, page, top);
                const QString indent(depth * 2, u' ');
                out += indent + QStringLiteral("<item") + attr("text", text) + attr("page", QString::number(page)) +
                       attr("top", QString::number(top));
                outline->LevelDown(i);
                if (outline->GetCount() == 0) {
                    out += QStringLiteral("/>\n");
                } else {
                    out += QStringLiteral(">\n");
                    level(depth + 1);
                    out += indent + QStringLiteral("</item>\n");
                }
                outline->LevelUp();
            }
        };
        outline->LevelRoot();
        level(2);
        out += QStringLiteral("  </outline>\n");
    }

    if (auto *anchors = dynamic_cast<TraceAnchorSource *>(store)) {
        out += QStringLiteral("  <anchors>\n");
        for (const TraceAnchor &anchor : anchors->TraceAnchors())
            out += QStringLiteral("    <item") + attr("text", anchor.text) + attr("page", QString::number(anchor.page)) +
                   attr("top", QString::number(anchor.top)) + QStringLiteral("/>\n");
        out += QStringLiteral("  </anchors>\n");
    }

    out += QStringLiteral("  <logicalpagenumbers>\n");
    const int current = store->CurrentPage;
    for (int i = 0; i < store->GetCount(); ++i) {
        store->CurrentPage = i;
        out += QStringLiteral("    <page") + attr("index", QString::number(i)) +
               attr("n", QString::number(store->GetLogicalPageNo())) +
               attr("t", QString::number(store->GetLogicalTotalPages())) + QStringLiteral("/>\n");
    }
    store->CurrentPage = current;
    out += QStringLiteral("  </logicalpagenumbers>\n</trace>\n");
    return out;
}

// Compares a trace with its golden file (report/core/tests/golden/<name>.xml). On a difference the
// actual trace is written to <build>/traces/<name>.xml; with KILNAR_UPDATE_GOLDEN=1 the golden file
// is rewritten instead (and the comparison passes). Answers the path of the trace written for
// checking (the golden file when equal, else the actual one).
struct GoldenResult {
    bool equal = false;
    QString actualPath;
    QString goldenPath;
};

inline QString TraceOutputDir()
{
#ifdef KILNAR_BIN_DIR
    const QString dir = QStringLiteral(KILNAR_BIN_DIR "/../traces");
#else
    const QString dir = QDir::currentPath() + QStringLiteral("/traces");
#endif
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Writes a trace beside the build (for checking without a golden file); answers its path.
inline QString WriteTraceFile(const QString &name, const QString &trace)
{
    const QString path = TraceOutputDir() + u'/' + name + QStringLiteral(".xml");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(trace.toUtf8());
    return path;
}

inline GoldenResult CompareGolden(const QString &goldenDir, const QString &name, const QString &trace)
{
    GoldenResult result;
    result.goldenPath = goldenDir + u'/' + name + QStringLiteral(".xml");
    result.actualPath = TraceOutputDir() + u'/' + name + QStringLiteral(".xml");
    const QByteArray bytes = trace.toUtf8();
    QFile actual(result.actualPath);
    if (actual.open(QIODevice::WriteOnly))
        actual.write(bytes);
    actual.close();
    if (qEnvironmentVariable("KILNAR_UPDATE_GOLDEN") == u"1") {
        QFile golden(result.goldenPath);
        if (golden.open(QIODevice::WriteOnly))
            golden.write(bytes);
        result.equal = true;
        return result;
    }
    QFile golden(result.goldenPath);
    result.equal = golden.open(QIODevice::ReadOnly) && golden.readAll() == bytes;
    return result;
}

}  // namespace support
