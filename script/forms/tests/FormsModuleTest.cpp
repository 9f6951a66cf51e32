// The forms module offscreen: the vocabulary, a script-built form driven with Qt Test (clicks,
// modifiers, typed keys, read-backs from the widgets), closing, raising handlers, modal runs
// through the scripted Ui, and a call from another thread.

#include "platform/gui/Controls.h"
#include "platform/testmain/ScriptedUi.h"
#include "script/HostClasses.h"
#include "script/forms/FormsModule.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QRadioButton>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <thread>

#include <gtest/gtest.h>

#include "script/tests/PrintingScript.h"

namespace {

// Scripts build the forms, C++ code then drives their widgets, and the lines printed by the
// script's handlers are compared with what the events should have caused. A Program is a local of
// the test body, so it is destroyed before the fixture's members; the forms it built belong to
// host and can outlive it.
class FormsModuleTest : public ::testing::Test
{
protected:
    ScriptedUi ui;
    // Declared after ui and therefore destroyed before it, so the scripted Ui is still there while
    // the last forms go.
    TComponent host{nullptr};

    static void SetUpTestSuite() { fsRegisterWindowModules(); }

    // A program with Host, the test's component, as the owner of what it builds.
    struct Program : PrintingScript
    {
        // Host is added before any text runs, since the scripts name it in TForm.Create(Host).
        explicit Program(TComponent* host) { script.AddObject("Host", host); }
        std::string RunText(const QString& text) { return Run(text).toStdString(); }
    };

    // Looks at the components host owns, the forms, and then at what each form owns. Ownership
    // counts here, not Parent: a radio button inside a group box is found all the same, because
    // the scripts create it with the form as owner. The answer is null for an unknown name and
    // also for a component that is not a T.
    template <class T>
    T* Find(const char* name)
    {
        for (int i = 0; i < host.ComponentCount(); ++i) {
            TComponent* form = host.Components(i);
            if (form->Name() == QLatin1String(name))
                return dynamic_cast<T*>(form);
            if (TComponent* inner = form->FindComponent(QLatin1String(name)))
                return dynamic_cast<T*>(inner);
        }
        return nullptr;
    }
};

// Each printed number is the value a script gets for a name, so a changed constant shows as a
// changed line. crSize and crSizeAll are two names for one cursor, and mbYes or mbNo gives 3
// because the two are separate bits.
TEST_F(FormsModuleTest, Vocabulary)
{
    Program program(&host);
    // clBtnFace comes out negative because its top bit is set and the number is a signed 32-bit
    // one: 0x8000000F is 15 - 2147483648 = -2147483633.
    EXPECT_EQ(program.RunText("begin Print(crSize); Print(crSizeAll); Print(mrYesToAll); Print(VK_F12);"
                              " Print(bsSizeToolWin); Print(VK_NUMPAD9); Print(VK_SCROLL); Print(taCenter);"
                              " Print(ssCtrl); Print(ssDouble); Print(mbYes or mbNo); Print(ofEnableSizing);"
                              " Print(akBottom); Print(caMinimize); Print(poDesktopCenter); Print(clBtnFace) end."),
              "-22\n-22\n10\n123\n5\n105\n145\n2\n4\n64\n3\n524288\n8\n3\n5\n-2147483633");

    // Set literals arrive at a set parameter and a set property as their bits.
    Program sets(&host);
    // Bits has to be registered before the text that calls it is run.
    sets.script.AddMethod("function Bits(S: TShiftState): Integer",
                          TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& params) {
                              // The arguments arrive as one array, with S as element 0; the mask
                              // is printed as a plain number.
                              return Variant(qint32(fsSetBits(params.GetElement({0}))));
                          }));
    // The seven shift states are separate bits, 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127, and the empty
    // literal gives 0. BorderIcons prints 5: 1 for biSystemMenu and 4 for biMaximize.
    EXPECT_EQ(sets.RunText("var F: Variant;"
                           "begin Print(Bits([ssCtrl])); Print(Bits([mbYes, mbNo])); Print(Bits([]));"
                           " Print(Bits([ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble]));"
                           " F := TForm.Create(Host); F.BorderIcons := [biSystemMenu, biMaximize];"
                           " Print(F.BorderIcons); F.BorderIcons := []; Print(F.BorderIcons); F.Free end."),
              "4\n3\n0\n127\n5\n0");
}

// OnCanResize is set after the list got its first bounds, so it judges the next two changes. A
// width of 500 is cut to 200 while the height of 100 passes; then Height := 300 exceeds 150 and is
// refused whole, which leaves 200x100. SelCount is -1 as long as the list allows one selection
// only; with MultiSelect on, row 1 stays selected, row 2 joins it and the count is 2. Events are
// assigned by the name of the script procedure.
const char* const formProgram = R"(
var F, E, B, C, L: Variant;

procedure ButtonClick(Sender: TComponent);
begin
  Print('click ' + Sender.Name);
end;

procedure ButtonMouseDown(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);
begin
  Print('down ' + IntToStr(Button) + ' ' + IntToStr(Shift) + ' ' + IntToStr(X) + ',' + IntToStr(Y));
end;

procedure EditKeyPress(Sender: TObject; var Key: String);
begin
  if Key = 'x' then Key := #0 else Key := UpperCase(Key);
end;

procedure EditKeyDown(Sender: TObject; var Key: Integer; Shift: Integer);
begin
  Print('key ' + IntToStr(Key));
  if Key = 68 then Key := 0;
end;

procedure ListCanResize(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean);
begin
  if NewWidth > 200 then NewWidth := 200;
  if NewHeight > 150 then Resize := False;
end;

begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.Caption := 'Проба'; F.SetBounds(0, 0, 300, 200);
  E := TEdit.Create(F); E.Name := 'Edit1'; E.Parent := F; E.SetBounds(10, 10, 120, 24);
  E.OnKeyPress := 'EditKeyPress'; E.OnKeyDown := 'EditKeyDown';
  B := TButton.Create(F); B.Name := 'Button1'; B.Caption := 'Пуск'; B.Parent := F;
  B.SetBounds(10, 40, 80, 25);
  B.OnClick := 'ButtonClick'; B.OnMouseDown := 'ButtonMouseDown';
  C := TCheckBox.Create(F); C.Name := 'Check1'; C.Parent := F; C.Checked := True; C.SetBounds(10, 70, 100, 20);
  L := TListBox.Create(F); L.Name := 'List1'; L.Parent := F; L.SetBounds(140, 10, 120, 100);
  L.Items.Add('один'); L.Items.Add('два'); L.Items.Add('три');
  L.ItemIndex := 1;
  L.OnCanResize := 'ListCanResize'; L.SetBounds(140, 10, 500, 100); L.Height := 300;
  B.Cursor := crHandPoint; B.Color := clYellow; E.Font.Size := 14; E.Font.Style := fsBold;
  Print(IntToStr(L.Width) + 'x' + IntToStr(L.Height));
  Print(B.Parent = F); Print(B.Left); Print(B.Width); Print(C.Checked); Print(L.ItemIndex); Print(L.Selected[1]);
  Print(L.Selected[0]); Print(L.SelCount);
  L.MultiSelect := True; L.Selected[2] := True; Print(L.SelCount);
  F.Show;
end.
)";

TEST_F(FormsModuleTest, ScriptBuiltFormAnswersClicksKeysAndReadsBackFromTheWidgets)
{
    Program program(&host);
    EXPECT_EQ(program.RunText(formProgram), "200x100\nTrue\n10\n80\nTrue\n1\nTrue\nFalse\n-1\n2");
    // Drops the lines of the main program, so that the comparisons below see the handlers' output
    // alone.
    program.printed.clear();

    auto* button = Find<TButton>("Button1");
    auto* edit = Find<TEdit>("Edit1");
    auto* check = Find<TCheckBox>("Check1");
    auto* list = Find<TListBox>("List1");
    // All four are dereferenced below, so the test stops here if one was not found.
    ASSERT_TRUE(button && edit && check && list);
    // The bounds are checked on the Qt widget and not on the control, which shows that the
    // script's values got that far.
    EXPECT_EQ(button->Widget()->geometry(), QRect(10, 40, 80, 25));
    EXPECT_EQ(button->Widget()->parentWidget(), Find<TForm>("Form1")->Widget());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(check->Widget())->isChecked());
    EXPECT_EQ(qobject_cast<QListWidget*>(list->Widget())->currentRow(), 1);
    // Rows 1 and 2: switching MultiSelect on must not lose the row selected before.
    EXPECT_EQ(qobject_cast<QListWidget*>(list->Widget())->selectedItems().size(), 2);
    EXPECT_EQ(list->Widget()->geometry(), QRect(140, 10, 200, 100));
    EXPECT_EQ(button->Widget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button->Widget()->palette().color(QPalette::Button), QColor(255, 255, 0));
    EXPECT_EQ(edit->Widget()->font().pointSize(), 14);
    EXPECT_TRUE(edit->Widget()->font().bold());

    // "0" is the left button and "8" its bit in the shift state, set because the button is already
    // down when OnMouseDown runs. The position is relative to the button, and OnClick follows on
    // release.
    QTest::mouseClick(button->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    EXPECT_EQ(program.printed.join('\n').toStdString(), "down 0 8 5,6\nclick Button1");
    program.printed.clear();
    QTest::mouseClick(button->Widget(), Qt::RightButton, Qt::ControlModifier, QPoint(7, 8));
    // 20 is 4 for Ctrl plus 16 for the right button. A right click gives no OnClick, so there is
    // no second line.
    EXPECT_EQ(program.printed.join('\n').toStdString(), "down 1 20 7,8");
    program.printed.clear();

    // OnKeyDown gets the code of the key, 65 for "a" whatever its case, and OnKeyPress then gets
    // the character and makes it a capital.
    QTest::keyClicks(edit->Widget(), "abc");
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit->Widget())->text().toStdString(), "ABC");
    EXPECT_EQ(program.printed.join(' ').toStdString(), "key 65 key 66 key 67");
    qobject_cast<QLineEdit*>(edit->Widget())->clear();
    // #0 from OnKeyPress and Key := 0 in OnKeyDown both swallow the key.
    QTest::keyClicks(edit->Widget(), "xd");
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit->Widget())->text().toStdString(), "");

    // Other keys by the virtual-key table; the arithmetic keys have codes on the keypad only.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int vk;
    } keys[] = {{Qt::Key_Left, Qt::NoModifier, 37},      {Qt::Key_F12, Qt::NoModifier, 123},
                {Qt::Key_Delete, Qt::NoModifier, 46},     {Qt::Key_Return, Qt::NoModifier, 13},
                {Qt::Key_5, Qt::KeypadModifier, 101},     {Qt::Key_Minus, Qt::KeypadModifier, 109},
                {Qt::Key_Minus, Qt::NoModifier, 0},       {Qt::Key_Period, Qt::KeypadModifier, 110}};
    // A key without a code is still reported: the plain minus must print "key 0". Output is
    // cleared for every row, so exactly one OnKeyDown per key is accepted.
    for (const auto& k : keys) {
        program.printed.clear();
        QTest::keyClick(edit->Widget(), k.key, k.modifiers);
        EXPECT_EQ(program.printed.join(' ').toStdString(), "key " + std::to_string(k.vk)) << k.key;
    }
}

