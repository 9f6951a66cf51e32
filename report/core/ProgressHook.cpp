/*
 * Keeps the maker in a function-local static, so it can be installed even during another file's
 * static initialisation; installing an empty function turns progress windows off again.
 */
#include "report/core/ProgressHook.h"

namespace {
std::function<std::unique_ptr<TfrxProgressWindow>()> &Maker()
{
    static std::function<std::unique_ptr<TfrxProgressWindow>()> maker;
    return maker;
}
} // namespace

std::unique_ptr<TfrxProgressWindow> frxCreateProgressWindow()
{
    return Maker() ? Maker()() : nullptr;
}

void frxSetProgressWindowMaker(std::function<std::unique_ptr<TfrxProgressWindow>()> maker)
{
    Maker() = std::move(maker);
}
