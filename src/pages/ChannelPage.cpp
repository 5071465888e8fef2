#include "pages/ChannelPage.h"

#include <QFont>
#include <QLabel>

#include "pages/ReloadEvent.h"

namespace velotune {

namespace {

constexpr ChannelPageInfo kPageInfos[] = {
    {ChannelId::Input, 311, "Input"},
    {ChannelId::TrebleOutput, 312, "Treble Output"},
    {ChannelId::BassOutput, 313, "Bass Output"},
};

}  // namespace

const ChannelPageInfo& PageInfoOf(ChannelId channel) {
    return kPageInfos[static_cast<int>(channel)];
}

ChannelPage::ChannelPage(ChannelId channel, ParameterStore& store, QWidget* parent)
    : QWidget(parent), info_(PageInfoOf(channel)), store_(store) {
    setObjectName(QStringLiteral("page%1").arg(info_.templateId));
    setProperty("controlId", info_.templateId);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    title_ = new QLabel(QString::fromLatin1(info_.title), this);
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    title_->setFont(font);
    layoutStep();
}

void ChannelPage::layoutStep() {
    title_->adjustSize();
    title_->move(16, 12);
}

void ChannelPage::reload() {
    ++reloadCount_;
    layoutStep();
    update();
    emit reloaded();
}

bool ChannelPage::event(QEvent* e) {
    if (e->type() == ReloadEventType(info_.channel)) {
        reload();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace velotune
