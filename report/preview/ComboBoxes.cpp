#include "report/preview/ComboBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyleOptionComplex>
#include <QStyledItemDelegate>

#include <algorithm>

TColor MixColors(TColor color1, TColor color2, int amount)
{
    if (color1 < 0)
        color1 = ColorToRGB(color1);
    if (color2 < 0)
        color2 = ColorToRGB(color2);
    const int scale = amount < 100 ? 100 : 1000;
    TColor result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int b1 = (color1 >> shift) & 0xFF;
        const int b2 = (color2 >> shift) & 0xFF;
        // An amount beyond the scale would spill into the neighbouring byte: keep each byte whole.
        const int b = std::clamp((b2 * (scale - amount) + b1 * amount + scale / 2) / scale, 0, 255);
        result |= TColor(b) << shift;
    }
    return result;
}

int GetFontHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

namespace {

QColor Sys(TColor color)
{
    return ColorToQColor(color);
}

// A one-pixel frame just inside r.
void FrameRect(QPainter *p, const QRect &r, const QColor &color)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    p->fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
}

} // namespace

// Places the edit and the button of the flat frame for every combo box of ours, whatever the
// application's style would do.
class TfrxCustomComboBox::ListStyle : public QProxyStyle
{
public:
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget) const override
    {
        const auto *combo = dynamic_cast<const TfrxCustomComboBox *>(widget);
        if (cc == CC_ComboBox && combo) {
            const int w = opt->rect.width(), h = opt->rect.height();
            const int bw = combo->ButtonWidth();
            switch (sc) {
            case SC_ComboBoxEditField:
                return QRect(combo->ImageWidth() + 3, 3, std::max(0, w - bw - combo->ImageWidth() - 8),
                             std::max(0, h - 6));
            case SC_ComboBoxArrow:
                return QRect(w - bw - 3, 1, bw + 2, std::max(0, h - 2));
            case SC_ComboBoxFrame:
                return opt->rect;
            case SC_ComboBoxListBoxPopup:
                // Qt opens the list right below this rectangle's bottom edge, or right above its
                // top edge, as wide as the list must be; it is placed once, before it shows.
                return QRect(0, -1, combo->GetListWidth(), h + 2);
            default:
                break;
            }
        }
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The list always opens below (or above) the control, never over it.
        if (hint == SH_ComboBox_Popup)
            return 0;
        if (hint == SH_ComboBox_PopupFrameStyle)
            return QFrame::Box | QFrame::Plain;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    static ListStyle *Instance()
    {
        static QPointer<ListStyle> style;
        if (!style) {
            style = new ListStyle;
            style->setParent(qApp);
        }
        return style;
    }
};

// Every line of the list is ItemHeight high and drawn by the control.
class TfrxCustomComboBox::Delegate : public QStyledItemDelegate
{
public:
    explicit Delegate(TfrxCustomComboBox *combo) : QStyledItemDelegate(combo), FCombo(combo) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        FCombo->DrawItem(p, index.row(), option.rect, option.state & QStyle::State_Selected);
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return QSize(FCombo->ItemWidth(index.row()), FCombo->ItemHeight());
    }

private:
    TfrxCustomComboBox *FCombo;
};

TfrxCustomComboBox::TfrxCustomComboBox(QWidget *parent) : QComboBox(parent)
{
    setStyle(ListStyle::Instance());
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setFrame(false);
    setItemDelegate(new Delegate(this));
    if (auto *list = qobject_cast<QListView *>(view()))
        list->setUniformItemSizes(true);
    view()->setFrameShape(QFrame::NoFrame);
    setMaxVisibleItems(FDropDownCount);
    Init();
    resize(100, std::max(21, FItemHeight + 8));

    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { UserEdited(); });
    connect(this, &QComboBox::activated, this, [this] {
        Click();
        if (OnChange)
            OnChange(this);
    });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (FSorted && !FSorting) {
            FSorting = true;
            model()->sort(0);
            FSorting = false;
        }
    });
}

