#pragma once
// Every question and message the main view puts to the user goes through this
// interface, so that tests can answer them without a blocking dialog.
//
// Thread contract: window thread only.

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace velotune {

enum class PromptIcon { Information, Warning };

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // A modal box with an OK button.
    virtual void message(const QString& caption, const QString& text,
                         PromptIcon icon = PromptIcon::Information) = 0;
    // The Export dialog: a save dialog that asks before overwriting the chosen
    // file. nullopt when cancelled.
    virtual std::optional<QString> chooseExportPath(const QString& title, const QString& filter,
                                                    const QString& initialName) = 0;
    // The Export dialog for a filter with several entries of one extension
    // (two kinds of PNG): `chosenType` gets the entry the user picked. By
    // default the first entry of the chosen name's extension.
    virtual std::optional<QString> chooseExportPathAndType(const QString& title, const QString& filter,
                                                           const QString& initialName, QString& chosenType) {
        const std::optional<QString> path = chooseExportPath(title, filter, initialName);
        if (!path) return path;
        const QString pattern = QStringLiteral("*.") + path->section(QLatin1Char('.'), -1).toLower();
        const QStringList types = filter.split(QStringLiteral(";;"));
        chosenType.clear();
        for (const QString& type : types) {
            if (type.contains(pattern)) {
                chosenType = type;
                break;
            }
        }
        return path;
    }
    // The Import dialog: the file must exist. nullopt when cancelled.
    virtual std::optional<QString> chooseImportPath(const QString& title, const QString& filter) = 0;
    // Asked when the name the user chose gets an extension appended and a file
    // of the extended name exists already. True: replace it.
    virtual bool confirmReplace(const QString& path) = 0;
    // A modal box showing a longer text the user can select and copy (a
    // report of several lines), with an OK button. By default a message.
    virtual void showReport(const QString& caption, const QString& text, PromptIcon icon) {
        message(caption, text, icon);
    }
    // One of several items (the sections of a file), picked from a list.
    // The index of the one chosen; nullopt when cancelled. By default the
    // first.
    virtual std::optional<int> chooseItem(const QString& title, const QString& label,
                                          const QStringList& items) {
        (void)title;
        (void)label;
        return items.isEmpty() ? std::nullopt : std::optional<int>(0);
    }
};

// The real dialogs.
class QtUserPrompts : public UserPrompts {
public:
    explicit QtUserPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    void message(const QString& caption, const QString& text, PromptIcon icon) override;
    std::optional<QString> chooseExportPath(const QString& title, const QString& filter,
                                            const QString& initialName) override;
    std::optional<QString> chooseExportPathAndType(const QString& title, const QString& filter,
                                                   const QString& initialName, QString& chosenType) override;
    std::optional<QString> chooseImportPath(const QString& title, const QString& filter) override;
    bool confirmReplace(const QString& path) override;
    void showReport(const QString& caption, const QString& text, PromptIcon icon) override;
    std::optional<int> chooseItem(const QString& title, const QString& label,
                                  const QStringList& items) override;

private:
    QWidget* owner_;
};

}  // namespace velotune
