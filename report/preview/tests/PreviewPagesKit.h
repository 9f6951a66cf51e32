#pragma once

// What the tests of the prepared-page store share: a report with the real store and a test engine
// whose pass, position and running flag the test sets, design objects made in one line, pictures
// as PNG bytes, and page elements and rebuilt pages as text.

#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"

#include <QBuffer>
#include <QImage>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Streams.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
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

class Store : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        frxReportCoreStart();
        RegisterPNGGraphic();
        frxInstallPreviewPages();
        frxSetEngineMaker([](TfrxReport *report) { return std::make_unique<support::TestEngine>(report); });
    }
    static void TearDownTestSuite() { frxSetEngineMaker(nullptr); }

    void SetUp() override
    {
        report = std::make_unique<TfrxReport>(nullptr);
        report->SetName(QStringLiteral("Report1"));
        engine()->FinalPass = true;
    }

    TfrxPreviewPages *pages() { return static_cast<TfrxPreviewPages *>(report->PreviewPages()); }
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
