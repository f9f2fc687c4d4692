// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/failure_handler.h"

#include <QMessageBox>
#include <new>

#include "base/errors.h"
#include "base/message_text.h"
#include "gui/app_title.h"

namespace lumirack {

namespace {}  // namespace

void showErrorBox(const QString& caption, const QString& text) {
    // Owned by the application, not by a window, and modal to all its windows.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {

QString shown(const char* message) {
    return QString::fromStdString(withFullStop(message));
}

}  // namespace

std::optional<QString> failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return shown("Out of memory");
    } catch (const std::exception& e) {
        return shown(e.what());
    } catch (...) {
        return shown("Unknown error");
    }
}

void showFailure(std::exception_ptr failure, const FailurePresenter& presenter) {
    const std::optional<QString> text = failureText(failure);
    if (!text) {
        return;
    }
    try {
        if (presenter) {
            presenter(applicationTitle(), *text);
        } else {
            showErrorBox(applicationTitle(), *text);
        }
    } catch (...) {
        // Nothing more can be told; the program goes on.
    }
}

}  // namespace lumirack