// Keep decides what OnCloseQuery answers. While it is True the form refuses to close; CloseNow
// sets it to False, and OnClose then asks for the form to be freed. TryButton later uses the
// handle of a button that has gone with its form.
TEST_F(FormsModuleTest, ClosingAsksTheFormAndFreesItsControls)
{
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F, B: Variant; Keep: Boolean;
procedure Query(Sender: TObject; var CanClose: Boolean); begin CanClose := not Keep; end;
procedure Closing(Sender: TObject; var Action: TCloseAction); begin Action := caFree; end;
procedure Destroying(Sender: TObject); begin Print('destroyed'); end;
procedure TryButton; begin try Print(B.Caption); except Print('gone'); end; end;
procedure CloseNow; begin Keep := False; F.Close; end;
begin
  Keep := True;
  F := TForm.Create(Host); F.Name := 'Form1'; F.OnCloseQuery := 'Query'; F.OnClose := 'Closing';
  F.OnDestroy := 'Destroying';
  B := TButton.Create(F); B.Name := 'Button1'; B.Caption := 'OK'; B.Parent := F;
  F.Show;
end.)"),
              "");
    auto* form = Find<TForm>("Form1");
    ASSERT_TRUE(form);
    // A QPointer becomes null when its widget is deleted, which a plain pointer could not show.
    QPointer<QWidget> window = form->Widget();
    QPointer<QWidget> buttonWidget = Find<TButton>("Button1")->Widget();
    // Closes the widget itself, as the window's close button does. This way must ask OnCloseQuery
    // too, and since Keep is still True the window stays.
    window->close();
    EXPECT_TRUE(window->isVisible());

    program.printed.clear();
    program.script.CallFunction("CloseNow", Null);
    // caFree hides the window within the call but leaves it alive until events are processed, so
    // the Close still running does not lose the form under it.
    EXPECT_TRUE(window && !window->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(buttonWidget.isNull());
    // The form has also left host's list of components, not just the screen.
    EXPECT_EQ(Find<TForm>("Form1"), nullptr);
    // The script's handles of the form and its button raise now.
    program.script.CallFunction("TryButton", Null);
    // OnDestroy ran once, and reading B.Caption raised an exception the script could catch.
    EXPECT_EQ(program.printed.join('\n').toStdString(), "destroyed\ngone");
}

// On the first click N becomes 1 and the handler raises before its Print; on the second N is 2 and
// the Print is reached. A single "second" in the output therefore shows that the handler ran both
// times.
TEST_F(FormsModuleTest, RaisingHandlerShowsTheErrorAndTheFormGoesOn)
{
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F, B: Variant; N: Integer;
procedure Click(Sender: TObject);
begin
  N := N + 1;
  if N = 1 then RaiseException('Первый раз не вышло');
  Print('second');
end;
begin
  F := TForm.Create(Host); F.Name := 'Form1';
  B := TButton.Create(F); B.Name := 'Button1'; B.Parent := F; B.OnClick := 'Click';
  F.Show;
end.)"),
              "");
    auto* button = Find<TButton>("Button1");
    ASSERT_TRUE(button);
    ui.ExpectMessage(QString::fromUtf8("Первый раз не вышло"), MsgButton::Ok);
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    // Settles the expected box before the next click, so the box belongs to the first click and
    // the second has none to answer.
    ui.VerifyAndClear();
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(program.printed.join('\n').toStdString(), "second");
}

TEST_F(FormsModuleTest, ShowModalEndsWithTheModalResult)
{
    Program program(&host);
    // The two buttons end the modal run in different ways: OkButton has a handler that sets the
    // form's ModalResult, while CancelButton has no handler and only carries a ModalResult of its
    // own. Cancel.Cancel makes it the button for Escape.
    ASSERT_EQ(program.RunText(R"(
var F, OK, Cancel: Variant;
procedure OkClick(Sender: TObject); begin F.ModalResult := mrOk; end;
procedure Modal; begin Print(F.ShowModal); end;
procedure ShownModal; begin F.Show; try F.ShowModal; except Print(ExceptionMessage); end; end;
begin
  F := TForm.Create(Host); F.Name := 'Form1';
  OK := TButton.Create(F); OK.Name := 'OkButton'; OK.Parent := F; OK.OnClick := 'OkClick';
  Cancel := TButton.Create(F); Cancel.Name := 'CancelButton'; Cancel.Parent := F; Cancel.ModalResult := mrCancel;
  Cancel.Cancel := True;
end.)"),
              "");
    auto* ok = Find<TButton>("OkButton");
    auto* cancel = Find<TButton>("CancelButton");
    ASSERT_TRUE(ok && cancel);
    // Makes a callback that presses one button and reports the result the dialog has afterwards,
    // so the number printed by the script comes from the click and not from the test. The button
    // pointer is captured by value because the callback outlives the call that made it.
    auto clicking = [](TButton* button) {
        return [button](QDialog& dialog) {
            dialog.show();
            QTest::mouseClick(button->Widget(), Qt::LeftButton);
            return dialog.result();
        };
    };
    // Each modal run needs its callback queued before the script function that opens the form is
    // called.
    ui.ExpectModal(clicking(ok));
    program.script.CallFunction("Modal", Null);
    ui.ExpectModal(clicking(cancel));
    program.script.CallFunction("Modal", Null);
    // Escape clicks the Cancel button.
    ui.ExpectModal([](QDialog& dialog) {
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    });
    program.script.CallFunction("Modal", Null);
    // No callback is queued here: the form is already visible, so ShowModal has to raise before a
    // modal run begins.
    program.script.CallFunction("ShownModal", Null);
    // mrOk is 1 and mrCancel is 2; the second 2 comes from Escape.
    EXPECT_EQ(program.printed.join('\n').toStdString(), "1\n2\n2\nCannot make a visible window modal");
}

TEST_F(FormsModuleTest, CallsFromAnotherThreadRaise)
{
    std::string printed;
    // The form is created without an owner, so the worker adds nothing to host. The try block
    // covers both Create and Show, and the test holds whichever of the two refuses.
    std::thread worker([this, &printed] {
        Program program(&host);
        printed = program.RunText("var F: Variant; begin try F := TForm.Create(nil); F.Show; except"
                                  " Print(ExceptionClassName); end; end.");
    });
    // printed is read only after the join, so the two threads need no lock for it.
    worker.join();
    EXPECT_EQ(printed, "EInvalidOperation");
}

} // namespace

