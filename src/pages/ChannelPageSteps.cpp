#include "pages/ChannelPage.h"

#include <QApplication>
#include <QChildEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>

#include <utility>

#include "model/ChannelLayout.h"
#include "pages/ReloadEvent.h"
#include "widgets/EditHistory.h"

namespace velotune {

// ---- undo steps ------------------------------------------------------------------

void ChannelPage::addCommit(QLineEdit* edit, const QString& name, std::function<void()> commit) {
    commits_[edit] = Commit{name, std::move(commit)};
}

void ChannelPage::runCommit(QLineEdit* edit, const Commit& commit) { asStep(edit, commit.name, commit.run); }

void ChannelPage::asStep(const void* source, const QString& name, const std::function<void()>& edit) {
    EditStep step(history_, source, stepName(name));
    edit();
}

QString ChannelPage::stepName(const QString& name) const {
    // The Edit menu names the channel: the step may belong to a page not on show.
    const std::string_view channelName = ChannelLayoutOf(channel()).name;
    return QString::fromLatin1(channelName.data(), static_cast<qsizetype>(channelName.size())) +
           QLatin1Char(' ') + name;
}

void ChannelPage::connectSlider(QSlider* slider, const QString& name, std::function<void(int)> moved) {
    // A press on the thumb is a scroll action like any other: the handler
    // runs though the position stays, so the slider's row is selected and a
    // cell off the slider's grid takes the slider's value. The press opens
    // the gesture that the release closes.
    connect(slider, &QSlider::sliderPressed, this, [this, slider, name, moved] {
        if (history_) history_->begin(slider, stepName(name));
        asStep(slider, name, [&] { moved(slider->value()); });
    });
    connect(slider, &QSlider::sliderReleased, this, [this, slider] {
        if (history_) history_->end(slider);
    });
    connect(slider, &QSlider::valueChanged, this,
            [this, slider, name, moved](int position) { asStep(slider, name, [&] { moved(position); }); });
}

// ---- commits on Enter and on leaving an edit --------------------------------------

bool ChannelPage::event(QEvent* e) {
    if (e->type() == ReloadEventType(channel())) {
        reload();
        return true;
    }
    if (e->type() == QEvent::ChildAdded) {
        // Every control's keys pass the page first (Escape and Enter below).
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
    }
    return QWidget::event(e);
}

bool ChannelPage::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Escape never closes anything here; Enter commits the numeric edit
        // that has the focus and never reaches a default button.
        if (key == Qt::Key_Escape) return true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const auto it = commits_.find(qobject_cast<QLineEdit*>(watched));
            if (it != commits_.end()) runCommit(it->first, it->second);
            return true;
        }
    } else if (e->type() == QEvent::FocusOut && !inHandler_) {
        // A value typed and left without Enter is committed as Enter would,
        // so that what the page shows is what the processor gets. Focus that
        // goes to another window (a message box, a menu) comes back.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            commitTypedValue(qobject_cast<QLineEdit*>(watched));
    }
    return QWidget::eventFilter(watched, e);
}

void ChannelPage::commitTypedValue(QLineEdit* edit) {
    const auto it = commits_.find(edit);
    if (it != commits_.end() && edit->isModified()) runCommit(edit, it->second);
}

void ChannelPage::commitFocusedEdit() {
    if (inHandler_ || !isAncestorOf(QApplication::focusWidget())) return;
    commitTypedValue(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
}

}  // namespace velotune
