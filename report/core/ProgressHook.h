#pragma once

// The progress window as the report library sees it: the window layer installs a maker at start,
// since this library opens no window itself. Without one there is no progress window (and so no
// Cancel), which callers treat as a run nobody cancels.

#include <QString>
#include <functional>
#include <memory>

class TfrxProgressWindow
{
public:
    virtual ~TfrxProgressWindow() = default;
    virtual void Execute(int maxValue, const QString &msg, bool showCancel, bool showProgress) = 0;
    virtual void Tick() = 0;
    virtual void SetPosition(int value) = 0;
    virtual void SetMessage(const QString &value) = 0;
    virtual bool Terminated() const = 0;
    virtual void Hide() = 0;
};

// A new hidden progress window, or nullptr when no maker is installed.
std::unique_ptr<TfrxProgressWindow> frxCreateProgressWindow();
void frxSetProgressWindowMaker(std::function<std::unique_ptr<TfrxProgressWindow>()> maker);