namespace {

// Every control kind on one form, placed by one procedure whose Variant parameter is given each
// kind in turn. Under Xvfb (the ctest entry script_forms_grab) the form is grabbed for a look at
// build/artefacts/script/form.png.
TEST_F(FormsModuleTest, EveryControlKindIsGrabbed)
{
    // Put leaves the control it placed in X, so the statements after it on the same line can fill
    // in text, items or Checked. Owner and parent are separate: every control is created with F as
    // owner, but one button gets the group box G as its parent. The hint is set to the class name
    // so that the controls can be recognised from the widget side.
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F, G, S, X: Variant;
procedure Put(C: Variant; Parent: Variant; Caption: String; L, T, W, H: Integer);
begin
  C.Parent := Parent; C.SetBounds(L, T, W, H); C.Hint := C.ClassName;
  if Caption <> '' then C.Caption := Caption;
  X := C;
end;
begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.Caption := 'Все элементы'; F.SetBounds(0, 0, 420, 300);
  Put(TLabel.Create(F), F, 'Метка', 10, 10, 100, 20);
  Put(TEdit.Create(F), F, '', 10, 35, 150, 24); X.Text := 'Строка';
  Put(TMemo.Create(F), F, '', 10, 65, 150, 60); X.Lines.Add('Первая'); X.Lines.Add('Вторая');
  Put(TButton.Create(F), F, 'Кнопка', 10, 135, 90, 28);
  Put(TCheckBox.Create(F), F, 'Флажок', 10, 170, 120, 22); X.Checked := True;
  Put(TRadioButton.Create(F), F, 'Выбор', 10, 195, 120, 22); X.Checked := True;
  Put(TComboBox.Create(F), F, '', 10, 225, 150, 24); X.Items.Add('Один'); X.Items.Add('Два'); X.ItemIndex := 1;
  Put(TListBox.Create(F), F, '', 180, 10, 110, 80); X.Items.Add('Альфа'); X.Items.Add('Бета'); X.ItemIndex := 0;
  Put(TGroupBox.Create(F), F, 'Группа', 180, 100, 220, 80); G := X;
  Put(TButton.Create(F), G, 'Внутри', 10, 25, 90, 28);
  Put(TScrollBox.Create(F), F, '', 180, 190, 220, 60);
  F.Show;
end.)"),
              "");
    auto* form = Find<TForm>("Form1");
    ASSERT_TRUE(form);
    // The search goes down through all levels, so the button in the group box is found. It also
    // returns the inner widgets Qt builds for itself, such as the viewport of a list; these carry
    // no tooltip and are passed over.
    const QList<QWidget*> children = form->Widget()->findChildren<QWidget*>();
    QStringList hints;
    for (QWidget* child : children)
        if (!child->toolTip().isEmpty())
            hints << child->toolTip();
    // Sorted, because the order of the child widgets is not what is being tested. TButton appears
    // twice, once on the form and once in the group.
    hints.sort();
    EXPECT_EQ(hints.join(' ').toStdString(), "TButton TButton TCheckBox TComboBox TEdit TGroupBox TLabel TListBox "
                                             "TMemo TRadioButton TScrollBox");
    // Show only asks the window system for a window; the picture is taken once it is really up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    const QImage image = form->Widget()->grab().toImage();
    // The size given to SetBounds is that of the form's own area, as grab leaves out the window
    // frame.
    EXPECT_EQ(image.size(), QSize(420, 300));
#ifdef KILNAR_ARTEFACTS_DIR
    // The picture is saved only on a real X display; on other platforms the test ends with the
    // size check.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        EXPECT_TRUE(image.save(KILNAR_ARTEFACTS_DIR "/form.png"));
#endif
}

} // namespace

namespace {

// Fnt and Items keep handles of the list box's parts, so they can be tried again after the form
// has been deleted. UseParts has a try block for each, or the first exception would skip the
// second check.
TEST_F(FormsModuleTest, TheFormCanvasDrawsOnlyInOnPaintAndPartsDieWithTheirControls)
{
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F, L, Fnt, Items: Variant;
procedure Paint(Sender: TObject);
begin
  F.Canvas.Brush.Color := clRed; F.Canvas.Pen.Style := psClear; F.Canvas.Rectangle(0, 0, 41, 31);
end;
procedure Outside; begin try F.Canvas.Rectangle(0, 0, 10, 10); except Print(ExceptionMessage); end; end;
procedure UseParts; begin try Print(Fnt.Size); except Print('font gone'); end;
  try Print(Items.Count); except Print('items gone'); end; end;
begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.SetBounds(0, 0, 100, 80); F.OnPaint := 'Paint';
  L := TListBox.Create(F); L.Parent := F; L.SetBounds(60, 40, 30, 30); L.Items.Add('a');
  Fnt := L.Font; Items := L.Items;
  F.Show;
end.)"),
              "");
    auto* form = Find<TForm>("Form1");
    ASSERT_TRUE(form);
    // Grabbing renders the widget and so runs OnPaint, the one time at which the form's canvas
    // accepts drawing.
    const QImage image = form->Widget()->grab().toImage();
    // The rectangle ends short of x 41 and y 31, so (20, 15) lies inside and (50, 35) outside. The
    // list box starts at (60, 40) and covers neither point.
    EXPECT_EQ(image.pixelColor(20, 15), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(50, 35), QColor(255, 0, 0));
    // Called after painting has finished, so the same Rectangle call now raises.
    program.script.CallFunction("Outside", Null);
    EXPECT_EQ(program.printed.join('\n').toStdString(), "Canvas does not allow drawing");

    program.printed.clear();
    // Takes the list box with it, as the form is its owner. The script variables still refer to
    // the font and the items, and using them must raise instead of reaching freed objects.
    delete form;
    program.script.CallFunction("UseParts", Null);
    EXPECT_EQ(program.printed.join('\n').toStdString(), "font gone\nitems gone");
}

} // namespace

