#pragma once

// Acting on a modal dialog that a call under test opens and runs itself.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs `act` on the modal widget once it is up, however many events the caller pumps before it
// opens it. A dialog still open after the deadline is closed by force, so a wrong expectation fails
// the test instead of hanging it.
inline void WhenModal(std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(10000);
    auto acted = std::make_shared<bool>(false);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && !*acted) {
            *acted = true;
            act(modal);
            modal = QApplication::activeModalWidget();
        }
        if (*acted && !modal) {
            timer->deleteLater();
        } else if (deadline->hasExpired()) {
            ADD_FAILURE() << "modal dialog not shown or not closed in time";
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(QDialog::Rejected);
            timer->deleteLater();
        }
    });
    timer->start();
}
