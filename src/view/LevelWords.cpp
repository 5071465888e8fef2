/*
 * Gives a channel's level slider and its read-only edit the words a screen reader and tooltip use:
 * a name built from the channel layout's name plus " level", and a description that carries the
 * slider's range in decibels.
 */
#include "view/LevelWords.h"

#include <QLineEdit>
#include <QSlider>

#include "model/ChannelLayout.h"
#include "pages/ControlWords.h"
#include "view/LevelFormat.h"

namespace velotune {

void NameLevelControls(ChannelId channel, QSlider* slider, QLineEdit* edit) {
    const std::string_view channelName = ChannelLayoutOf(channel).name;
    // The layout name is a string_view with no terminating null, so it is copied with its explicit
    // length.
    const QString name = QString::fromLatin1(channelName.data(), static_cast<qsizetype>(channelName.size())) +
                         QStringLiteral(" level");
    const QString range = RangeNumber(LevelOfPosition(kLevelSliderMin)) + QStringLiteral(" to ") +
                          RangeNumber(LevelOfPosition(kLevelSliderMax)) + QStringLiteral(" dB");
    slider->setAccessibleName(name);
    slider->setAccessibleDescription(name + QStringLiteral(", ") + range +
                                     QStringLiteral(", in 0.5 dB steps"));
    slider->setToolTip(slider->accessibleDescription());
    edit->setAccessibleName(name + QStringLiteral(" in dB"));
    edit->setAccessibleDescription(QStringLiteral("Shows the ") + name + QStringLiteral(" the slider sets"));
}

}  // namespace velotune
