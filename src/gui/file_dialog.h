// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `TOpenDialog` and `TSaveDialog`: the program's file dialogs. execute() asks the
// dialog's responder: the real dialog, or a test answering instead of a person.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

class TFileDialog : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };

    // What answers instead of a person: given the dialog (its fields as the person
    // would see them), the text typed into the name field, or nothing for cancel.
    // The dialog still applies its own rules (default extension, full path).
    using Responder = std::function<std::optional<QString>(const TFileDialog&)>;

    // An empty responder is the real dialog (askPerson).
    TFileDialog(Kind kind, Responder responder, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    QString defaultExt;  // without the full stop
    QString filter;      // "Description|pattern|Description|pattern..."
    // The full path chosen last (the field starts with it the next time).
    QString fileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }

    // True when the user confirmed a file: fileName() then holds its full path.
    bool execute();

    // The real dialog, shown modally where the rules place it.
    static std::optional<QString> askPerson(const TFileDialog& dialog);

    // The filter text as description/pattern pairs, split at "|" (a description
    // without its pattern is dropped).
    struct FilterEntry {
        QString description;
        QString pattern;  // one or more patterns separated by ";"
        bool operator==(const FilterEntry&) const = default;
    };
    static QList<FilterEntry> splitFilter(const QString& filter);
    // The same entries as Qt's name filters ("Description (*.a *.b)").
    static QStringList qtNameFilters(const QString& filter);

    // What a name typed into the field becomes: the default extension appended when
    // the name has none, then the full path (a relative name is taken in the folder
    // the dialog starts in).
    QString completeName(const QString& typed) const;

    // Where the dialog's top-left corner goes: centred horizontally on the monitor
    // and one third of the way down its free height (never above or left of it).
    static QPoint placement(const QRect& monitor, const QSize& dialog);

    // The dialog as execute() shows it, set up but not shown.
    std::unique_ptr<QFileDialog> createDialog(QWidget* parent = nullptr) const;

private:
    QString startFolder() const;

    Kind kind_;
    Responder responder_;
    QString fileName_;
};

class TOpenDialog : public TFileDialog {
    Q_OBJECT
public:
    explicit TOpenDialog(Responder responder = {}, QObject* parent = nullptr)
        : TFileDialog(Kind::Open, std::move(responder), parent) {}
};

class TSaveDialog : public TFileDialog {
    Q_OBJECT
public:
    explicit TSaveDialog(Responder responder = {}, QObject* parent = nullptr)
        : TFileDialog(Kind::Save, std::move(responder), parent) {}
};
