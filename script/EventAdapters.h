#pragma once

// The adapters that let a script procedure handle the events of the GUI controls. Each DoEvent has
// the host event's signature: it hands the sender (as an object), the other arguments (enumerations
// as ordinals, sets as their bits, a character as a one-character text) to the handler, runs it,
// and then copies the handler's var parameters back into the host's variables.
//
// A handler may declare fewer parameters than the event supplies; then a var argument it lacks
// cannot be read back, and raising the event fails with the list's index error. A handler that
// declares more is refused when it is bound. Exceptions from the handler reach the code that
// raised the event unchanged.

#include "platform/rtl/HostEvents.h"
#include "script/HostClasses.h"

// Base of the adapters below: checks the handler's parameter count when bound and reads var
// parameters back.
class TfsHostEventAdapter : public TfsCustomEvent
{
    KILNAR_CLASS(TfsHostEventAdapter, TfsCustomEvent)
public:
    // Raises when the handler has more parameters than the event supplies.
    TfsHostEventAdapter(TObject* instance, TfsProcVariable* handler, int eventParams);

protected:
    // The current value of handler parameter index (from 0); EListError when it has none.
    Variant HandlerParam(int index) const;
};

template <class F>
struct TfsEventArity;
template <class... Args>
struct TfsEventArity<std::function<void(Args...)>>
{
    static constexpr int value = int(sizeof...(Args));
};

// The adapter for host event type F whose handler routine is Self::DoEvent.
template <class Self, class F>
class TfsEventAdapter : public TfsHostEventAdapter
{
public:
    TfsEventAdapter(TObject* instance, TfsProcVariable* handler)
        : TfsHostEventAdapter(instance, handler, TfsEventArity<F>::value)
    {
    }
    std::any GetMethod() override { return Method<F>(&Self::DoEvent); }
};

// Each adapter names itself and its host event type; TfsEventAdapter, the injected name of its
// base, stands for the base here.
class TfsNotifyEvent : public TfsEventAdapter<TfsNotifyEvent, TNotifyEvent>
{
    KILNAR_CLASS(TfsNotifyEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender);
};

class TfsMouseEvent : public TfsEventAdapter<TfsMouseEvent, TMouseEvent>
{
    KILNAR_CLASS(TfsMouseEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
};

class TfsMouseMoveEvent : public TfsEventAdapter<TfsMouseMoveEvent, TMouseMoveEvent>
{
    KILNAR_CLASS(TfsMouseMoveEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender, TShiftState shift, int x, int y);
};

class TfsKeyEvent : public TfsEventAdapter<TfsKeyEvent, TKeyEvent>
{
    KILNAR_CLASS(TfsKeyEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender, quint16& key, TShiftState shift);
};

// An empty text handed back gives the character 0 (the key is swallowed).
class TfsKeyPressEvent : public TfsEventAdapter<TfsKeyPressEvent, TKeyPressEvent>
{
    KILNAR_CLASS(TfsKeyPressEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender, QChar& key);
};

class TfsCloseEvent : public TfsEventAdapter<TfsCloseEvent, TCloseEvent>
{
    KILNAR_CLASS(TfsCloseEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender, TCloseAction& action);
};

class TfsCloseQueryEvent : public TfsEventAdapter<TfsCloseQueryEvent, TCloseQueryEvent>
{
    KILNAR_CLASS(TfsCloseQueryEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender, bool& canClose);
};

class TfsCanResizeEvent : public TfsEventAdapter<TfsCanResizeEvent, TCanResizeEvent>
{
    KILNAR_CLASS(TfsCanResizeEvent, TfsEventAdapter)
public:
    using TfsEventAdapter::TfsEventAdapter;
    void DoEvent(TObject* sender, int& newWidth, int& newHeight, bool& resize);
};
