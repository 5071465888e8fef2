#pragma once
// One channel page of the main view's tab control. The three pages share this
// class; what differs between them comes from a per-channel table.
//
// Thread contract: window thread only. The page reads and writes the store's
// working record from the window thread; the link threads never touch it.

#include <QWidget>

#include "model/ParameterStore.h"

class QLabel;

namespace velotune {

// What tells the three pages apart.
struct ChannelPageInfo {
    ChannelId channel;
    int templateId;       // the page's dialog number, kept as its control id
    const char* title;    // the channel's name as the user reads it
};

const ChannelPageInfo& PageInfoOf(ChannelId channel);

class ChannelPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1235;
    static constexpr int kHeight = 546;

    ChannelPage(ChannelId channel, ParameterStore& store, QWidget* parent = nullptr);

    ChannelId channel() const { return info_.channel; }
    const ChannelPageInfo& info() const { return info_; }

    // Rebuilds the page from the working record. Runs when the page's reload
    // event arrives (see ReloadEvent.h).
    void reload();
    // Places the page's controls; run by the view once at start-up for the
    // Input page, and by every reload.
    void layoutStep();

    // How many reloads have run, so that tests can count them.
    int reloadCount() const { return reloadCount_; }

signals:
    void reloaded();

protected:
    bool event(QEvent* e) override;
    ParameterStore& store() { return store_; }

private:
    const ChannelPageInfo& info_;
    ParameterStore& store_;
    QLabel* title_ = nullptr;
    int reloadCount_ = 0;
};

}  // namespace velotune
