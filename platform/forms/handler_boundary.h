#pragma once

#include "platform/forms/application.h"

#include <exception>
#include <utility>

namespace hollisk::forms {

// Wraps a handler bound to a Qt signal (or called from a D-Bus call, a drop,
// a timer) so that no exception leaves it: Qt's own frames must never be
// unwound. What it throws goes to the one error report, exactly as a failure
// caught by TApplication::notify would.
template <typename Handler> auto Guarded(Handler handler)
{
    return [handler = std::move(handler)](auto&&... arguments) {
        try {
            handler(std::forward<decltype(arguments)>(arguments)...);
        } catch (...) {
            if (Application != nullptr)
                Application->HandleException(std::current_exception());
        }
    };
}

} // namespace hollisk::forms
