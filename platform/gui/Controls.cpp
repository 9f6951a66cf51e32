/*
 * Builds a class library of controls on Qt widgets: each control owns a widget and translates
 * between its own properties and events and the widget's. Widget events come through an event
 * filter into FilterEvent, signals through lambdas, and handlers normally run inside Guard, which
 * shows an error instead of letting it pass through Qt. SetBounds and AlignControls work together
 * on the layout, with aligning_ stopping them from calling each other in circles. Lists, combo
 * boxes and memos keep their strings in a TStringList whose OnChange refills the widget. Forms add
 * closing, modality and painting. A constructor must call SetWidget before it uses the widget.
 */
#include "platform/gui/Controls.h"

#include "platform/graphics/Canvas.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/gui/Application.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/ClassesErrors.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

namespace {

// Modifiers and mouse buttons share one set. Keyboard callers leave the buttons out, so a key
// event never carries ssLeft, ssRight or ssMiddle.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton)
{
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier)
        shift.Include(ssShift);
    if (modifiers & Qt::AltModifier)
        shift.Include(ssAlt);
    if (modifiers & Qt::ControlModifier)
        shift.Include(ssCtrl);
    if (buttons & Qt::LeftButton)
        shift.Include(ssLeft);
    if (buttons & Qt::RightButton)
        shift.Include(ssRight);
    if (buttons & Qt::MiddleButton)
        shift.Include(ssMiddle);
    return shift;
}

// Further buttons, such as back and forward, have no value here and come out as mbLeft; the click
// detection therefore looks at the Qt button instead.
TMouseButton ButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}

// Windows virtual-key codes of Qt keys: letters and digits as their upper-case ASCII, the rest by
// the table; 0 for keys without one.
quint16 VirtualKey(int key, Qt::KeyboardModifiers modifiers)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        // Keypad digits have codes of their own from 96 on: the 5 of the keypad gives 96 + 5 =
        // 101, the 5 of the main row 53.
        if (modifiers & Qt::KeypadModifier && key >= Qt::Key_0 && key <= Qt::Key_9)
            return quint16(96 + key - Qt::Key_0);
        return quint16(key);
    }
    // The function keys are consecutive in both numberings: F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return quint16(112 + key - Qt::Key_F1);
    // The arithmetic keys have codes on the keypad only; the same characters elsewhere have none.
    static const struct {
        int key;
        quint16 vk;
    } keypad[] = {{Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107}, {Qt::Key_Minus, 109},
                  {Qt::Key_Period, 110},   {Qt::Key_Comma, 110}, {Qt::Key_Slash, 111}};
    for (const auto& entry : keypad)
        if (entry.key == key)
            return modifiers & Qt::KeypadModifier ? entry.vk : 0;
    static const struct {
        int key;
        quint16 vk;
    } table[] = {
        {Qt::Key_Cancel, 3},    {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},      {Qt::Key_Backtab, 9},
        {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},    {Qt::Key_Shift, 16},   {Qt::Key_Control, 17},
        {Qt::Key_Alt, 18},      {Qt::Key_Pause, 19},    {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27},
        {Qt::Key_Space, 32},    {Qt::Key_PageUp, 33},   {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},
        {Qt::Key_Home, 36},     {Qt::Key_Left, 37},     {Qt::Key_Up, 38},      {Qt::Key_Right, 39},
        {Qt::Key_Down, 40},     {Qt::Key_Insert, 45},   {Qt::Key_Delete, 46},  {Qt::Key_Help, 47},
        {Qt::Key_Super_L, 91},  {Qt::Key_Super_R, 92},  {Qt::Key_Menu, 93},    {Qt::Key_NumLock, 144},
        {Qt::Key_ScrollLock, 145},
    };
    for (const auto& entry : table)
        if (entry.key == key)
            return entry.vk;
    return 0;
}

QStringList LinesOf(TStrings* strings)
{
    QStringList lines;
    for (int i = 0; i < strings->Count(); ++i)
        lines << strings->Strings(i);
    return lines;
}

// The caption of a push button, check box or radio button.
QString ButtonText(QWidget* widget)
{
    // qobject_cast of a null widget is null, so a control whose widget is gone has an empty text.
    auto* button = qobject_cast<QAbstractButton*>(widget);
    return button ? button->text() : QString();
}

void SetButtonText(QWidget* widget, const QString& text)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
}

} // namespace

// Called by TControl's constructor, so a control made without an application object or on another
// thread throws before it has a widget.
void RequireGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        throw EInvalidOperation(QStringLiteral("Windows can only be used from the main thread"));
}

// Hands the widget's events to its control.
class ControlEventFilter : public QObject
{
public:
    explicit ControlEventFilter(TControl* control) : control_(control) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != control_->Widget())
            return false;
        // Stays false when a handler throws: the error is shown and the widget still gets its
        // event.
        bool swallow = false;
        TControl::Guard([&] { swallow = control_->FilterEvent(event); });
        return swallow;
    }

private:
    TControl* control_;
};

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner)
{
    RequireGuiThread();
}

TControl::~TControl()
{
    // Leaves the parent's lists first, because the realignment below must not meet a control that
    // is being destroyed.
    if (parent_) {
        parent_->controls_.removeAll(this);
        // Compared by address only: the object is no longer a TWinControl here.
        parent_->tabOrder_.removeIf([this](TWinControl* c) { return static_cast<void*>(c) == static_cast<void*>(this); });
    }
    // The space of an aligned control goes to the others; a destructor lets no handler's error out.
    if (parent_ && align_ != alNone && !parent_->freeing_)
        Guard([parent = parent_] { parent->AlignControls(); });
    if (widget_) {
        // No signal or event of the dying widget reaches a control that is half gone.
        widget_->removeEventFilter(filter_);
        QObject::disconnect(widget_, nullptr, nullptr, nullptr);
    }
    delete widget_.data();
    delete filter_;
    FreePart(font_);
}

// One hook for all controls, held in a local static so that it exists whenever it is first asked
// for. It is empty until someone assigns it.
std::function<void(TObject*)>& TControl::PartGone()
{
    static std::function<void(TObject*)> hook;
    return hook;
}

// The hook hears of the part before the deletion, while the object is still whole. A null part is
// accepted and reported to nobody.
void TControl::FreePart(TObject* part)
{
    if (part && PartGone())
        PartGone()(part);
    delete part;
}

void TControl::PublishProperties(TPublisher<TControl>& p)
{
    p.Integer("Left", &TControl::Left, &TControl::SetLeft);
    p.Integer("Top", &TControl::Top, &TControl::SetTop);
    p.Integer("Width", &TControl::Width, &TControl::SetWidth);
    p.Integer("Height", &TControl::Height, &TControl::SetHeight);
    p.String("Caption", &TControl::Caption, &TControl::SetCaption);
    p.Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled);
    p.Boolean("Visible", &TControl::Visible, &TControl::SetVisible);
    p.String("Hint", &TControl::Hint, &TControl::SetHint);
    p.Object("Font", &TControl::Font, &TControl::SetFont);
    p.Integer("Color", ColorType(), &TControl::Color, &TControl::SetColor);
    p.Integer("Cursor", TTypeInfo::Named(tkInteger, QStringLiteral("TCursor")), &TControl::Cursor, &TControl::SetCursor);
    // The names stand for the values by their position, so they must keep the order of the C++
    // enumeration.
    p.Enum("Align", TTypeInfo::Enumeration("TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}),
           &TControl::Align, &TControl::SetAlign);
    p.Set("Anchors",
          TTypeInfo::Set("TAnchors", TTypeInfo::Enumeration("TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"})),
          &TControl::Anchors, &TControl::SetAnchors);
    // Events are plain members, so the same member pointer serves for reading and for writing.
    p.Event("OnCanResize", "TCanResizeEvent", &TControl::OnCanResize, &TControl::OnCanResize);
    p.Event("OnClick", "TNotifyEvent", &TControl::OnClick, &TControl::OnClick);
    p.Event("OnDblClick", "TNotifyEvent", &TControl::OnDblClick, &TControl::OnDblClick);
    p.Event("OnMouseDown", "TMouseEvent", &TControl::OnMouseDown, &TControl::OnMouseDown);
    p.Event("OnMouseMove", "TMouseMoveEvent", &TControl::OnMouseMove, &TControl::OnMouseMove);
    p.Event("OnMouseUp", "TMouseEvent", &TControl::OnMouseUp, &TControl::OnMouseUp);
    p.Event("OnResize", "TNotifyEvent", &TControl::OnResize, &TControl::OnResize);
}

