#pragma once

// Host objects reach scripts only as handles: a script value of type varObject holds a number that
// this registry maps back to the object. Handles are never reused, so a handle of an object that
// is gone (or one that was never given out) is refused with EfsInvalidObject instead of reaching
// freed memory; 0 stands for no object.
//
// Components leave the registry by themselves when they are freed (free notification). Any other
// object must be released with fsReleaseObject by whoever frees it.
//
// A class name standing alone in a script gives an unconstructed instance: a placeholder naming
// the class (TfsUnconstructed). Only a constructor may receive one; every conversion below refuses
// it with "Object not constructed", so no host code ever holds a placeholder.

#include "platform/rtl/Component.h"
#include "platform/rtl/Variant.h"

KILNAR_EXCEPTION_CLASS(EfsInvalidObject, Exception)

// An instance of HostClass that no constructor has made yet.
class TfsUnconstructed : public TObject
{
    KILNAR_CLASS(TfsUnconstructed, TObject)
public:
    explicit TfsUnconstructed(TClass hostClass) : HostClass(hostClass) {}
    const TClass HostClass;
};

// The class a placeholder names; nullptr for any other object (and for nullptr).
TClass fsUnconstructedClass(const TObject* instance);

// The object's handle, given out on first use; 0 for nullptr.
qint64 fsObjectHandle(TObject* object);
// The object as a script value (varObject), handle 0 for nullptr.
Variant fsObjectToVariant(TObject* object);
// nullptr for handle 0; EfsInvalidObject for an unknown or released handle and for a placeholder.
TObject* fsHandleToObject(qint64 handle);
// Unassigned, Null and 0 give nullptr; object values and integers are looked up as handles;
// any other value, an unknown handle and a placeholder raise EfsInvalidObject.
TObject* fsVariantToObject(const Variant& value);
// The same, except that a placeholder passes: for the engine, which hands it to constructors.
TObject* fsVariantToInstance(const Variant& value);
// Raises "Invalid object reference: <actual> is not a <expected>" unless actual is expected or
// descends from it.
void fsCheckClass(TClass actual, TClass expected);
// Forgets the object's handle; later uses of it raise.
void fsReleaseObject(TObject* object);

// The object of a script value, which must be of class T (or nullptr).
template <class T>
T* fsVariantToObjectAs(const Variant& value)
{
    TObject* object = fsVariantToObject(value);
    if (object)
        fsCheckClass(object->ClassType(), T::StaticClass());
    return static_cast<T*>(object);
}
