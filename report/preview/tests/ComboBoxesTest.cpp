// The flat combo boxes, offscreen.
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "report/preview/ComboBoxes.h"
#include "report/preview/DockLayout.h"

TEST(MixColors, PerCentAndPerMille)
{
    struct Case { TColor c1, c2; int amount; TColor expected; };
    const Case cases[] = {
        {clWhite, clBlack, 30, 0x4D4D4D},   // (255 * 30 + 50) div 100 = 77 per byte
        {clWhite, clBlack, 300, 0x4D4D4D},  // per mille from 100 on
        {clWhite, clBlack, 0, clBlack},
        {clWhite, clBlack, 1000, clWhite},
        {0x0000FF, 0xFF0000, 50, 0x800080}, // each byte on its own: (255 * 50 + 50) div 100 = 128
        {clWindow, clBlack, 100, 0x1A1A1A}, // 100 per mille of the window's white: 26 per byte
    };
    for (const Case &c : cases)
        EXPECT_EQ(MixColors(c.c1, c.c2, c.amount), c.expected) << c.amount;
    // A system colour is taken at its value.
    EXPECT_EQ(MixColors(clHighlight, clWindow, 30), MixColors(ColorToRGB(clHighlight), ColorToRGB(clWindow), 30));
}

TEST(FlatComboBox, ListWidthAndHeight)
{
    QWidget host;
    host.resize(300, 200);
    TfrxComboBox combo(&host);
    combo.setGeometry(10, 10, 49, 21);
    combo.SetListWidth(100);
    combo.SetItems({"25%", "50%", "75%"});
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(combo.DropDownCount(), 8);
    EXPECT_EQ(combo.GetListHeight(), 3 * combo.ItemHeight() + 2);
    combo.showPopup();
    ASSERT_TRUE(combo.DroppedDown());
    QWidget *list = combo.ListWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->width(), 100);
    EXPECT_EQ(list->height(), 3 * combo.ItemHeight() + 2);
    EXPECT_EQ(list->geometry().top(), combo.mapToGlobal(QPoint(0, 0)).y() + combo.height());
    combo.hidePopup();

    // Without a list width of its own the list is as wide as the control.
    combo.SetListWidth(0);
    combo.showPopup();
    EXPECT_EQ(combo.ListWindow()->width(), 49);
    combo.hidePopup();

    // An item longer than the list width widens the list to show it whole, and each row is as
    // wide as the list shows it (a click on a row lands in the list).
    combo.SetListWidth(100);
    const QString longItem(30, u'W');
    combo.SetItems({"25%", longItem});
    combo.showPopup();
    EXPECT_EQ(combo.ListWindow()->width(), combo.fontMetrics().horizontalAdvance(longItem) + 4 + 2);
    for (int row : {0, 1})
        EXPECT_EQ(combo.view()->visualRect(combo.model()->index(row, 0)).width(), combo.view()->viewport()->width());
    combo.hidePopup();
    combo.SetItems({"25%", "50%", "75%"});

    TfrxComboBox empty(&host);
    EXPECT_EQ(empty.GetListHeight(), empty.ItemHeight() + 2);
    empty.SetDropDownCount(0);
    empty.SetItems({"a", "b"});
    EXPECT_EQ(empty.GetListHeight(), empty.ItemHeight() + 2);
    // More items than DropDownCount: the list shows DropDownCount lines.
    TfrxComboBox many(&host);
    QStringList items;
    for (int i = 0; i < 20; ++i)
        items << QString::number(i);
    many.SetItems(items);
    EXPECT_EQ(many.GetListHeight(), 8 * many.ItemHeight() + 2);
}

