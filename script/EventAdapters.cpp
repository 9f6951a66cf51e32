/*
 * Carries control events into script procedures and brings changed arguments back. A DoEvent packs
 * its arguments into Variants in signature order and hands them to CallHandler; those with var
 * arguments then fetch the results through HandlerParam, which reads the handler's own parameter
 * records, so the read-back has to follow the call. The sender is index 0, so the first argument
 * after it is index 1.
 */
#include "script/EventAdapters.h"

#include "platform/rtl/ClassesErrors.h"

namespace {

Variant Sender(TObject* sender)
{
    return fsObjectToVariant(sender);
}

Variant Bits(TShiftState shift)
{
    return Variant(int(shift.Bits()));
}

} // namespace

TfsHostEventAdapter::TfsHostEventAdapter(TObject* instance, TfsProcVariable* handler, int eventParams)
    : TfsCustomEvent(instance, handler)
{
    if (handler && handler->Count() > eventParams)
        throw Exception(QStringLiteral("Event handler %1 has %2 parameters; the event supplies %3")
                            .arg(handler->Name)
                            .arg(handler->Count())
                            .arg(eventParams));
}

Variant TfsHostEventAdapter::HandlerParam(int index) const
{
    // A handler that declares just the sender has Count() 1, so asking for index 1 raises here
    // instead of reading past its list.
    if (!HandlerProc || index >= HandlerProc->Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return HandlerProc->GetParam(index)->GetValue();
}

void TfsNotifyEvent::DoEvent(TObject* sender)
{
    CallHandler({Sender(sender)});
}

void TfsMouseEvent::DoEvent(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)
{
    CallHandler({Sender(sender), Variant(int(button)), Bits(shift), Variant(x), Variant(y)});
}

void TfsMouseMoveEvent::DoEvent(TObject* sender, TShiftState shift, int x, int y)
{
    CallHandler({Sender(sender), Bits(shift), Variant(x), Variant(y)});
}

void TfsKeyEvent::DoEvent(TObject* sender, quint16& key, TShiftState shift)
{
    CallHandler({Sender(sender), Variant(int(key)), Bits(shift)});
    // The cast keeps the low 16 bits: 65537 left in the parameter comes back as key 1.
    key = quint16(HandlerParam(1).AsInteger());
}

void TfsKeyPressEvent::DoEvent(TObject* sender, QChar& key)
{
    CallHandler({Sender(sender), Variant(QString(key))});
    const QString text = VarToStr(HandlerParam(1));
    // Of a longer text the first character counts. The empty case is split off because at(0) needs
    // at least one character.
    key = text.isEmpty() ? QChar(0) : text.at(0);
}

void TfsCloseEvent::DoEvent(TObject* sender, TCloseAction& action)
{
    CallHandler({Sender(sender), Variant(int(action))});
    action = TCloseAction(HandlerParam(1).AsInteger());
}

void TfsCloseQueryEvent::DoEvent(TObject* sender, bool& canClose)
{
    CallHandler({Sender(sender), Variant(canClose)});
    canClose = HandlerParam(1).AsBoolean();
}

void TfsCanResizeEvent::DoEvent(TObject* sender, int& newWidth, int& newHeight, bool& resize)
{
    CallHandler({Sender(sender), Variant(newWidth), Variant(newHeight), Variant(resize)});
    // All three are read before any is stored, so a failing read-back changes nothing.
    const int width = HandlerParam(1).AsInteger();
    const int height = HandlerParam(2).AsInteger();
    const bool allowed = HandlerParam(3).AsBoolean();
    newWidth = width;
    newHeight = height;
    resize = allowed;
}
