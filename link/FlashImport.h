#pragma once

#include <QString>

class LinkHost;
class QFile;

// The recorder's flash as a file: a byte-for-byte copy of its 128 KB (the device block with the
// humidity-sensor code at byte 4, fifty header slots at 16 × (k + 1), the sample ring from 832 to
// the end), made by the dump and read back by the import.
constexpr qint64 FlashImageSize = 0x20000;
constexpr int FlashRingStart = 832;
constexpr int FlashSlotCount = 50;
constexpr int FlashSensorCodeOffset = 4;
// Humidity-sensor codes (the image's byte 4 and the question's answers).
constexpr int SensorCodeSht15 = 21;
constexpr int SensorCodeSht21 = 33;

// AppDir()/Flash.bin.
QString FlashImagePath();

// The dump and the import from a chosen file are RecorderLink::AFlashExecute and
// RecorderLink::AFlashFileRdExecute.

// Rebuilds process files in the archive from the image open for reading in `file`, asking per
// process; code SensorCodeSht21 marks every process SHT21, SensorCodeSht15 keeps each header's
// own sensor bit. Answers the number of processes written. path names the file in messages.
int ImportFlashImage(QFile &file, const QString &path, int code, LinkHost &host);

// The sensor kinds of the archive's process files: SensorCodeSht15 or SensorCodeSht21 when all are
// of that kind, 0 when there is none, 1 when both occur and SHT15 files are more, 2 otherwise.
int SensorTypeCensus();

// The sensor of an image that does not come with one from the recorder: its byte 4 when that
// names a sensor, else the archive's census when that is of one kind, else the user's answer.
int ImageSensorCode(QFile &file);

// "Считан 21 процесс", "Считано 3 процесса", "Read 12 processes", ...
QString ImportedCountText(int n);
