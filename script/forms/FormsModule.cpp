/*
 * Gives scripts the vocabulary of windows and controls. The module's constructor registers
 * constants and types, then the control classes from base to derived, and finally the global
 * Application object. Each registered member carries callbacks that lead to CallMethod, GetProp or
 * SetProp, which choose by class and upper-case name, cast the instance and forward to the
 * control. All three require the GUI thread before anything else. The last functions register this
 * module, alone or together with the dialogs and graphics modules.
 */
#include "script/forms/FormsModule.h"

#include "platform/graphics/Canvas.h"
#include "platform/gui/Controls.h"
#include "platform/rtl/Clock.h"
#include "script/EventAdapters.h"
#include "script/ModuleSupport.h"
#include "script/forms/DialogsModule.h"
#include "script/graphics/GraphicsModule.h"

#include <QApplication>
#include <QWidget>

namespace FormsRTTI {

// The object is built on the first call, and the language guarantees that this happens once even
// if several threads arrive together.
TApplication* TApplication::Instance()
{
    // Never freed: scripts cannot free it (it is registered by name), and it outlives every scope.
    static TApplication* application = new TApplication(nullptr);
    return application;
}

QString TApplication::ExeName() const
{
    return QCoreApplication::applicationFilePath();
}

// Hidden windows are skipped because showMinimized would also make them visible.
void TApplication::Minimize()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->showMinimized();
}

// Touches minimised windows only; a maximised one keeps its state, which showNormal would
// otherwise end.
void TApplication::Restore()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isMinimized())
            window->showNormal();
}

void TApplication::ProcessMessages()
{
    AppClock().Pump();
}

