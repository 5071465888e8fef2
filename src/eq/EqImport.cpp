/*
 * Turns a parsed EQ file into cell writes and a report line by line for one channel.
 * MapEqToChannel runs a Mapper once: each filter line gets a report entry and is routed by kind,
 * complete peaking filters are queued, and GraphicEQ curves follow. The queued filters then take
 * free bands by number or by frequency, unless a fitted result supplies the band writes. Unused
 * bands are reset, preamps are summed into the level, and sections and unparsed lines are listed.
 * Writes carry an order key and come out bands first, then crossovers, then the level.
 */
#include "eq/EqImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "eq/ChannelEq.h"
#include "eq/EqSnap.h"
#include "eq/PrintableText.h"
#include "model/TypedValues.h"
#include "model/ValueFormat.h"

namespace velotune::eq {
namespace {

// A 12 dB Butterworth section has Q 1/sqrt(2); a file may round it.
constexpr float kButterworthQLow = 0.70f;
// 1/sqrt(2) is about 0.7071, so a written Q of 0.707 or 0.71 passes while 0.72 does not.
constexpr float kButterworthQHigh = 0.71f;
// A file full of noise must not give a report of thousands of lines.
constexpr std::size_t kNotUnderstoodListed = 20;
// Nor a line of noise a report line too long to read.
constexpr std::size_t kLineShown = 100;
constexpr std::size_t kNameShown = 40;

// The report's left side, rebuilt from the fields the parser filled: a line without a number gives
// "Filter: ", a switched-off one puts "OFF " before its type, and absent values are left out.
std::string Requested(const EqFilter& f) {
    std::string out = "Filter";
    if (f.number) out += " " + std::to_string(*f.number);
    out += ": " + std::string(f.on ? "" : "OFF ") + f.type;
    if (f.slope) out += " " + FormatGeneral(*f.slope) + " dB/oct";
    if (f.frequency) out += " Fc " + FormatGeneral(*f.frequency) + " Hz";
    if (f.gain) out += " Gain " + FormatGeneral(*f.gain) + " dB";
    if (f.q) out += " Q " + FormatGeneral(*f.q);
    if (f.bandwidth)
        out += (f.bandwidth->sixtieths ? " BW/60 " : " BW Oct ") + FormatGeneral(f.bandwidth->value);
    return out;
}

// Why a value read from the file cannot be set, or "" when it can: it is not
// finite or, where `aboveZeroUnit` is given, not above 0.
std::string Unusable(const std::string& what, float value, const char* aboveZeroUnit = nullptr) {
    if (!std::isfinite(value)) return what + " is not a finite number";
    // The negated test also rejects 0; QOf passes an empty unit, so a Q must be above 0 but its
    // message names no unit.
    if (aboveZeroUnit != nullptr && !(value > 0.0f)) return what + " must be above 0" + aboveZeroUnit;
    return {};
}

// The Q of a peaking filter N octaves wide, sqrt(2^N) / (2^N - 1), written
// so that neither a very narrow nor a very wide one overflows.
float QOfOctaves(double octaves) {
    // For 1 octave, sinh(ln 2 / 2) is about 0.3536, giving Q 1.414, the same as sqrt(2) / (2 - 1);
    // a tiny width makes q huge, so it is capped at the float maximum before the cast.
    const double q = 1.0 / (2.0 * std::sinh(octaves * std::log(2.0) / 2.0));
    return static_cast<float>(std::min(q, static_cast<double>(std::numeric_limits<float>::max())));
}

// The Q a filter gives or its bandwidth stands for; "" in `why` when usable.
std::optional<float> QOf(const EqFilter& f, std::string& why) {
    // A given Q wins over a bandwidth; it is returned even when unusable, so callers must check
    // `why` before using the value.
    if (f.q) {
        why = Unusable("Q", *f.q, "");
        return *f.q;
    }
    if (f.bandwidth) {
        why = Unusable("bandwidth", f.bandwidth->value, " octaves");
        // An unusable bandwidth yields no Q at all, with the reason left in `why`.
        return why.empty() ? std::optional<float>(QOfOctaves(f.bandwidth->octaves())) : std::nullopt;
    }
    why.clear();
    return std::nullopt;
}

// Why a peaking filter cannot fill a band, its Q aside; "" when it can.
std::string PeakingProblem(const EqFilter& f) {
    if (!f.frequency) return "no frequency (Fc)";
    if (std::string why = Unusable("frequency", *f.frequency, " Hz"); !why.empty()) return why;
    if (!f.gain) return "no gain";
    if (std::string why = Unusable("gain", *f.gain); !why.empty()) return why;
    return {};
}

std::string KindName(FilterKind kind) {
    switch (kind) {
    case FilterKind::Shelf: return "shelving filters";
    case FilterKind::Notch: return "notch filters";
    case FilterKind::AllPass: return "all-pass filters";
    case FilterKind::BandPass: return "band-pass filters";
    case FilterKind::FirstOrder: return "first-order filters";
    default: return "this filter type";
    }
}

class Mapper {
public:
    Mapper(const EqText& eq, ChannelId channel, int section, const FittedBands* fitted)
        : eq_(eq), layout_(ChannelLayoutOf(channel)), section_(section), fitted_(fitted) {
        out_.channel = channel;
        if (section >= 0 && static_cast<std::size_t>(section) < eq.sections.size()) {
            out_.section = eq.sections[static_cast<std::size_t>(section)].name;
        }
    }