// Runs f and turns a std::exception into an error box. A TApplication shows it by its own
// HandleException; under a plain QApplication the same box is built here. EAbort stays silent on
// both ways.
void TControl::Guard(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        if (TApplication* app = TApplication::Instance())
            app->HandleException(e);
        else if (!dynamic_cast<const EAbort*>(&e))
            CurrentUi().MessageBox(dynamic_cast<const Exception*>(&e) ? static_cast<const Exception&>(e).Message()
                                                                     : QString::fromUtf8(e.what()),
                                   ApplicationTitle(), MsgButton::Ok, MsgIcon::Error);
    }
}

// Ties the control to a widget. The filter is made anew on each call, since a control may exchange
// its widget, as TLabel does; the TFont is made only once and starts with the family and size of
// the first widget.
void TControl::SetWidget(QWidget* widget)
{
    delete filter_;
    widget_ = widget;
    filter_ = new ControlEventFilter(this);
    widget->installEventFilter(filter_);
    // Moves without a button pressed report OnMouseMove too.
    widget->setMouseTracking(true);
    if (!font_) {
        font_ = new TFont();
        const QFont own = widget->font();
        font_->SetName(own.family());
        // Qt reports -1 for a font that was sized in pixels; the TFont then keeps the size it was
        // created with.
        if (own.pointSize() > 0)
            font_->SetSize(own.pointSize());
        // Attached only after the name and size have been taken over, so that reading the widget's
        // font does not write it back. From then on a change of the TFont is copied to whichever
        // widget the control has.
        font_->OnChange = [this](TObject*) {
            if (!widget_)
                return;
            QFont f(font_->Name());
            // Qt does not accept a point size of 0 or less.
            f.setPointSize(std::max(1, font_->Size()));
            f.setBold(font_->Style().Contains(fsBold));
            f.setItalic(font_->Style().Contains(fsItalic));
            f.setUnderline(font_->Style().Contains(fsUnderline));
            f.setStrikeOut(font_->Style().Contains(fsStrikeOut));
            widget_->setFont(f);
            QPalette palette = widget_->palette();
            const QColor text = ColorToQColor(font_->Color());
            // A colour that Qt cannot express leaves the palette's text colours as they are.
            if (text.isValid())
                for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                    palette.setColor(role, text);
            widget_->setPalette(palette);
        };
    }
}

// Assigns to the control's own TFont instead of keeping the pointer: the caller's font stays the
// caller's, and the OnChange set in SetWidget goes on updating the widget.
void TControl::SetFont(TFont* font)
{
    font_->Assign(font);
}

void TControl::SetColor(TColor color)
{
    color_ = color;
    if (!widget_)
        return;
    const QColor colour = ColorToQColor(color);
    // No valid colour means the default look: with an empty palette the widget inherits its
    // colours again.
    if (!colour.isValid()) {
        widget_->setAutoFillBackground(false);
        widget_->setPalette(QPalette());
        return;
    }
    QPalette palette = widget_->palette();
    // Plain widgets, text fields and buttons take their background from different roles, so all
    // three are set.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, colour);
    widget_->setPalette(palette);
    // A plain child widget paints no background of its own without this.
    widget_->setAutoFillBackground(true);
}

void TControl::SetCursor(int cursor)
{
    cursor_ = cursor;
    if (!widget_)
        return;
    if (cursor == crDefault)
        widget_->unsetCursor();
    else
        widget_->setCursor(CursorToShape(cursor));
}

// By default the text is the window title. Controls that show their text elsewhere, such as
// labels, edits and buttons, override this and SetText together.
QString TControl::GetText() const
{
    return widget_ ? widget_->windowTitle() : QString();
}

void TControl::SetText(const QString& text)
{
    if (widget_)
        widget_->setWindowTitle(text);
}

int TControl::Left() const
{
    return widget_ ? widget_->x() : 0;
}

int TControl::Top() const
{
    return widget_ ? widget_->y() : 0;
}

int TControl::Width() const
{
    return widget_ ? widget_->width() : 0;
}

int TControl::Height() const
{
    return widget_ ? widget_->height() : 0;
}

// Asks OnCanResize about a new size, applies the geometry, reports OnResize, and lays out the
// children. Outside a layout pass of the parent it also renews the anchor bounds and, for an
// aligned control, has the parent place its children again.
void TControl::SetBounds(int left, int top, int width, int height)
{
    if (!widget_)
        return;
    if ((width != Width() || height != Height()) && OnCanResize) {
        bool resize = true;
        // The handler may change the width and height it is given. A refusal keeps the present
        // size, but the control still moves to the new position.
        OnCanResize(this, width, height, resize);
        if (!resize) {
            width = Width();
            height = Height();
        }
    }
    const QSize before = widget_->size();
    widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
    // For a visible widget setGeometry has already sent a Resize event, and FilterEvent has
    // reported the size; a hidden one gets that event only when shown. Comparing with
    // reportedSize_ gives one OnResize per change either way.
    if (widget_->size() != reportedSize_) {
        reportedSize_ = widget_->size();
        if (OnResize)
            OnResize(this);
    }
    // The handler is the program's own code and may have cost the control its widget.
    if (!widget_)
        return;
    // A hidden widget hears of its resize only when shown: its children are placed now.
    if (auto* windowed = dynamic_cast<TWinControl*>(this); windowed && widget_->size() != before)
        windowed->AlignControls();
    // During the parent's pass the bounds are computed ones. The anchors must go on counting from
    // the bounds set outside it, so they are not renewed then.
    if (!parent_ || !parent_->aligning_) {
        UpdateAnchorRules();
        if (align_ != alNone)
            RealignParent();
    }
}

// Remembers the bounds together with the parent's client size at this moment. AlignControls works
// out each later position from this pair, not from the previous result, so rounding does not pile
// up and a control squeezed to nothing gets its size back.
void TControl::UpdateAnchorRules()
{
    if (!widget_ || !parent_)
        return;
    anchorBounds_ = widget_->geometry();
    anchorParentSize_ = parent_->ClientRect().size();
}

void TControl::RealignParent()
{
    if (parent_)
        parent_->AlignControls();
}

void TControl::SetAlign(TAlign align)
{
    if (align == align_)
        return;
    align_ = align;
    RealignParent();
    // Back to no alignment, the anchors keep to the bounds the alignment left.
    UpdateAnchorRules();
}

// New anchors count from the present bounds and parent size, so setting them moves nothing by
// itself.
void TControl::SetAnchors(TAnchors anchors)
{
    anchors_ = anchors;
    UpdateAnchorRules();
}

void TControl::SetVisible(bool visible)
{
    const bool changed = visible != visible_;
    // Remembered even while the control has no parent: SetParent applies it to the widget later.
    visible_ = visible;
    if (widget_ && (parent_ || !widget_->parentWidget()))
        widget_->setVisible(visible);
    // A hidden aligned control takes no room.
    if (changed && align_ != alNone)
        RealignParent();
}

// Qt counts a widget as disabled when its parent is, so this can be false although SetEnabled was
// never called on this control.
bool TControl::Enabled() const
{
    return widget_ && widget_->isEnabled();
}

void TControl::SetEnabled(bool enabled)
{
    if (widget_)
        widget_->setEnabled(enabled);
}

QString TControl::Hint() const
{
    return widget_ ? widget_->toolTip() : QString();
}

void TControl::SetHint(const QString& hint)
{
    if (widget_)
        widget_->setToolTip(hint);
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == parent_)
        return;
    // Walks up from the new parent. If this control were found there, the parents would form a
    // ring, and loops that climb to the outermost control, as in ParentForm, would not end.
    for (TWinControl* p = parent; p; p = p->parent_)
        if (p == this)
            throw EInvalidOperation(QStringLiteral("A control cannot be its own parent"));
    // Null for a control that is no TWinControl; such a control has no place in the tab order.
    auto* windowed = dynamic_cast<TWinControl*>(this);
    if (parent_) {
        parent_->controls_.removeAll(this);
        parent_->tabOrder_.removeAll(windowed);
    }
    parent_ = parent;
    if (parent_) {
        parent_->controls_.append(this);
        if (windowed)
            parent_->tabOrder_.append(windowed);
    }
    if (widget_) {
        // QWidget::setParent hides the widget and moves it to the origin of its new parent, so the
        // geometry is put back and the visibility applied again.
        const QRect geometry = widget_->geometry();
        widget_->setParent(parent_ ? parent_->Widget() : nullptr);
        widget_->setGeometry(geometry);
        if (parent_)
            widget_->setVisible(visible_);
    }
    if (align_ != alNone)
        RealignParent();
    // Comes last, so that the anchors count from the bounds the alignment in the new parent has
    // given.
    UpdateAnchorRules();
}