TfrxCustomComboBox::~TfrxCustomComboBox() = default;

void TfrxCustomComboBox::SetReadOnly(bool value)
{
    FReadOnly = value;
    lineEdit()->setReadOnly(value);
}

void TfrxCustomComboBox::SetImageWidth(int value)
{
    FImageWidth = value;
    PlaceEdit();
    update();
}

void TfrxCustomComboBox::SetDropDownCount(int value)
{
    FDropDownCount = value;
    setMaxVisibleItems(std::max(1, value));
}

void TfrxCustomComboBox::SetItemHeight(int value)
{
    FItemHeight = std::max(1, value);
    // The view asks its delegate again for the line height.
    if (auto *list = qobject_cast<QListView *>(view())) {
        list->setUniformItemSizes(false);
        list->setUniformItemSizes(true);
    }
}

int TfrxCustomComboBox::MaxLength() const
{
    const int n = lineEdit()->maxLength();
    return n >= 32767 ? 0 : n;
}

void TfrxCustomComboBox::SetMaxLength(int value)
{
    lineEdit()->setMaxLength(value <= 0 ? 32767 : value);
}

void TfrxCustomComboBox::SetSorted(bool value)
{
    FSorted = value;
    if (value) {
        FSorting = true;
        model()->sort(0);
        FSorting = false;
    }
}

QStringList TfrxCustomComboBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TfrxCustomComboBox::SetItems(const QStringList &items)
{
    // A new list keeps the text and chooses no item, as the library's lists do.
    const QString text = Text();
    {
        const QSignalBlocker block(this);
        clear();
        addItems(items);
    }
    SetText(text);
}

void TfrxCustomComboBox::SetItemIndex(int index)
{
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    ShowTextStart();
}

void TfrxCustomComboBox::SetText(const QString &text)
{
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        setCurrentIndex(index);
        ShowTextStart();
        return;
    }
    {
        const QSignalBlocker block(this);
        setCurrentIndex(-1);
    }
    lineEdit()->setText(text);
    ShowTextStart();
    update();
}

void TfrxCustomComboBox::ShowTextStart()
{
    // A text set from outside shows from its start, as a narrow box would show "100%" of a zoom.
    if (!lineEdit()->hasFocus())
        lineEdit()->setCursorPosition(0);
}

int TfrxCustomComboBox::GetListHeight() const
{
    if (FDropDownCount > 0 && count() > 0)
        return FItemHeight * std::min(FDropDownCount, count()) + 2;
    return FItemHeight + 2;
}

int TfrxCustomComboBox::ItemWidth(int index) const
{
    // DrawItem's margin of 2 on the left, and as much on the right.
    return fontMetrics().horizontalAdvance(itemText(index)) + 4;
}

int TfrxCustomComboBox::GetListWidth() const
{
    int items = 0;
    for (int i = 0; i < count(); ++i)
        items = std::max(items, ItemWidth(i));
    // The frame, and the scroll bar when not every item shows.
    items += 2;
    if (FDropDownCount > 0 && count() > FDropDownCount)
        items += view()->verticalScrollBar()->sizeHint().width();
    const int w = std::max(FListWidth > 0 ? FListWidth : width(), items);
    const QRect screenRect = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    return std::min(w, screenRect.width());
}

QWidget *TfrxCustomComboBox::ListWindow() const
{
    return view() ? view()->parentWidget() : nullptr;
}

void TfrxCustomComboBox::showPopup()
{
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const QRect screenRect = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    FDropsUp = origin.y() + GetFontHeight(font()) + GetListHeight() + 6 > screenRect.bottom() + 1;
    FDroppedDown = true;
    DropDown();
    QComboBox::showPopup();
    if (QWidget *list = ListWindow(); list && list->isVisible())
        FDropsUp = list->y() < origin.y();
    PlaceList();
    ListShown();
    update();
}