namespace {

// OnResize is assigned before SetBounds, so the first change prints "resize 200". Qt sends a
// widget resized while hidden its resize event when it is first shown; neither that nor
// ProcessMessages may add a second line. Application.Free has to raise, and the message shows that
// the object was refused and not freed.
TEST_F(FormsModuleTest, ResizesAreReportedOnceAndTheApplicationObjectStays)
{
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F: Variant;
procedure Resized(Sender: TObject); begin Print('resize ' + IntToStr(F.Width)); end;
begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.OnResize := 'Resized';
  F.SetBounds(0, 0, 200, 100); F.Show;
  Print(Application.ExeName <> '');
  Application.ProcessMessages;
  try Application.Free; except Print(ExceptionMessage); end;
end.)"),
              "resize 200\nTrue\nCannot free TApplication: it belongs to the program");
    program.printed.clear();
    // Resizes the widget past the control, as dragging the frame would; OnResize must run and
    // already find the new F.Width.
    Find<TForm>("Form1")->Widget()->resize(250, 120);
    EXPECT_EQ(program.printed.join('\n').toStdString(), "resize 250");
}

// Closing prints the action it was offered before it puts in Next, the action wanted for this
// round. The main program only creates the form; showing and closing are left to CloseWith.
TEST_F(FormsModuleTest, CloseActionsKeepHideOrMinimiseTheForm)
{
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F: Variant; Next: Integer;
procedure Closing(Sender: TObject; var Action: TCloseAction); begin Print(Action); Action := Next; end;
procedure CloseWith(A: Integer); begin Next := A; F.Show; F.Close; end;
begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.OnClose := 'Closing';
end.)"),
              "");
    QWidget* window = Find<TForm>("Form1")->Widget();
    // visible is True for caMinimize as well, since Qt counts a minimised window as visible.
    const struct {
        int action;
        bool visible;
        bool minimized;
    } cases[] = {{0 /* caNone */, true, false}, {1 /* caHide */, false, false}, {3 /* caMinimize */, true, true}};
    for (const auto& c : cases) {
        // Undoes the previous round, which may have left the window hidden.
        window->showNormal();
        // The arguments of a script function go in as a Variant array, here with the one element
        // for A.
        program.script.CallFunction("CloseWith", VarArrayOf({Variant(qint32(c.action))}));
        EXPECT_EQ(window->isVisible(), c.visible) << c.action;
        EXPECT_EQ(window->isMinimized(), c.minimized) << c.action;
    }
    // Each close offered caHide first.
    EXPECT_EQ(program.printed.join(' ').toStdString(), "1 1 1");
}

} // namespace

namespace {

TEST_F(FormsModuleTest, FormStylesReachTheWindow)
{
    Program program(&host);
    // Later assignments have to replace earlier ones without disturbing the rest: the form is
    // maximised and set back to normal, and fsMDIChild follows fsStayOnTop. BorderIcons is reduced
    // to biSystemMenu, which prints as 1.
    ASSERT_EQ(program.RunText(R"(
var F: Variant;
begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.SetBounds(0, 0, 200, 100);
  F.BorderStyle := bsDialog; F.FormStyle := fsStayOnTop; F.Position := poScreenCenter; F.Show;
  F.WindowState := wsMaximized; Print(F.WindowState = wsMaximized); F.WindowState := wsNormal;
  F.FormStyle := fsMDIChild; Print(F.FormStyle = fsMDIChild);
  F.BorderIcons := biSystemMenu; Print(F.BorderIcons);
end.)"),
              "True\nTrue\n1");
    QWidget* window = Find<TForm>("Form1")->Widget();
    // bsDialog fixes the size, seen as equal minimum and maximum sizes. They must still be the 200
    // x 100 of SetBounds after the window was maximised in between.
    EXPECT_EQ(window->minimumSize(), QSize(200, 100));
    EXPECT_EQ(window->maximumSize(), QSize(200, 100));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint); // MDI child replaced stay-on-top
    // biSystemMenu alone keeps the close button and takes away the one for minimising.
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    const QRect screen = window->screen()->availableGeometry();
    // The frame is centred, not the inner area. One pixel of difference is allowed, because the
    // centre of a rectangle is rounded to whole pixels.
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 1);
}

} // namespace

namespace {

TEST_F(FormsModuleTest, TextPropertiesReachTheWidgets)
{
    // CharCase is set after Text and must convert what is already there, so "mixed" is printed.
    // The label takes no place in the tab order: edit, memo and combo have 0, 1 and 2. Moving the
    // combo to 0 pushes the edit to 1 and the memo to 2.
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F, L, E, M, C: Variant;
begin
  F := TForm.Create(Host); F.Name := 'Form1';
  L := TLabel.Create(F); L.Name := 'Label1'; L.Parent := F; L.Alignment := taCenter; L.Layout := tlBottom;
  E := TEdit.Create(F); E.Name := 'Edit1'; E.Parent := F; E.Text := 'Mixed'; E.CharCase := ecLowerCase;
  E.Alignment := taRightJustify; Print(E.Text);
  M := TMemo.Create(F); M.Name := 'Memo1'; M.Parent := F; M.ScrollBars := ssVertical;
  M.Lines.Add('one'); M.Lines.Add('two'); Print(M.Lines.Count);
  C := TComboBox.Create(F); C.Name := 'Combo1'; C.Parent := F; C.Style := csDropDownList;
  C.Items.Add('a'); C.Items.Add('b'); C.ItemIndex := 1; Print(C.Text);
  Print(E.TabOrder); Print(C.TabOrder); C.TabOrder := 0; Print(E.TabOrder); Print(M.TabOrder);
end.)"),
              "mixed\n2\nb\n0\n2\n1\n2");
    EXPECT_FALSE(qobject_cast<QComboBox*>(Find<TComboBox>("Combo1")->Widget())->isEditable());
    // The focus chain runs combo, edit, memo.
    QWidget* next = Find<TComboBox>("Combo1")->Widget()->nextInFocusChain();
    // Other widgets may stand in between, so the loop steps on until it meets the edit or the
    // memo. The chain is a ring, so one of them is bound to come.
    while (next != Find<TEdit>("Edit1")->Widget() && next != Find<TMemo>("Memo1")->Widget())
        next = next->nextInFocusChain();
    EXPECT_EQ(next, Find<TEdit>("Edit1")->Widget());
    EXPECT_EQ(qobject_cast<QLabel*>(Find<TLabel>("Label1")->Widget())->alignment(), Qt::AlignHCenter | Qt::AlignBottom);
    auto* edit = qobject_cast<QLineEdit*>(Find<TEdit>("Edit1")->Widget());
    EXPECT_TRUE(edit->alignment() & Qt::AlignRight);
    // Emptied first, so that the next check is about typed characters and not the text the script
    // set.
    edit->clear();
    QTest::keyClicks(edit, "AbC");
    EXPECT_EQ(edit->text().toStdString(), "abc");
    auto* memo = qobject_cast<QPlainTextEdit*>(Find<TMemo>("Memo1")->Widget());
    EXPECT_EQ(memo->toPlainText().toStdString(), "one\ntwo");
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Typed lines reach Lines.
    memo->setPlainText("x\ny\nz");
    // The text was put into the widget behind the control's back, so a count of 3 shows that Lines
    // follows the widget.
    EXPECT_EQ(Find<TMemo>("Memo1")->Lines()->Count(), 3);
}

} // namespace