// Climbs to the outermost control. The result is null unless that is a form, as for a control that
// has not been placed on one yet.
TCustomForm* TControl::ParentForm()
{
    TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    return dynamic_cast<TCustomForm*>(c);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

// Translates mouse and resize events into calls of the control's handlers. The result is false
// throughout, so the widget goes on to handle the event itself.
bool TControl::FilterEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const bool press = event->type() == QEvent::MouseButtonPress;
        // The pressed button counts in Shift while it is down.
        const TShiftState shift = ShiftOf(e->modifiers(), press ? (e->buttons() | e->button()) : e->buttons());
        const QPoint at = e->position().toPoint();
        const TMouseEvent& handler = press ? OnMouseDown : OnMouseUp;
        if (handler)
            handler(this, ButtonOf(e->button()), shift, at.x(), at.y());
        // A widget with no click of its own clicks when the left button is pressed and released on
        // it, not on one of its children (whose ignored presses reach it too).
        if (clicksOnRelease_ && e->button() == Qt::LeftButton && widget_) {
            const bool onSelf = widget_->rect().contains(at) && !widget_->childAt(at);
            // A left release clears the remembered press in any case, so a press here with the
            // release elsewhere makes no click, nor does the reverse.
            if (press)
                leftPressed_ = onSelf;
            else if (std::exchange(leftPressed_, false) && onSelf)
                Click();
        }
        break;
    }
    // Qt sends this in place of the second press, so leftPressed_ is still false and the release
    // that follows makes no second click.
    case QEvent::MouseButtonDblClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    case QEvent::MouseMove:
        if (OnMouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint at = e->position().toPoint();
            OnMouseMove(this, ShiftOf(e->modifiers(), e->buttons()), at.x(), at.y());
        }
        break;
    case QEvent::Resize: {
        // A user's resize: Qt cannot refuse it, so OnCanResize is not asked.
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // The size is known already when SetBounds reported it for a hidden widget, whose event
        // comes only on showing.
        if (size != reportedSize_) {
            reportedSize_ = size;
            if (OnResize)
                OnResize(this);
        }
        break;
    }
    default: break;
    }
    return false;
}

// ---- TWinControl ----------------------------------------------------------------------------

TWinControl::~TWinControl()
{
    // Keeps the destructor of each child from realigning this control while its other children are
    // being deleted. A child is taken off the list before it is deleted, so the loop gets on
    // whatever its destructor does.
    freeing_ = true;
    // Child controls go first, while their widgets still live under ours.
    while (!controls_.isEmpty())
        delete controls_.takeLast();
}

void TWinControl::PublishProperties(TPublisher<TWinControl>& p)
{
    p.Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder);
    p.Event("OnEnter", "TNotifyEvent", &TWinControl::OnEnter, &TWinControl::OnEnter);
    p.Event("OnExit", "TNotifyEvent", &TWinControl::OnExit, &TWinControl::OnExit);
    p.Event("OnKeyDown", "TKeyEvent", &TWinControl::OnKeyDown, &TWinControl::OnKeyDown);
    p.Event("OnKeyPress", "TKeyPressEvent", &TWinControl::OnKeyPress, &TWinControl::OnKeyPress);
    p.Event("OnKeyUp", "TKeyEvent", &TWinControl::OnKeyUp, &TWinControl::OnKeyUp);
}

// The area in which children are aligned and from which their anchors count. TGroupBox overrides
// it, because its frame and title take up room.
QRect TWinControl::ClientRect() const
{
    return Widget() ? Widget()->contentsRect() : QRect();
}

// Places the aligned children in the fixed order top, bottom, left, right, client, each cutting
// its strip off the remaining area, and then the anchored ones. In a client area of 200 by 100, a
// top bar 20 high and a left bar 50 wide leave 150 by 80 at 50, 20 for the client control.
void TWinControl::AlignControls()
{
    // SetBounds runs handlers of the program, which may change other children; aligning_ keeps
    // that from starting a second pass inside this one.
    if (aligning_ || freeing_ || !Widget())
        return;
    aligning_ = true;
    try {
        QRect rest = ClientRect();
        const QSize client = rest.size();
        for (TAlign side : {alTop, alBottom, alLeft, alRight, alClient}) {
            QList<TControl*> aligned;
            for (TControl* c : controls_)
                if (c->align_ == side && c->visible_ && c->widget_)
                    aligned << c;
            // Controls on one side keep their order along it; ties keep the order of creation.
            std::stable_sort(aligned.begin(), aligned.end(), [side](TControl* a, TControl* b) {
                const QRect ra = a->widget_->geometry(), rb = b->widget_->geometry();
                switch (side) {
                case alTop: return ra.top() < rb.top();
                // Bottom and right are filled from the outer edge inwards, so the control farthest
                // out comes first.
                case alBottom: return ra.bottom() > rb.bottom();
                case alLeft: return ra.left() < rb.left();
                case alRight: return ra.right() > rb.right();
                default: return false;
                }
            });
            for (TControl* c : aligned) {
                const QSize own = c->widget_->size();
                // Bars that are larger than the area leave a negative rest, which counts as 0.
                const int w = std::max(0, rest.width()), h = std::max(0, rest.height());
                switch (side) {
                case alTop: c->SetBounds(rest.left(), rest.top(), w, own.height()); break;
                case alBottom: c->SetBounds(rest.left(), rest.top() + h - own.height(), w, own.height()); break;
                case alLeft: c->SetBounds(rest.left(), rest.top(), own.width(), h); break;
                case alRight: c->SetBounds(rest.left() + w - own.width(), rest.top(), own.width(), h); break;
                default: c->SetBounds(rest.left(), rest.top(), w, h); break;
                }
                if (!c->widget_)
                    continue;
                // OnCanResize may have changed the size: the room taken is what the control took.
                const QRect took = c->widget_->geometry();
                // The bottom and right of a QRect are the last pixels inside it, hence the minus
                // 1: a bar whose top is 80 leaves a rest that ends at 79.
                switch (side) {
                case alTop: rest.setTop(took.top() + took.height()); break;
                case alBottom: rest.setBottom(took.top() - 1); break;
                case alLeft: rest.setLeft(took.left() + took.width()); break;
                case alRight: rest.setRight(took.left() - 1); break;
                // Client controls take nothing from the rest, so several of them cover the same
                // area.
                default: break;
                }
            }
        }
        // Goes through a copy, because handlers run by SetBounds may change the list. An invalid
        // parent size means that UpdateAnchorRules has not yet recorded bounds for the control.
        for (TControl* c : QList<TControl*>(controls_)) {
            if (c->align_ != alNone || !c->widget_ || !c->anchorParentSize_.isValid())
                continue;
            const TAnchors a = c->anchors_;
            // Held at the left and top only, a control stays put however the parent's size
            // changes.
            if (a.Contains(akLeft) && a.Contains(akTop) && !a.Contains(akRight) && !a.Contains(akBottom))
                continue;
            // One axis: the start and length of the control along it.
            auto place = [](int start, int length, int was, int now, bool near, bool far) {
                // Take a control at 50 with length 40 in a parent that grows from 200 to 300. Held
                // at both ends it becomes 140 long; held at the far end it moves to 150; held at
                // neither its centre goes from 70 to 105, so it starts at 85.
                const int change = now - was;
                if (near && far)
                    return std::pair{start, std::max(0, length + change)};
                if (far)
                    return std::pair{start + change, length};
                // The product is formed in 64 bits to stay clear of overflow. A parent size of 0
                // gives no proportion to divide by, so the control then keeps its start.
                if (!near && was > 0)
                    return std::pair{int((qint64(start) + length / 2) * now / was) - length / 2, length};
                return std::pair{start, length};
            };
            const QRect b = c->anchorBounds_;
            const auto [left, width] = place(b.left(), b.width(), c->anchorParentSize_.width(), client.width(),
                                             a.Contains(akLeft), a.Contains(akRight));
            const auto [top, height] = place(b.top(), b.height(), c->anchorParentSize_.height(), client.height(),
                                             a.Contains(akTop), a.Contains(akBottom));
            c->SetBounds(left, top, width, height);
        }
    } catch (...) {
        // An error must not leave aligning_ set, or every later pass would return at once.
        aligning_ = false;
        throw;
    }
    aligning_ = false;
}

