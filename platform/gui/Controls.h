#pragma once

// Controls and forms as components of the class library's shape, each owning a real Qt widget
// (a form is a QDialog). Events come from Qt signals and from an event filter on the widget; a
// handler's exception is caught where Qt called in and shown by the application's error box, so
// the event loop goes on.
//
// Freeing a windowed control frees its child controls (they leave their owners); a control whose
// widget died with a parent widget reads as hidden and ignores changes.

#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <functional>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/HostEvents.h"
#include "platform/rtl/StringList.h"

class QDialog;
class QKeyEvent;
class QMouseEvent;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// Widgets belong to the application's thread: anywhere else this raises EInvalidOperation, so
// that a script on a worker thread (a report may run one) gets an error and touches no widget.
void RequireGuiThread();

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;

class TFont;
class TWinControl;
class TCustomForm;

class TControl : public TComponent
{
    KILNAR_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    static void PublishProperties(TPublisher<TControl>& p);

    // nullptr once the widget is gone.
    QWidget* Widget() const { return widget_.data(); }
    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    // OnCanResize may change or refuse a new size.
    virtual void SetBounds(int left, int top, int width, int height);

    QString Caption() const { return GetText(); }
    void SetCaption(const QString& text) { SetText(text); }
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool enabled);
    QString Hint() const;
    void SetHint(const QString& hint);
    // Starts as the widget's own font; a change applies to the widget.
    TFont* Font() const { return font_; }
    void SetFont(TFont* font);
    // clDefault: the widget's own colours.
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    int Cursor() const { return cursor_; }
    void SetCursor(int cursor);
    // A control aligned to a side of its parent fills that side's width (or height) and keeps its
    // own height (or width); alClient fills what the aligned controls leave. The parent places its
    // aligned controls again whenever it or one of them changes.
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    // An unaligned control keeps its distance to the anchored sides of its parent when the parent
    // resizes, stretching when anchored on both opposite sides; anchored on neither, its centre
    // keeps its proportional place.
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors anchors);
    // The form the control sits on (itself for a form); nullptr when none.
    TCustomForm* ParentForm();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TCanResizeEvent OnCanResize;

    // Runs f where Qt called in: an exception goes to the application's error box.
    static void Guard(const std::function<void()>& f);
    // Told of every part a control frees with itself (its font, a list's items, a form's canvas)
    // just before it goes, so that whoever handed the part out can forget it.
    static std::function<void(TObject*)>& PartGone();

protected:
    static void FreePart(TObject* part);
    // Takes the widget and watches its events.
    void SetWidget(QWidget* widget);
    virtual QString GetText() const;
    virtual void SetText(const QString& text);
    // An event of the widget; true swallows it.
    virtual bool FilterEvent(QEvent* event);
    void Click();
    // Set by controls whose widget has no click signal: a left press and release on the widget
    // itself is the click.
    bool clicksOnRelease_ = false;

private:
    friend class TWinControl;
    friend class ControlEventFilter;
    // Remembers the bounds and the parent's client size the anchors keep to.
    void UpdateAnchorRules();
    void RealignParent();
    QPointer<QWidget> widget_;
    QObject* filter_ = nullptr;
    TWinControl* parent_ = nullptr;
    TFont* font_ = nullptr;
    // The size OnResize last reported, so that a resize is reported once.
    QSize reportedSize_;
    TColor color_ = clDefault;
    int cursor_ = 0;
    TAlign align_ = alNone;
    TAnchors anchors_ = TAnchors{akLeft, akTop};
    QRect anchorBounds_;
    QSize anchorParentSize_;
    bool visible_ = true;
    bool leftPressed_ = false;
};

class TWinControl : public TControl
{
    KILNAR_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* owner) : TControl(owner) {}
    ~TWinControl() override;
    static void PublishProperties(TPublisher<TWinControl>& p);

    // In a window that is not active the control that was entered there exits at once, and this
    // one enters when the window is activated.
    void SetFocus();
    // The place in its parent's tab chain (-1 without a parent); a new value moves it there.
    int TabOrder() const;
    void SetTabOrder(int order);
    int ControlCount() const { return int(controls_.size()); }
    TControl* Controls(int index) const { return controls_.value(index); }
    // Places the aligned and anchored child controls in the client area.
    void AlignControls();
    virtual QRect ClientRect() const;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    bool FilterEvent(QEvent* event) override;