void TfrxCustomComboBox::hidePopup()
{
    const bool wasDown = FDroppedDown;
    QComboBox::hidePopup();
    FDroppedDown = false;
    update();
    // The choice that closed the list is applied after the list hides: report the close-up
    // after it.
    if (wasDown)
        QMetaObject::invokeMethod(this, [this] { CloseUp(); }, Qt::QueuedConnection);
}

void TfrxCustomComboBox::PlaceList()
{
    // Qt has placed and framed the list before showing it (ListStyle): it is not moved again
    // under the pointer. The list stays at the top while the chosen item is near it.
    if (ItemIndex() <= FDropDownCount)
        view()->scrollToTop();
}

void TfrxCustomComboBox::PlaceEdit()
{
    if (lineEdit())
        lineEdit()->setGeometry(FImageWidth + 3, 3, std::max(0, width() - FButtonWidth - FImageWidth - 8),
                                std::max(0, height() - 6));
}

bool TfrxCustomComboBox::SolidBorder() const
{
    return FDroppedDown || FMouseInControl || (lineEdit() && lineEdit()->hasFocus());
}

void TfrxCustomComboBox::PaintBorder(QPainter *p, bool active)
{
    QRect r = rect();
    FrameRect(p, r, Sys(active ? clHighlight : clBtnFace));
    r.adjust(1, 1, -1, -1);
    FrameRect(p, r, Sys(clWindow));
    r.adjust(1, 1, -1, -1);
    r.setRight(r.right() - (FButtonWidth + 2));
    FrameRect(p, r, Sys(clWindow));
}

void TfrxCustomComboBox::PaintButton(QPainter *p, int state)
{
    const int w = width(), h = height();
    const QRect button(w - FButtonWidth - 3, 1, FButtonWidth + 2, h - 2);
    const int gx = FButtonWidth / 2 + w - FButtonWidth - 4;
    const int gy = (h - 4) / 2 + 1;
    const QRect line(w - FButtonWidth - 4, 1, 1, h - 2);
    switch (state) {
    case 0:
        p->fillRect(button, Sys(clBtnFace));
        FrameRect(p, button, Sys(clWindow));
        p->fillRect(line, Sys(clWindow));
        PaintButtonGlyph(p, gx, gy, clBtnText);
        break;
    case 1:
        p->fillRect(button, Sys(MixColors(clHighlight, clWindow, 30)));
        p->fillRect(line, Sys(clHighlight));
        PaintButtonGlyph(p, gx, gy, clBtnText);
        break;
    default:
        p->fillRect(button, Sys(MixColors(clHighlight, clWindow, 50)));
        p->fillRect(line, Sys(clHighlight));
        PaintButtonGlyph(p, gx, gy, clCaptionText);
        break;
    }
}

void TfrxCustomComboBox::PaintButtonGlyph(QPainter *p, int x, int y, TColor color)
{
    // A small arrow pointing down: rows of 5, 3 and 1 pixels.
    for (int i = 0; i < 3; ++i)
        p->fillRect(QRect(x + i, y + i, 5 - 2 * i, 1), Sys(color));
}

void TfrxCustomComboBox::PaintDisabled(QPainter *p)
{
    p->fillRect(rect(), Sys(clBtnFace));
    FrameRect(p, rect(), Sys(clBtnShadow));
    PaintButtonGlyph(p, FButtonWidth / 2 + width() - FButtonWidth - 4, (height() - 4) / 2 + 1, clGrayText);
}

void TfrxCustomComboBox::DrawImage(QPainter *p, int, const QRect &rect)
{
    if (FImageWidth > 0)
        p->fillRect(rect, Sys(clWindow));
}

void TfrxCustomComboBox::DrawItem(QPainter *p, int index, const QRect &rect, bool highlighted)
{
    if (OnDrawItem) {
        OnDrawItem(this, p, index, rect, highlighted);
        return;
    }
    p->fillRect(rect, Sys(highlighted ? clHighlight : clWindow));
    p->setPen(Sys(highlighted ? clHighlightText : clWindowText));
    p->setFont(font());
    p->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                itemText(index));
}

