#pragma once
// Answers the window's questions from a script and records its messages, so
// that a test never waits on a modal dialog. Each box or dialog is "open" for
// one turn of an event loop of its own, as a real one is: what was posted
// runs, and every window on show is painted while it is up.

#include <QApplication>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <optional>

#include "widgets/UserPrompts.h"

namespace velotune::test {

class ScriptedPrompts : public UserPrompts {
public:
    struct Message {
        QString caption;
        QString text;
        PromptIcon icon = PromptIcon::Information;
    };

    void message(const QString& caption, const QString& text, PromptIcon icon) override {
        messages.push_back({caption, text, icon});
        runWhileOpen();
    }
    std::optional<QString> chooseExportPath(const QString& title, const QString& filter,
                                            const QString& initialName) override {
        dialogs << title + QStringLiteral("|") + filter + QStringLiteral("|") + initialName;
        runWhileOpen();
        return next();
    }
    std::optional<QString> chooseExportPathAndType(const QString& title, const QString& filter,
                                                   const QString& initialName, QString& chosenType) override {
        const std::optional<QString> path = UserPrompts::chooseExportPathAndType(title, filter, initialName, chosenType);
        if (path && !types.isEmpty()) chosenType = types.takeFirst();
        return path;
    }
    std::optional<QString> chooseImportPath(const QString& title, const QString& filter) override {
        dialogs << title + QStringLiteral("|") + filter;
        runWhileOpen();
        return next();
    }
    bool confirmReplace(const QString& path) override {
        replaceQuestions << path;
        runWhileOpen();
        return replaceAnswer;
    }
    void showReport(const QString& caption, const QString& text, PromptIcon icon) override {
        reports.push_back({caption, text, icon});
        runWhileOpen();
    }
    std::optional<int> chooseItem(const QString& title, const QString& label, const QStringList& items) override {
        choiceQuestions << title + QStringLiteral("|") + label + QStringLiteral("|") + items.join(QLatin1Char(','));
        runWhileOpen();
        if (choices.isEmpty()) return std::nullopt;
        const qsizetype index = items.indexOf(choices.takeFirst());
        if (index < 0) return std::nullopt;
        return static_cast<int>(index);
    }

    QStringList texts() const {
        QStringList out;
        for (const Message& m : messages) out << m.text;
        return out;
    }

    QStringList paths;    // answers of the file dialogs, in order; none left: cancelled
    QStringList types;    // types picked in the save dialogs, in order; none left: the first of the name's extension
    QStringList choices;  // the items chosen from lists, in order; none left (or no such item): cancelled
    QStringList choiceQuestions;
    bool replaceAnswer = true;
    std::deque<Message> messages;
    QStringList dialogs;
    QStringList replaceQuestions;
    struct Report {
        QString caption;
        QString text;
        PromptIcon icon;
    };
    std::deque<Report> reports;

private:
    static void runWhileOpen() {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) w->repaint();
            loop.quit();
        });
        loop.exec();
    }

    std::optional<QString> next() {
        if (paths.isEmpty()) return std::nullopt;
        return paths.takeFirst();
    }
};

}  // namespace velotune::test