namespace {

struct NamedValue
{
    const char* name;
    qint32 value;
};

// Registers each pair as a script constant of type Integer, for names that scripts use as plain
// numbers rather than as members of an enumeration.
void AddIntegers(TfsScript* script, std::initializer_list<NamedValue> values)
{
    for (const NamedValue& v : values)
        script->AddConst(QLatin1String(v.name), QStringLiteral("Integer"), Variant(v.value));
}

void AddVocabulary(TfsScript* script)
{
    // These numbers agree with the modal results in the dialogs module's button table, so a script
    // can compare the answer of MessageDlg with mrYes, which is 6 in both places.
    AddIntegers(script, {{"mrNone", 0}, {"mrOk", 1}, {"mrCancel", 2}, {"mrAbort", 3}, {"mrRetry", 4},
                         {"mrIgnore", 5}, {"mrYes", 6}, {"mrNo", 7}, {"mrAll", 8}, {"mrNoToAll", 9},
                         {"mrYesToAll", 10}});
    // crSize and crSizeAll are two names for the same value, -22.
    AddIntegers(script, {{"crDefault", 0},     {"crNone", -1},      {"crArrow", -2},     {"crCross", -3},
                         {"crIBeam", -4},      {"crSize", -22},     {"crSizeNESW", -6},  {"crSizeNS", -7},
                         {"crSizeNWSE", -8},   {"crSizeWE", -9},    {"crUpArrow", -10},  {"crHourGlass", -11},
                         {"crDrag", -12},      {"crNoDrop", -13},   {"crHSplit", -14},   {"crVSplit", -15},
                         {"crMultiDrag", -16}, {"crSQLWait", -17},  {"crNo", -18},       {"crAppStart", -19},
                         {"crHelp", -20},      {"crHandPoint", -21}, {"crSizeAll", -22}});
    AddIntegers(script, {{"bsNone", 0}, {"bsSingle", 1}, {"bsSizeable", 2}, {"bsDialog", 3}, {"bsToolWindow", 4},
                         {"bsSizeToolWin", 5}});
    // The Windows virtual-key codes, so key handlers can compare a key with a name. The runs of
    // consecutive codes are filled in by the loops below.
    AddIntegers(script, {{"VK_RBUTTON", 2},  {"VK_CANCEL", 3},   {"VK_MBUTTON", 4},  {"VK_BACK", 8},
                         {"VK_TAB", 9},      {"VK_RETURN", 13},  {"VK_SHIFT", 16},   {"VK_CONTROL", 17},
                         {"VK_MENU", 18},    {"VK_PAUSE", 19},   {"VK_CAPITAL", 20}, {"VK_ESCAPE", 27},
                         {"VK_SPACE", 32},   {"VK_PRIOR", 33},   {"VK_NEXT", 34},    {"VK_END", 35},
                         {"VK_HOME", 36},    {"VK_LEFT", 37},    {"VK_UP", 38},      {"VK_RIGHT", 39},
                         {"VK_DOWN", 40},    {"VK_INSERT", 45},  {"VK_DELETE", 46},  {"VK_HELP", 47},
                         {"VK_LWIN", 91},    {"VK_RWIN", 92},    {"VK_APPS", 93}});
    // Gives VK_NUMPAD0 = 96 up to VK_NUMPAD9 = 105.
    for (int i = 0; i <= 9; ++i)
        script->AddConst(QStringLiteral("VK_NUMPAD%1").arg(i), QStringLiteral("Integer"), Variant(qint32(96 + i)));
    AddIntegers(script, {{"VK_MULTIPLY", 106}, {"VK_ADD", 107}, {"VK_SEPARATOR", 108}, {"VK_SUBTRACT", 109},
                         {"VK_DECIMAL", 110}, {"VK_DIVIDE", 111}});
    // The base is 111 because the count starts at 1: VK_F1 is 112 and VK_F12 is 123.
    for (int i = 1; i <= 12; ++i)
        script->AddConst(QStringLiteral("VK_F%1").arg(i), QStringLiteral("Integer"), Variant(qint32(111 + i)));
    AddIntegers(script, {{"VK_NUMLOCK", 144}, {"VK_SCROLL", 145}});

    // These types are registered as plain integers, so the bs constants above and the ta constants
    // below serve as their values without an enumeration behind them.
    for (const char* type : {"TFormBorderStyle", "TBorderStyle", "TAlignment", "TLeftRight"})
        script->AddType(QLatin1String(type), fvtInt);
    AddIntegers(script, {{"taLeftJustify", 0}, {"taRightJustify", 1}, {"taCenter", 2}});

    // One row per type. The flag chooses between a set, where each name is a bit, and a plain
    // enumeration, where each name is a number counted from 0. Position decides the value:
    // alClient is 5 in TAlign, while akLeft and akBottom in TAnchors are bits 0 and 3, together 9.
    // Inserting a name in the middle would shift all that follow it.
    const struct {
        const char* type;
        bool set;
        const char* names;
    } enums[] = {
        {"TShiftState", true, "ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble"},
        {"TAlign", false, "alNone, alTop, alBottom, alLeft, alRight, alClient"},
        {"TMouseButton", false, "mbLeft, mbRight, mbMiddle"},
        {"TAnchors", true, "akLeft, akTop, akRight, akBottom"},
        {"TBevelCut", false, "bvNone, bvLowered, bvRaised, bvSpace"},
        {"TTextLayout", false, "tlTop, tlCenter, tlBottom"},
        {"TEditCharCase", false, "ecNormal, ecUpperCase, ecLowerCase"},
        {"TScrollStyle", false, "ssNone, ssHorizontal, ssVertical, ssBoth"},
        {"TComboBoxStyle", false, "csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable"},
        {"TCheckBoxState", false, "cbUnchecked, cbChecked, cbGrayed"},
        {"TListBoxStyle", false, "lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable"},
        {"TWindowState", false, "wsNormal, wsMinimized, wsMaximized"},
        {"TFormStyle", false, "fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop"},
        {"TBorderIcons", true, "biSystemMenu, biMinimize, biMaximize, biHelp"},
        {"TPosition", false, "poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter"},
        {"TCloseAction", false, "caNone, caHide, caFree, caMinimize"},
    };
    for (const auto& e : enums)
        if (e.set)
            script->AddEnumSet(QLatin1String(e.type), QLatin1String(e.names));
        else
            script->AddEnum(QLatin1String(e.type), QLatin1String(e.names));
}

// Serves the methods declared on TControl itself. They are all procedures, so the result is 0 in
// every case.
Variant CallControl(TControl* control, const QString& name, TfsMethodHelper* caller)
{
    // Arguments are fetched only where this is called, so Hide and Show, which have none, do not
    // touch the caller.
    auto arg = [caller](int i) { return fsArgInteger(caller, i); };
    if (name == QLatin1String("HIDE"))
        control->Hide();
    else if (name == QLatin1String("SHOW"))
        control->Show();
    else if (name == QLatin1String("SETBOUNDS"))
        control->SetBounds(arg(0), arg(1), arg(2), arg(3));
    return Variant(0);
}

} // namespace

