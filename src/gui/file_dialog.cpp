// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <algorithm>

#include "gui/main.h"

namespace {

// The monitor holding the program's active window, else its main window.
QScreen* dialogScreen() {
    // The active window comes first, so the dialog opens on the monitor the user is working on.
    // Form1 may still be null before the main window exists.
    QWidget* anchor = QApplication::activeWindow();
    if (anchor == nullptr) {
        anchor = Form1;
    }
    // A widget may have no screen yet. The primary screen can also be null, and then askPerson
    // leaves the dialog where Qt puts it.
    if (anchor != nullptr && anchor->screen() != nullptr) {
        return anchor->screen();
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

TFileDialog::TFileDialog(Kind kind, Responder responder, QObject* parent)
    : QObject(parent), kind_(kind), responder_(std::move(responder)) {}

QList<TFileDialog::FilterEntry> TFileDialog::splitFilter(const QString& filter) {
    QList<FilterEntry> entries;
    const QStringList parts = filter.split(u'|');
    // Takes the fields two at a time. "AVI Files|*.AVI" gives one entry, and a trailing field
    // without a partner is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        entries.append({parts[i], parts[i + 1]});
    }
    return entries;
}

QStringList TFileDialog::qtNameFilters(const QString& filter) {
    QStringList filters;
    for (const FilterEntry& e : splitFilter(filter)) {
        // "Images|*.BMP; *.DIB" becomes "Images (*.BMP *.DIB)": empty parts are skipped and the
        // spaces around each pattern are removed.
        QStringList patterns = e.pattern.split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
        }
        filters << QStringLiteral("%1 (%2)").arg(e.description, patterns.join(u' '));
    }
    return filters;
}

QString TFileDialog::startFolder() const {
    if (!fileName_.isEmpty()) {
        return QFileInfo(fileName_).absolutePath();
    }
    return QDir::currentPath();
}

QString TFileDialog::completeName(const QString& typed) const {
    QString name = typed;
    const QString leaf = QFileInfo(name).fileName();
    // Only a leaf without a full stop gets the extension. "shot" becomes "shot.BMP", while
    // "shot.png" and ".hidden" stay as typed. A name ending in a separator has an empty leaf and
    // is left alone.
    if (!defaultExt.isEmpty() && !leaf.isEmpty() && !leaf.contains(u'.')) {
        name += u'.' + defaultExt;
    }
    // A relative name is taken in startFolder() and an absolute one is kept. cleanPath then
    // removes ".", ".." and doubled separators.
    return QDir::cleanPath(QDir(startFolder()).absoluteFilePath(name));
}

// For a 1920×1080 monitor at the origin and an 800×600 dialog: x = (1920 − 800) / 2 = 560 and y =
// (1080 − 600) / 3 = 160.
QPoint TFileDialog::placement(const QRect& monitor, const QSize& dialog) {
    // A dialog larger than the monitor keeps its title bar on it, within reach.
    return {monitor.left() + std::max(0, (monitor.width() - dialog.width()) / 2),
            monitor.top() + std::max(0, (monitor.height() - dialog.height()) / 3)};
}

std::unique_ptr<QFileDialog> TFileDialog::createDialog(QWidget* parent) const {
    // Qt's own dialog everywhere, so that the rules below hold whatever the desktop:
    // the system dialogs of Linux desktops match patterns case-sensitively and
    // cannot be placed.
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setAcceptMode(kind_ == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // No check that the file exists.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setSizeGripEnabled(true);
    dialog->setDefaultSuffix(defaultExt);
    // Linux names are case-sensitive; "*.AVI" is meant to find clip.avi as well.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    const QStringList filters = qtNameFilters(filter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
    }
    dialog->setDirectory(startFolder());
    if (!fileName_.isEmpty()) {
        dialog->selectFile(fileName_);
    }
    return dialog;
}

std::optional<QString> TFileDialog::askPerson(const TFileDialog& d) {
    auto dialog = d.createDialog(QApplication::activeWindow());
    dialog->ensurePolished();
    // A size already set on the dialog is kept, otherwise its size hint is used. The size must be
    // known here because placement() centres the dialog by it.
    const QSize size = dialog->testAttribute(Qt::WA_Resized) ? dialog->size() : dialog->sizeHint();
    dialog->resize(size);
    if (QScreen* screen = dialogScreen()) {
        dialog->move(placement(screen->geometry(), size));
    }
    // An accepted dialog with no selected file counts as a cancel.
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        return dialog->selectedFiles().first();
    }
    return std::nullopt;
}

bool TFileDialog::execute() {
    const std::optional<QString> typed = responder_ ? responder_(*this) : askPerson(*this);
    // A cancel and an empty name both leave fileName_ unchanged, so the field starts with the last
    // confirmed path the next time.
    if (!typed || typed->isEmpty()) {
        return false;
    }
    fileName_ = completeName(*typed);
    return true;
}
