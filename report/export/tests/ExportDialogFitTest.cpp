// The HTML and OpenDocument dialogs in each of the four languages: every caption shown whole and
// the page-range hint at its full height, inside the dialog, which keeps at least its designed
// size. The German dialogs, whose texts run longest, are kept as screenshots.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>

#include "report/core/Resources.h"
#include "report/export/HTMLExportDialog.h"
#include "report/export/ODFExportDialog.h"

namespace {

// What of the widget's text the dialog cuts off; empty when it shows all of it.
std::string Cut(QWidget *dialog, QWidget *w)
{
    const QRect inDialog(w->mapTo(dialog, QPoint(0, 0)), w->size());
    if (!dialog->rect().contains(inDialog))
        return "outside the dialog";
    if (auto *label = qobject_cast<QLabel *>(w); label && label->wordWrap()) {
        if (w->height() < label->heightForWidth(w->width()))
            return "wrapped text cut at the bottom";
        return {};
    }
    if (w->width() < w->minimumSizeHint().width() || w->height() < w->minimumSizeHint().height())
        return "text cut";
    if (auto *group = qobject_cast<QGroupBox *>(w);
        group && group->fontMetrics().horizontalAdvance(group->title()) + 16 > group->width())
        return "title cut";
    return {};
}

} // namespace

TEST(ExportDialogFit, EveryTextShownWholeInEachLanguage)
{
    QDir().mkpath(QStringLiteral(KILNAR_ARTEFACTS_DIR));
    for (const char *language : {"Russian", "English", "German", "French"}) {
        SCOPED_TRACE(language);
        frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/%1.frc").arg(language));
        TfrxHTMLExportDialog html;
        TfrxODFExportDialog odf;
        odf.setWindowTitle(frxResources()->Get(QStringLiteral("ODSExport")));
        struct Dialog {
            QDialog *dialog;
            QSize designed;
            const char *name;
        };
        for (const Dialog &d : {Dialog{&html, QSize(290, 302), "html"}, Dialog{&odf, QSize(277, 263), "odf"}}) {
            SCOPED_TRACE(d.name);
            d.dialog->show();
            EXPECT_GE(d.dialog->width(), d.designed.width());
            EXPECT_GE(d.dialog->height(), d.designed.height());
            for (QWidget *w : d.dialog->findChildren<QWidget *>()) {
                if (!w->isVisible() || !(qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) ||
                                         qobject_cast<QGroupBox *>(w)))
                    continue;
                EXPECT_EQ(Cut(d.dialog, w), "") << w->objectName().toStdString();
            }
            if (QLatin1String(language) == QLatin1String("German"))
                d.dialog->grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/%1-export-dialog-de.png").arg(d.name));
            d.dialog->hide();
        }
    }
}