TEST(FlatComboBox, ListOpensAboveNearTheBottomOfTheScreen)
{
    QWidget host;
    const QRect screen = host.screen()->geometry();
    host.setGeometry(screen.x() + 10, screen.bottom() - 60, 200, 50);
    TfrxComboBox combo(&host);
    combo.setGeometry(5, 5, 100, 21);
    QStringList items;
    for (int i = 0; i < 20; ++i)
        items << QString::number(i);
    combo.SetItems(items);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The list keeps to the top while the chosen item is at most DropDownCount; further down it
    // shows the chosen item.
    combo.SetItemIndex(8);
    combo.showPopup();
    EXPECT_TRUE(combo.DropsUp());
    EXPECT_EQ(combo.ListWindow()->geometry().bottom() + 1, combo.mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(combo.view()->verticalScrollBar()->value(), 0);
    combo.hidePopup();
    combo.SetItemIndex(15);
    combo.showPopup();
    EXPECT_GT(combo.view()->verticalScrollBar()->value(), 0);
    combo.hidePopup();
}

TEST(FlatComboBox, TextItemIndexAndEvents)
{
    QWidget host;
    TfrxComboBox combo(&host);
    combo.SetItems({"25%", "50%", "100%"});
    EXPECT_EQ(combo.ItemIndex(), -1);
    combo.SetText("100%");
    EXPECT_EQ(combo.ItemIndex(), 2);
    combo.SetText("57%");
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), "57%");
    // New items keep the text.
    combo.SetItems({"25%", "50%", "75%", "100%"});
    EXPECT_EQ(combo.Text(), "57%");

    int clicks = 0, changes = 0;
    QStringList keys;
    combo.OnClick = [&](TfrxCustomComboBox *) { ++clicks; };
    combo.OnChange = [&](TfrxCustomComboBox *) { ++changes; };
    combo.OnKeyPress = [&](TfrxCustomComboBox *, QChar &key) {
        keys << QString(key);
        if (key == 'x')
            key = QChar();
    };
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    combo.SetItemIndex(1);
    EXPECT_EQ(clicks, 0); // only a choice of the user is a click

    // Typing chooses no item; a swallowed key does not reach the edit.
    combo.lineEdit()->setFocus();
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), "1x5");
    EXPECT_EQ(combo.Text(), "15");
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(changes, 2);
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(keys, QStringList({"1", "x", "5", "\r"}));
    EXPECT_EQ(combo.Text(), "15");

    // Choosing in the list is a click and a change.
    combo.showPopup();
    combo.view()->setCurrentIndex(combo.model()->index(3, 0));
    QTest::keyClick(combo.view(), Qt::Key_Return);
    EXPECT_EQ(combo.ItemIndex(), 3);
    EXPECT_EQ(combo.Text(), "100%");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(combo.DroppedDown());

    // Enter on a typed text that names an item chooses it.
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), "50%");
    EXPECT_EQ(combo.ItemIndex(), -1);
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(clicks, 2);

    combo.SetReadOnly(true);
    EXPECT_TRUE(combo.lineEdit()->isReadOnly());
}

TEST(FlatComboBox, EditLeavesRoomForImageAndButton)
{
    QWidget host;
    QLineEdit other(&host);
    other.setGeometry(0, 80, 50, 20);
    TfrxComboBox combo(&host);
    combo.setGeometry(30, 30, 120, 21); // away from the pointer
    combo.SetImageWidth(16);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(combo.lineEdit()->geometry(), QRect(19, 3, 120 - 11 - 16 - 8, 15));

    // Closed and idle: a flat frame in the button-face colour and the arrow in the button text.
    other.setFocus();
    const int gx = 11 / 2 + 120 - 11 - 4, gy = (21 - 4) / 2 + 1;
    QImage img = combo.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), ColorToQColor(clBtnFace));
    EXPECT_EQ(img.pixelColor(gx + 2, gy + 2), ColorToQColor(clBtnText));
    EXPECT_EQ(img.pixelColor(gx + 1, gy + 2), ColorToQColor(clBtnFace));
    EXPECT_EQ(img.pixelColor(3, 10), ColorToQColor(clWindow)); // the image area

    // With the focus in its edit: the frame in the highlight colour and the hot button.
    combo.lineEdit()->setFocus();
    img = combo.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), ColorToQColor(clHighlight));
    EXPECT_EQ(img.pixelColor(gx + 1, gy + 2), ColorToQColor(MixColors(clHighlight, clWindow, 30)));
    EXPECT_EQ(img.pixelColor(120 - 11 - 4, 5), ColorToQColor(clHighlight));

    combo.setEnabled(false);
    img = combo.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), ColorToQColor(clBtnShadow));
    EXPECT_EQ(img.pixelColor(gx + 2, gy + 2), ColorToQColor(clGrayText));
}

TEST(TBPanel, HoldsItsSizeInAToolbar)
{
    TfrxTBPanel panel;
    EXPECT_EQ(panel.size(), QSize(8, 8));
    panel.resize(56, 23);
    EXPECT_EQ(panel.sizeHint(), QSize(56, 23));
    TfrxComboBox combo(&panel);
    combo.setGeometry(2, 1, 49, 21);
    EXPECT_EQ(combo.parentWidget(), &panel);
    EXPECT_EQ(panel.Align(), alLeft);
}
