// The picture filters as an application that owns them offers them: the real preview window on a
// prepared report lists their descriptions in its export menu in the order they were made, in
// English and in Russian, and "PNG image" runs its dialog, then the save dialog, into files.

#include "report/preview/tests/PreviewFormKit.h"

#include <QDialog>
#include <QDir>
#include <QFile>

#include "platform/testmain/TestTools.h"
#include "report/core/tests/support/LanguageTables.h"
#include "report/export/ImageExport.h"
#include "report/export/tests/ImageFilterSet.h"

using namespace pform;

namespace {

QStringList MenuTexts(TfrxPreviewForm *form)
{
    QStringList texts;
    for (QAction *item : form->ExportPopup->actions())
        texts << item->text();
    return texts;
}

} // namespace

TEST(ImageExportMenu, PreviewListsTheSixFiltersAndExportsPng)
{
    const QString artefacts = QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export");
    QDir().mkpath(artefacts);
    const struct {
        const char *language;
        QStringList menu;
    } languages[] = {
        {"English", {"BMP image...", "TIFF image...", "JPEG image...", "GIF image...", "EMF metafile...", "PNG image..."}},
        {"Russian",
         {"Рисунок BMP...", "Рисунок TIFF...", "Рисунок JPEG...", "Рисунок GIF...", "Метафайл EMF...",
          "Рисунок PNG..."}},
    };
    const support::BuiltInTablesAfter restore;
    for (const auto &l : languages) {
        SCOPED_TRACE(l.language);
        frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/%1.frc").arg(l.language));
        WindowRun run;
        ImageFilterSet filters;
        auto &[bmp, tif, jpg, gif, emf, png] = filters;
        for (TfrxCustomExportFilter *f : std::initializer_list<TfrxCustomExportFilter *>{&bmp, &tif, &jpg, &gif, &emf, &png})
            f->ShowProgress = false;
        TfrxPreviewForm *form = run.ShowPrepared();
        ASSERT_NE(form, nullptr);
        const int pages = run.Pages()->GetCount();
        ASSERT_GE(pages, 2);
        EXPECT_EQ(MenuTexts(form), l.menu);
        if (QLatin1String(l.language) != QLatin1String("English"))
            continue;

        // JPEG and GIF: the dialog as the menu opens it, kept to be looked at, then cancelled.
        ScriptedUi ui;
        for (auto [index, name] : {std::pair{2, "jpeg"}, std::pair{3, "gif"}}) {
            ui.ExpectModal([&, name = name](QDialog &dialog) {
                dialog.show();
                dialog.grab().save(artefacts + QStringLiteral("/%1-dialog.png").arg(QLatin1String(name)));
                return 2;
            });
            form->ExportPopup->actions()[index]->trigger();
            ui.VerifyAndClear();
        }

        // PNG: the dialog accepted as it stands (separate files), then the save dialog.
        QTemporaryDir dir;
        ui.ExpectModal([](QDialog &) { return int(QDialog::Accepted); });
        ui.ExpectSaveFile(dir.filePath(QStringLiteral("groups.png")));
        form->ExportPopup->actions()[5]->trigger();
        ui.VerifyAndClear();
        QStringList expected;
        for (int i = 1; i <= pages; ++i)
            expected << QStringLiteral("groups.%1.png").arg(i);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
        EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/identify"),
                          {QStringLiteral("-format"), QStringLiteral("%m %w"), dir.filePath(expected[0])}),
                  "PNG 794");
    }
}