namespace {

// Aligned controls share the client area in the order top, bottom, left, right, client; anchored
// ones keep to their sides; both follow the form when it resizes, by property or by the user.
TEST_F(FormsModuleTest, AlignAndAnchorsFollowTheParent)
{
    // Client is created first and still has to get only what the others leave. Align is set after
    // SetBounds, so the bounds supply the thickness: Top keeps its height of 30, while its
    // position and width are replaced.
    Program program(&host);
    ASSERT_EQ(program.RunText(R"(
var F, X: Variant;
procedure Make(Name: String; A: TAlign; L, T, W, H: Integer);
begin
  X := TButton.Create(F); X.Name := Name; X.Parent := F; X.SetBounds(L, T, W, H); X.Align := A;
end;
begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.SetBounds(0, 0, 300, 200);
  Make('Client', alClient, 0, 0, 10, 10);
  Make('Top', alTop, 50, 50, 10, 30);
  Make('Bottom', alBottom, 0, 0, 10, 20);
  Make('Left', alLeft, 0, 0, 40, 10);
  Make('Right', alRight, 0, 0, 50, 10);
  Make('Top2', alTop, 0, 100, 10, 10);
  Print(X.Align = alTop);
  X := TEdit.Create(F); X.Name := 'RB'; X.Parent := F; X.SetBounds(200, 150, 60, 20); X.Anchors := akRight or akBottom;
  X := TEdit.Create(F); X.Name := 'LR'; X.Parent := F; X.SetBounds(20, 10, 100, 20); X.Anchors := akLeft or akTop or akRight;
  X := TEdit.Create(F); X.Name := 'Free'; X.Parent := F; X.SetBounds(140, 90, 20, 20); X.Anchors := 0;
  X := TEdit.Create(F); X.Name := 'Still'; X.Parent := F; X.SetBounds(5, 5, 20, 20);
  Print(X.Anchors = akLeft or akTop);
  F.Width := 400; F.Height := 300;
end.)"),
              "True\nTrue");
    // Reads the place from the widget; TControl is enough as the type, since buttons and edits are
    // mixed.
    auto geometry = [this](const char* name) { return Find<TControl>(name)->Widget()->geometry(); };
    // At 300 x 200 the two top controls take 30 + 10 and Bottom 20, which leaves 140 in height;
    // Left and Right take 40 + 50, which leaves Client 210 in width. The form then grows by 100
    // both ways. RB moves by 100 each way, LR keeps both sides and widens from 100 to 200, and
    // Free, with no anchors, moves by half: 140 + 50 = 190 and 90 + 50 = 140. Still has the
    // default left and top anchors and does not move.
    const struct {
        const char* name;
        QRect before;
        QRect after;
    } cases[] = {
        {"Top", {0, 0, 300, 30}, {0, 0, 400, 30}},
        {"Top2", {0, 30, 300, 10}, {0, 30, 400, 10}},
        {"Bottom", {0, 180, 300, 20}, {0, 280, 400, 20}},
        {"Left", {0, 40, 40, 140}, {0, 40, 40, 240}},
        {"Right", {250, 40, 50, 140}, {350, 40, 50, 240}},
        {"Client", {40, 40, 210, 140}, {40, 40, 310, 240}},
        {"RB", {200, 150, 60, 20}, {300, 250, 60, 20}},
        {"LR", {20, 10, 100, 20}, {20, 10, 200, 20}},
        {"Free", {140, 90, 20, 20}, {190, 140, 20, 20}},
        {"Still", {5, 5, 20, 20}, {5, 5, 20, 20}},
    };
    // The script has already enlarged the form through its properties, so the later places are
    // checked first.
    for (const auto& c : cases)
        EXPECT_EQ(geometry(c.name), c.after) << c.name;

    // The user's resize back, with the form shown, restores every place.
    QWidget* window = Find<TForm>("Form1")->Widget();
    // Shown before it is resized, because Qt holds back the resize event of a hidden widget.
    window->show();
    window->resize(300, 200);
    for (const auto& c : cases)
        EXPECT_EQ(geometry(c.name), c.before) << c.name;

    // In a group box the client area lies inside the frame, below the caption.
    auto* box = new TGroupBox(Find<TForm>("Form1"));
    // The constructor's argument only sets the owner, which frees the box; the parent, which shows
    // it and places it, has to be set separately.
    box->SetParent(Find<TForm>("Form1"));
    box->SetCaption(QStringLiteral("Group"));
    box->SetBounds(0, 0, 200, 120);
    auto* inner = new TButton(box);
    inner->SetParent(box);
    inner->SetAlign(alClient);
    const QRect client = inner->Widget()->geometry();
    // The height of the caption depends on the Qt style, so the test only asks that the client
    // area start more than half a line of text down, and stay at least one pixel inside the 200 x
    // 120 box.
    EXPECT_GT(client.top(), box->Widget()->fontMetrics().height() / 2);
    EXPECT_TRUE(QRect(1, 1, 198, 118).contains(client));
    delete box;

    // Hidden or freed, an aligned control leaves its room to the others.
    Find<TControl>("Left")->SetVisible(false);
    // Left's 40 pixels go to Client, which now starts at 0 and is 210 + 40 = 250 wide.
    EXPECT_EQ(geometry("Client"), QRect(0, 40, 250, 140));
    delete Find<TControl>("Right");
    // With Right's 50 pixels as well, Client has the full width of 300.
    EXPECT_EQ(geometry("Client"), QRect(0, 40, 300, 140));
}

} // namespace

