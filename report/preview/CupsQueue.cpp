/*
 * Talks to the CUPS server: lists the print queues, reads one queue's trays and device address,
 * and sends ready-made printer data as a raw job. CupsReadQueue takes the trays from the queue's
 * PPD and asks for IPP media sources only when that gave none; both ways number a tray through
 * CupsBinNumber. A raw job runs Begin, then Write as often as needed, then End, and a non-zero
 * jobId_ marks it as open in between. A failing step cancels the open job and throws
 * EPrinterError.
 */
#include "report/preview/CupsQueue.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <memory>
#include <unistd.h>

namespace {

// cupsFreeDests needs the length of the array, so the count travels with the pointer.
struct DestsDeleter {
    int count;
    void operator()(cups_dest_t *dests) const { cupsFreeDests(count, dests); }
};

// Drops hyphens, underscores and spaces as well, so "Tray-1" and "tray_1" both become "tray1".
QString Lower(const QString &s)
{
    QString out;
    for (QChar c : s) {
        if (c != u'-' && c != u'_' && c != u' ')
            out += c.toLower();
    }
    return out;
}

// Trays as the server describes them in IPP terms (queues without a driver description).
void ReadMediaSources(cups_dest_t *dest, CupsQueueInfo &info)
{
    cups_dinfo_t *dinfo = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!dinfo)
        return;
    if (ipp_attribute_t *attr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, dinfo, "media-source")) {
        for (int i = 0, n = ippGetCount(attr); i < n; ++i) {
            const QString keyword = QString::fromUtf8(ippGetString(attr, i, nullptr));
            const char *text = cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, dest, dinfo, "media-source",
                                                     keyword.toUtf8().constData());
            info.Trays.append({text ? QString::fromUtf8(text) : keyword, QStringLiteral("media-source"),
                               keyword, CupsBinNumber(keyword)});
        }
    }
    if (ipp_attribute_t *def = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, dinfo, "media-source"))
        info.DefaultTray = QString::fromUtf8(ippGetString(def, 0, nullptr));
    // The attributes read above belong to dinfo, so it is freed only after their strings are
    // copied.
    cupsFreeDestInfo(dinfo);
}

// Trays of the queue's driver description.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void ReadInputSlots(const QString &name, CupsQueueInfo &info)
{
    const char *file = cupsGetPPD(name.toUtf8().constData());
    if (!file)
        return;
    if (ppd_file_t *ppd = ppdOpenFile(file)) {
        if (ppd_option_t *slot = ppdFindOption(ppd, "InputSlot")) {
            for (int i = 0; i < slot->num_choices; ++i) {
                const ppd_choice_t &c = slot->choices[i];
                const QString keyword = QString::fromUtf8(c.choice);
                // A choice without a display text shows its keyword instead.
                info.Trays.append({QString::fromUtf8(c.text[0] ? c.text : c.choice),
                                   QStringLiteral("InputSlot"), keyword, CupsBinNumber(keyword)});
            }
            info.DefaultTray = QString::fromUtf8(slot->defchoice);
        }
        ppdClose(ppd);
    }
    // cupsGetPPD leaves a temporary file to its caller: it is removed even when it could not be
    // opened as a PPD.
    unlink(file);
}
#pragma GCC diagnostic pop

} // namespace

// Only whole names match, in the form Lower gives: "Large-Capacity" becomes "largecapacity" and
// yields 11, while "Tray-4" becomes "tray4" and yields 0, as any unknown name does.
int CupsBinNumber(const QString &keyword)
{
    const QString k = Lower(keyword);
    if (k == u"auto" || k == u"automatic" || k == u"autoselect" || k == u"default")
        return 7;
    if (k == u"manual" || k == u"manualfeed")
        return 4;
    if (k == u"tray1" || k == u"upper" || k == u"top")
        return 1;
    if (k == u"tray2" || k == u"lower" || k == u"bottom")
        return 2;
    if (k == u"tray3" || k == u"middle")
        return 3;
    if (k == u"envelope")
        return 5;
    if (k == u"largecapacity")
        return 11;
    return 0;
}

