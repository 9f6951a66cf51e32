#pragma once

// What the tests of prepared-report files share: a store saved to bytes and loaded from them, and
// everything a reader of the store sees (pages rebuilt and drawn, outline, anchors, logical page
// numbers) as text to compare.

#include <QFile>
#include <QRegularExpression>

#include "platform/graphics/RecordingCanvas.h"
#include "report/preview/tests/PreviewPagesKit.h"

namespace kit {

inline QByteArray SaveBytes(TfrxCustomPreviewPages *pages)
{
    TMemoryStream stream;
    pages->SaveToStream(&stream);
    return stream.Bytes();
}

inline void LoadBytes(TfrxCustomPreviewPages *pages, const QByteArray &bytes, bool partial = false)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    pages->LoadFromStream(&stream, partial);
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The file as a loaded store writes it again: the reader keeps one blank of those that follow an
// element's name (a picture view's difference text starts with two).
inline QByteArray AsWrittenAgain(const QByteArray &bytes)
{
    static const QRegularExpression doubled(QStringLiteral("(<[^ />]+)  +"));
    return QString::fromUtf8(bytes).replace(doubled, QStringLiteral("\\1 ")).toUtf8();
}

// A page as the recording canvas sees it: through DrawPage, or view by view in page order while
// this build has no page drawing.
inline QString Drawing(TfrxPreviewPages *pages, int index)
{
    RecordingCanvas canvas;
    try {
        pages->DrawPage(index, &canvas, 1, 1, 0, 0);
        return canvas.Text();
    } catch (const Exception &e) {
        if (!e.Message().contains(u"is not available in this build"))
            throw;
    }
    canvas.Clear();
    TList *all = pages->GetPage(index)->GetAllObjects();
    for (int i = 0; i < all->Count(); ++i)
        if (auto *view = dynamic_cast<TfrxView *>(all->Item<TfrxComponent>(i)))
            view->Draw(&canvas, 1, 1, 0, 0);
    return canvas.Text();
}

// What a reader of the store sees: every page rebuilt and drawn, the outline, the anchors and the
// logical page numbers.
inline QStringList Snapshot(TfrxPreviewPages *pages)
{
    QStringList snapshot;
    for (int p = 0; p < pages->GetCount(); ++p)
        snapshot << QStringLiteral("page %1\n").arg(p) + PageText(pages->GetPage(p)) + Drawing(pages, p);
    for (const char *name : {"outline", "anchors", "logicalpagenumbers"})
        snapshot << ElementText(pages->RootChild(QString::fromLatin1(name)));
    return snapshot;
}

} // namespace kit
