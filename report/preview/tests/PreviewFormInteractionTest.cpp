// The preview window driven as a user drives it: mouse clicks on its buttons and the outline, keys
// on the pages and in its boxes, the find dialog typed into. Each step is checked through the
// control's page, zoom and scroll position and the status bar.

#include "report/preview/tests/PreviewFormKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include "platform/gui/StatusBar.h"
#include "platform/rtl/SysUtils.h"
#include "report/preview/SearchDialog.h"

using namespace pform;

namespace {

class Interaction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        run = std::make_unique<WindowRun>(QStringLiteral("groups"),
                                          TfrxPreviewButtons(ProgramButtons()) + TfrxPreviewButtons{pbOutline});
        form = run->ShowPrepared();
        ASSERT_NE(form, nullptr);
        QApplication::setActiveWindow(form);
        pages = form->Preview->Workspace();
        pages->setFocus();
        count = run->Pages()->GetCount();
    }
    void TearDown() override { run.reset(); }

    void Click(QAction *button) { QTest::mouseClick(form->ToolBar->widgetForAction(button), Qt::LeftButton); }
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(pages, Qt::Key(key), modifiers); }
    QString Status() const { return form->StatusBar->PanelText(0); }
    QString PageOf(int page) const { return Format(frxResources()->Get(QStringLiteral("clPageOf")), {page, count}); }

    std::unique_ptr<WindowRun> run;
    TfrxPreviewForm *form = nullptr;
    TfrxPreviewWorkspace *pages = nullptr;
    int count = 0;
};

}  // namespace

TEST_F(Interaction, ZoomButtonsAndBox)
{
    Click(form->ZoomPlusB);
    EXPECT_DOUBLE_EQ(form->Preview->Zoom(), 1.25);
    EXPECT_EQ(form->ZoomCB->currentText(), QStringLiteral("125%"));
    Click(form->ZoomMinusB);
    Click(form->ZoomMinusB);
    EXPECT_DOUBLE_EQ(form->Preview->Zoom(), 0.75);
    EXPECT_EQ(form->ZoomCB->currentText(), QStringLiteral("75%"));
    // Choosing "200%" in the open list.
    form->ZoomCB->showPopup();
    QAbstractItemView *list = form->ZoomCB->view();
    const QModelIndex item = list->model()->index(5, 0);
    list->setCurrentIndex(item);
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(form->Preview->Zoom(), 2.0);
    EXPECT_EQ(form->ZoomCB->currentText(), QStringLiteral("200%"));
    // Typing into the box; the pages take the focus afterwards.
    QLineEdit *edit = form->ZoomCB->lineEdit();
    QTest::mouseDClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("50"));
    QTest::keyClick(edit, Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(form->Preview->Zoom(), 0.5);
    EXPECT_EQ(form->ZoomCB->currentText(), QStringLiteral("50%"));
    EXPECT_EQ(form->focusWidget(), pages);
}

