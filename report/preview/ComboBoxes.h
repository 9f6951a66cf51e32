#pragma once

// The report library's flat combo boxes: a thin frame and a narrow drop-down button that light up
// while the mouse is over the control, its edit has the focus or its list is open; an optional
// image area left of the text; a list of its own width (wider when an item needs it) that keeps
// to the top while the chosen item is near it.

#include <QComboBox>
#include <QStringList>

#include <functional>

#include "platform/graphics/Colors.h"

class QAbstractItemView;
class QPainter;

// Amount per cent of color1 over color2 (per mille when amount is 100 or more), each byte
// rounded; system colours are taken at their current value.
TColor MixColors(TColor color1, TColor color2, int amount);

// The text height of a font on the screen.
int GetFontHeight(const QFont &font);

class TfrxCustomComboBox : public QComboBox
{
public:
    explicit TfrxCustomComboBox(QWidget *parent = nullptr);
    ~TfrxCustomComboBox() override;

    int ButtonWidth() const { return FButtonWidth; }
    bool MouseInControl() const { return FMouseInControl; }
    // The last opened list would have left the screen at the bottom, so it opened above the control.
    bool DropsUp() const { return FDropsUp; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    int ImageWidth() const { return FImageWidth; }
    void SetImageWidth(int value);
    // 0: the list is as wide as the control.
    int ListWidth() const { return FListWidth; }
    void SetListWidth(int value) { FListWidth = value; }
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value);
    int MaxLength() const;
    void SetMaxLength(int value);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);

    QStringList Items() const;
    void SetItems(const QStringList &items);
    // -1: no item chosen. Setting -1 clears the text.
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    QString Text() const { return currentText(); }
    // The edit shows the text; the item of that text (when there is one) becomes ItemIndex.
    void SetText(const QString &text);
    bool DroppedDown() const { return FDroppedDown; }

    // Height of the open list: one line per visible item (at most DropDownCount) and the frame.
    int GetListHeight() const;
    // Width of the open list: ListWidth (or the control's width), wider when an item needs more,
    // at most the screen's width.
    int GetListWidth() const;
    // The width one line of the list needs to show its item whole.
    virtual int ItemWidth(int index) const;

    // The open list's window (valid while DroppedDown, and after the first opening).
    QWidget *ListWindow() const;

    // Events in the manner of the library's controls. OnChange: the user changed the text (by
    // typing or by choosing); OnClick: the user chose an item in the list, or pressed Enter on a
    // text that names an item. OnKeyDown and OnKeyPress (Enter as '\r') come before the control
    // handles the key (Tab before the focus moves on), and a key set to 0 is swallowed. Setting
    // Text, Items or ItemIndex reports nothing.
    std::function<void(TfrxCustomComboBox *)> OnChange;
    std::function<void(TfrxCustomComboBox *)> OnClick;
    std::function<void(TfrxCustomComboBox *)> OnDblClick;
    std::function<void(TfrxCustomComboBox *)> OnDropDown;
    std::function<void(TfrxCustomComboBox *)> OnCloseUp;
    std::function<void(TfrxCustomComboBox *, int &, Qt::KeyboardModifiers)> OnKeyDown;
    std::function<void(TfrxCustomComboBox *, QChar &)> OnKeyPress;
    // Draws an item of the list in place of the control: painter, index, rectangle, highlighted.
    std::function<void(TfrxCustomComboBox *, QPainter *, int, const QRect &, bool)> OnDrawItem;

    void showPopup() override;
    void hidePopup() override;

    // Painting of the closed control, in widget coordinates.
    void PaintBorder(QPainter *p, bool active);
    // 0 flat, 1 hot, 2 pressed.
    void PaintButton(QPainter *p, int state);
    void PaintButtonGlyph(QPainter *p, int x, int y, TColor color);
    void PaintDisabled(QPainter *p);

protected:
    // The image area of the closed control for an item (-1 none); the base fills it with the
    // window colour when there is an image area.
    virtual void DrawImage(QPainter *p, int index, const QRect &rect);
    // One line of the open list.
    virtual void DrawItem(QPainter *p, int index, const QRect &rect, bool highlighted);
    // A font change sets the item height to the text height.
    virtual void Init();
    // The list is about to open (OnDropDown), has opened and been placed, and has closed (after
    // the choice that closed it is applied).
    virtual void DropDown();
    virtual void ListShown() {}
    virtual void CloseUp();
    virtual void Click();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    class Delegate;
    class ListStyle;
    friend class Delegate;
    void PlaceEdit();
    void PlaceList();
    void ShowTextStart();
    bool SolidBorder() const;
    bool KeyHook(QKeyEvent *event);
    void UserEdited();

    int FButtonWidth = 11;
    bool FMouseInControl = false;
    bool FDropsUp = false;
    bool FReadOnly = false;
    int FImageWidth = 0;
    int FListWidth = 0;
    int FDropDownCount = 8;
    int FItemHeight = 0;
    bool FSorted = false;
    bool FDroppedDown = false;
    bool FInitializing = false;
    bool FSorting = false;
    // A key the hooks saw on its way to the edit, which may come on to the control unhandled.
    const QEvent *FHookedKey = nullptr;
};

class TfrxComboBox : public TfrxCustomComboBox
{
public:
    explicit TfrxComboBox(QWidget *parent = nullptr) : TfrxCustomComboBox(parent) {}
};
