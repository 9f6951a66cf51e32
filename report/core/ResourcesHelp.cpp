/*
 * Opens the program's help through an exchangeable viewer function and supplies the glyphs of the
 * preview toolbar. Help builds one string from the help file's path and, for a listed class, its
 * topic, and hands it to frxDisplayHHTopic. The glyphs are unpacked and cut on the first request
 * and then kept in the table object.
 */
#include "report/core/HelpViewer.h"

#include "platform/rtl/AppPaths.h"
#include <QFile>

#include "platform/rtl/Streams.h"
#include "report/core/GZip.h"
#include "report/core/ImageStrip.h"
#include "report/core/Resources.h"

namespace {
std::function<void(const QString &)> &Viewer()
{
    // Empty until frxSetHelpViewer installs a function; frxDisplayHHTopic does nothing before
    // that.
    static std::function<void(const QString &)> viewer;
    return viewer;
}

struct HelpTopic {
    const char *className;
    const char *topic;
};

const HelpTopic kTopics[] = {
    {"TfrxDesignerForm", "Designer.htm"},
    {"TfrxOptionsEditor", "Designer_options.htm"},
    {"TfrxReportEditorForm", "Report_options.htm"},
    {"TfrxPageEditorForm", "Page_options.htm"},
    {"TfrxCrossEditorForm", "Cross_tab_reports.htm"},
    {"TfrxChartEditorForm", "Diagrams.htm"},
    {"TfrxSyntaxMemo", "Script.htm"},
    {"TfrxDialogPage", "Dialogue_forms.htm"},
    {"TfrxDialogComponent", "Data_access_components.htm"},
    {"TfrxVarEditorForm", "Variables.htm"},
    {"TfrxHighlightEditorForm", "Conditional_highlighting.htm"},
    {"TfrxSysMemoEditorForm", "Inserting_aggregate_function.htm"},
    {"TfrxFormatEditorForm", "Values_formatting.htm"},
    {"TfrxGroupEditorForm", "Report_with_groups.htm"},
    {"TfrxPictureEditorForm", "Picture_object.htm"},
    {"TfrxMemoEditorForm", "Text_object.htm"},
    {"TfrxSQLEditorForm", "TfrxADOQuery.htm"},
};
} // namespace

void frxDisplayHHTopic(const QString &text)
{
    if (Viewer())
        Viewer()(text);
}

void frxSetHelpViewer(std::function<void(const QString &text)> viewer)
{
    Viewer() = std::move(viewer);
}

void TfrxResources::Help(const QString &className)
{
    QString topic;
    if (!className.isEmpty()) {
        for (const HelpTopic &t : kTopics) {
            // The whole class name must match, so a descendant of a listed class gets no topic of
            // its own and the help file is named alone.
            if (className.compare(QLatin1String(t.className), Qt::CaseInsensitive) == 0)
                topic += QStringLiteral("::/") + QLatin1String(t.topic);
        }
    }
    frxDisplayHHTopic(ExecutableDir() + QStringLiteral("/DEVozu.rid") + topic);
}

// The glyph strip is kept as the library keeps compressed data: gzip of a bitmap file.
const QList<QImage> &TfrxResources::GetPreviewButtonImages()
{
    // An empty list is the sign that nothing was loaded yet, so after a failed open the next call
    // tries again.
    if (FPreviewButtonImages.isEmpty()) {
        // Resources linked in from a static library are registered by this call; without it the
        // path below may not be found.
        Q_INIT_RESOURCE(images);
        QFile file(QStringLiteral(":/report/images/PreviewButtons.bmp.gz"));
        if (file.open(QIODevice::ReadOnly)) {
            TMemoryStream packed;
            const QByteArray bytes = file.readAll();
            packed.Write(bytes.constData(), bytes.size());
            // Back to the start, as the unpacking reads from the current position.
            packed.SetPosition(0);
            TMemoryStream bitmap;
            frxDecompressStream(&packed, &bitmap);
            QImage strip;
            strip.loadFromData(QByteArray(static_cast<const char *>(bitmap.Memory()), int(bitmap.Size())), "BMP");
            SetPreviewButtonImages(strip, true);
        }
    }
    return FPreviewButtonImages;
}

void TfrxResources::SetPreviewButtonImages(const QImage &strip, bool clear)
{
    if (clear)
        FPreviewButtonImages.clear();
    frxAssignImages(strip, 16, 16, FPreviewButtonImages);
}
