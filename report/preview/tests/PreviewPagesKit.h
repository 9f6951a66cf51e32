#pragma once

// What the tests of the prepared-page store share: a report with the real store and a test engine
// whose pass, position and running flag the test sets, design objects made in one line, pictures
// as PNG bytes, and page elements and rebuilt pages as text.

#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QRegularExpression>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Streams.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/core/XMLDocument.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PreviewPages.h"

namespace kit {

template <class T>
T *Make(TfrxComponent *parent, const QString &name, Extended left = 0, Extended top = 0, Extended width = 100,
        Extended height = 20)
{
    auto *object = new T(parent);
    object->SetName(name);
    object->SetBounds(left, top, width, height);
    return object;
}

// A PNG of the size, its pixels a pattern of the seed.
inline QByteArray PngBytes(int width, int height, int seed = 0)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed * 31) & 255, (y * 13 + seed) & 255, (x + y + seed * 5) & 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

inline void LoadPicture(TfrxPictureView *view, const QByteArray &bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    view->LoadPictureFromStream(&stream);
}

// What the graphic writes.
inline QByteArray GraphicBytes(TGraphic *graphic)
{
    TMemoryStream stream;
    graphic->SaveToStream(&stream);
    return stream.Bytes();
}

// An element as it stands in the document, without line breaks.
inline QString ElementText(TfrxXMLItem *item)
{
    TMemoryStream stream;
    TfrxXMLWriter writer(stream);
    writer.WriteRootItem(item);
    return QString::fromUtf8(stream.Bytes());
}

// Every object of a rebuilt page: its class, name and whole attribute text, one per line.
inline QString PageText(TfrxReportPage *page)
{
    QString text = page->ClassName() + u' ' + page->AllDiff(nullptr) + u'\n';
    TList *all = page->GetAllObjects();
    for (int i = 0; i < all->Count(); ++i) {
        auto *object = all->Item<TfrxComponent>(i);
        text += object->ClassName() + u' ' + object->Name() + u' ' + object->AllDiff(nullptr) + u'\n';
    }
    return text;
}

// The store with a record of what the engine handed it in the final pass: per output page, each
// object written (and its written descendants) as its class and whole attribute text. Objects the
// engine cuts and pastes elsewhere (a block kept together) move in the record too, their tops and
// lefts shifted as asked.
class RecordingPages : public TfrxPreviewPages
{
public:
    using TfrxPreviewPages::TfrxPreviewPages;

    void AddObject(TfrxComponent *object) override
    {
        TfrxPreviewPages::AddObject(object);
        if (Engine() && !Engine()->FinalPass)
            return;
        QStringList lines;
        Record(object, lines);
        Handovers[CurrentPage].append({lines, object->Left(), object->Top()});
        Handed[CurrentPage] += lines;
    }
    void CutObjects(int position) override
    {
        TfrxPreviewPages::CutObjects(position);
        QList<Handover> &page = Handovers[CurrentPage];
        while (position >= 0 && page.size() > position)
            FCut.append(page.takeAt(position));
        Flatten(CurrentPage);
    }
    void DeleteObjects(int position) override
    {
        TfrxPreviewPages::DeleteObjects(position);
        QList<Handover> &page = Handovers[CurrentPage];
        while (position >= 0 && page.size() > position)
            page.removeLast();
        Flatten(CurrentPage);
    }
    void PasteObjects(Extended x, Extended y) override
    {
        TfrxPreviewPages::PasteObjects(x, y);
        if (FCut.isEmpty())
            return;
        const Extended dx = x - FCut.front().left, dy = y - FCut.front().top;
        for (Handover &cut : FCut) {
            if (!cut.lines.isEmpty()) {
                Shift(cut.lines[0], QStringLiteral("Left"), cut.left, cut.left + dx);
                Shift(cut.lines[0], QStringLiteral("Top"), cut.top, cut.top + dy);
            }
            Handovers[CurrentPage].append({cut.lines, cut.left + dx, cut.top + dy});
        }
        FCut.clear();
        Flatten(CurrentPage);
    }
    // The same text of every object of a rebuilt page.
    static QStringList Rebuilt(TfrxReportPage *page)
    {
        QStringList list;
        for (int i = 0; i < page->ChildCount(); ++i)
            Record(page->Child(i), list);
        return list;
    }

