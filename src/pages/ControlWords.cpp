/*
 * Gives each control of a channel page an accessible name, a description and, for edits, sliders
 * and arrows, a tooltip, all worked out from the widget's object name. ControlWordsOf handles the
 * mute, phase, reset and location controls by their whole name. Any other name is split into a
 * stem and a control suffix, and SettingOf turns the stem into the setting's words and range. It
 * draws on the band pattern, the page table's limiter rows, the delay and the two crossover names.
 * NameControls applies the result to the page's direct children, and RangeNumber formats every
 * number in the ranges.
 */
#include "pages/ControlWords.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>

#include <optional>
#include <utility>

#include "model/ChannelLayout.h"
#include "model/ValueTables.h"
#include "pages/ChannelPage.h"
#include "widgets/SpinButtons.h"

namespace velotune {

namespace {

// The channel's layout name, which prefixes every name and description built here.
QString ChannelWords(ChannelId channel) {
    const std::string_view name = ChannelLayoutOf(channel).name;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Values from 1000 up are shown in kilohertz: 20600 gives "20.6 kHz", while 500 gives "500 Hz".
QString Hz(double hz) {
    return hz >= 1000 ? RangeNumber(hz / 1000) + QStringLiteral(" kHz")
                      : RangeNumber(hz) + QStringLiteral(" Hz");
}

// What a setting is and its range; `what` is e.g. "band 3 gain".
struct SettingWords {
    QString what;
    QString range;
};

// The setting behind a control's name stem ("band3Gain", "limiterRatio", ...).
std::optional<SettingWords> SettingOf(const PageTable& table, const QString& stem) {
    // "band3Gain" gives number "3" and kind "Gain". The number is copied as text and never checked
    // against the band count.
    static const QRegularExpression band(QStringLiteral("^band(\\d+)(Gain|Frequency|Q)$"));
    if (const QRegularExpressionMatch m = band.match(stem); m.hasMatch()) {
        const QString number = m.captured(1);
        const QString kind = m.captured(2);
        if (kind == QLatin1String("Gain"))
            return SettingWords{QStringLiteral("band %1 gain").arg(number),
                                RangeNumber(kBandGainLimits.low) + QStringLiteral(" to ") +
                                    RangeNumber(kBandGainLimits.high) + QStringLiteral(" dB")};
        // The pattern admits only three kinds, so anything that is neither Gain nor Frequency is
        // Q.
        if (kind == QLatin1String("Frequency"))
            return SettingWords{QStringLiteral("band %1 frequency").arg(number),
                                Hz(FrequencyTable[kFrequencyIndex19_7Hz]) + QStringLiteral(" to ") +
                                    Hz(FrequencyTable[kFrequencyIndex20_6kHz])};
        return SettingWords{
            QStringLiteral("band %1 Q").arg(number),
            RangeNumber(kBandQLimits.low) + QStringLiteral(" to ") + RangeNumber(kBandQLimits.high)};
    }
    // A row's stem is "limiter" plus the row name, as in "limiterRatio". Its limits are taken from
    // kLimiterLimits at the same row number, so both arrays must list the rows in the same order.
    for (int r = 0; r < kLimiterRows; ++r) {
        const LimiterRowTable& row = table.limiter[static_cast<std::size_t>(r)];
        const ValueLimits& limits = kLimiterLimits[static_cast<std::size_t>(r)];
        if (stem != QStringLiteral("limiter") + QLatin1String(row.name)) continue;
        // "Threshold(dB)": the unit is in the caption's brackets.
        const QString caption = QString::fromLatin1(row.caption);
        // section(..., 1) takes everything after the first bracket, "dB)", and chopped(1) drops
        // the closing bracket.
        const QString unit = caption.section(QLatin1Char('('), 1).chopped(1);
        // A percent sign is joined to the number directly ("…100%"); any other unit gets a space,
        // as in "… dB".
        const QString spacedUnit = unit == QLatin1String("%") ? unit : QStringLiteral(" ") + unit;
        return SettingWords{
            QStringLiteral("limiter ") + QString::fromLatin1(row.name).toLower(),
            RangeNumber(limits.low) + QStringLiteral(" to ") + RangeNumber(limits.high) + spacedUnit};
    }
    if (stem == QLatin1String("delay"))
        return SettingWords{QStringLiteral("delay"), RangeNumber(kDelayLimits.low) + QStringLiteral(" to ") +
                                                         RangeNumber(kDelayLimits.high) +
                                                         QStringLiteral(" ms")};
    // Each filter name stands for two stems: the bare name is its frequency, and the name plus
    // "Type" is its type list.
    for (const auto& [name, words] : {std::pair{"highPass", "high-pass"}, std::pair{"lowPass", "low-pass"}}) {
        if (stem == QLatin1String(name))
            return SettingWords{QLatin1String(words) + QStringLiteral(" frequency"),
                                Hz(kCrossoverFrequencyLimits.low) + QStringLiteral(" to ") +
                                    Hz(kCrossoverFrequencyLimits.high)};
        if (stem == QLatin1String(name) + QStringLiteral("Type"))
            return SettingWords{QLatin1String(words) + QStringLiteral(" type"),
                                QStringLiteral("its kind and slope")};
    }
    // An unknown stem makes ControlWordsOf return empty words, so the control is left unnamed.
    return std::nullopt;
}

}  // namespace

QString RangeNumber(double value) {
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    if (text.startsWith(QLatin1Char('-'))) text.replace(0, 1, QChar(0x2212));
    return text;
}

ControlWords ControlWordsOf(const PageTable& table, const QString& objectName) {
    // Each of the four fixed names has its own wording, and none of them ends in a suffix the
    // control pattern accepts.
    const QString channel = ChannelWords(table.channel);
    // The switches and Reset: their captions say what they do, the names
    // say which channel.
    if (objectName == QLatin1String("muteButton"))
        return {channel + QStringLiteral(" mute"), QStringLiteral("Silences the ") + channel};
    if (objectName == QLatin1String("phaseButton"))
        return {channel + QStringLiteral(" phase invert"),
                QStringLiteral("Turns the ") + channel + QStringLiteral(" phase by 180 degrees")};
    if (objectName == QLatin1String("resetButton"))
        return {
            channel + QStringLiteral(" reset"),
            QStringLiteral("Puts the ") + channel + QStringLiteral(" bands and limiter back to their start")};
    if (objectName == QLatin1String("locationList"))
        return {channel + QStringLiteral(" location"),
                QStringLiteral("Where the loudspeaker stands; sets the delay")};

    // The lazy stem takes everything before the final suffix: "band3GainEdit" gives "band3Gain"
    // and "Edit". Captions such as "band3GainCaption" do not match and get empty words.
    static const QRegularExpression control(QStringLiteral("^(.+?)(Edit|Slider|Spin|List)$"));
    const QRegularExpressionMatch m = control.match(objectName);
    if (!m.hasMatch()) return {};
    const std::optional<SettingWords> setting = SettingOf(table, m.captured(1));
    if (!setting) return {};
    const QString name = channel + QLatin1Char(' ') + setting->what;
    // Edits and sliders share the last form, name plus range. Arrows get "arrows" and "Steps", and
    // lists get no range.
    if (m.captured(2) == QLatin1String("Spin"))
        return {name + QStringLiteral(" arrows"),
                QStringLiteral("Steps ") + name + QStringLiteral(", ") + setting->range};
    if (m.captured(2) == QLatin1String("List")) return {name, QStringLiteral("Chooses ") + name};
    return {name, name + QStringLiteral(", ") + setting->range};
}

void NameControls(ChannelPage& page) {
    // Only widgets whose parent is the page itself are visited.
    for (QWidget* w : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const ControlWords words = ControlWordsOf(page.table(), w->objectName());
        // Controls without words keep whatever accessible texts they already have.
        if (words.name.isEmpty()) continue;
        w->setAccessibleName(words.name);
        w->setAccessibleDescription(words.description);
        // What has no caption of its own says what it sets when pointed at.
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QSlider*>(w) || qobject_cast<SpinButtons*>(w))
            w->setToolTip(words.description);
    }
}

}  // namespace velotune
