/*
 * Sends each beep to a replaceable handler kept in one function-local static, or to Qt's own beep
 * while that is empty.
 */
#include "platform/forms/system_beep.h"

#include <QApplication>

namespace hollisk::forms {
namespace {
std::function<void()>& beepHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

void SystemBeep()
{
    if (beepHandler())
        beepHandler()();
    else
        QApplication::beep();
}

void SetSystemBeepHandler(std::function<void()> handler) { beepHandler() = std::move(handler); }

} // namespace hollisk::forms