namespace {

// Most handlers print a word and the sender's name, so the order of the lines is the order of the
// events. Radio1 is checked before its OnClick is set. Dropping prints the number of items and
// then adds one, so each drop prints a higher count than the one before. Neither form is shown
// here; that is left to the test, which wants to see the first events.
const char* const eventsProgram = R"(
var F, G, E1, E2, R1, R2, R3, Box, Lbl, C: Variant;
procedure Note(Sender: TComponent); begin Print(Sender.Name); end;
procedure Shown(Sender: TComponent); begin Print('show ' + Sender.Name); end;
procedure Hidden(Sender: TComponent); begin Print('hide ' + Sender.Name); end;
procedure Activated(Sender: TComponent); begin Print('activate ' + Sender.Name); end;
procedure Deactivated(Sender: TComponent); begin Print('deactivate ' + Sender.Name); end;
procedure Entered(Sender: TComponent); begin Print('enter ' + Sender.Name); end;
procedure Exited(Sender: TComponent); begin Print('exit ' + Sender.Name); end;
procedure Moved(Sender: TObject; Shift: TShiftState; X, Y: Integer);
begin Print('move ' + IntToStr(Shift) + ' ' + IntToStr(X) + ',' + IntToStr(Y)); end;
procedure Dropping(Sender: TObject); begin Print('drop ' + IntToStr(C.Items.Count)); C.Items.Add('late'); end;
procedure Closing(Sender: TObject); begin Print('closeup'); end;
procedure DropByScript; begin C.DroppedDown := True; Print(C.DroppedDown); C.DroppedDown := False;
  Print(C.DroppedDown); end;
procedure ShowSecond; begin G.Show; end;
procedure HideFirst; begin F.Hide; end;
procedure Minimize; begin Application.Minimize; end;
procedure Restore; begin Application.Restore; end;
begin
  F := TForm.Create(Host); F.Name := 'Form1'; F.SetBounds(0, 0, 300, 250);
  F.OnShow := 'Shown'; F.OnHide := 'Hidden'; F.OnActivate := 'Activated'; F.OnDeactivate := 'Deactivated';
  F.OnClick := 'Note';
  G := TForm.Create(Host); G.Name := 'Form2'; G.SetBounds(320, 0, 100, 100);
  G.OnShow := 'Shown'; G.OnActivate := 'Activated';
  E1 := TEdit.Create(F); E1.Name := 'Edit1'; E1.Parent := F; E1.SetBounds(10, 10, 100, 24); E1.OnEnter := 'Entered'; E1.OnExit := 'Exited';
  E2 := TEdit.Create(F); E2.Name := 'Edit2'; E2.Parent := F; E2.SetBounds(10, 40, 100, 24); E2.OnEnter := 'Entered'; E2.OnExit := 'Exited';
  R1 := TRadioButton.Create(F); R1.Name := 'Radio1'; R1.Parent := F; R1.SetBounds(10, 70, 100, 24); R1.Checked := True; R1.OnClick := 'Note';
  R2 := TRadioButton.Create(F); R2.Name := 'Radio2'; R2.Parent := F; R2.SetBounds(10, 100, 100, 24); R2.OnClick := 'Note';
  Box := TGroupBox.Create(F); Box.Name := 'Box1'; Box.Parent := F; Box.SetBounds(150, 10, 100, 24); Box.SetBounds(150, 10, 140, 100); Box.OnClick := 'Note';
  Box.OnMouseMove := 'Moved';
  R3 := TRadioButton.Create(F); R3.Name := 'Radio3'; R3.Parent := Box; R3.SetBounds(10, 30, 100, 24); R3.Checked := True;
  Lbl := TLabel.Create(F); Lbl.Name := 'Label1'; Lbl.Parent := Box; Lbl.SetBounds(10, 60, 100, 24); Lbl.Caption := 'label'; Lbl.OnClick := 'Note';
  C := TComboBox.Create(F); C.Name := 'Combo1'; C.Parent := F; C.SetBounds(10, 130, 100, 24); C.Items.Add('one'); C.OnDropDown := 'Dropping';
  C.OnCloseUp := 'Closing';
end.
)";

