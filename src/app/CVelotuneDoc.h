#pragma once
// The document: it holds no data. It exists for its title, which the frame
// shows in front of the version.

#include <QString>

namespace velotune {

class CVelotuneDoc {
public:
    // A new, empty document titled "Velotune".
    bool onNewDocument() {
        title_ = QStringLiteral("Velotune");
        return true;
    }
    const QString& title() const { return title_; }

private:
    QString title_;
};

}  // namespace velotune