    EqImport run() {
        // Band indices here count from 0; the channel's locked band is never free, so `room` is
        // the number of bands a file may fill.
        for (int b = 0; b < kBandCount; ++b) {
            if (b != layout_.lockedBand) freeBands_.push_back(b);
        }
        const std::size_t room = freeBands_.size();
        std::vector<std::size_t> peaking;
        for (std::size_t i = 0; i < eq_.filters.size(); ++i) {
            const EqFilter& f = eq_.filters[i];
            entries_.push_back({f.line, Requested(f), "", false});
            // A filter marked kEverySection is imported whatever section was chosen; otherwise
            // notImported uses the filter's section as an index into the parsed sections.
            if (!imported(f.section)) {
                entries_[i].outcome = notImported(f.section);
                continue;
            }
            ++out_.filtersSeen;
            // A fitted result decides any filter it lists ahead of the switched-off and unit
            // checks, so it can report on filters those checks would skip.
            if (fitted_ != nullptr && fitted_->filters.contains(i)) {
                outcome(i, fitted_->filters.at(i));
            } else if (!f.on) {
                skip(i, "switched off");
            } else if (f.unknownUnit) {
                skip(i, "unknown unit \"" + *f.unknownUnit + "\"");
            } else if (f.kind == FilterKind::Peaking) {
                // Peaking filters are only queued here: placing them by frequency needs all of
                // them at once.
                if (completePeaking(i)) peaking.push_back(i);
            } else if (f.kind == FilterKind::HighPass || f.kind == FilterKind::LowPass) {
                crossover(i);
            } else if (f.kind == FilterKind::Unknown) {
                skip(i, "unknown filter type");
            } else {
                skip(i, KindName(f.kind) + " cannot be represented");
            }
        }
        graphics();
        if (fitted_ != nullptr) {
            // Fitted band writes are keyed with BandOrder, so they sort among the band writes the
            // way placed ones would.
            for (const CellWrite& w : fitted_->bandWrites) write(BandOrder(w.cell), w.cell, w.value);
            entries_.insert(entries_.end(), fitted_->bandReport.begin(), fitted_->bandReport.end());
            out_.footer = fitted_->footer;
        } else if (eq_.bandNumbers) {
            placeByNumber(peaking);
        } else {
            placeByFrequency(peaking);
        }
        // A file that sets no band (crossovers alone) leaves the bands as they are.
        if (fitted_ == nullptr && freeBands_.size() < room) resetLeftoverBands();
        level();
        sections();
        notUnderstood();
        // By line; the bands no filter took come last.
        const auto key = [](const ReportEntry& e) {
            return e.line > 0 ? e.line : std::numeric_limits<int>::max();
        };
        std::stable_sort(entries_.begin(), entries_.end(),
                         [&key](const ReportEntry& a, const ReportEntry& b) { return key(a) < key(b); });
        // Level and band-reset entries can be marked applied without counting as a set filter;
        // here every entry is turned back to not applied.
        if (out_.filtersSet == 0) {
            // A file that sets no filter changes nothing, not even the level.
            writes_.clear();
            out_.footer.clear();
            for (ReportEntry& e : entries_) {
                if (e.applied) e.outcome = "not applied: no usable filter in the file";
                e.applied = false;
            }
        }
        std::sort(writes_.begin(), writes_.end(),
                  [](const Pending& a, const Pending& b) { return a.order < b.order; });
        for (const Pending& p : writes_) out_.writes.push_back(p.write);
        out_.report = std::move(entries_);
        return std::move(out_);
    }

private:
    struct Pending {
        int order;  // bands first in band order, then crossovers, then the level
        CellWrite write;
    };

