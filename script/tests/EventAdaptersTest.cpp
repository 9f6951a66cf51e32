// Script procedures as handlers of the control events: what each adapter hands to the handler,
// what it hands back to the host, and how binding and firing fail.

#include <gtest/gtest.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/QtPrinters.h"
#include "script/EventAdapters.h"
#include "script/Interpreter.h"
#include "script/tests/ScriptPrint.h"

#include <memory>

namespace {

// A component with one event of each kind the adapters serve.
class TEventHost : public TComponent
{
    KILNAR_CLASS(TEventHost, TComponent)
public:
    explicit TEventHost(TComponent* owner) : TComponent(owner) {}

    static void PublishProperties(TPublisher<TEventHost>& p)
    {
        // The names published here are repeated in EventScript's AddEvent calls, which pair each
        // event with its adapter; a new event needs an entry in both places.
        p.Event("OnClick", "TNotifyEvent", &TEventHost::OnClick, &TEventHost::OnClick);
        p.Event("OnMouseDown", "TMouseEvent", &TEventHost::OnMouseDown, &TEventHost::OnMouseDown);
        p.Event("OnMouseMove", "TMouseMoveEvent", &TEventHost::OnMouseMove, &TEventHost::OnMouseMove);
        p.Event("OnKeyDown", "TKeyEvent", &TEventHost::OnKeyDown, &TEventHost::OnKeyDown);
        p.Event("OnKeyPress", "TKeyPressEvent", &TEventHost::OnKeyPress, &TEventHost::OnKeyPress);
        p.Event("OnClose", "TCloseEvent", &TEventHost::OnClose, &TEventHost::OnClose);
        p.Event("OnCloseQuery", "TCloseQueryEvent", &TEventHost::OnCloseQuery, &TEventHost::OnCloseQuery);
        p.Event("OnCanResize", "TCanResizeEvent", &TEventHost::OnCanResize, &TEventHost::OnCanResize);
    }

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TCanResizeEvent OnCanResize;
};

// A scope in one language with the host class, two components, Print and the close actions.
struct EventScript
{
    TfsScript script{nullptr};
    QStringList printed;
    TEventHost comp1{nullptr};
    TEventHost comp2{nullptr};
    // What a nested OnKeyDown raised by PressAgain handed back.
    quint16 nestedKey = 0;

    explicit EventScript(const char* language = "PascalScript")
    {
        script.AddRTTI();
        script.SyntaxType = QLatin1String(language);
        AddPrint(script, printed);
        script.AddClass(TObject::StaticClass(), "");
        script.AddClass(TComponent::StaticClass(), "TObject");
        TfsClassVariable* c = script.AddClass(TEventHost::StaticClass(), "TComponent");
        c->AddEvent("OnClick", &fsEventClass<TfsNotifyEvent>);
        c->AddEvent("OnMouseDown", &fsEventClass<TfsMouseEvent>);
        c->AddEvent("OnMouseMove", &fsEventClass<TfsMouseMoveEvent>);
        c->AddEvent("OnKeyDown", &fsEventClass<TfsKeyEvent>);
        c->AddEvent("OnKeyPress", &fsEventClass<TfsKeyPressEvent>);
        c->AddEvent("OnClose", &fsEventClass<TfsCloseEvent>);
        c->AddEvent("OnCloseQuery", &fsEventClass<TfsCloseQueryEvent>);
        c->AddEvent("OnCanResize", &fsEventClass<TfsCanResizeEvent>);
        // Raises the object's own OnKeyDown with key 100 from inside a handler.
        c->AddMethod("procedure PressAgain",
                     TfsCallMethodNewEvent([this](TObject* instance, TClass, const QString&, TfsMethodHelper*) {
                         auto* host = static_cast<TEventHost*>(instance);
                         // The key goes by reference, so whatever the adapter hands back lands in
                         // nestedKey. No handler writes 100, which makes an untouched value easy
                         // to tell from one handed back.
                         nestedKey = 100;
                         host->OnKeyDown(host, nestedKey, TShiftState{});
                         return Variant();
                     }));
        // The order fixes the numbers scripts print and the host gets back: caNone 0, caHide 1,
        // caFree 2, caMinimize 3.
        script.AddEnum("TCloseAction", "caNone, caHide, caFree, caMinimize");
        script.AddObject("Comp1", &comp1);
        script.AddObject("Comp2", &comp2);
    }

