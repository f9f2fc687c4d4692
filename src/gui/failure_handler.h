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

// Who presents a failure's text. The program's is showErrorBox(); the window takes
// its own from whoever makes it, so that a test sees the message instead of a box.
using FailurePresenter = std::function<void(const QString& caption, const QString& text)>;

// The modal error box: the stop icon, one OK button, modal to the application.
void showErrorBox(const QString& caption, const QString& text);

// Shows the failure (if it is shown at all) through `presenter`, an empty one
// meaning the error box, and returns.
void showFailure(std::exception_ptr failure, const FailurePresenter& presenter = {});

// Runs `command`; a failure inside it goes to showFailure().
template <class Command>
void guarded(Command&& command, const FailurePresenter& presenter = {}) noexcept {
    try {
        std::forward<Command>(command)();
    } catch (...) {
        showFailure(std::current_exception(), presenter);
    }
}

}  // namespace lumirack
