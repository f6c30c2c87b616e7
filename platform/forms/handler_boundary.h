#pragma once

#include "platform/forms/application.h"

#include <concepts>
#include <exception>
#include <utility>

namespace hollisk::forms {

// Runs a handler of the program where Qt called in (a signal, an event of a
// component, a D-Bus call, a drop, a timer) so that no exception leaves it:
// Qt's own frames must never be unwound. What it throws goes to the one
// error report, exactly as a failure caught by TApplication::notify would.
// True when the handler returned normally.
template <typename Action> bool RunGuarded(Action&& action)
{
    try {
        std::forward<Action>(action)();
        return true;
    } catch (...) {
        if (Application != nullptr)
            Application->HandleException(std::current_exception());
        return false;
    }
}

// Wraps a handler bound to a Qt signal in RunGuarded. The wrapper takes
// exactly the arguments the handler takes, so that connect() passes a
// handler without parameters none of the signal's.
template <typename Handler> auto Guarded(Handler handler)
{
    return [handler = std::move(handler)]<typename... Arguments>(
        Arguments && ... arguments) requires std::invocable<const Handler&, Arguments...>
    {
        RunGuarded([&] { handler(std::forward<Arguments>(arguments)...); });
    };
}

} // namespace hollisk::forms