    // Compiles and runs the program; the text of the exception it raised, if any.
    QString Run(const QString& text)
    {
        // An empty answer means the program compiled and ran to its end, which is why tests
        // compare with "". Handlers bound by the program stay bound after this returns, so the
        // tests can fire the events from C++ as long as the scope lives.
        script.Lines()->SetText(text);
        if (!script.Compile())
            return "compile error: " + script.CompileErrorText + " at " + script.CompileErrorAt;
        try {
            script.Execute();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }
};

// The main block only binds, so running the program prints nothing; the procedures run when a test
// fires the events. Except for CanResize, which prints nothing, Comp1's handlers print arguments
// and change any var parameters they have, while Comp2's have empty bodies. OnMouseDown is bound
// with @ and the rest by name, which covers both ways to name a procedure.
const char* const handlers = R"(
var NextKey: String;

procedure Click(Sender: TObject);
begin
  Print(Sender = Comp1);
end;

procedure MouseDown(Sender: TObject; Button, Shift, X, Y: Integer);
begin
  Print(Button); Print(Shift); Print(X); Print(Y);
end;

procedure MouseMove(Sender: TObject; Shift, X, Y: Integer);
begin
  Print(Shift); Print(X); Print(Y);
end;

procedure KeyDown(Sender: TObject; var Key: Integer; Shift: Integer);
begin
  Print(Key); Print(Shift);
  Key := 0;
end;

procedure KeyPress(Sender: TObject; var Key: String);
begin
  Print(Key);
  Key := NextKey;
end;

procedure Close(Sender: TObject; var Action: TCloseAction);
begin
  Print(Action);
  Action := caFree;
end;

procedure CloseQuery(Sender: TObject; var CanClose: Boolean);
begin
  Print(CanClose);
  CanClose := False;
end;

procedure CanResize(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean);
begin
  Resize := False;
end;

procedure KeepKey(Sender: TObject; var Key: Integer; Shift: Integer); begin end;
procedure KeepChar(Sender: TObject; var Key: String); begin end;
procedure KeepAction(Sender: TObject; var Action: TCloseAction); begin end;
procedure KeepCanClose(Sender: TObject; var CanClose: Boolean); begin end;
procedure KeepSize(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean); begin end;

begin
  Comp1.OnClick := 'Click';
  Comp1.OnMouseDown := @MouseDown;
  Comp1.OnMouseMove := 'MouseMove';
  Comp1.OnKeyDown := 'KeyDown';
  Comp1.OnKeyPress := 'KeyPress';
  Comp1.OnClose := 'Close';
  Comp1.OnCloseQuery := 'CloseQuery';
  Comp1.OnCanResize := 'CanResize';
  Comp2.OnKeyDown := 'KeepKey';
  Comp2.OnKeyPress := 'KeepChar';
  Comp2.OnClose := 'KeepAction';
  Comp2.OnCloseQuery := 'KeepCanClose';
  Comp2.OnCanResize := 'KeepSize';
end.
)";

TEST(EventAdapters, HandlersSeeTheHostsArgumentsAndHandBackTheirVarParameters)
{
    EventScript s;
    // Binding has to succeed before any case fires, since the cases below call the component
    // events directly.
    ASSERT_EQ(s.Run(handlers), "");
    TEventHost& c1 = s.comp1;
    TEventHost& c2 = s.comp2;

    struct Case
    {
        // For events without a var parameter, fire answers an empty string and only the printed
        // lines count.
        const char* event;
        std::function<QString()> fire;  // fires the event, answers what reached the host
        QStringList printed;
        QString handedBack;
    };
    // Shift states reach the script as an integer with one bit per element: {ssShift, ssLeft}
    // prints 1 + 8 = 9, {ssCtrl} prints 4 and {ssDouble} prints 64. The button arrives as its
    // ordinal, so mbRight prints 1.
    const std::vector<Case> cases = {
        {"notify", [&] { c1.OnClick(&c1); return QString(); }, {"True"}, ""},
        {"notify, other sender", [&] { c1.OnClick(&c2); return QString(); }, {"False"}, ""},
        {"mouse", [&] { c1.OnMouseDown(&c1, mbRight, {ssShift, ssLeft}, 12, -3); return QString(); },
         {"1", "9", "12", "-3"}, ""},
        {"mouse move", [&] { c1.OnMouseMove(&c1, {ssDouble}, 4, 5); return QString(); }, {"64", "4", "5"}, ""},
        {"key", [&] { quint16 key = 65; c1.OnKeyDown(&c1, key, {ssCtrl}); return QString::number(key); },
         {"65", "4"}, "0"},
        {"key press, two characters", [&] {
             // The script holds the key as a String, but the host takes one character: of "ab"
             // only "a" goes back, code 97. SetVariables sets the script's global between firings
             // without running the program again.
             s.script.SetVariables("NextKey", "ab");
             QChar key('x');
             c1.OnKeyPress(&c1, key);
             return QString::number(key.unicode());
         }, {"x"}, "97"},
        {"key press, empty text", [&] {
             // An empty string hands back character 0 and does not keep the "y" that was passed
             // in.
             s.script.SetVariables("NextKey", "");
             QChar key('y');
             c1.OnKeyPress(&c1, key);
             return QString::number(key.unicode());
         }, {"y"}, "0"},
        {"close", [&] { TCloseAction a = caHide; c1.OnClose(&c1, a); return QString::number(a); }, {"1"}, "2"},
        {"close query", [&] { bool can = true; c1.OnCloseQuery(&c1, can); return QString::number(can); },
         {"True"}, "0"},
        {"can resize", [&] {
             // The handler changes only Resize, so the width and height must come back as 640 and
             // 480 beside the new 0.
             int w = 640, h = 480;
             bool resize = true;
             c1.OnCanResize(&c1, w, h, resize);
             return QStringLiteral("%1 %2 %3").arg(w).arg(h).arg(resize);
         }, {}, "640 480 0"},
        // Handlers that leave their var parameters alone hand back what they were given.
        {"key kept", [&] { quint16 key = 65; c2.OnKeyDown(&c2, key, {}); return QString::number(key); }, {}, "65"},
        {"character kept", [&] { QChar key('q'); c2.OnKeyPress(&c2, key); return QString(key); }, {}, "q"},
        {"action kept", [&] { TCloseAction a = caMinimize; c2.OnClose(&c2, a); return QString::number(a); }, {}, "3"},
        {"close query kept", [&] { bool can = false; c2.OnCloseQuery(&c2, can); return QString::number(can); },
         {}, "0"},
        {"size kept", [&] {
             int w = 10, h = 20;
             bool resize = true;
             c2.OnCanResize(&c2, w, h, resize);
             return QStringLiteral("%1 %2 %3").arg(w).arg(h).arg(resize);
         }, {}, "10 20 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // The list gathers lines across firings, so it is emptied before each case. The event must
        // fire before the printed lines are compared.
        s.printed.clear();
        EXPECT_EQ(c.fire(), c.handedBack);
        EXPECT_EQ(s.printed, c.printed);
    }
}

TEST(EventAdapters, ABasicScriptProcedureHandlesAnEvent)
{
    // These subs declare no types and do not mark CanClose as a var parameter, yet its new value
    // still reaches the host. One event is bound by name and the other through AddressOf.
    EventScript s("BasicScript");
    ASSERT_EQ(s.Run("sub Click(Sender)\n"
                    "  Print(Sender = Comp1)\n"
                    "end sub\n"
                    "sub Query(Sender, CanClose)\n"
                    "  CanClose = False\n"
                    "end sub\n"
                    "Comp1.OnClick = \"Click\"\n"
                    "Comp1.OnCloseQuery = AddressOf Query\n"),
              "");
    s.comp1.OnClick(&s.comp1);
    EXPECT_EQ(s.printed, QStringList{"True"});
    bool can = true;
    s.comp1.OnCloseQuery(&s.comp1, can);
    EXPECT_FALSE(can);
}

TEST(EventAdapters, BindingRefusesWhatCannotHandleTheEvent)
{
    const char* procs = R"(
var NotAProc: Integer;
procedure Click(Sender: TObject); begin Print('click'); end;
procedure TooMany(Sender: TObject; Extra: Integer); begin end;
)";
    {
        // Click is bound first so that the empty event afterwards proves nil removed a handler.
        // Each block uses its own scope to start with nothing bound.
        EventScript s;
        EXPECT_EQ(s.Run(QString(procs) + "begin Comp1.OnClick := 'Click'; Comp1.OnClick := nil; end."), "");
        EXPECT_FALSE(s.comp1.OnClick);
    }
    {
        EventScript s;
        // A name that exists but belongs to a variable is refused while the program runs, and the
        // event stays empty.
        EXPECT_EQ(s.Run(QString(procs) + "begin Comp1.OnClick := 'NotAProc'; end."), SEventError);
        EXPECT_FALSE(s.comp1.OnClick);
    }
    // A refused binding leaves an earlier one in place.
    EventScript s;
    // The parameter count is checked at the assignment, not when the event fires: TooMany wants 2
    // and a notify event supplies 1.
    EXPECT_EQ(s.Run(QString(procs) + "begin Comp1.OnClick := 'Click'; Comp1.OnClick := 'TooMany'; end."),
              "Event handler TooMany has 2 parameters; the event supplies 1");
    ASSERT_TRUE(s.comp1.OnClick);
    // Firing shows that the surviving handler is Click itself, not merely that something is bound.
    s.comp1.OnClick(&s.comp1);
    EXPECT_EQ(s.printed, QStringList{"click"});
}

TEST(EventAdapters, FiringFailuresReachTheHostAndNestedRaisesRunNothing)
{
    EventScript s;
    // Zero is never assigned, so the division in Failing fails when the event fires and not while
    // the program binds. Short takes fewer parameters than a key event supplies, which binding
    // accepts.
    ASSERT_EQ(s.Run(R"(
var Zero: Integer;
procedure Short(Sender: TObject); begin Print('short'); end;
procedure Failing(Sender: TObject); begin Print(1 div Zero); end;
procedure Nesting(Sender: TObject; var Key: Integer; Shift: Integer);
begin
  Print(Key);
  Key := 7;
  Comp1.PressAgain;
  Key := 9;
end;
begin
  Comp1.OnKeyDown := 'Nesting';
  Comp2.OnKeyDown := 'Short';
  Comp1.OnClick := 'Failing';
end.
)"),
              "");

    // The nested raise ran nothing and took the parameter as it stood.
    quint16 key = 65;
    // The handler prints 65, sets Key to 7 and calls PressAgain, which raises the same event while
    // the handler is still running. That inner raise prints nothing and replaces 100 with the
    // current 7; the handler then sets Key to 9, which is what the outer call hands back.
    s.comp1.OnKeyDown(&s.comp1, key, {});
    EXPECT_EQ(key, 9);
    EXPECT_EQ(s.nestedKey, 7);
    EXPECT_EQ(s.printed, QStringList{"65"});

    // The handler ran, but it has no var parameter to read back.
    key = 1;
    // Key would be parameter 1, after Sender at 0, but Short has only Sender. The error comes
    // after the body has run, and the host's key keeps its value.
    EXPECT_EQ(MessageOf<EListError>([&] { s.comp2.OnKeyDown(&s.comp2, key, {}); }),
              "List index out of bounds (1)");
    // The list still holds "65" from the nested case, so only its last line is checked.
    EXPECT_EQ(s.printed.last(), "short");
    EXPECT_EQ(key, 1);

    // Caught by hand so that both class name and message can be checked. The event is fired again
    // below because a handler still marked as running would be skipped like the nested raise
    // above, and nothing would be thrown.
    try {
        s.comp1.OnClick(&s.comp1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.ClassName(), "EDivByZero");
        EXPECT_EQ(e.Message(), "Division by zero");
    }
    // The handler is not left marked as running.
    EXPECT_THROW(s.comp1.OnClick(&s.comp1), EDivByZero);
}

TEST(EventAdapters, NothingRunsAfterTheScopeIsFreed)
{
    // The host must outlive the scope to show what a freed script leaves behind. EventScript's own
    // components cannot serve, as they are members declared after the script and so are destroyed
    // before it.
    TEventHost host(nullptr);
    TNotifyEvent kept;
    QStringList printed;
    {
        EventScript s;
        s.script.AddObject("Host", &host);
        ASSERT_EQ(s.Run("procedure Click(Sender: TObject); begin Print('run'); end;\n"
                        "begin Host.OnClick := 'Click'; end."),
                  "");
        // A copy of the handler survives the clearing of host.OnClick, as it would in host code
        // that stored the event. Firing it once while the scope lives shows that the copy works.
        kept = host.OnClick;
        kept(&host);
        // The lines are copied out because the list dies with the scope.
        printed = s.printed;
    }
    EXPECT_EQ(printed, QStringList{"run"});
    // Freeing the scope also emptied the event on a component it did not own.
    EXPECT_FALSE(host.OnClick);
    kept(&host);  // the adapter is gone: nothing runs, nothing is touched
}

} // namespace
