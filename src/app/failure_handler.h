// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The top-level failure handler. Every command runs behind guarded(), so a failure
// ends the command, is shown to the user, and never unwinds through Qt's event loop.

#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace lumirack {

// The text the user sees for a failure, or nothing for one shown to nobody (an abort).
std::optional<QString> failureText(std::exception_ptr failure);

// Shows the failure (if it is shown at all) and returns.
void showFailure(std::exception_ptr failure);

// Runs `command`; a failure inside it goes to showFailure().
template <class Command>
void guarded(Command&& command) noexcept {
    try {
        std::forward<Command>(command)();
    } catch (...) {
        showFailure(std::current_exception());
    }
}

// Who presents a failure: by default a modal error box. Tests put their own here
// to see the message instead of a box; an empty presenter restores the box.
using FailurePresenter = std::function<void(const QString& caption, const QString& text)>;
void setFailurePresenter(FailurePresenter presenter);

}  // namespace lumirack