int TWinControl::TabOrder() const
{
    return Parent() ? int(Parent()->tabOrder_.indexOf(const_cast<TWinControl*>(this))) : -1;
}

void TWinControl::SetTabOrder(int order)
{
    TWinControl* parent = Parent();
    if (!parent)
        return;
    // Taken out before the limit is worked out, so the highest position is the number of the
    // others: among three controls an order of 9 becomes 2, the last place.
    parent->tabOrder_.removeAll(this);
    parent->tabOrder_.insert(std::clamp<qsizetype>(order, 0, parent->tabOrder_.size()), this);
    parent->ChainTabs();
}

// Qt keeps the tab order as a chain of widgets, so the list is handed over as pairs of neighbours.
// Controls without a widget are left out and their neighbours joined directly.
void TWinControl::ChainTabs()
{
    QWidget* previous = nullptr;
    for (TWinControl* control : tabOrder_)
        if (QWidget* widget = control->Widget()) {
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
}

// Searches this control and then its children, depth first, for the one that counts as entered;
// null when none does.
TWinControl* TWinControl::EnteredWithin()
{
    if (entered_)
        return this;
    for (TControl* child : controls_)
        if (auto* windowed = dynamic_cast<TWinControl*>(child))
            if (TWinControl* entered = windowed->EnteredWithin())
                return entered;
    return nullptr;
}

void TWinControl::SetFocus()
{
    QWidget* widget = Widget();
    if (!widget)
        return;
    // Qt moves the focus of a window that is not active without any focus event.
    if (!widget->window()->isActiveWindow()) {
        // The entered control may be anywhere in the form, so the search starts from the outermost
        // parent.
        TWinControl* top = this;
        while (top->Parent())
            top = top->Parent();
        TWinControl* previous = top->EnteredWithin();
        if (previous && previous != this) {
            // Cleared before the handler runs, so that a FocusOut arriving after all finds nothing
            // to leave and OnExit does not run twice.
            previous->entered_ = false;
            if (previous->OnExit)
                previous->OnExit(previous);
        }
    }
    widget->setFocus(Qt::OtherFocusReason);
}

// Offers a key first to OnKeyDown as a virtual key and then to OnKeyPress as a character. The
// result true means that the widget must not see the event.
bool TWinControl::KeyPress(QKeyEvent* event)
{
    if (OnKeyDown) {
        quint16 key = VirtualKey(event->key(), event->modifiers());
        // A handler swallows the key by setting it to 0. The copy tells this from a key that had
        // no code to begin with and was offered as 0.
        const quint16 offered = key;
        OnKeyDown(this, key, ShiftOf(event->modifiers()));
        if (key == 0 && offered != 0)
            return true;
    }
    const QString text = event->text();
    // OnKeyPress is asked about single printable characters only; Enter, Tab, Backspace and other
    // control characters go straight to the widget.
    if (!OnKeyPress || text.size() != 1 || !text.at(0).isPrint())
        return false;
    QChar ch = text.at(0);
    OnKeyPress(this, ch);
    if (ch == text.at(0))
        return false;
    // Another character is typed instead, or none.
    if (!ch.isNull() && Widget()) {
        // The replacement travels as a new event with key code 0, as it has a character but no
        // key. It passes through the event filter again, where retyping_ lets it by; otherwise the
        // handlers would be asked about their own replacement.
        QKeyEvent retyped(QEvent::KeyPress, 0, event->modifiers(), QString(ch));
        retyping_ = true;
        QCoreApplication::sendEvent(Widget(), &retyped);
        retyping_ = false;
    }
    // The original event is dropped in both cases, whether another character took its place or
    // none.
    return true;
}

bool TWinControl::FilterEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // The children are placed before the base class reports OnResize, so the handler finds
        // them at their new positions.
        AlignControls();
        return TControl::FilterEvent(event);
    case QEvent::KeyPress:
        if (!retyping_)
            return KeyPress(static_cast<QKeyEvent*>(event));
        return false;
    case QEvent::KeyRelease:
        if (OnKeyUp) {
            auto* e = static_cast<QKeyEvent*>(event);
            quint16 key = VirtualKey(e->key(), e->modifiers());
            // As with a press, only a code that was changed to 0 swallows the event.
            const quint16 offered = key;
            OnKeyUp(this, key, ShiftOf(e->modifiers()));
            return key == 0 && offered != 0;
        }
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // Focus moving within the window: the window losing activation, or a popup opening, leaves
        // the focused control entered, and gaining it back enters nothing anew. A form is never
        // entered itself: Qt focuses the window while showing it, before its first control.
        if (dynamic_cast<TCustomForm*>(this))
            return false;
        const bool in = event->type() == QEvent::FocusIn;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A control that is entered already is not entered again, nor is one left that was not
        // entered. This also absorbs a FocusOut for a control whose exit SetFocus has reported.
        if (in == entered_ || (!in && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)))
            return false;
        entered_ = in;
        const TNotifyEvent& handler = in ? OnEnter : OnExit;
        if (handler)
            handler(this);
        return false;
    }
    default: return TControl::FilterEvent(event);
    }
}

// ---- simple controls ------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner)
{
    // A plain QWidget has no click of its own, so clicksOnRelease_ has TControl::FilterEvent make
    // one from press and release.
    SetWidget(new QWidget);
    clicksOnRelease_ = true;
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner)
{
    SetWidget(new QWidget);
    clicksOnRelease_ = true;
}

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner)
{
    // The plain widget of the graphic control gives way to a label.
    delete Widget();
    // The second SetWidget call moves the event filter to the label. The TFont made for the first
    // widget stays, and its OnChange now writes to the label.
    SetWidget(new QLabel);
    ApplyAlignment();
}

void TLabel::PublishProperties(TPublisher<TLabel>& p)
{
    p.Enum("Alignment", TTypeInfo::Enumeration("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}),
           &TLabel::Alignment, &TLabel::SetAlignment);
    p.Enum("Layout", TTypeInfo::Enumeration("TTextLayout", {"tlTop", "tlCenter", "tlBottom"}), &TLabel::Layout,
           &TLabel::SetLayout);
}

void TLabel::SetAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout layout)
{
    layout_ = layout;
    ApplyAlignment();
}

void TLabel::ApplyAlignment()
{
    auto* label = qobject_cast<QLabel*>(Widget());
    if (!label)
        return;
    const Qt::Alignment horizontal = alignment_ == taRightJustify ? Qt::AlignRight
                                     : alignment_ == taCenter     ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft;
    const Qt::Alignment vertical = layout_ == tlCenter   ? Qt::AlignVCenter
                                   : layout_ == tlBottom ? Qt::AlignBottom
                                                         : Qt::AlignTop;
    label->setAlignment(horizontal | vertical);
}

QString TLabel::GetText() const
{
    auto* label = qobject_cast<QLabel*>(Widget());
    return label ? label->text() : QString();
}

void TLabel::SetText(const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(Widget()))
        label->setText(text);
}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner)
{
    SetWidget(new QGroupBox);
    clicksOnRelease_ = true;
}

