#pragma once

// Host objects reach scripts only as handles: a script value of type varObject holds a number that
// this registry maps back to the object. Handles are never reused, so a handle of an object that
// is gone (or one that was never given out) is refused with EfsInvalidObject instead of reaching
// freed memory; 0 stands for no object.
//
// Components leave the registry by themselves when they are freed (free notification). Any other
// object must be released with fsReleaseObject by whoever frees it.

#include "platform/rtl/Component.h"
#include "platform/rtl/Variant.h"

KILNAR_EXCEPTION_CLASS(EfsInvalidObject, Exception)

// The object's handle, given out on first use; 0 for nullptr.
qint64 fsObjectHandle(TObject* object);
// The object as a script value (varObject), handle 0 for nullptr.
Variant fsObjectToVariant(TObject* object);
// nullptr for handle 0; EfsInvalidObject for an unknown or released handle.
TObject* fsHandleToObject(qint64 handle);
// Unassigned, Null and 0 give nullptr; object values and integers are looked up as handles;
// any other value raises EfsInvalidObject.
TObject* fsVariantToObject(const Variant& value);
// Forgets the object's handle; later uses of it raise.
void fsReleaseObject(TObject* object);

// The object of a script value, which must be of class T (or nullptr).
template <class T>
T* fsVariantToObjectAs(const Variant& value)
{
    TObject* object = fsVariantToObject(value);
    if (object && !object->InheritsFrom(T::StaticClass()))
        throw EfsInvalidObject(QStringLiteral("Invalid object reference: %1 is not a %2")
                                   .arg(object->ClassName(), T::StaticClass()->ClassName));
    return static_cast<T*>(object);
}
