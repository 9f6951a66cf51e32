#pragma once

// Writing a whole file so that a failure never costs the old one: the content goes to a new file
// beside the target, every write and the sync are checked, and only a complete file is renamed
// over the target in one step.

#include <QString>

#include <functional>

class TStream;

// Calls write with a stream on a new temporary file in the target's folder, syncs it and renames
// it to path. Whatever fails (write raises, a full disk, the sync, the rename) removes the
// temporary file, leaves an existing file at path as it was and raises: the writer's own
// exception, EWriteError or EFCreateError naming path and the system's reason.
void SaveFileSafely(const QString &path, const std::function<void(TStream *stream)> &write);