private:
    friend class TControl;
    bool KeyPress(QKeyEvent* event);
    void ChainTabs();
    // This control or one inside it that is entered now; nullptr when none is.
    TWinControl* EnteredWithin();
    QList<TControl*> controls_;
    QList<TWinControl*> tabOrder_;
    bool retyping_ = false;
    bool aligning_ = false;
    bool freeing_ = false;
    // Between OnEnter and OnExit.
    bool entered_ = false;
};

class TCustomControl : public TWinControl
{
    KILNAR_CLASS(TCustomControl, TWinControl)
public:
    explicit TCustomControl(TComponent* owner);
};

class TGraphicControl : public TControl
{
    KILNAR_CLASS(TGraphicControl, TControl)
public:
    explicit TGraphicControl(TComponent* owner);
};

class TLabel : public TGraphicControl
{
    KILNAR_CLASS(TLabel, TGraphicControl)
public:
    explicit TLabel(TComponent* owner);
    static void PublishProperties(TPublisher<TLabel>& p);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout layout);

protected:
    QString GetText() const override;
    void SetText(const QString& text) override;

private:
    void ApplyAlignment();
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
};

class TGroupBox : public TWinControl
{
    KILNAR_CLASS(TGroupBox, TWinControl)
public:
    explicit TGroupBox(TComponent* owner);
    // Inside the frame, below the caption.
    QRect ClientRect() const override;

protected:
    QString GetText() const override;
    void SetText(const QString& text) override;
};

class TEdit : public TWinControl
{
    KILNAR_CLASS(TEdit, TWinControl)
public:
    explicit TEdit(TComponent* owner);
    static void PublishProperties(TPublisher<TEdit>& p);
    QString Text() const { return GetText(); }
    void SetTextValue(const QString& text) { SetText(text); }
    TAlignment Alignment() const;
    void SetAlignment(TAlignment alignment);
    // Typed and set text is changed to the case.
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase charCase);
    TNotifyEvent OnChange;

private:
    TEditCharCase charCase_ = ecNormal;

protected:
    QString GetText() const override;
    void SetText(const QString& text) override;
};

class TMemo : public TWinControl
{
    KILNAR_CLASS(TMemo, TWinControl)
public:
    explicit TMemo(TComponent* owner);
    ~TMemo() override;
    static void PublishProperties(TPublisher<TMemo>& p);
    TStrings* Lines() const { return lines_; }
    void SetLines(TStrings* lines) { lines_->Assign(lines); }
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle style);
    TNotifyEvent OnChange;

private:
    TScrollStyle scrollBars_ = ssNone;
    TStringList* lines_;
    bool syncing_ = false;
};

class TButton : public TWinControl
{
    KILNAR_CLASS(TButton, TWinControl)
public:
    explicit TButton(TComponent* owner);
    static void PublishProperties(TPublisher<TButton>& p);
    bool Default() const;
    void SetDefault(bool value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value) { cancel_ = value; }
    // Clicking the button sets its form's ModalResult to this value.
    int ModalResult = mrNone;

protected:
    QString GetText() const override;
    void SetText(const QString& text) override;

private:
    bool cancel_ = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TWinControl
{
    KILNAR_CLASS(TCheckBox, TWinControl)
public:
    explicit TCheckBox(TComponent* owner);
    static void PublishProperties(TPublisher<TCheckBox>& p);
    bool Checked() const;
    void SetChecked(bool checked);
    TCheckBoxState State() const;
    void SetState(TCheckBoxState state);

protected:
    QString GetText() const override;
    void SetText(const QString& text) override;
};

class TRadioButton : public TWinControl
{
    KILNAR_CLASS(TRadioButton, TWinControl)
public:
    explicit TRadioButton(TComponent* owner);
    static void PublishProperties(TPublisher<TRadioButton>& p);
    bool Checked() const;
    void SetChecked(bool checked);

protected:
    QString GetText() const override;
    void SetText(const QString& text) override;
};

class TCustomListBox : public TWinControl
{
    KILNAR_CLASS(TCustomListBox, TWinControl)
public:
    explicit TCustomListBox(TComponent* owner);
    ~TCustomListBox() override;
    static void PublishProperties(TPublisher<TCustomListBox>& p);

    TStrings* Items() const { return items_; }
    void SetItems(TStrings* items) { items_->Assign(items); }
    int ItemIndex() const;
    void SetItemIndex(int index);
    // An index outside the list raises EListError.
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    int SelCount() const;
    bool MultiSelect() const;
    void SetMultiSelect(bool multi);
    // The owner-drawn styles have no counterpart here: they are kept and draw as standard.
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle style) { style_ = style; }

private:
    void CheckIndex(int index) const;
    TStringList* items_;
    TListBoxStyle style_ = lbStandard;
};