    void write(int order, int cell, float value) { writes_.push_back({order, {cell, value}}); }
    void skip(std::size_t i, const std::string& why) { entries_[i].outcome = "skipped: " + why; }
    bool imported(int section) const { return section == kEverySection || section == section_; }
    std::string notImported(int section) const {
        return "not imported: in section " + eq_.sections[static_cast<std::size_t>(section)].name;
    }
    // Each applied filter is counted once in filtersSet, which the report heading and the
    // empty-import check rely on.
    void set(std::size_t i, const std::string& what) {
        entries_[i].outcome = what;
        entries_[i].applied = true;
        ++out_.filtersSet;
    }
    void outcome(std::size_t i, const FilterOutcome& o) {
        if (o.applied) {
            set(i, o.outcome);
        } else {
            entries_[i].outcome = o.outcome;
        }
    }
    // Bands first, in band order, gain, frequency and Q; as placing them does.
    int BandOrder(int cell) const {
        // A band cell takes its offset from band 1's gain cell, which matches band * 3 + k while
        // each band's gain, frequency and Q cells run in that order; any other cell gets the
        // high-pass key.
        if (!layout_.isBandCell(cell)) return 3 * kBandCount;
        return cell - layout_.gainCell(0);
    }

    // GraphicEQ curves: fitted, or beyond what a band can take.
    void graphics() {
        // Curves are indexed apart from filters, so fitted_->graphics is looked up by the curve
        // index g, not by a filter index.
        for (std::size_t g = 0; g < eq_.graphics.size(); ++g) {
            const EqGraphic& curve = eq_.graphics[g];
            const std::string points = std::to_string(curve.points.size());
            entries_.push_back({curve.line, "GraphicEQ: " + points + " points", "", false});
            if (!imported(curve.section)) {
                entries_.back().outcome = notImported(curve.section);
                continue;
            }
            ++out_.filtersSeen;
            if (fitted_ != nullptr && fitted_->graphics.contains(g)) {
                outcome(entries_.size() - 1, fitted_->graphics.at(g));
            } else {
                entries_.back().outcome = "skipped: graphic EQ curves cannot be represented";
            }
        }
    }

    bool completePeaking(std::size_t i) {
        std::string why = PeakingProblem(eq_.filters[i]);
        std::optional<float> q;
        // Q is looked at only when frequency and gain pass, and a filter with neither Q nor
        // bandwidth is skipped as having no Q.
        if (why.empty()) q = QOf(eq_.filters[i], why);
        if (why.empty() && !q) why = "no Q";
        if (!why.empty()) {
            skip(i, why);
            return false;
        }
        qs_[i] = *q;
        return true;
    }

    // Values are snapped as a typed commit would snap them; keys band * 3 + 0, 1 and 2 order gain,
    // frequency and Q, and the band leaves freeBands_, so callers pass only a free band.
    void setBand(std::size_t i, int band) {
        const EqFilter& f = eq_.filters[i];
        const float frequency = CommitBandFrequency(*f.frequency).value;
        const float gain = CommitBandGain(*f.gain).value;
        const float q = CommitBandQ(qs_.at(i)).value;
        write(band * 3, layout_.gainCell(band), gain);
        write(band * 3 + 1, layout_.frequencyCell(band), frequency);
        write(band * 3 + 2, layout_.qCell(band), q);
        freeBands_.erase(std::find(freeBands_.begin(), freeBands_.end(), band));
        set(i, "band " + std::to_string(band + 1) + ": " + BandText(frequency, gain, q));
    }

    void placeByNumber(const std::vector<std::size_t>& peaking) {
        for (std::size_t i : peaking) {
            const std::optional<int> number = eq_.filters[i].number;
            // File numbers count from 1; a filter without a number maps to -1 and is skipped as
            // having no such band.
            const int band = number ? *number - 1 : -1;
            if (band < 0 || band >= kBandCount) {
                skip(i, "no band of that number");
            } else if (band == layout_.lockedBand) {
                skip(i,
                     "band " + std::to_string(band + 1) + " is locked on the " + std::string(layout_.name));
            } else if (std::find(freeBands_.begin(), freeBands_.end(), band) == freeBands_.end()) {
                skip(i, "band " + std::to_string(band + 1) + " is set already");
            } else {
                setBand(i, band);
            }
        }
    }

