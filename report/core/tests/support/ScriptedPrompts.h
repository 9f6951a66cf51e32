#pragma once

// Report prompts for tests: message boxes are recorded (text and caption) and answered with OK;
// password prompts are answered from a queue, and one that was not expected fails the test.

#include <gtest/gtest.h>

#include <QStringList>
#include <deque>

#include "report/core/ReportPrompts.h"

namespace support {

class RecordingPrompts : public TfrxReportPrompts
{
public:
    RecordingPrompts() { frxSetReportPrompts(this); }
    ~RecordingPrompts() override
    {
        frxSetReportPrompts(nullptr);
        EXPECT_TRUE(Passwords.empty()) << "expected password prompts did not come";
    }
    TfrxPromptButton MessageBox(const QString &text, const QString &caption, TfrxPromptIcon, unsigned) override
    {
        Boxes << caption + QStringLiteral(": ") + text;
        return mbOk;
    }
    bool PasswordPrompt(QString &password) override
    {
        if (Passwords.empty()) {
            ADD_FAILURE() << "unexpected password prompt";
            return false;
        }
        auto [ok, text] = Passwords.front();
        Passwords.pop_front();
        password = text;
        return ok;
    }

    QStringList Boxes;
    std::deque<std::pair<bool, QString>> Passwords;
};

}  // namespace support