// The hook for lost control parts is shared by all scripts: the first module constructed installs
// it and later ones leave it alone. After that the order matters, because each class names its
// parent and the parent is registered before it.
TFunctions::TFunctions(TfsScript* script) : TfsRTTIModule(script)
{
    // Handles scripts hold on a control's parts die with the control.
    if (!TControl::PartGone())
        TControl::PartGone() = [](TObject* part) { fsReleaseTree(part); };
    AddVocabulary(script);

    // Binds the callbacks to this module: Get leads to GetProp, Set to SetProp, and Call to
    // CallMethod.
    const fsModuleCallbacks<TFunctions> r{this};
    if (TfsClassVariable* c = script->AddClass(TControl::StaticClass(), QStringLiteral("TComponent"))) {
        // The property's type is given by name, ahead of the registration of TWinControl itself
        // further down.
        c->AddProperty(QStringLiteral("Parent"), QStringLiteral("TWinControl"), r.Get(), r.Set());
        c->AddMethod(QStringLiteral("procedure Hide"), r.Call());
        c->AddMethod(QStringLiteral("procedure Show"), r.Call());
        c->AddMethod(QStringLiteral("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)"), r.Call());
        // Each event is paired with the adapter class for its handler's parameters, so events with
        // the same signature, such as OnClick and OnResize, share one adapter.
        c->AddEvent(QStringLiteral("OnCanResize"), &fsEventClass<TfsCanResizeEvent>);
        c->AddEvent(QStringLiteral("OnClick"), &fsEventClass<TfsNotifyEvent>);
        c->AddEvent(QStringLiteral("OnDblClick"), &fsEventClass<TfsNotifyEvent>);
        c->AddEvent(QStringLiteral("OnMouseDown"), &fsEventClass<TfsMouseEvent>);
        c->AddEvent(QStringLiteral("OnMouseMove"), &fsEventClass<TfsMouseMoveEvent>);
        c->AddEvent(QStringLiteral("OnMouseUp"), &fsEventClass<TfsMouseEvent>);
        c->AddEvent(QStringLiteral("OnResize"), &fsEventClass<TfsNotifyEvent>);
    }
    if (TfsClassVariable* c = script->AddClass(TWinControl::StaticClass(), QStringLiteral("TControl"))) {
        c->AddMethod(QStringLiteral("procedure SetFocus"), r.Call());
        c->AddEvent(QStringLiteral("OnEnter"), &fsEventClass<TfsNotifyEvent>);
        c->AddEvent(QStringLiteral("OnExit"), &fsEventClass<TfsNotifyEvent>);
        c->AddEvent(QStringLiteral("OnKeyDown"), &fsEventClass<TfsKeyEvent>);
        c->AddEvent(QStringLiteral("OnKeyPress"), &fsEventClass<TfsKeyPressEvent>);
        c->AddEvent(QStringLiteral("OnKeyUp"), &fsEventClass<TfsKeyEvent>);
    }
    script->AddClass(TCustomControl::StaticClass(), QStringLiteral("TWinControl"));
    // Placed under TControl and not TWinControl, so it does not get SetFocus or the focus and key
    // events declared there. The same holds for TLabel below.
    script->AddClass(TGraphicControl::StaticClass(), QStringLiteral("TControl"));
    for (TClass windowed : {TGroupBox::StaticClass(), TEdit::StaticClass(), TMemo::StaticClass()})
        script->AddClass(windowed, QStringLiteral("TWinControl"));
    script->AddClass(TLabel::StaticClass(), QStringLiteral("TControl"));
    if (TfsClassVariable* c = script->AddClass(TCustomComboBox::StaticClass(), QStringLiteral("TWinControl"))) {
        // Declared on the custom base class, so TComboBox inherits these members; GetProp and
        // SetProp test for the base class accordingly.
        c->AddProperty(QStringLiteral("DroppedDown"), QStringLiteral("Boolean"), r.Get(), r.Set());
        c->AddProperty(QStringLiteral("ItemIndex"), QStringLiteral("Integer"), r.Get(), r.Set());
        c->AddEvent(QStringLiteral("OnChange"), &fsEventClass<TfsNotifyEvent>);
        c->AddEvent(QStringLiteral("OnDropDown"), &fsEventClass<TfsNotifyEvent>);
        c->AddEvent(QStringLiteral("OnCloseUp"), &fsEventClass<TfsNotifyEvent>);
    }
    script->AddClass(TComboBox::StaticClass(), QStringLiteral("TCustomComboBox"));
    for (TClass windowed : {TButton::StaticClass(), TCheckBox::StaticClass(), TRadioButton::StaticClass()})
        script->AddClass(windowed, QStringLiteral("TWinControl"));
    if (TfsClassVariable* c = script->AddClass(TCustomListBox::StaticClass(), QStringLiteral("TWinControl"))) {
        c->AddProperty(QStringLiteral("ItemIndex"), QStringLiteral("Integer"), r.Get(), r.Set());
        // Registered without a setter, which makes it read-only for scripts; SetProp accordingly
        // has no branch for it.
        c->AddProperty(QStringLiteral("SelCount"), QStringLiteral("Integer"), r.Get());
        // An indexed property goes through the method callback instead of Get and Set. Reading
        // Selected[2] arrives in CallMethod as SELECTED.GET with argument 2; writing arrives as
        // SELECTED.SET with the index first and the new value second.
        c->AddIndexProperty(QStringLiteral("Selected"), QStringLiteral("Integer"), QStringLiteral("Boolean"), r.Call());
    }
    script->AddClass(TListBox::StaticClass(), QStringLiteral("TCustomListBox"));
    // The scroll bar object is not a component, so it hangs under TPersistent instead of the
    // control classes.
    script->AddClass(TControlScrollBar::StaticClass(), QStringLiteral("TPersistent"));
    script->AddClass(TScrollingWinControl::StaticClass(), QStringLiteral("TWinControl"));
    script->AddClass(TScrollBox::StaticClass(), QStringLiteral("TScrollingWinControl"));
    if (TfsClassVariable* c = script->AddClass(TCustomForm::StaticClass(), QStringLiteral("TScrollingWinControl"))) {
        c->AddMethod(QStringLiteral("procedure Close"), r.Call());
        // Hide and Show are declared again although TControl has them. Calls on a form then arrive
        // with TCustomForm as the class and are made through a TCustomForm pointer.
        c->AddMethod(QStringLiteral("procedure Hide"), r.Call());
        c->AddMethod(QStringLiteral("procedure Show"), r.Call());
        c->AddMethod(QStringLiteral("function ShowModal: Integer"), r.Call());
        for (const char* event : {"OnActivate", "OnCreate", "OnDestroy", "OnDeactivate", "OnHide", "OnPaint", "OnShow"})
            c->AddEvent(QLatin1String(event), &fsEventClass<TfsNotifyEvent>);
        c->AddEvent(QStringLiteral("OnClose"), &fsEventClass<TfsCloseEvent>);
        c->AddEvent(QStringLiteral("OnCloseQuery"), &fsEventClass<TfsCloseQueryEvent>);
        // Has a getter only: a script can draw on the form's canvas but cannot replace it.
        c->AddProperty(QStringLiteral("Canvas"), QStringLiteral("TCanvas"), r.Get());
        c->AddProperty(QStringLiteral("ModalResult"), QStringLiteral("Integer"), r.Get(), r.Set());
    }
    script->AddClass(TForm::StaticClass(), QStringLiteral("TCustomForm"));
    script->AddClass(TDataModule::StaticClass(), QStringLiteral("TComponent"));
    if (TfsClassVariable* c = script->AddClass(TApplication::StaticClass(), QStringLiteral("TComponent"))) {
        c->AddMethod(QStringLiteral("procedure Minimize"), r.Call());
        c->AddMethod(QStringLiteral("procedure ProcessMessages"), r.Call());
        c->AddMethod(QStringLiteral("procedure Restore"), r.Call());
        c->AddProperty(QStringLiteral("ExeName"), QStringLiteral("String"), r.Get());
    }
    // Every script gets the same instance under this name, so the object must not belong to any
    // one of them.
    script->AddObject(QStringLiteral("Application"), TApplication::Instance());
}

