#pragma once
// `TOpenDialog` and `TSaveDialog`: the program's file dialogs. execute() shows the
// real dialog; tests answer it through a responder instead of a person.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

class TFileDialog : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };

    TFileDialog(Kind kind, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    QString defaultExt;  // without the full stop
    QString filter;      // "Description|pattern|Description|pattern..."
    // The full path chosen last (the field starts with it the next time).
    QString fileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }

    // True when the user confirmed a file: fileName() then holds its full path.
    bool execute();

    // What a test answers instead of a person: given the dialog (its fields as the
    // person would see them), the text typed into the name field, or nothing for
    // cancel. The dialog still applies its own rules (default extension, full path).
    using Responder = std::function<std::optional<QString>(const TFileDialog&)>;
    static void setResponder(Responder responder);

private:
    Kind kind_;
    QString fileName_;
};

class TOpenDialog : public TFileDialog {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* parent = nullptr) : TFileDialog(Kind::Open, parent) {}
};

class TSaveDialog : public TFileDialog {
    Q_OBJECT
public:
    explicit TSaveDialog(QObject* parent = nullptr) : TFileDialog(Kind::Save, parent) {}
};