// An unknown queue gives an empty description, not an exception.
CupsQueueInfo CupsReadQueue(const QString &name)
{
    CupsQueueInfo info;
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::unique_ptr<cups_dest_t, DestsDeleter> guard(dests, DestsDeleter{count});
    // dest points into the dests array, so it must not be used after guard frees that.
    cups_dest_t *dest = cupsGetDest(name.toUtf8().constData(), nullptr, count, dests);
    if (!dest)
        return info;
    info.DeviceUri = QString::fromUtf8(cupsGetOption("device-uri", dest->num_options, dest->options));
    // A queue with a driver description is given its own slot names: the server passes them to
    // the driver's code as they are, where an IPP tray name is not always translated.
    ReadInputSlots(name, info);
    if (info.Trays.isEmpty())
        ReadMediaSources(dest, info);
    return info;
}

QString CupsDefaultQueue()
{
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest)
        return {};
    const QString name = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return name;
}

QList<CupsQueueEntry> CupsQueues()
{
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QList<CupsQueueEntry> queues;
    for (int i = 0; i < count; ++i) {
        // An instance is a saved set of options for a queue of the same name; skipping it keeps
        // the queue from being listed twice.
        if (!dests[i].instance) {
            queues.append({QString::fromUtf8(dests[i].name),
                           QString::fromUtf8(cupsGetOption("device-uri", dests[i].num_options, dests[i].options))});
        }
    }
    cupsFreeDests(count, dests);
    return queues;
}

QString CupsLastErrorText()
{
    const char *text = cupsLastErrorString();
    return text && *text ? QString::fromUtf8(text) : QString::fromUtf8(ippErrorString(cupsLastError()));
}

CupsRawJob::~CupsRawJob()
{
    if (jobId_ != 0)
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.constData(), jobId_, 0);
}

void CupsRawJob::Fail(const QString &what)
{
    // Read before the cancel below, whose own outcome would replace the last error.
    const QString text = CupsLastErrorText();
    if (jobId_ != 0) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.constData(), jobId_, 0);
        // Cleared before the throw, so that the destructor does not cancel the same job again.
        jobId_ = 0;
    }
    throw EPrinterError(QStringLiteral("%1 \"%2\": %3").arg(what, QString::fromUtf8(queue_), text));
}

void CupsRawJob::Begin(const QString &queue, const QString &title)
{
    // A job left open is cancelled on its own queue, so this must come before queue_ changes.
    if (jobId_ != 0)
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.constData(), jobId_, 0);
    jobId_ = 0;
    queue_ = queue.toUtf8();
    const QByteArray name = title.toUtf8();
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.constData(), name.constData(), 0, nullptr);
    if (id <= 0)
        Fail(QStringLiteral("Cannot create a print job on"));
    // Set before the document starts, so that Fail can cancel the job if that goes wrong.
    jobId_ = id;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.constData(), jobId_, name.constData(), CUPS_FORMAT_RAW, 1)
        != HTTP_STATUS_CONTINUE)
        Fail(QStringLiteral("Cannot start the document on"));
}

void CupsRawJob::Write(const QByteArray &bytes)
{
    if (jobId_ == 0)
        throw EPrinterError(QStringLiteral("No raw print job is open"));
    if (bytes.isEmpty())
        return;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE)
        Fail(QStringLiteral("Cannot send print data to"));
}

void CupsRawJob::End()
{
    if (jobId_ == 0)
        throw EPrinterError(QStringLiteral("No raw print job is open"));
    const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.constData());
    if (status != IPP_STATUS_OK)
        Fail(QStringLiteral("Cannot finish the print job on"));
    // Reached only when the server took the document; from here Write and End throw until the next
    // Begin.
    jobId_ = 0;
}