// The branches rely on classType being the class that declared the member, not the object's own
// class. Hide on an edit box arrives with TControl and ends in CallControl, whereas SetFocus on
// the same box arrives with TWinControl. A method added to a class above therefore needs its
// branch under that same class.
Variant TFunctions::CallMethod(TObject* instance, TClass classType, const QString& methodName,
                               TfsMethodHelper* caller)
{
    // Comes before any branch, because Qt widgets may be used only from the GUI thread.
    RequireGuiThread();
    if (fsIsClass<TControl>(classType))
        return CallControl(static_cast<TControl*>(instance), methodName, caller);
    if (fsIsClass<TWinControl>(classType)) {
        if (methodName == QLatin1String("SETFOCUS"))
            static_cast<TWinControl*>(instance)->SetFocus();
    } else if (fsIsClass<TCustomListBox>(classType)) {
        auto* list = static_cast<TCustomListBox*>(instance);
        if (methodName == QLatin1String("SELECTED.GET"))
            return Variant(list->Selected(fsArgInteger(caller, 0)));
        // Argument 0 is the item's index and argument 1 the new state; the call then falls through
        // to the common result of 0.
        if (methodName == QLatin1String("SELECTED.SET"))
            list->SetSelected(fsArgInteger(caller, 0), fsArgBoolean(caller, 1));
    } else if (fsIsClass<TCustomForm>(classType)) {
        auto* form = static_cast<TCustomForm*>(instance);
        if (methodName == QLatin1String("CLOSE"))
            form->Close();
        else if (methodName == QLatin1String("HIDE"))
            form->Hide();
        else if (methodName == QLatin1String("SHOW"))
            form->Show();
        else if (methodName == QLatin1String("SHOWMODAL"))
            return Variant(qint32(form->ShowModal()));
    } else if (fsIsClass<TApplication>(classType)) {
        auto* application = static_cast<TApplication*>(instance);
        if (methodName == QLatin1String("MINIMIZE"))
            application->Minimize();
        else if (methodName == QLatin1String("PROCESSMESSAGES"))
            application->ProcessMessages();
        else if (methodName == QLatin1String("RESTORE"))
            application->Restore();
    }
    // The result for procedures, and for a class or name that no branch knows.
    return Variant(0);
}