    QMap<int, QStringList> Handed;

private:
    struct Handover
    {
        QStringList lines;
        Extended left, top;
    };
    void Flatten(int page)
    {
        QStringList &flat = Handed[page];
        flat.clear();
        for (const Handover &handover : Handovers.value(page))
            flat += handover.lines;
    }
    // The attribute's value as the whole attribute text writes it, moved.
    static void Shift(QString &text, const QString &attribute, Extended from, Extended to)
    {
        text.replace(QRegularExpression(QStringLiteral("(^| )%1=\"%2\"")
                                            .arg(attribute, QRegularExpression::escape(frxFloatToStr(from)))),
                     QStringLiteral("\\1%1=\"%2\"").arg(attribute, frxFloatToStr(to)));
    }
    QMap<int, QList<Handover>> Handovers;
    QList<Handover> FCut;

    static void Record(TfrxComponent *object, QStringList &list)
    {
        if (!object->Visible() || !object->ObjectStyle().Contains(csPreviewVisible))
            return;
        list << object->ClassName() + u' ' + object->AllDiff(nullptr);
        for (int i = 0; i < object->ChildCount(); ++i)
            Record(object->Child(i), list);
    }
};

// An attribute that may differ between what the engine handed over and what the store rebuilds,
// and why.
struct AllowedDifference
{
    QString Attribute;
    const char *Reason;
};

// Removes the allowed attributes (name="value") from a whole attribute text.
inline QString WithoutAllowed(QString text, const QList<AllowedDifference> &allowed)
{
    for (const AllowedDifference &a : allowed)
        text.remove(QRegularExpression(QStringLiteral("(^| )%1=\"[^\"]*\"").arg(QRegularExpression::escape(a.Attribute))));
    return text;
}

// Each rebuilt object of every page against the object handed over in the final pass; answers
// the differences found beyond the allowed ones.
inline QStringList StrongestCheck(RecordingPages *pages, const QList<AllowedDifference> &allowed)
{
    QStringList faults;
    // Fresh pages: whoever read them before (a trace expands macros) may have changed them.
    pages->ClearPageCache();
    for (int p = 0; p < pages->GetCount(); ++p) {
        const QStringList rebuilt = RecordingPages::Rebuilt(pages->GetPage(p));
        const QStringList handed = pages->Handed.value(p);
        if (rebuilt.size() != handed.size())
            faults << QStringLiteral("page %1: %2 objects rebuilt, %3 handed over").arg(p).arg(rebuilt.size()).arg(handed.size());
        for (qsizetype i = 0; i < qMin(rebuilt.size(), handed.size()); ++i)
            if (WithoutAllowed(rebuilt[i], allowed) != WithoutAllowed(handed[i], allowed))
                faults << QStringLiteral("page %1 object %2:\n  handed  %3\n  rebuilt %4").arg(p).arg(i).arg(handed[i], rebuilt[i]);
    }
    return faults;
}

class Store : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        frxReportCoreStart();
        RegisterPNGGraphic();
        frxInstallPreviewPages();
        frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<RecordingPages>(report); });
        frxSetEngineMaker([](TfrxReport *report) { return std::make_unique<support::TestEngine>(report); });
    }
    static void TearDownTestSuite() { frxSetEngineMaker(nullptr); }

    void SetUp() override
    {
        report = std::make_unique<TfrxReport>(nullptr);
        report->SetName(QStringLiteral("Report1"));
        engine()->FinalPass = true;
    }

    RecordingPages *pages() { return static_cast<RecordingPages *>(report->PreviewPages()); }
    TfrxCustomEngine *engine() { return report->Engine(); }
    TfrxXMLItem *element(int index) { return pages()->PagesElement()->GetItems(index); }

    // A design page with a data band at top 20 holding one memo.
    TfrxReportPage *DesignPage(const QString &name)
    {
        auto *page = Make<TfrxReportPage>(report.get(), name);
        page->SetPaperSize(9);
        return page;
    }

    std::unique_ptr<TfrxReport> report;
};

} // namespace kit
