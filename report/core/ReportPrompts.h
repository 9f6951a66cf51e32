#pragma once

// The prompts the report core needs from the user: message boxes and the password prompt. The
// preview library installs the Qt ones at program start; tests install a scripted double. With
// none installed, a prompt raises an error rather than pretending an answer.

#include <QString>

enum class TfrxPromptIcon { None, Information, Warning, Error, Question };

enum TfrxPromptButton : unsigned {
    mbNone = 0,
    mbOk = 0x01,
    mbCancel = 0x02,
    mbAbort = 0x04,
    mbRetry = 0x08,
    mbIgnore = 0x10,
    mbYes = 0x20,
    mbNo = 0x40,
};

class TfrxReportPrompts
{
public:
    virtual ~TfrxReportPrompts() = default;
    // The buttons are an or-ed set of TfrxPromptButton; the answer is the one pressed.
    virtual TfrxPromptButton MessageBox(const QString &text, const QString &caption, TfrxPromptIcon icon,
                                        unsigned buttons) = 0;
    // True with the entered text when the user confirmed.
    virtual bool PasswordPrompt(QString &password) = 0;
};

// The installed prompts (not owned); nullptr removes them.
void frxSetReportPrompts(TfrxReportPrompts *prompts);
// The installed prompts; raises when there are none.
TfrxReportPrompts &frxReportPrompts();