// Asks the style where the contents lie, since frame and title differ from style to style. The
// option must describe the box as it is drawn, and the label is part of it only when there is a
// title.
QRect TGroupBox::ClientRect() const
{
    auto* box = qobject_cast<QGroupBox*>(Widget());
    if (!box)
        return QRect();
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | (box->title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
}

QString TGroupBox::GetText() const
{
    auto* box = qobject_cast<QGroupBox*>(Widget());
    return box ? box->title() : QString();
}

void TGroupBox::SetText(const QString& text)
{
    if (auto* box = qobject_cast<QGroupBox*>(Widget()))
        box->setTitle(text);
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner)
{
    auto* edit = new QLineEdit;
    SetWidget(edit);
    // textEdited comes for the user's typing but not for setText, so changing the text in here
    // does not lead back into this lambda.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this, edit](const QString& text) {
        const QString cased = charCase_ == ecUpperCase   ? text.toUpper()
                              : charCase_ == ecLowerCase ? text.toLower()
                                                         : text;
        if (cased != text) {
            // setText puts the cursor at the end, so its position is saved and restored; otherwise
            // typing in the middle of a word would jump away.
            const int cursor = edit->cursorPosition();
            edit->setText(cased);
            edit->setCursorPosition(cursor);
        }
    });
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] {
        Guard([this] {
            if (OnChange)
                OnChange(this);
        });
    });
}

void TEdit::PublishProperties(TPublisher<TEdit>& p)
{
    p.Enum("Alignment", TTypeInfo::Enumeration("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}),
           &TEdit::Alignment, &TEdit::SetAlignment);
    p.Enum("CharCase", TTypeInfo::Enumeration("TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"}),
           &TEdit::CharCase, &TEdit::SetCharCase);
    p.String("Text", &TEdit::Text, &TEdit::SetTextValue);
    p.Event("OnChange", "TNotifyEvent", &TEdit::OnChange, &TEdit::OnChange);
}

QString TEdit::GetText() const
{
    auto* edit = qobject_cast<QLineEdit*>(Widget());
    return edit ? edit->text() : QString();
}

void TEdit::SetText(const QString& text)
{
    // Text set by the program does not pass through textEdited, so the letter case is applied here
    // as well.
    if (auto* edit = qobject_cast<QLineEdit*>(Widget()))
        edit->setText(charCase_ == ecUpperCase ? text.toUpper() : charCase_ == ecLowerCase ? text.toLower() : text);
}

TAlignment TEdit::Alignment() const
{
    auto* edit = qobject_cast<QLineEdit*>(Widget());
    if (!edit)
        return taLeftJustify;
    if (edit->alignment() & Qt::AlignRight)
        return taRightJustify;
    return edit->alignment() & Qt::AlignHCenter ? taCenter : taLeftJustify;
}

void TEdit::SetAlignment(TAlignment alignment)
{
    // setAlignment replaces both directions at once, so the vertical centring has to be given
    // along with the horizontal value.
    if (auto* edit = qobject_cast<QLineEdit*>(Widget()))
        edit->setAlignment((alignment == taRightJustify ? Qt::AlignRight
                            : alignment == taCenter     ? Qt::AlignHCenter
                                                        : Qt::AlignLeft)
                           | Qt::AlignVCenter);
}

void TEdit::SetCharCase(TEditCharCase charCase)
{
    charCase_ = charCase;
    // Sends the present text through SetText, which converts it to the new case. Going back to
    // ecNormal does not restore the letters as they were typed.
    SetText(GetText());
}

// The text lives in two places, in lines_ and in the edit. A change on one side is copied to the
// other, and syncing_ marks the copying so that its echo is not taken for a new change.
TMemo::TMemo(TComponent* owner) : TWinControl(owner), lines_(new TStringList)
{
    auto* edit = new QPlainTextEdit;
    SetWidget(edit);
    // Qt shows scroll bars as needed by default, so the starting style has to be applied
    // explicitly.
    SetScrollBars(ssNone);
    lines_->OnChange = [this, edit](TObject*) {
        if (syncing_)
            return;
        syncing_ = true;
        edit->setPlainText(LinesOf(lines_).join(QLatin1Char('\n')));
        syncing_ = false;
    };
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this, edit] {
        // A change made through Lines also arrives here, by way of setPlainText. It is not copied
        // back, but OnChange still runs for it.
        if (!syncing_) {
            syncing_ = true;
            lines_->SetText(edit->toPlainText());
            syncing_ = false;
        }
        Guard([this] {
            if (OnChange)
                OnChange(this);
        });
    });
}

TMemo::~TMemo()
{
    // The edit lives on until TControl's destructor, after lines_ has been freed, so both
    // directions of the copying are cut first.
    lines_->OnChange = nullptr;
    if (Widget())
        QObject::disconnect(Widget(), nullptr, nullptr, nullptr);
    FreePart(lines_);
}

void TMemo::PublishProperties(TPublisher<TMemo>& p)
{
    p.Object("Lines", &TMemo::Lines, &TMemo::SetLines);
    p.Enum("ScrollBars", TTypeInfo::Enumeration("TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}),
           &TMemo::ScrollBars, &TMemo::SetScrollBars);
    p.Event("OnChange", "TNotifyEvent", &TMemo::OnChange, &TMemo::OnChange);
}

void TMemo::SetScrollBars(TScrollStyle style)
{
    scrollBars_ = style;
    auto* edit = qobject_cast<QPlainTextEdit*>(Widget());
    if (!edit)
        return;
    const bool horizontal = style == ssHorizontal || style == ssBoth;
    const bool vertical = style == ssVertical || style == ssBoth;
    // A bar that the style names is shown even when there is nothing to scroll, and one it does
    // not name stays away even when there is.
    edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Without a horizontal bar long lines wrap, as in the class library.
    edit->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

TButton::TButton(TComponent* owner) : TWinControl(owner)
{
    auto* button = new QPushButton;
    // In a QDialog a push button is auto-default unless told otherwise, and Enter would press the
    // focused button whatever Default says.
    button->setAutoDefault(false);
    SetWidget(button);
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        Guard([this] {
            // OnClick runs first and can still set or clear ModalResult. If it throws, Guard shows
            // the error and the form is not given a result, so it stays open.
            Click();
            if (ModalResult != mrNone)
                if (TCustomForm* form = ParentForm())
                    form->SetModalResult(ModalResult);
        });
    });
}

void TButton::PublishProperties(TPublisher<TButton>& p)
{
    p.Boolean("Cancel", &TButton::Cancel, &TButton::SetCancel);
    p.Boolean("Default", &TButton::Default, &TButton::SetDefault);
    p.Integer("ModalResult", &TButton::ModalResult, &TButton::ModalResult);
}

bool TButton::Default() const
{
    auto* button = qobject_cast<QPushButton*>(Widget());
    return button && button->isDefault();
}

void TButton::SetDefault(bool value)
{
    if (auto* button = qobject_cast<QPushButton*>(Widget()))
        button->setDefault(value);
}

QString TButton::GetText() const
{
    return ButtonText(Widget());
}

void TButton::SetText(const QString& text)
{
    SetButtonText(Widget(), text);
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner)
{
    auto* box = new QCheckBox;
    SetWidget(box);
    // Connected to clicked and not to a change of state, so SetState and SetChecked called by the
    // program run no OnClick.
    QObject::connect(box, &QCheckBox::clicked, box, [this] { Guard([this] { Click(); }); });
}

void TCheckBox::PublishProperties(TPublisher<TCheckBox>& p)
{
    p.Boolean("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked);
    p.Enum("State", TTypeInfo::Enumeration("TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"}),
           &TCheckBox::State, &TCheckBox::SetState);
}

bool TCheckBox::Checked() const
{
    // A grayed box counts as not checked.
    return State() == cbChecked;
}

void TCheckBox::SetChecked(bool checked)
{
    SetState(checked ? cbChecked : cbUnchecked);
}

TCheckBoxState TCheckBox::State() const
{
    auto* box = qobject_cast<QCheckBox*>(Widget());
    if (!box)
        return cbUnchecked;
    switch (box->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
    }
}