// Matches the class that declared the property and its name in upper case. Objects are wrapped by
// fsObjectToVariant, numbers are narrowed to 32 bits, and a pair that matches nothing reads as 0.
Variant TFunctions::GetProp(TObject* instance, TClass classType, const QString& propName)
{
    RequireGuiThread();
    if (fsIsClass<TControl>(classType) && propName == QLatin1String("PARENT"))
        return fsObjectToVariant(static_cast<TControl*>(instance)->Parent());
    if (fsIsClass<TCustomListBox>(classType)) {
        auto* list = static_cast<TCustomListBox*>(instance);
        if (propName == QLatin1String("ITEMINDEX"))
            return Variant(qint32(list->ItemIndex()));
        if (propName == QLatin1String("SELCOUNT"))
            return Variant(qint32(list->SelCount()));
    } else if (fsIsClass<TCustomComboBox>(classType)) {
        auto* combo = static_cast<TCustomComboBox*>(instance);
        if (propName == QLatin1String("ITEMINDEX"))
            return Variant(qint32(combo->ItemIndex()));
        if (propName == QLatin1String("DROPPEDDOWN"))
            return Variant(combo->DroppedDown());
    } else if (fsIsClass<TCustomForm>(classType)) {
        auto* form = static_cast<TCustomForm*>(instance);
        if (propName == QLatin1String("MODALRESULT"))
            return Variant(qint32(form->ModalResult()));
        if (propName == QLatin1String("CANVAS"))
            return fsObjectToVariant(form->Canvas());
    } else if (fsIsClass<TApplication>(classType) && propName == QLatin1String("EXENAME")) {
        return Variant(static_cast<TApplication*>(instance)->ExeName());
    }
    return Variant(0);
}

// The counterpart of GetProp for the properties registered with a setter. SelCount, Canvas and
// ExeName are missing on purpose, being read-only. An unknown pair changes nothing.
void TFunctions::SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value)
{
    RequireGuiThread();
    if (fsIsClass<TControl>(classType) && propName == QLatin1String("PARENT")) {
        // The script's value is converted to a TWinControl, since only a windowed control can be a
        // parent.
        static_cast<TControl*>(instance)->SetParent(fsVariantToObjectAs<TWinControl>(value));
    } else if (fsIsClass<TCustomListBox>(classType) && propName == QLatin1String("ITEMINDEX")) {
        static_cast<TCustomListBox*>(instance)->SetItemIndex(value.AsInteger());
    } else if (fsIsClass<TCustomComboBox>(classType)) {
        auto* combo = static_cast<TCustomComboBox*>(instance);
        if (propName == QLatin1String("ITEMINDEX"))
            combo->SetItemIndex(value.AsInteger());
        else if (propName == QLatin1String("DROPPEDDOWN"))
            combo->SetDroppedDown(value.AsBoolean());
    } else if (fsIsClass<TCustomForm>(classType) && propName == QLatin1String("MODALRESULT")) {
        static_cast<TCustomForm*>(instance)->SetModalResult(value.AsInteger());
    }
}

} // namespace FormsRTTI

void fsRegisterFormsModule()
{
    fsRegisterRTTIModule(&fsModuleClass<FormsRTTI::TFunctions>, fsRankForms);
}

// A single call for programs that want all the window modules. Each registration carries its own
// rank, and that rank, not the order of these calls, sets the module's place in the list.
void fsRegisterWindowModules()
{
    fsRegisterDialogsModule();
    fsRegisterGraphicsModule();
    fsRegisterFormsModule();
}
