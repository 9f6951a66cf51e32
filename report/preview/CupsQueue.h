#pragma once

// What the printer layer asks the print system directly, beside what QPrinterInfo tells: a
// queue's device, its input trays, the default queue, and raw jobs. Every call goes to the
// server libcups is set to (CUPS_SERVER, the client configuration, or cupsSetServer).

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/rtl/Exceptions.h"

// A print system call that failed; the message carries the print system's own text.
KILNAR_EXCEPTION_CLASS(EPrinterError, Exception)

struct CupsTray {
    QString Name;    // shown in lists
    QString Option;  // job option that selects it: "media-source" or "InputSlot"
    QString Keyword; // its value
    int Number = 0;  // bin number (see CupsBinNumber); the caller numbers unknown trays
};

struct CupsQueueInfo {
    QString DeviceUri;
    QList<CupsTray> Trays;
    QString DefaultTray; // keyword, empty when the queue names none
};

// The bin number of a tray keyword of either kind ("tray-2", "Tray2", "auto", "Manual", ...),
// or 0 when the keyword is none of the known ones.
int CupsBinNumber(const QString &keyword);

// The device and trays of a queue; an unknown queue gives an empty record.
CupsQueueInfo CupsReadQueue(const QString &name);

// The default queue's name, empty when there is none or no server answers.
QString CupsDefaultQueue();

struct CupsQueueEntry {
    QString Name;
    QString DeviceUri;
};

// The queues in the server's order, with their devices (one request, no driver files read).
QList<CupsQueueEntry> CupsQueues();

// The text of the print system's last error on this thread.
QString CupsLastErrorText();

// A raw job: bytes go to the queue as they are. Every step checks the print system's answer and
// raises EPrinterError with its text; a job that failed after it was created is cancelled.
class CupsRawJob
{
public:
    CupsRawJob() = default;
    ~CupsRawJob(); // a job still open is cancelled
    CupsRawJob(const CupsRawJob &) = delete;
    CupsRawJob &operator=(const CupsRawJob &) = delete;

    void Begin(const QString &queue, const QString &title);
    void Write(const QByteArray &bytes);
    void End();
    bool Active() const { return jobId_ != 0; }
    int JobId() const { return jobId_; }

private:
    [[noreturn]] void Fail(const QString &what);
    QByteArray queue_;
    int jobId_ = 0;
};