void TCheckBox::SetState(TCheckBoxState state)
{
    auto* box = qobject_cast<QCheckBox*>(Widget());
    if (!box)
        return;
    // The third state is allowed only when it is first asked for, and stays allowed afterwards.
    if (state == cbGrayed)
        box->setTristate(true);
    box->setCheckState(state == cbChecked ? Qt::Checked : state == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

QString TCheckBox::GetText() const
{
    return ButtonText(Widget());
}

void TCheckBox::SetText(const QString& text)
{
    SetButtonText(Widget(), text);
}

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner)
{
    auto* button = new QRadioButton;
    SetWidget(button);
    // As with the check box, a change made by the program runs no OnClick.
    QObject::connect(button, &QRadioButton::clicked, button, [this] { Guard([this] { Click(); }); });
}

void TRadioButton::PublishProperties(TPublisher<TRadioButton>& p)
{
    p.Boolean("Checked", &TRadioButton::Checked, &TRadioButton::SetChecked);
}

bool TRadioButton::Checked() const
{
    auto* button = qobject_cast<QRadioButton*>(Widget());
    return button && button->isChecked();
}

void TRadioButton::SetChecked(bool checked)
{
    // Qt makes radio buttons under the same parent widget exclude one another, so checking one
    // unchecks its siblings.
    if (auto* button = qobject_cast<QRadioButton*>(Widget()))
        button->setChecked(checked);
}

QString TRadioButton::GetText() const
{
    return ButtonText(Widget());
}

void TRadioButton::SetText(const QString& text)
{
    SetButtonText(Widget(), text);
}

// ---- lists ----------------------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner), items_(new TStringList)
{
    auto* list = new QListWidget;
    SetWidget(list);
    items_->OnChange = [this](TObject*) {
        if (auto* list = qobject_cast<QListWidget*>(Widget())) {
            // Refilling loses the current row, so it is read first. It is kept by number and not
            // by text: row 3 of five stays current with four rows left, but with only three left
            // nothing is current.
            const int index = list->currentRow();
            list->clear();
            list->addItems(LinesOf(items_));
            list->setCurrentRow(index < list->count() ? index : -1);
        }
    };
    QObject::connect(list, &QListWidget::itemClicked, list, [this] { Guard([this] { Click(); }); });
}

TCustomListBox::~TCustomListBox()
{
    // Detached first, so that nothing done while the list is being freed can refill the widget.
    items_->OnChange = nullptr;
    FreePart(items_);
}

void TCustomListBox::PublishProperties(TPublisher<TCustomListBox>& p)
{
    p.Object("Items", &TCustomListBox::Items, &TCustomListBox::SetItems);
    p.Boolean("MultiSelect", &TCustomListBox::MultiSelect, &TCustomListBox::SetMultiSelect);
    p.Enum("Style",
           TTypeInfo::Enumeration("TListBoxStyle", {"lbStandard", "lbOwnerDrawFixed", "lbOwnerDrawVariable"}),
           &TCustomListBox::Style, &TCustomListBox::SetStyle);
}

int TCustomListBox::ItemIndex() const
{
    auto* list = qobject_cast<QListWidget*>(Widget());
    return list ? list->currentRow() : -1;
}

void TCustomListBox::SetItemIndex(int index)
{
    // An index out of range clears the current row without an error, unlike Selected and
    // SetSelected, which throw.
    if (auto* list = qobject_cast<QListWidget*>(Widget()))
        list->setCurrentRow(index >= 0 && index < list->count() ? index : -1);
}

// Throws unless there is a widget and the index is one of its rows. Selected and SetSelected rely
// on both and use the widget and its item without further checks.
void TCustomListBox::CheckIndex(int index) const
{
    auto* list = qobject_cast<QListWidget*>(Widget());
    if (!list || index < 0 || index >= list->count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

bool TCustomListBox::Selected(int index) const
{
    CheckIndex(index);
    return qobject_cast<QListWidget*>(Widget())->item(index)->isSelected();
}

void TCustomListBox::SetSelected(int index, bool selected)
{
    CheckIndex(index);
    auto* list = qobject_cast<QListWidget*>(Widget());
    // In a single selection the new current row replaces the old selection, and ItemIndex agrees
    // with it. With several allowed, or when deselecting, only the one item is touched.
    if (selected && !MultiSelect())
        list->setCurrentRow(index);
    else
        list->item(index)->setSelected(selected);
}

int TCustomListBox::SelCount() const
{
    auto* list = qobject_cast<QListWidget*>(Widget());
    // A single-selection list has no count of its own, as in the class library.
    return list && MultiSelect() ? int(list->selectedItems().size()) : -1;
}

bool TCustomListBox::MultiSelect() const
{
    auto* list = qobject_cast<QListWidget*>(Widget());
    return list && list->selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TCustomListBox::SetMultiSelect(bool multi)
{
    if (auto* list = qobject_cast<QListWidget*>(Widget()))
        list->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

namespace {

// A combo box that tells when its list drops down (before it shows, so that the list can still be
// filled) and when the list closes, however it closes.
class DropDownComboBox : public QComboBox
{
public:
    std::function<void()> droppingDown;
    std::function<void()> closedUp;

    void showPopup() override
    {
        if (droppingDown)
            droppingDown();
        QComboBox::showPopup();
        // After the first showing the list has a popup window of its own. Its Hide event tells of
        // the closing whether the user chose an item, pressed Escape or clicked elsewhere;
        // watched_ remembers the window, so that the filter is installed on it once.
        if (QWidget* popup = view()->window(); popup != window() && popup != watched_) {
            watched_ = popup;
            popup->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == watched_ && event->type() == QEvent::Hide && closedUp)
            closedUp();
        return QComboBox::eventFilter(watched, event);
    }

private:
    QWidget* watched_ = nullptr;
};

} // namespace

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner), items_(new TStringList)
{
    auto* combo = new DropDownComboBox;
    // From the user the events run where Qt called in. From the script OnDropDown runs directly, so
    // that its errors reach the script; OnCloseUp, which Qt reports from inside its hiding, runs
    // once the list is closed.
    combo->droppingDown = [this] {
        if (scripted_)
            DropDownEvent();
        else
            Guard([this] { DropDownEvent(); });
    };
    combo->closedUp = [this] {
        if (scripted_)
            closedUp_ = true;
        else
            Guard([this] { CloseUpEvent(); });
    };
    combo->setEditable(true);
    SetWidget(combo);
    items_->OnChange = [this](TObject*) {
        if (auto* combo = qobject_cast<QComboBox*>(Widget())) {
            // Qt makes the first item added to an empty box current and overwrites the text field.
            // The index is therefore taken back to -1 and the text that stood there before is put
            // back.
            const QString text = combo->currentText();
            combo->clear();
            combo->addItems(LinesOf(items_));
            combo->setCurrentIndex(-1);
            combo->setEditText(text);
        }
    };
    // Comes for typing and choosing as well as for changes the program makes.
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [this] {
        Guard([this] {
            if (OnChange)
                OnChange(this);
        });
    });
}

TCustomComboBox::~TCustomComboBox()
{
    // The widget is deleted only later, by TControl's destructor, and a list closing then would
    // call into a combo box already half gone. The class declares no Q_OBJECT, so dynamic_cast is
    // needed to reach its members.
    if (auto* combo = dynamic_cast<DropDownComboBox*>(Widget()))
        combo->droppingDown = combo->closedUp = nullptr;
    items_->OnChange = nullptr;
    FreePart(items_);
}

void TCustomComboBox::PublishProperties(TPublisher<TCustomComboBox>& p)
{
    p.Object("Items", &TCustomComboBox::Items, &TCustomComboBox::SetItems);
    p.Enum("Style",
           TTypeInfo::Enumeration("TComboBoxStyle", {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed",
                                                     "csOwnerDrawVariable"}),
           &TCustomComboBox::Style, &TCustomComboBox::SetStyle);
    // Published on the same accessors as Caption, so both names read and write one value.
    p.String("Text", &TCustomComboBox::Caption, &TCustomComboBox::SetCaption);
    p.Event("OnChange", "TNotifyEvent", &TCustomComboBox::OnChange, &TCustomComboBox::OnChange);
    p.Event("OnCloseUp", "TNotifyEvent", &TCustomComboBox::OnCloseUp, &TCustomComboBox::OnCloseUp);
    p.Event("OnDropDown", "TNotifyEvent", &TCustomComboBox::OnDropDown, &TCustomComboBox::OnDropDown);
}

int TCustomComboBox::ItemIndex() const
{
    auto* combo = qobject_cast<QComboBox*>(Widget());
    return combo ? combo->currentIndex() : -1;
}

void TCustomComboBox::SetItemIndex(int index)
{
    if (auto* combo = qobject_cast<QComboBox*>(Widget()))
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void TCustomComboBox::SetStyle(TComboBoxStyle style)
{
    style_ = style;
    // csDropDown and csSimple have a field to type in; with the other styles the text can only be
    // chosen from the list.
    if (auto* combo = qobject_cast<QComboBox*>(Widget()))
        combo->setEditable(style == csDropDown || style == csSimple);
}

bool TCustomComboBox::DroppedDown() const
{
    auto* combo = qobject_cast<QComboBox*>(Widget());
    return combo && combo->view()->isVisible();
}

// Opens or closes the list on behalf of the program. While scripted_ is set, an error in
// OnDropDown comes out of this call instead of in a message box, and a closing is only noted in
// closedUp_.
void TCustomComboBox::SetDroppedDown(bool down)
{
    auto* combo = qobject_cast<QComboBox*>(Widget());
    // Asking for the state the list is already in runs no event.
    if (!combo || down == DroppedDown())
        return;
    scripted_ = true;
    closedUp_ = false;
    try {
        if (down)
            combo->showPopup();
        else
            combo->hidePopup();
    } catch (...) {
        // Left set, scripted_ would let later events caused by the user run outside Guard.
        scripted_ = false;
        throw;
    }
    scripted_ = false;
    if (closedUp_) {
        // Cleared before the event, whose handler may open or close the list again.
        closedUp_ = false;
        CloseUpEvent();
    }
}

void TCustomComboBox::DropDownEvent()
{
    if (OnDropDown)
        OnDropDown(this);
}

void TCustomComboBox::CloseUpEvent()
{
    if (OnCloseUp)
        OnCloseUp(this);
}

QString TCustomComboBox::GetText() const
{
    auto* combo = qobject_cast<QComboBox*>(Widget());
    return combo ? combo->currentText() : QString();
}

void TCustomComboBox::SetText(const QString& text)
{
    if (auto* combo = qobject_cast<QComboBox*>(Widget()))
        combo->setEditText(text);
}

void TControlScrollBar::PublishProperties(TPublisher<TControlScrollBar>& p)
{
    p.Integer("Position", &TControlScrollBar::Position, &TControlScrollBar::SetPosition);
    // Published without a setter, because the range follows from the widget's bar.
    p.Integer("Range", &TControlScrollBar::Range);
    p.Boolean("Visible", &TControlScrollBar::Visible, &TControlScrollBar::SetVisible);
}

int TControlScrollBar::Position() const
{
    return bar_ ? bar_->value() : 0;
}

void TControlScrollBar::SetPosition(int position)
{
    if (bar_)
        bar_->setValue(position);
}

int TControlScrollBar::Range() const
{
    // Qt's maximum is the last position, one page short of the end. Contents 500 long seen through
    // a page of 200 have a maximum of 300 and a range of 300 + 200 = 500.
    return bar_ ? bar_->maximum() + bar_->pageStep() : 0;
}

bool TControlScrollBar::Visible() const
{
    // Asked relative to the window, so the bar can count as visible while the form itself is not
    // shown yet.
    return bar_ && bar_->isVisibleTo(bar_->window());
}

void TControlScrollBar::SetVisible(bool visible)
{
    // A QScrollArea keeps each bar in a small container widget, so the area is two parents up. For
    // a bar found anywhere else nothing is changed.
    auto* area = bar_ ? qobject_cast<QScrollArea*>(bar_->parentWidget() ? bar_->parentWidget()->parentWidget() : nullptr)
                      : nullptr;
    if (!area)
        return;
    // Visible permits the bar and does not force it: it appears once the contents are larger than
    // the area.
    const Qt::ScrollBarPolicy policy = visible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (bar_ == area->horizontalScrollBar())
        area->setHorizontalScrollBarPolicy(policy);
    else
        area->setVerticalScrollBarPolicy(policy);
}

TScrollBox::TScrollBox(TComponent* owner) : TScrollingWinControl(owner)
{
    auto* area = new QScrollArea;
    SetWidget(area);
    clicksOnRelease_ = true;
    // The bars belong to the scroll area; the objects around them are made here and freed by the
    // destructor.
    horz_ = new TControlScrollBar(area->horizontalScrollBar());
    vert_ = new TControlScrollBar(area->verticalScrollBar());
}

TScrollBox::~TScrollBox()
{
    FreePart(horz_);
    FreePart(vert_);
}

void TScrollBox::PublishProperties(TPublisher<TScrollBox>& p)
{
    p.Object("HorzScrollBar", &TScrollBox::HorzScrollBar);
    p.Object("VertScrollBar", &TScrollBox::VertScrollBar);
}

// ---- forms ----------------------------------------------------------------------------------

// Paints through the painter of the form's paint event while OnPaint runs; it has no device
// otherwise.
class TFormCanvas : public QtCanvas
{
public:
    TFormCanvas() : QtCanvas(static_cast<QPaintDevice*>(nullptr), ckScreen, 96) {}
    void Paint(QPainter* painter) { UsePainter(painter); }
};

// The dialog behind a form. It puts the form's own questions in front of Qt's ways out: reject for
// Escape, done for the end with a result, and closeEvent for the close button of a form that is
// not modal.
class FormDialog : public QDialog
{
public:
    explicit FormDialog(TCustomForm* form) : form_(form) {}

    // Escape clicks the form's Cancel button when it has one.
    void reject() override
    {
        if (form_)
            if (TButton* cancel = CancelButton(form_)) {
                // Clicks the real button, so OnClick and ModalResult work as if it had been
                // pressed by hand. When the button found is disabled, the dialog is rejected in
                // the usual way.
                if (auto* button = qobject_cast<QPushButton*>(cancel->Widget()); button && button->isEnabled()) {
                    button->click();
                    return;
                }
            }
        QDialog::reject();
    }

    // SetModalResult stores its result before it comes here, so the form is asked only when no
    // result has been chosen. Close has asked by then, and the question is not put twice.
    void done(int result) override
    {
        // Escape and the window's close button ask the form first.
        if (form_ && form_->modalResult_ == mrNone && result == QDialog::Rejected) {
            // Stays false when a handler throws, so a failing OnCloseQuery does not hold the
            // dialog open.
            bool keep = false;
            TControl::Guard([&] { keep = !form_->CloseRequested(); });
            if (keep)
                return;
        }
        QDialog::done(result);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        bool close = true;
        // A modal form is not asked here, because QDialog::closeEvent leads through reject to
        // done, which asks. Any other form that agrees has hidden itself by the time
        // QDialog::closeEvent runs, and a hidden dialog is not rejected, so it is asked once too.
        if (form_ && !form_->modal_)
            TControl::Guard([&] { close = form_->CloseRequested(); });
        if (close)
            QDialog::closeEvent(event);
        else
            event->ignore();
    }

private:
    // Goes through the children in order and into each one before the next, so the first button
    // marked Cancel wins, even one nested inside another control.
    static TButton* CancelButton(TWinControl* parent)
    {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* control = parent->Controls(i);
            if (auto* button = dynamic_cast<TButton*>(control); button && button->Cancel())
                return button;
            if (auto* inner = dynamic_cast<TWinControl*>(control))
                if (TButton* found = CancelButton(inner))
                    return found;
        }
        return nullptr;
    }

    TCustomForm* form_;
};

TCustomForm::TCustomForm(TComponent* owner) : TScrollingWinControl(owner), canvas_(new TFormCanvas)
{
    SetWidget(new FormDialog(this));
    clicksOnRelease_ = true;
    // A new form stays hidden until the program shows it.
    TControl::SetVisible(false);
}

TCustomForm::~TCustomForm()
{
    // Runs while the form still has its children, which the base class destructor frees. An error
    // in the handler is shown, and the destruction goes on.
    if (OnDestroy)
        Guard([this] { OnDestroy(this); });
    FreePart(canvas_);
}

TCanvas* TCustomForm::Canvas() const
{
    return canvas_;
}

void TCustomForm::PublishProperties(TPublisher<TCustomForm>& p)
{
    p.Integer("ModalResult", &TCustomForm::ModalResult, &TCustomForm::SetModalResult);
    p.Enum("BorderStyle",
           TTypeInfo::Enumeration("TFormBorderStyle",
                                  {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}),
           &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle);
    p.Enum("FormStyle", TTypeInfo::Enumeration("TFormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"}),
           &TCustomForm::FormStyle, &TCustomForm::SetFormStyle);
    p.Enum("Position",
           TTypeInfo::Enumeration("TPosition", {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                                "poScreenCenter", "poDesktopCenter"}),
           &TCustomForm::Position, &TCustomForm::SetPosition);
    p.Set("BorderIcons",
          TTypeInfo::Set("TBorderIcons", TTypeInfo::Enumeration("TBorderIcon", {"biSystemMenu", "biMinimize",
                                                                                 "biMaximize", "biHelp"})),
          &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons);
    p.Enum("WindowState", TTypeInfo::Enumeration("TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"}),
           &TCustomForm::WindowState, &TCustomForm::SetWindowState);
    p.Event("OnActivate", "TNotifyEvent", &TCustomForm::OnActivate, &TCustomForm::OnActivate);
    p.Event("OnClose", "TCloseEvent", &TCustomForm::OnClose, &TCustomForm::OnClose);
    p.Event("OnCloseQuery", "TCloseQueryEvent", &TCustomForm::OnCloseQuery, &TCustomForm::OnCloseQuery);
    p.Event("OnCreate", "TNotifyEvent", &TCustomForm::OnCreate, &TCustomForm::OnCreate);
    p.Event("OnDeactivate", "TNotifyEvent", &TCustomForm::OnDeactivate, &TCustomForm::OnDeactivate);
    p.Event("OnDestroy", "TNotifyEvent", &TCustomForm::OnDestroy, &TCustomForm::OnDestroy);
    p.Event("OnHide", "TNotifyEvent", &TCustomForm::OnHide, &TCustomForm::OnHide);
    p.Event("OnPaint", "TNotifyEvent", &TCustomForm::OnPaint, &TCustomForm::OnPaint);
    p.Event("OnShow", "TNotifyEvent", &TCustomForm::OnShow, &TCustomForm::OnShow);
}

QDialog* TCustomForm::Dialog() const
{
    return qobject_cast<QDialog*>(Widget());
}

// Builds the complete set of flags from border style, icons and form style, because setWindowFlags
// replaces all of them. Each of the three setters stores its value and then calls this.
void TCustomForm::ApplyWindowFlags()
{
    QWidget* window = Widget();
    if (!window)
        return;
    // setWindowFlags hides the window, so whether it was visible must be read before and the
    // window shown again at the end.
    const bool visible = window->isVisible();
    Qt::WindowFlags flags = Qt::Dialog;
    switch (borderStyle_) {
    case bsNone: flags = Qt::Dialog | Qt::FramelessWindowHint; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool; break;
    default: break;
    }
    if (borderStyle_ != bsNone) {
        flags |= Qt::WindowTitleHint;
        if (borderIcons_.Contains(biSystemMenu))
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    // Dialog and tool-window borders get no minimise or maximise button, whatever BorderIcons
    // holds.
    if (borderStyle_ == bsSizeable || borderStyle_ == bsSingle) {
        if (borderIcons_.Contains(biMinimize))
            flags |= Qt::WindowMinimizeButtonHint;
        if (borderIcons_.Contains(biMaximize))
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (formStyle_ == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    window->setWindowFlags(flags);
    // Single, dialog and tool-window borders keep the size the program gives.
    const bool fixed = borderStyle_ == bsSingle || borderStyle_ == bsDialog || borderStyle_ == bsToolWindow;
    // An equal minimum and maximum hold the window at the size it has now. The other styles get
    // Qt's full range back, in case an earlier style had fixed the size.
    window->setMinimumSize(fixed ? window->size() : QSize(0, 0));
    window->setMaximumSize(fixed ? window->size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    if (visible)
        window->show();
}

void TCustomForm::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons icons)
{
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle style)
{
    formStyle_ = style;
    ApplyWindowFlags();
}

TCustomForm::TWindowState TCustomForm::WindowState() const
{
    QWidget* window = Widget();
    if (!window)
        return wsNormal;
    // Asked first, because a maximised window that is minimised carries both flags.
    if (window->windowState() & Qt::WindowMinimized)
        return wsMinimized;
    return window->windowState() & Qt::WindowMaximized ? wsMaximized : wsNormal;
}

void TCustomForm::SetWindowState(TWindowState state)
{
    if (QWidget* window = Widget())
        window->setWindowState(state == wsMinimized   ? Qt::WindowMinimized
                               : state == wsMaximized ? Qt::WindowMaximized
                                                      : Qt::WindowNoState);
}

void TCustomForm::SetVisible(bool visible)
{
    TControl::SetVisible(visible);
}

// Asks OnCloseQuery, then OnClose, and carries out the action the latter leaves, caHide unless it
// chooses another. The result true means that the form is closing and has been hidden; caMinimize
// and the actions not listed keep it open.
bool TCustomForm::CloseRequested()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return false;
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    switch (action) {
    case caHide: TControl::SetVisible(false); return true;
    case caMinimize:
        if (Widget())
            Widget()->showMinimized();
        return false;
    case caFree: {
        TControl::SetVisible(false);
        // Freed once the event has returned: the handler still runs on this form.
        QPointer<QWidget> alive = Widget();
        // Runs on a later turn of the event loop. The widget stands for the form here: a form
        // destroyed in the meantime has taken its widget along, alive is then null, and nothing is
        // deleted twice.
        QTimer::singleShot(0, [this, alive] {
            if (alive)
                delete this;
        });
        return true;
    }
    default: return false;
    }
}

void TCustomForm::Close()
{
    if (modal_) {
        // A modal run ends only with a result, so a close that was agreed to without one becomes
        // mrCancel. A result set by a handler meanwhile is kept.
        if (CloseRequested() && modalResult_ == mrNone)
            SetModalResult(mrCancel);
        return;
    }
    // Closing a visible widget leads to closeEvent, which asks the form; a form that is not shown
    // is asked directly.
    if (Widget() && Widget()->isVisible())
        Widget()->close();
    else
        CloseRequested();
}

void TCustomForm::SetModalResult(int result)
{
    modalResult_ = result;
    // Outside a modal run the value is only stored, and mrNone does not end one.
    if (modal_ && result != mrNone)
        if (QDialog* dialog = Dialog())
            dialog->done(result);
}

// Starts with the result cleared, runs the dialog through CurrentUi and returns the result it
// closed with. A form that is already visible is refused with an exception.
int TCustomForm::ShowModal()
{
    QDialog* dialog = Dialog();
    if (!dialog)
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    if (dialog->isVisible())
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    modalResult_ = mrNone;
    // Set just for the run: Close, SetModalResult and the dialog's closeEvent choose their way by
    // it.
    modal_ = true;
    int result = mrNone;
    try {
        result = CurrentUi().RunModal(*dialog);
    } catch (...) {
        // Reset on an error too, or Close would go on treating the form as modal.
        modal_ = false;
        throw;
    }
    modal_ = false;
    TControl::SetVisible(false);
    // The form has no result of its own when the dialog was ended directly. QDialog's Rejected is
    // 0 and Accepted 1, so both become mrCancel, and only a higher number is taken as it is.
    if (modalResult_ == mrNone)
        modalResult_ = result > QDialog::Accepted ? result : mrCancel;
    return modalResult_;
}

// Runs the form's handlers for window events and passes each event on to the base class, which
// lays out the children and handles keys and the mouse.
bool TCustomForm::FilterEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if ((position_ == poScreenCenter || position_ == poDesktopCenter) && Widget())
            if (QScreen* screen = Widget()->screen()) {
                // Centres the window with its frame in the part of the screen that panels leave
                // free: a frame 400 wide in an area 1920 wide starts at 760. This comes before
                // OnShow, so the handler can still move the form.
                QRect frame = Widget()->frameGeometry();
                frame.moveCenter(screen->availableGeometry().center());
                Widget()->move(frame.topLeft());
            }
        if (OnShow)
            OnShow(this);
        break;
    case QEvent::Hide:
        if (OnHide)
            OnHide(this);
        break;
    case QEvent::WindowActivate:
        if (OnActivate)
            OnActivate(this);
        break;
    case QEvent::WindowDeactivate:
        if (OnDeactivate)
            OnDeactivate(this);
        break;
    case QEvent::Paint:
        if (OnPaint && Widget()) {
            QPainter painter(Widget());
            canvas_->Paint(&painter);
            try {
                OnPaint(this);
            } catch (...) {
                // The painter ends with this block, so the canvas must let go of it after an error
                // as well; drawing later would otherwise use a painter that no longer exists.
                canvas_->Paint(nullptr);
                throw;
            }
            canvas_->Paint(nullptr);
        }
        break;
    default: break;
    }
    return TWinControl::FilterEvent(event);
}
