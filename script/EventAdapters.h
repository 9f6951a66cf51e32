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

class TfsNotifyEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsNotifyEvent, TfsHostEventAdapter)
public:
    TfsNotifyEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender);
};

class TfsMouseEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsMouseEvent, TfsHostEventAdapter)
public:
    TfsMouseEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
};

class TfsMouseMoveEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsMouseMoveEvent, TfsHostEventAdapter)
public:
    TfsMouseMoveEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender, TShiftState shift, int x, int y);
};

class TfsKeyEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsKeyEvent, TfsHostEventAdapter)
public:
    TfsKeyEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender, quint16& key, TShiftState shift);
};

// An empty text handed back gives the character 0 (the key is swallowed).
class TfsKeyPressEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsKeyPressEvent, TfsHostEventAdapter)
public:
    TfsKeyPressEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender, QChar& key);
};

class TfsCloseEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsCloseEvent, TfsHostEventAdapter)
public:
    TfsCloseEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender, TCloseAction& action);
};

class TfsCloseQueryEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsCloseQueryEvent, TfsHostEventAdapter)
public:
    TfsCloseQueryEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender, bool& canClose);
};

class TfsCanResizeEvent : public TfsHostEventAdapter
{
    KILNAR_CLASS(TfsCanResizeEvent, TfsHostEventAdapter)
public:
    TfsCanResizeEvent(TObject* instance, TfsProcVariable* handler);
    std::any GetMethod() override;
    void DoEvent(TObject* sender, int& newWidth, int& newHeight, bool& resize);
};