void TfrxCustomComboBox::Init()
{
    SetItemHeight(GetFontHeight(font()));
}

void TfrxCustomComboBox::DropDown()
{
    if (OnDropDown)
        OnDropDown(this);
}

void TfrxCustomComboBox::CloseUp()
{
    if (OnCloseUp)
        OnCloseUp(this);
}

void TfrxCustomComboBox::Click()
{
    if (OnClick)
        OnClick(this);
}

void TfrxCustomComboBox::UserEdited()
{
    // Typing chooses no item: the text stands for itself.
    if (currentIndex() >= 0) {
        const QString text = lineEdit()->text();
        const int caret = lineEdit()->cursorPosition();
        {
            const QSignalBlocker block(this);
            setCurrentIndex(-1);
        }
        lineEdit()->setText(text);
        lineEdit()->setCursorPosition(caret);
    }
    update();
    if (OnChange)
        OnChange(this);
}

void TfrxCustomComboBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled()) {
        PaintDisabled(&p);
        return;
    }
    p.fillRect(rect(), Sys(clWindow));
    DrawImage(&p, currentIndex(), QRect(3, 3, FImageWidth, height() - 6));
    if (SolidBorder()) {
        PaintBorder(&p, true);
        PaintButton(&p, FDroppedDown ? 2 : 1);
    } else {
        PaintBorder(&p, false);
        PaintButton(&p, 0);
    }
}

void TfrxCustomComboBox::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    PlaceEdit();
}

void TfrxCustomComboBox::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange && !FInitializing) {
        FInitializing = true;
        Init();
        FInitializing = false;
    }
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}

void TfrxCustomComboBox::enterEvent(QEnterEvent *event)
{
    QComboBox::enterEvent(event);
    FMouseInControl = true;
    update();
}

void TfrxCustomComboBox::leaveEvent(QEvent *event)
{
    QComboBox::leaveEvent(event);
    FMouseInControl = false;
    update();
}

void TfrxCustomComboBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QComboBox::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick(this);
}

bool TfrxCustomComboBox::KeyHook(QKeyEvent *event)
{
    if (OnKeyDown) {
        int key = event->key();
        OnKeyDown(this, key, event->modifiers());
        if (key == 0)
            return true;
    }
    if (OnKeyPress && !event->text().isEmpty()) {
        QChar ch = event->text().at(0);
        const QChar typed = ch;
        OnKeyPress(this, ch);
        if (ch.isNull())
            return true;
        if (ch != typed && lineEdit() && !FReadOnly) {
            lineEdit()->insert(QString(ch));
            UserEdited();
            return true;
        }
    }
    return false;
}

bool TfrxCustomComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // Escape on the open list closes the list alone: the key is the list's before any shortcut
    // of the window (the preview closes on Escape) can take it.
    if (watched == view() && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && FDroppedDown) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                hidePopup();
            return true;
        }
    }
    if (watched == lineEdit()) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (KeyHook(static_cast<QKeyEvent *>(event)))
                return true;
            FHookedKey = event;
            break;
        case QEvent::KeyRelease:
            FHookedKey = nullptr;
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        case QEvent::MouseButtonDblClick:
            if (OnDblClick)
                OnDblClick(this);
            break;
        default:
            break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

bool TfrxCustomComboBox::event(QEvent *event)
{
    // Keys from the window system come here, to the line edit's focus proxy, which hands them to
    // the edit past its event filter: the hooks see them first, Tab too before the focus moves.
    if (event->type() == QEvent::KeyPress) {
        // A key the edit left unhandled comes on here: the hooks have had it.
        if (event == FHookedKey)
            FHookedKey = nullptr;
        else if (KeyHook(static_cast<QKeyEvent *>(event)))
            return true;
    }
    const bool result = QComboBox::event(event);
    // Qt places the edit again on several occasions (style, font, layout): keep it in the frame.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show
        || event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        PlaceEdit();
    return result;
}