    // Example: with band 3 locked, the free bands are 1, 2, 4 and on; peaking filters at 500, 100
    // and 2000 Hz go to bands 2, 1 and 4, the lowest frequency to the lowest free band.
    void placeByFrequency(std::vector<std::size_t> peaking) {
        const std::size_t room = freeBands_.size();
        // With more filters than free bands, those with the largest absolute gain are kept, and
        // ties keep file order because the sort is stable.
        if (peaking.size() > room) {
            std::stable_sort(peaking.begin(), peaking.end(), [this](std::size_t a, std::size_t b) {
                return std::fabs(*eq_.filters[a].gain) > std::fabs(*eq_.filters[b].gain);
            });
            for (std::size_t k = room; k < peaking.size(); ++k) {
                skip(peaking[k], "more than " + std::to_string(room) + " peaking filters; the " +
                                     std::to_string(room) + " with the largest gain are kept");
            }
            peaking.resize(room);
            // Back to file order, so the stable sort by frequency below keeps equal frequencies as
            // the file listed them.
            std::sort(peaking.begin(), peaking.end());
        }
        std::stable_sort(peaking.begin(), peaking.end(), [this](std::size_t a, std::size_t b) {
            return *eq_.filters[a].frequency < *eq_.filters[b].frequency;
        });
        // A copy, because setBand erases from freeBands_ while this loop still indexes the bands.
        const std::vector<int> bands = freeBands_;
        for (std::size_t k = 0; k < peaking.size(); ++k) setBand(peaking[k], bands[k]);
    }

    void resetLeftoverBands() {
        if (freeBands_.empty()) return;
        std::string list;
        for (int band : freeBands_) {
            write(band * 3, layout_.gainCell(band), 0.0f);
            write(band * 3 + 1, layout_.frequencyCell(band), layout_.resetFrequency(band));
            write(band * 3 + 2, layout_.qCell(band), kResetQ);
            list += (list.empty() ? "" : ", ") + std::to_string(band + 1);
        }
        entries_.push_back({0, (freeBands_.size() == 1 ? "band " : "bands ") + list,
                            "0 dB, Q 0.70, at the reset frequency", true});
    }

    void crossover(std::size_t i) {
        const EqFilter& f = eq_.filters[i];
        const bool high = f.kind == FilterKind::HighPass;
        const char* name = high ? "high-pass" : "low-pass";
        const std::optional<CrossoverCells>& cells = high ? layout_.highPass : layout_.lowPass;
        bool& taken = high ? highPassTaken_ : lowPassTaken_;
        std::string why;
        // Q is worked out first, but its problem is reported only after the frequency checks.
        const std::optional<float> q = QOf(f, why);
        if (!cells) {
            skip(i, "the " + std::string(layout_.name) + " has no " + name + " filter");
        } else if (!f.frequency) {
            skip(i, "no frequency (Fc)");
        } else if (const std::string bad = Unusable("frequency", *f.frequency, " Hz"); !bad.empty()) {
            skip(i, bad);
        } else if (!why.empty()) {
            skip(i, why);
        } else if (q && !(*q >= kButterworthQLow && *q <= kButterworthQHigh)) {
            skip(i, "only a 12dB Butterworth (Q 0.71) can be represented");
        } else if (taken) {
            skip(i, "the " + std::string(name) + " filter is set already");
        } else {
            taken = true;
            const float frequency = SnapCrossoverFrequency(*f.frequency);
            // High-pass keys are 3 * kBandCount and +1, low-pass +2 and +3, all after every band
            // key and before the level's +4.
            const int order = 3 * kBandCount + (high ? 0 : 2);
            write(order, cells->frequency, frequency);
            write(order + 1, cells->type, static_cast<float>(kButterworth12TypeCode));
            set(i, std::string(name) + ": 12dB Butterworth at " + FormatGeneral(frequency) + " Hz");
        }
    }