class TListBox : public TCustomListBox
{
    KILNAR_CLASS(TListBox, TCustomListBox)
public:
    explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
};

class TCustomComboBox : public TWinControl
{
    KILNAR_CLASS(TCustomComboBox, TWinControl)
public:
    explicit TCustomComboBox(TComponent* owner);
    ~TCustomComboBox() override;
    static void PublishProperties(TPublisher<TCustomComboBox>& p);

    TStrings* Items() const { return items_; }
    void SetItems(TStrings* items) { items_->Assign(items); }
    int ItemIndex() const;
    void SetItemIndex(int index);
    bool DroppedDown() const;
    void SetDroppedDown(bool down);
    // A drop-down list takes no typed text; the owner-drawn styles behave as a drop-down list.
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

protected:
    QString GetText() const override;
    void SetText(const QString& text) override;

private:
    TStringList* items_;
    TComboBoxStyle style_ = csDropDown;
    void DropDownEvent();
    void CloseUpEvent();
    // The drop-down is the script's doing (DroppedDown): its handlers' errors go to the script.
    bool scripted_ = false;
    bool closedUp_ = false;
};

class TComboBox : public TCustomComboBox
{
    KILNAR_CLASS(TComboBox, TCustomComboBox)
public:
    explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
};

class TScrollingWinControl : public TWinControl
{
    KILNAR_CLASS(TScrollingWinControl, TWinControl)
public:
    explicit TScrollingWinControl(TComponent* owner) : TWinControl(owner) {}
};

// One bar of a scroll box.
class TControlScrollBar : public TPersistent
{
    KILNAR_CLASS(TControlScrollBar, TPersistent)
public:
    explicit TControlScrollBar(QScrollBar* bar = nullptr) : bar_(bar) {}
    static void PublishProperties(TPublisher<TControlScrollBar>& p);
    int Position() const;
    void SetPosition(int position);
    int Range() const;
    bool Visible() const;
    void SetVisible(bool visible);

private:
    QPointer<QScrollBar> bar_;
};

class TScrollBox : public TScrollingWinControl
{
    KILNAR_CLASS(TScrollBox, TScrollingWinControl)
public:
    explicit TScrollBox(TComponent* owner);
    ~TScrollBox() override;
    static void PublishProperties(TPublisher<TScrollBox>& p);
    TControlScrollBar* HorzScrollBar() const { return horz_; }
    TControlScrollBar* VertScrollBar() const { return vert_; }

private:
    TControlScrollBar* horz_;
    TControlScrollBar* vert_;
};

class TCustomForm : public TScrollingWinControl
{
    KILNAR_CLASS(TCustomForm, TScrollingWinControl)
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;
    static void PublishProperties(TPublisher<TCustomForm>& p);

    QDialog* Dialog() const;
    enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
    enum TWindowState { wsNormal, wsMinimized, wsMaximized };
    enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };
    enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);
    // The centred positions place the window in the middle of the screen each time it is shown.
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    // The MDI styles have no counterpart here: they are kept and do nothing.
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    // biHelp has no counterpart here: it is kept and does nothing.
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons icons);
    // Draws only while OnPaint runs; elsewhere drawing raises EInvalidOperation.
    class TCanvas* Canvas() const;
    void SetVisible(bool visible) override;
    // Asks OnCloseQuery and OnClose; caFree frees the form once the event has returned.
    void Close();
    // Runs the form through the Ui seam's RunModal; a ModalResult set meanwhile ends the run.
    // A visible form raises EInvalidOperation.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result);

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnHide;
    TNotifyEvent OnShow;
    TNotifyEvent OnPaint;

protected:
    bool FilterEvent(QEvent* event) override;

private:
    friend class FormDialog;
    // The close request of the window: false keeps it open.
    bool CloseRequested();
    void ApplyWindowFlags();
    class TFormCanvas* canvas_;
    TBorderStyle borderStyle_ = bsSizeable;
    TPosition position_ = poDesigned;
    TFormStyle formStyle_ = fsNormal;
    TBorderIcons borderIcons_ = TBorderIcons{biSystemMenu, biMinimize, biMaximize};
    int modalResult_ = mrNone;
    bool modal_ = false;
};

class TForm : public TCustomForm
{
    KILNAR_CLASS(TForm, TCustomForm)
public:
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

class TDataModule : public TComponent
{
    KILNAR_CLASS(TDataModule, TComponent)
public:
    explicit TDataModule(TComponent* owner) : TComponent(owner) {}
};
