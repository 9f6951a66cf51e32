#pragma once

// Checks a QPicture's data before Qt plays it. Qt's reader trusts the counts it finds (it reserves
// room for them before reading) and reads the records one after another without looking at their
// lengths, so a damaged picture can make it allocate gigabytes, recurse without end or read a
// record's contents as further records. The check walks every record as Qt's reader would and
// accepts the picture only when each record's contents read exactly its stated length and every
// count fits in the bytes that remain. Records the reader does not know are skipped by their
// length, as Qt does; records Qt's reader knows but Qt no longer writes are refused.

#include <QByteArray>

bool IsPlayablePicture(const QByteArray& data);
