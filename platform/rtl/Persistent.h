#pragma once

#include <functional>

#include "platform/rtl/TypeInfo.h"

class TFiler;

using TNotifyEvent = std::function<void(TObject* sender)>;

// An object whose state can be copied from another by Assign. Assign asks the source to copy
// itself (AssignTo); when neither side knows the other, the library's "cannot assign" error is
// raised.
class TPersistent : public TObject
{
    KILNAR_CLASS(TPersistent, TObject)
public:
    TPersistent() = default;

    virtual void Assign(TPersistent* source);
    virtual void AssignTo(TPersistent* dest);
    // Data the object streams itself beside its published properties: DefineProperty and
    // DefineBinaryProperty calls on the filer (platform/rtl/Filer.h).
    virtual void DefineProperties(TFiler* filer) { (void)filer; }
    // "Cannot assign a <source class> to a <this class>"; source may be nullptr ("nil").
    [[noreturn]] void AssignError(const TPersistent* source) const;
};