    // The preamps add up, as in the equalisers that write several.
    void level() {
        std::vector<std::size_t> counted;
        double sum = 0.0;
        for (const EqPreamp& p : eq_.preamps) {
            entries_.push_back({p.line, "Preamp: " + FormatGeneral(p.db) + " dB", "", false});
            if (!imported(p.section)) {
                entries_.back().outcome = notImported(p.section);
            } else if (const std::string bad = Unusable("the preamp", p.db); !bad.empty()) {
                entries_.back().outcome = "skipped: " + bad;
            } else {
                sum += p.db;
                counted.push_back(entries_.size() - 1);
            }
        }
        if (counted.empty()) return;
        // Clamping in double keeps the float cast finite before snapping; for example, preamps of
        // -3 and -2.5 dB sum to -5.5 and are reported as the sum of 2 preamps.
        float value = SnapLevel(static_cast<float>(std::clamp(sum, -1000.0, 1000.0)));
        std::string outcome = "level " + FormatValue(value, FormatKind::Tenths) + " dB";
        if (counted.size() > 1) outcome += " (the sum of " + std::to_string(counted.size()) + " preamps)";
        // A fitted level replaces both the value and the outcome text; every counted preamp line
        // still shows as applied.
        if (fitted_ != nullptr && fitted_->level) {
            value = *fitted_->level;
            outcome = fitted_->levelOutcome;
        }
        write(3 * kBandCount + 4, layout_.levelCell, value);
        for (const std::size_t k : counted) {
            entries_[k].outcome = outcome;
            entries_[k].applied = true;
        }
    }

    void sections() {
        for (std::size_t s = 0; s < eq_.sections.size(); ++s) {
            const EqSection& section = eq_.sections[s];
            const bool chosen = static_cast<int>(s) == section_;
            entries_.push_back({section.line, "Channel: " + section.name,
                                chosen ? "section imported" : "section not imported", false});
        }
    }

    void notUnderstood() {
        // Example: with 25 unparsed lines, the first 20 are listed, then a "..." entry on the 21st
        // one's line says 5 more.
        const std::size_t listed = std::min(eq_.notUnderstood.size(), kNotUnderstoodListed);
        for (std::size_t k = 0; k < listed; ++k) {
            const EqLine& l = eq_.notUnderstood[k];
            entries_.push_back({l.line, l.text, "not understood", false});
        }
        if (eq_.notUnderstood.size() > listed) {
            const EqLine& next = eq_.notUnderstood[listed];
            entries_.push_back(
                {next.line, "...",
                 std::to_string(eq_.notUnderstood.size() - listed) + " more lines not understood", false});
        }
    }

    const EqText& eq_;
    const ChannelLayout& layout_;
    EqImport out_;
    std::vector<ReportEntry> entries_;
    std::vector<Pending> writes_;
    std::vector<int> freeBands_;
    const int section_;
    const FittedBands* fitted_;
    std::map<std::size_t, float> qs_;  // by filter, the Q of each complete peaking filter
    // Each crossover is set by its first usable line only; later lines of the same kind are
    // skipped.
    bool highPassTaken_ = false;
    bool lowPassTaken_ = false;
};

}  // namespace

EqImport MapEqToChannel(const EqText& eq, ChannelId channel, int section, const FittedBands* fitted) {
    return Mapper(eq, channel, section, fitted).run();
}

std::string BandText(float frequency, float gain, float q) {
    return "Fc " + FormatGeneral(frequency) + " Hz Gain " + FormatValue(gain, FormatKind::Tenths) + " dB Q " +
           FormatValue(q, FormatKind::Hundredths);
}

std::string ReportText(const EqImport& import) {
    const ChannelLayout& layout = ChannelLayoutOf(import.channel);
    std::string out = "EQ import into the " + std::string(layout.name);
    if (!import.section.empty()) out += " (Channel: " + PrintableText(import.section, kNameShown) + ")";
    out += ": " + std::to_string(import.filtersSet) + " of " + std::to_string(import.filtersSeen) +
           " filters set";
    out += import.usable() ? ".\n" : "; nothing changed.\n";
    for (const ReportEntry& e : import.report) {
        out += e.line > 0 ? "line " + std::to_string(e.line) + ": " : std::string();
        out += PrintableText(e.requested, kLineShown) + " -> " + PrintableText(e.outcome, kLineShown) + "\n";
    }
    if (!import.footer.empty()) out += import.footer + "\n";
    return out;
}

void ApplyWrites(const std::vector<CellWrite>& writes, CellValues& cells) {
    // Writes apply in list order, so a later write to the same cell wins; each cell index must lie
    // inside `cells`.
    for (const CellWrite& w : writes) cells[static_cast<std::size_t>(w.cell)] = w.value;
}

}  // namespace velotune::eq
