/*
 * Keeps one picture for the whole process; bytes and format are replaced and copied out together
 * under slotLock, so they stay a pair.
 */
#include "platform/rtl/PictureSlot.h"

#include <mutex>

namespace {

std::mutex slotLock;
TSlotPicture& Slot()
{
    // Built on first use; callers hold slotLock while using the reference.
    static TSlotPicture slot;
    return slot;
}

}  // namespace

void PictureSlotPut(const QByteArray& bytes, const QString& format)
{
    const std::lock_guard guard(slotLock);
    Slot() = TSlotPicture{bytes, format};
}

TSlotPicture PictureSlotGet()
{
    const std::lock_guard guard(slotLock);
    return Slot();
}

void PictureSlotClear()
{
    const std::lock_guard guard(slotLock);
    Slot() = TSlotPicture{};
}
