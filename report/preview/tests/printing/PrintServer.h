#pragma once

// The private print server of the printing tests (print_server.sh): where its queues write, and
// waiting for its jobs. ctest starts it as a fixture and sets CUPS_SERVER; a test program run by
// hand without CUPS_SERVER starts its own for the run.

#include <QByteArray>
#include <QString>

namespace PrintServer {

QString Dir();
// The file a queue's device writes.
QString Output(const QString &queue);
// Waits until the queue has no unfinished job (fails the test after a minute).
void WaitIdle(const QString &queue);
// Jobs the queue has completed so far.
int CompletedJobs(const QString &queue);
// Runs a print system tool against the private server; fails the test on an error.
QByteArray Admin(const QString &tool, const QStringList &args);

} // namespace PrintServer