TEST_F(Interaction, PageKeysAndThePageBox)
{
    ASSERT_EQ(count, 3);
    EXPECT_EQ(Status(), PageOf(1));
    Key(Qt::Key_PageDown);
    EXPECT_EQ(pages->VertPosition(), 300);
    EXPECT_EQ(form->Preview->PageNo(), 1);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(form->Preview->PageNo(), 2);
    EXPECT_EQ(Status(), PageOf(2));
    EXPECT_EQ(form->PageE->text(), QStringLiteral("2"));
    const int second = pages->VertPosition();
    EXPECT_GT(second, 300);
    Key(Qt::Key_End);
    EXPECT_EQ(form->Preview->PageNo(), 3);
    EXPECT_GT(pages->VertPosition(), second);
    Key(Qt::Key_Home);
    EXPECT_EQ(form->Preview->PageNo(), 1);
    EXPECT_EQ(pages->VertPosition(), 0);
    EXPECT_EQ(Status(), PageOf(1));
    // The navigation buttons.
    Click(form->LastB);
    EXPECT_EQ(form->Preview->PageNo(), 3);
    Click(form->PriorB);
    EXPECT_EQ(form->Preview->PageNo(), 2);
    // The wheel that the window's controls leave to it (here: over the toolbar's spacer) scrolls the
    // pages, with Ctrl it zooms. (Test events reach only their receiver.)
    const int before = pages->VertPosition();
    const QPoint at = form->ToolBar->widgetForAction(form->frTBPanel1)->mapTo(form, QPoint(4, 4));
    QWheelEvent down(at, form->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form, &down);
    EXPECT_EQ(pages->VertPosition(), before + 20);
    QWheelEvent zoom(at, form->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(form, &zoom);
    EXPECT_DOUBLE_EQ(form->Preview->Zoom(), 1.1);
    EXPECT_EQ(form->ZoomCB->currentText(), QStringLiteral("110%"));
    // The page box takes digits only; Enter goes to the page and back to the pages.
    QTest::mouseClick(form->PageE, Qt::LeftButton);
    form->PageE->selectAll();
    QTest::keyClicks(form->PageE, QStringLiteral("x3"));
    EXPECT_EQ(form->PageE->text(), QStringLiteral("3"));
    QTest::keyClick(form->PageE, Qt::Key_Return);
    EXPECT_EQ(form->Preview->PageNo(), 3);
    EXPECT_EQ(Status(), PageOf(3));
    EXPECT_EQ(form->focusWidget(), pages);
    // An emptied box shows the page again, with no message; a page past the last shows the last
    // one; no number longer than nine digits gets in.
    ScriptedUi ui;
    form->PageE->clear();
    QTest::keyClick(form->PageE, Qt::Key_Return);
    EXPECT_EQ(form->Preview->PageNo(), 3);
    EXPECT_EQ(form->PageE->text(), QStringLiteral("3"));
    form->PageE->clear();
    QTest::keyClicks(form->PageE, QStringLiteral("99999999999"));
    EXPECT_EQ(form->PageE->text(), QStringLiteral("999999999"));
    QTest::keyClick(form->PageE, Qt::Key_Return);
    EXPECT_EQ(form->Preview->PageNo(), form->Preview->PageCount());
}

TEST_F(Interaction, FindTextThenF3)
{
    frxLastSearchText().clear();
    ScriptedUi ui;
    ui.ExpectModal([](QDialog &d) {
        auto &dialog = dynamic_cast<TfrxSearchDialog &>(d);
        dialog.show();
        QTest::keyClicks(dialog.TextE, QStringLiteral("kiln"));
        QTest::mouseClick(dialog.OkB, Qt::LeftButton);
        return dialog.result();
    });
    Click(form->FindB);
    ui.VerifyAndClear();
    ui.ExpectMessage(frxResources()->Get(QStringLiteral("clStrNotFound")), MsgButton::Ok);
    ASSERT_TRUE(form->Preview->FindTextFound());
    EXPECT_EQ(frxSearchState().SearchText, QStringLiteral("kiln"));
    // F3 goes on through the kilns' titles (five) and the totals of those with more than one row
    // (three), each further down, and then tells that there is no more.
    int found = 1;
    int position = pages->VertPosition();
    while (found < 20) {
        Key(Qt::Key_F3);
        if (!form->Preview->FindTextFound())
            break;
        ++found;
        EXPECT_GE(pages->VertPosition(), position);
        position = pages->VertPosition();
    }
    EXPECT_EQ(found, 8);
    EXPECT_GT(position, pages->height());
}

TEST_F(Interaction, OutlineNodeClick)
{
    Click(form->OutlineB);
    EXPECT_TRUE(form->OutlineB->isChecked());
    QTreeWidget *tree = form->Preview->OutlineTree();
    ASSERT_TRUE(tree->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    // "Area C" > "Kiln 5": the third page, below its top.
    QTreeWidgetItem *area = tree->topLevelItem(2);
    ASSERT_GE(area->childCount(), 2);
    QTreeWidgetItem *kiln = area->child(1);
    EXPECT_EQ(kiln->text(0), QStringLiteral("Kiln 5"));
    tree->scrollToItem(kiln);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(kiln).center());
    EXPECT_EQ(form->Preview->PageNo(), 3);
    EXPECT_EQ(Status(), PageOf(3));
    const int atKiln = pages->VertPosition();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(area).center());
    EXPECT_EQ(form->Preview->PageNo(), 3);
    EXPECT_LT(pages->VertPosition(), atKiln);
    EXPECT_EQ(form->focusWidget(), pages);
    // The thumbnails button takes the pane over.
    Click(form->ThumbB);
    EXPECT_FALSE(form->OutlineB->isChecked());
    EXPECT_TRUE(form->Preview->ThumbnailVisible());
    Click(form->ThumbB);
    EXPECT_FALSE(form->Preview->ThumbnailVisible());
    EXPECT_FALSE(form->Preview->SplitterVisible());
}
