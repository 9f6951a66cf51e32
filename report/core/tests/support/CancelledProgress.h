#pragma once

// A progress window whose user has pressed Cancel from the start.

#include "report/core/ProgressHook.h"

namespace support {

class CancelledProgress : public TfrxProgressWindow
{
public:
    void Execute(int, const QString &, bool, bool) override {}
    void Tick() override {}
    void SetPosition(int) override {}
    void SetMessage(const QString &) override {}
    bool Terminated() const override { return true; }
    void Hide() override {}
};

} // namespace support