// Focus, showing, activation, radio groups, clicks on plain widgets, mouse moves and the combo's
// list, as the user and the script cause them.
TEST_F(FormsModuleTest, FocusShowActivationClickAndDropDownEvents)
{
    Program program(&host);
    // Building the forms must not cause a single event that prints.
    ASSERT_EQ(program.RunText(eventsProgram), "");
    auto* form = Find<TForm>("Form1");
    ASSERT_TRUE(form);
    QWidget* window = form->Widget();
    // Hands over the lines printed since the last call and clears them, so each check covers just
    // the steps before it.
    auto took = [&program] {
        const std::string text = program.printed.join('\n').toStdString();
        program.printed.clear();
        return text;
    };

    form->Show();
    window->activateWindow();
    // Activation is up to the window system and may come later than the call. The focus events
    // below depend on it, so the test stops if it does not happen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The form's first control is entered as the form activates.
    EXPECT_EQ(took(), "show Form1\nactivate Form1\nenter Edit1");

    // Edit1 already has the focus, so this call adds no line; only the move to Edit2 does.
    Find<TEdit>("Edit1")->SetFocus();
    Find<TEdit>("Edit2")->SetFocus();
    EXPECT_EQ(took(), "exit Edit1\nenter Edit2");

    // Radio buttons exclude each other within their parent only.
    auto* radio2 = Find<TRadioButton>("Radio2");
    QTest::mouseClick(radio2->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    // Pressing the button moves the focus, so Edit2 exits before the click is reported on release.
    // Radio2 has no OnEnter, hence no enter line.
    EXPECT_EQ(took(), "exit Edit2\nRadio2");
    EXPECT_TRUE(radio2->Checked());
    EXPECT_FALSE(Find<TRadioButton>("Radio1")->Checked());
    EXPECT_TRUE(Find<TRadioButton>("Radio3")->Checked());

    // A group box, a label and the form click on their own ground, not on a child's.
    QTest::mouseClick(Find<TGroupBox>("Box1")->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 90));
    QTest::mouseClick(Find<TLabel>("Label1")->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // (250, 200) lies below the group box, which ends at y 110, so the click lands on the form
    // itself.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(250, 200));
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(250, 200));
    // One Form1 for two clicks: the right button does not count as a click.
    EXPECT_EQ(took(), "Box1\nLabel1\nForm1");

    // Moves with no button down are reported too.
    QTest::mouseMove(Find<TGroupBox>("Box1")->Widget(), QPoint(100, 80));
    EXPECT_EQ(took(), "move 0 100,80");

    // The script drops the list down and closes it; so does the user, whose OnDropDown can still
    // fill the list.
    auto* combo = qobject_cast<QComboBox*>(Find<TComboBox>("Combo1")->Widget());
    program.script.CallFunction("DropByScript", Null);
    // The drop handler runs first and sees one item, then adds the second. DroppedDown already
    // reads True on the next statement, and closing prints "closeup" before it reads False.
    EXPECT_EQ(took(), "drop 1\nTrue\ncloseup\nFalse");
    QTest::keyClick(combo, Qt::Key_F4);
    EXPECT_TRUE(combo->view()->isVisible());
    // "one" and two times "late": the item added by the handler during this drop is already in the
    // open list.
    EXPECT_EQ(combo->count(), 3);
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(took(), "drop 2\ncloseup");

    // Switching windows leaves the focused control entered.
    Find<TEdit>("Edit2")->SetFocus();
    // No exit line comes first, as Edit2 exited at the click on the radio button and nothing with
    // an OnExit has had the focus since.
    EXPECT_EQ(took(), "enter Edit2");
    program.script.CallFunction("ShowSecond", Null);
    QWidget* second = Find<TForm>("Form2")->Widget();
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    // Form1 is deactivated before Form2 is activated.
    EXPECT_EQ(took(), "show Form2\ndeactivate Form1\nactivate Form2");
    // Focus set in the inactive window: the control entered there exits at once, the new one
    // enters when the window comes back.
    Find<TEdit>("Edit1")->SetFocus();
    EXPECT_EQ(took(), "exit Edit2");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Form2 has no OnDeactivate, so its side of the change prints nothing.
    EXPECT_EQ(took(), "activate Form1\nenter Edit1");
    Find<TEdit>("Edit2")->SetFocus();
    EXPECT_EQ(took(), "exit Edit1\nenter Edit2");

    program.script.CallFunction("Minimize", Null);
    EXPECT_TRUE(window->isMinimized() && second->isMinimized());
    program.script.CallFunction("Restore", Null);
    EXPECT_FALSE(window->isMinimized() || second->isMinimized());
    // Whatever activation lines the last two steps printed are dropped unchecked.
    took();

    program.script.CallFunction("HideFirst", Null);
    // A form hidden while active is deactivated first, and only then reports that it is hidden.
    EXPECT_EQ(took(), "deactivate Form1\nhide Form1");
}

} // namespace

namespace {

// A raising OnDropDown reaches the script that set DroppedDown, and the error box when the user
// dropped the list.
TEST_F(FormsModuleTest, DropDownErrorsGoToWhoeverDroppedTheList)
{
    Program program(&host);
    // DropByScript has its own try block, so an exception that comes out of setting DroppedDown is
    // printed by the script.
    ASSERT_EQ(program.RunText(R"(
var F, C: Variant;
procedure Dropping(Sender: TObject); begin RaiseException('Список пуст'); end;
procedure DropByScript; begin try C.DroppedDown := True; except Print(ExceptionMessage); end; end;
begin
  F := TForm.Create(Host); F.Name := 'Form1';
  C := TComboBox.Create(F); C.Name := 'Combo1'; C.Parent := F; C.Items.Add('one'); C.OnDropDown := 'Dropping';
  F.Show;
end.)"),
              "");
    auto* combo = qobject_cast<QComboBox*>(Find<TComboBox>("Combo1")->Widget());
    program.script.CallFunction("DropByScript", Null);
    EXPECT_EQ(program.printed.join('\n').toStdString(), "Список пуст");
    // The handler raised before the list could open, so the script's attempt leaves it closed.
    EXPECT_FALSE(combo->view()->isVisible());
    // With the key no script statement is waiting for the exception, so the error has to appear in
    // a box with the same text.
    ui.ExpectMessage(QString::fromUtf8("Список пуст"), MsgButton::Ok);
    QTest::keyClick(combo, Qt::Key_F4);
    ui.VerifyAndClear();
    // Closes the list in case the user's drop left it open, so that no popup stays up as the form
    // is torn down.
    combo->hidePopup();
}

} // namespace
