#include "tarvelon/analysis/Convergence.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarvelon/analysis/Flux.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/Json.h"

namespace tarvelon {

Result<std::int32_t> CheckConvergenceLevels(std::int64_t levels) {
    if (levels < 1 || levels > kMaxConvergenceLevels) {
        return Failure{Format("the levels run from 1 to %d", kMaxConvergenceLevels)};
    }
    return static_cast<std::int32_t>(levels);
}

Result<Real> CheckConvergenceTolerance(Real value, const char* name) {
    if (!std::isfinite(value) || value < 0) {
        return Failure{std::string(name) + " must be a number not below 0"};
    }
    return value;
}

Result<std::int32_t> CheckMaxLevel(std::int64_t maxLevel, std::int32_t levels) {
    if (maxLevel < levels - 1 || maxLevel > kMaxConvergenceLevels - 1) {
        return Failure{Format("the finest level runs from %d (the study's own) to %d", levels - 1,
                              kMaxConvergenceLevels - 1)};
    }
    return static_cast<std::int32_t>(maxLevel);
}

Result<Real> CheckTimeBudget(Real minutes) {
    if (!std::isfinite(minutes) || !(minutes > 0) || minutes > kMaxTimeBudgetMinutes) {
        return Failure{"minutes above 0, at most " + FormatGeneral(kMaxTimeBudgetMinutes)};
    }
    return minutes;
}

Result<std::vector<std::string>> CheckRefinedFigures(const std::vector<std::string>& figures,
                                                     const std::vector<std::string>& names) {
    if (figures.empty()) {
        std::vector<std::string> axis;
        for (const std::string& name : names) {
            if (name.starts_with("v_v0_")) {
                axis.push_back(name);
            }
        }
        return axis;
    }
    for (const std::string& figure : figures) {
        if (std::find(names.begin(), names.end(), figure) == names.end()) {
            std::string known;
            for (const std::string& name : names) {
                known += (known.empty() ? "" : ", ") + name;
            }
            return Failure{"no figure \"" + figure + "\"; known: " + known};
        }
    }
    return figures;
}

TubeParams RefinedParams(const TubeParams& p, std::int32_t level) {
    TubeParams q = p;
    const std::int32_t scale = std::int32_t{1} << level;
    q.CircleCount = p.CircleCount * scale;
    q.CircleRibsCount = p.CircleRibsCount * scale;
    q.H = p.H / static_cast<Real>(scale);
    // The disk's sectors with the ribs (0 follows them by itself); its band
    // split stays: splitting the bands lowers the step-0 flux at every level
    // (bench/disk_flux.cpp), while the sectors' outline, a 2M-gon, is what
    // keeps it from pi R^2.
    q.DiskSectors = p.DiskSectors * scale;
    return q;
}

Real RefinedStep(Real dt, std::int32_t level) {
    return dt / static_cast<Real>(std::int32_t{1} << level);
}

std::int32_t RefinedSteps(std::int32_t steps, std::int32_t level) {
    return steps * (std::int32_t{1} << level);
}

std::optional<std::string> CheckConvergenceCase(const TubeParams& p, Real dt, std::int32_t steps,
                                                const ConvergenceSettings& s) {
    if (p.TubeSpeed == 0) {
        return "the figures are ratios to TubeSpeed, which is 0";
    }
    // A refining study's every level is checked before its first run.
    const std::int32_t levels = s.refine ? s.refine->maxLevel + 1 : s.levels;
    if (static_cast<std::int64_t>(steps) << (levels - 1) >
        std::numeric_limits<std::int32_t>::max()) {
        return Format("%d steps at level 0 make too many at level %d", steps, levels - 1);
    }
    if (steps < 1) {
        return "the study needs at least one step";
    }
    if (!(s.from < static_cast<Real>(steps) * dt)) {
        return "the averages' start " + FormatGeneral(s.from) + " s is not before the runs' end " +
               FormatGeneral(static_cast<Real>(steps) * dt) + " s";
    }
    for (std::int32_t k = 0; k < levels; ++k) {
        const Result<TubeParams> checked = CheckParams(RefinedParams(p, k));
        if (!checked.ok()) {
            return Format("level %d: ", k) + checked.message();
        }
    }
    return std::nullopt;
}

Real ConvergenceSection(const TubeModel& m) {
    const Real middle = m.Params().TubeLength / 4;
    std::optional<Real> best;
    for (const Real x : BoreSections(m)) {
        if (x > 0 && (!best || std::fabs(x - middle) < std::fabs(*best - middle))) {
            best = x;
        }
    }
    return best.value_or(middle);
}

ConvergenceSampler::ConvergenceSampler(const TubeModel& m, Real from, std::int32_t every)
    : from_(from), every_(std::max<std::int32_t>(every, 1)) {
    const TubeParams& p = m.Params();
    section_ = ConvergenceSection(m);
    v0_ = std::fabs(p.TubeSpeed);
    nominal_ = Pi * p.TubeRadius * p.TubeRadius * p.TubeSpeed;
    flux0_ = FluxIntegral(m, section_) / nominal_;
    for (const Real xd : kConvergenceAxis) {
        points_.push_back(MakePoint(p.TubeLength / 2 + xd * 2 * p.TubeRadius, 0, 0));
    }
    axisCount_ = points_.size();
    if (m.AvgSpeedEnabled) {
        points_.insert(points_.end(), m.AvgSpeedPoints.begin(), m.AvgSpeedPoints.end());
    }
    speeds_ = BatchMeans(points_.size());
    lastTime_ = m.ModelTime;
}

void ConvergenceSampler::AfterStep(const TubeModel& m) {
    const Real dt = m.ModelTime - lastTime_;
    lastTime_ = m.ModelTime;
    if (m.ModelTime < from_) {
        return;
    }
    dt_ = dt;
    std::vector<T3dVector> v(points_.size());
    m.VelocitiesAt(points_, v);
    std::vector<Real> speeds(points_.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        speeds[i] = std::sqrt(SqrLength(v[i]));
    }
    speeds_.Add(speeds);
    frames_.Add(static_cast<Real>(m.FreeFrames.size()));
    Real born = 0, gamma = 0;
    for (std::size_t i = 0; i < m.FreeFrames.size(); ++i) {
        if (m.FreeFrameOrigins[i].BirthStep == m.ModelStep) {
            born += 1;
            gamma += std::fabs(m.FreeFrames[i].Gamma);
        }
    }
    const Real shed[2] = {born, gamma};
    shed_.Add(shed);
    // The first step from T0 on, then every every-th.
    if (averaged_++ % every_ == 0) {
        flux_.Add(FluxIntegral(m, section_) / nominal_);
    }
}

namespace {

std::optional<Real> Error(const BatchMeans& b, std::size_t i) {
    const Result<Real> se = b.StandardError(i);
    return se.ok() ? std::optional<Real>(*se) : std::nullopt;
}

// The standard error of a / b from theirs, the two taken as independent.
std::optional<Real> RatioError(Real a, std::optional<Real> sa, Real b, std::optional<Real> sb) {
    if (!sa || !sb || a == 0 || b == 0) {
        return std::nullopt;
    }
    const Real ra = *sa / a, rb = *sb / b;
    return std::fabs(a / b) * std::sqrt(ra * ra + rb * rb);
}

// The means of quantity i's filled batches, times scale.
std::vector<Real> BatchSeries(const BatchMeans& b, std::size_t i, Real scale = 1) {
    const BatchMeans::State& state = b.Saved();
    std::vector<Real> out;
    for (std::int64_t k = 0; k < state.filled; ++k) {
        out.push_back(state.batches[static_cast<std::size_t>(k) * b.Width() + i] /
                      static_cast<Real>(state.length) * scale);
    }
    return out;
}

std::string AxisName(const char* prefix, Real xd) {
    return prefix + FormatShortest(xd);
}

// Six digits for people; the CSV and JSON keep every digit.
std::string Short(Real v) {
    return Format("%.6g", static_cast<double>(v));
}

std::string OptionalJson(const std::optional<Real>& v) {
    return v && std::isfinite(*v) ? JsonReal(*v) : std::string("null");
}

}  // namespace

std::vector<std::string> ConvergenceFigureNames(std::size_t avgPoints) {
    std::vector<std::string> names{"q_ratio_step0", "q_ratio"};
    for (const char* prefix : {"v_v0_", "v_v0act_"}) {
        for (const Real xd : kConvergenceAxis) {
            names.push_back(AxisName(prefix, xd));
        }
    }
    names.push_back("shed_circulation");
    names.push_back("frame_lifetime");
    for (std::size_t i = 1; i <= avgPoints; ++i) {
        names.push_back(Format("avg_speed_%zu", i));
    }
    return names;
}

std::vector<ConvergenceFigure> ConvergenceSampler::Figures() const {
    std::vector<ConvergenceFigure> out;
    out.push_back({"q_ratio_step0", flux0_, Real{0}, {}});
    const bool haveFlux = flux_.Count() > 0;
    const Real q = flux_.Mean();
    const std::optional<Real> sq = Error(flux_, 0);
    out.push_back({"q_ratio", haveFlux ? q : std::numeric_limits<Real>::quiet_NaN(), sq,
                   BatchSeries(flux_, 0)});
    for (std::size_t i = 0; i < axisCount_; ++i) {
        const Real v = speeds_.Mean(i) / v0_;
        const std::optional<Real> se = Error(speeds_, i);
        out.push_back({AxisName("v_v0_", kConvergenceAxis[i]), v,
                       se ? std::optional<Real>(*se / v0_) : std::nullopt,
                       BatchSeries(speeds_, i, 1 / v0_)});
    }
    for (std::size_t i = 0; i < axisCount_; ++i) {
        const Real v = speeds_.Mean(i) / v0_;
        const std::optional<Real> se = Error(speeds_, i);
        // The speed's own series: the flux's mean divides it alone.
        out.push_back({AxisName("v_v0act_", kConvergenceAxis[i]),
                       haveFlux ? v / q : std::numeric_limits<Real>::quiet_NaN(),
                       RatioError(v, se ? std::optional<Real>(*se / v0_) : std::nullopt, q, sq),
                       BatchSeries(speeds_, i, 1 / v0_)});
    }
    const Real perStep = shed_.Mean(1);
    const std::optional<Real> sePerStep = Error(shed_, 1);
    out.push_back({"shed_circulation", dt_ > 0 ? perStep / dt_ : 0,
                   sePerStep && dt_ > 0 ? std::optional<Real>(*sePerStep / dt_) : std::nullopt,
                   BatchSeries(shed_, 1)});
    const Real frames = frames_.Mean(), births = shed_.Mean(0);
    out.push_back({"frame_lifetime",
                   births > 0 ? frames * dt_ / births : std::numeric_limits<Real>::quiet_NaN(),
                   RatioError(frames, Error(frames_, 0), births, Error(shed_, 0)),
                   BatchSeries(frames_, 0)});
    for (std::size_t i = axisCount_; i < points_.size(); ++i) {
        out.push_back({Format("avg_speed_%zu", i - axisCount_ + 1), speeds_.Mean(i),
                       Error(speeds_, i), BatchSeries(speeds_, i)});
    }
    return out;
}

std::string ConvergenceSampler::Json() const {
    std::string out = "{\"section\": " + JsonReal(section_) + ", \"from\": " + JsonReal(from_) +
                      ", \"samples\": " + std::to_string(speeds_.Count()) + ", \"figures\": [";
    const std::vector<ConvergenceFigure> figures = Figures();
    for (std::size_t i = 0; i < figures.size(); ++i) {
        out += i ? ", " : "";
        out += "{\"name\": " + JsonString(figures[i].name) +
               ", \"value\": " + OptionalJson(figures[i].value) +
               ", \"se\": " + OptionalJson(figures[i].se);
        if (!figures[i].batches.empty()) {
            out += ", \"batches\": [";
            for (std::size_t b = 0; b < figures[i].batches.size(); ++b) {
                out += (b ? ", " : "") + OptionalJson(figures[i].batches[b]);
            }
            out += "]";
        }
        out += "}";
    }
    return out + "]}";
}

std::optional<std::vector<ConvergenceFigure>> ConvergenceSampler::ReadJson(const JsonValue& root) {
    if (!root.is_object() || !root.contains("figures")) {
        return std::nullopt;
    }
    std::vector<ConvergenceFigure> out;
    try {
        for (const JsonValue& f : root.at("figures")) {
            ConvergenceFigure figure;
            figure.name = f.at("name").get<std::string>();
            const JsonValue& value = f.at("value");
            figure.value = value.is_null() ? std::numeric_limits<Real>::quiet_NaN()
                                           : ReadJsonReal(value, JsonNumbers::Output).value();
            if (!f.at("se").is_null()) {
                figure.se = ReadJsonReal(f.at("se"), JsonNumbers::Output).value();
            }
            // Runs written before the batches were kept have none.
            if (f.contains("batches")) {
                for (const JsonValue& b : f.at("batches")) {
                    figure.batches.push_back(b.is_null()
                                                 ? std::numeric_limits<Real>::quiet_NaN()
                                                 : ReadJsonReal(b, JsonNumbers::Output).value());
                }
            }
            out.push_back(std::move(figure));
        }
    } catch (const JsonValue::exception&) {
        return std::nullopt;
    } catch (const std::bad_optional_access&) {
        return std::nullopt;
    }
    return out;
}

std::vector<ConvergenceFigure> CombineRuns(
    const std::vector<std::vector<ConvergenceFigure>>& runs) {
    std::vector<ConvergenceFigure> out;
    if (runs.empty()) {
        return out;
    }
    for (std::size_t f = 0; f < runs.front().size(); ++f) {
        ConvergenceFigure c;
        c.name = runs.front()[f].name;
        if (runs.size() == 1) {
            c = runs.front()[f];
            out.push_back(c);
            continue;
        }
        Real sum = 0;
        std::size_t n = 0;
        for (const auto& run : runs) {
            if (f < run.size() && run[f].name == c.name && std::isfinite(run[f].value)) {
                sum += run[f].value;
                ++n;
            }
        }
        c.value = n > 0 ? sum / static_cast<Real>(n) : std::numeric_limits<Real>::quiet_NaN();
        if (n >= 2) {
            Real squares = 0;
            for (const auto& run : runs) {
                if (f < run.size() && run[f].name == c.name && std::isfinite(run[f].value)) {
                    squares += (run[f].value - c.value) * (run[f].value - c.value);
                }
            }
            c.se = std::sqrt(squares / static_cast<Real>(n - 1)) / std::sqrt(static_cast<Real>(n));
        }
        out.push_back(c);
    }
    return out;
}

FigureStudy StudyFigure(const std::string& name, const std::vector<std::optional<Real>>& value,
                        const std::vector<std::optional<Real>>& se, Real rtol,
                        std::optional<Real> atol) {
    FigureStudy s;
    s.name = name;
    s.value = value;
    s.se = se;
    const std::size_t levels = value.size();
    for (std::size_t k = 0; k + 1 < levels; ++k) {
        const std::optional<Real>&a = value[k], &b = value[k + 1];
        if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) {
            s.change.push_back(std::nullopt);
            s.tolerance.push_back(std::nullopt);
            continue;
        }
        s.change.push_back(*b - *a);
        Real noise = 0;
        if (atol) {
            noise = *atol;
        } else {
            const Real ea = se[k].value_or(0), eb = se[k + 1].value_or(0);
            noise = 2 * std::sqrt(ea * ea + eb * eb);
        }
        s.tolerance.push_back(noise + rtol * std::fabs(*b));
    }
    if (levels >= 3) {
        const std::optional<Real>&f1 = value[levels - 3], &f2 = value[levels - 2],
              &f3 = value[levels - 1];
        if (f1 && f2 && f3 && std::isfinite(*f1) && std::isfinite(*f2) && std::isfinite(*f3) &&
            *f2 != *f3) {
            const Real ratio = (*f1 - *f2) / (*f2 - *f3);
            if (ratio > 0 && ratio != 1) {
                const Real p = std::log(ratio) / std::log(Real{2});
                const Real denominator = std::pow(Real{2}, p) - 1;
                s.order = p;
                s.richardson = *f3 + (*f3 - *f2) / denominator;
                if (*f3 != 0) {
                    s.gci = Real{1.25L} * std::fabs((*f3 - *f2) / *f3) / denominator;
                }
            }
        }
    }
    // From the last change backwards: the first level of the run of changes
    // that all stay within their tolerance.
    std::optional<std::int32_t> from;
    for (std::size_t k = s.change.size(); k-- > 0;) {
        if (!s.change[k] || !(std::fabs(*s.change[k]) <= *s.tolerance[k])) {
            break;
        }
        from = static_cast<std::int32_t>(k);
    }
    const bool consistent =
        s.order && *s.order >= kMinConsistentOrder && *s.order <= kMaxConsistentOrder;
    // One small change after large ones may be small by chance.
    const bool oneChance =
        from && static_cast<std::size_t>(*from) + 1 == s.change.size() && !consistent;
    if (from && !oneChance) {
        s.convergedAt = from;
        s.convergedBy = static_cast<std::size_t>(*from) + 1 < s.change.size() ? "two small changes"
                                                                              : "consistent order";
    }
    if (levels < 2) {
        s.verdict = "one level: nothing to compare";
    } else if (!s.change.back()) {
        s.verdict = "not measured at every level";
    } else if (s.convergedAt) {
        s.verdict = Format("converged at level %d", *s.convergedAt);
    } else if (oneChance) {
        s.verdict = "not converged: only the last change, level " + std::to_string(levels - 2) +
                    " to " + std::to_string(levels - 1) + " (" +
                    Short(std::fabs(*s.change.back())) +
                    "), is within its tolerance, and no order from 0.5 to 3 backs it";
    } else {
        s.verdict = "not converged: level " + std::to_string(levels - 2) + " to " +
                    std::to_string(levels - 1) + " changes it by " +
                    Short(std::fabs(*s.change.back())) + ", more than " +
                    Short(*s.tolerance.back());
    }
    return s;
}

std::optional<RepeatCorrelation> CorrelateRepeats(const std::vector<RunValue>& runs) {
    if (runs.size() < 2) {
        return std::nullopt;
    }
    std::size_t b = runs.front().batches.size();
    for (const RunValue& r : runs) {
        b = std::min(b, r.batches.size());
    }
    if (b < static_cast<std::size_t>(BatchMeans::kMinBatches)) {
        return std::nullopt;
    }
    RepeatCorrelation c;
    c.batches = static_cast<std::int64_t>(b);
    c.limit = 2 / std::sqrt(static_cast<Real>(b));
    const auto centred = [b](const std::vector<Real>& x) {
        Real mean = 0;
        for (std::size_t k = 0; k < b; ++k) {
            mean += x[k] / static_cast<Real>(b);
        }
        std::vector<Real> out(b);
        for (std::size_t k = 0; k < b; ++k) {
            out[k] = x[k] - mean;
        }
        return out;
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            const std::vector<Real> x = centred(runs[i].batches), y = centred(runs[j].batches);
            Real xy = 0, xx = 0, yy = 0;
            for (std::size_t k = 0; k < b; ++k) {
                xy += x[k] * y[k];
                xx += x[k] * x[k];
                yy += y[k] * y[k];
            }
            if (!(xx > 0 && yy > 0)) {
                return std::nullopt;
            }
            c.largest = std::max(c.largest, std::fabs(xy) / std::sqrt(xx * yy));
        }
    }
    c.independent = c.largest <= c.limit;
    return c;
}

FigureAnswer AnswerFigure(const FigureStudy& s, const std::vector<RunValue>& runs, Real target) {
    FigureAnswer a;
    const std::size_t levels = s.value.size();
    if (levels == 0 || !s.value.back() || !std::isfinite(*s.value.back())) {
        a.verdict = "not measured at the finest level";
        return a;
    }
    const Real f3 = *s.value.back();
    a.value = f3;
    if (levels >= 2 && s.value[levels - 2] && std::isfinite(*s.value[levels - 2])) {
        const Real f2 = *s.value[levels - 2];
        if (s.order && *s.order >= kMinConsistentOrder && *s.order <= kMaxConsistentOrder) {
            a.consistentOrder = true;
            a.extrapolated = s.richardson;
            a.safetyFactor = Real{1.25L};
            a.gci = *a.safetyFactor * std::fabs(f3 - f2) / (std::pow(Real{2}, *s.order) - 1);
        } else {
            a.safetyFactor = Real{3};
            a.gci = *a.safetyFactor * std::fabs(f3 - f2);
        }
        a.uNum = *a.gci / Real{1.15L};
    }
    std::vector<RunValue> finite;
    for (const RunValue& r : runs) {
        if (std::isfinite(r.value)) {
            finite.push_back(r);
        }
    }
    const Real n = static_cast<Real>(finite.size());
    bool allErrors = !finite.empty();
    Real meanSquare = 0;
    for (const RunValue& r : finite) {
        allErrors = allErrors && r.se.has_value();
        meanSquare += r.se.value_or(0) * r.se.value_or(0) / n;
    }
    if (finite.size() >= 2) {
        Real mean = 0;
        for (const RunValue& r : finite) {
            mean += r.value / n;
        }
        Real squares = 0;
        for (const RunValue& r : finite) {
            squares += (r.value - mean) * (r.value - mean);
        }
        const Real between = std::sqrt(squares / (n - 1)) / std::sqrt(n);
        const Real within = std::sqrt(meanSquare / n);
        a.statSource = "repeats";
        a.uStat = between;
        a.correlation = CorrelateRepeats(finite);
        if (allErrors && within > 0) {
            a.repeatRatio = between / within;
            a.uStat = std::max(between, within);
        }
        if ((a.repeatRatio && *a.repeatRatio < kCorrelatedRepeats) ||
            (a.correlation && !a.correlation->independent)) {
            // One run's error, where every run has one; the spread otherwise.
            a.statSource = "repeats correlated";
            a.uStat = allErrors ? std::sqrt(meanSquare) : between;
        }
    } else if (finite.size() == 1 && finite.front().se) {
        a.statSource = "one run";
        a.uStat = *finite.front().se;
    } else {
        a.statSource = "none";
    }
    if (!a.uNum) {
        a.verdict = "one level: no discretization uncertainty";
        return a;
    }
    const Real us = a.uStat.value_or(0);
    const auto u95 = [us](Real uNum) { return 2 * std::sqrt(uNum * uNum + us * us); };
    a.u95 = u95(*a.uNum);
    const std::string t = Format("%g %%", static_cast<double>(100 * target));
    if (f3 != 0) {
        a.relative = *a.u95 / std::fabs(f3);
        const std::optional<Real> f1 = levels >= 3 ? s.value[levels - 3] : std::nullopt;
        if (!a.consistentOrder && f1 && std::isfinite(*f1)) {
            const Real f2 = *s.value[levels - 2];
            a.previousRelative =
                u95(*a.safetyFactor * std::fabs(f2 - *f1) / Real{1.15L}) / std::fabs(f3);
        }
    }
    const bool met = a.relative && *a.relative <= target;
    if (met) {
        a.convergedBy = a.consistentOrder                                     ? "consistent order"
                        : a.previousRelative && *a.previousRelative <= target ? "two small changes"
                                                                              : "one small change";
    }
    a.converged = met && a.convergedBy != "one small change";
    const std::string relative =
        a.relative ? Format("%.2g", static_cast<double>(*a.relative)) : std::string("-");
    if (a.converged) {
        a.verdict = Format(Msg("сходится с точностью %s"), t.c_str());
    } else if (met) {
        a.verdict = Format(Msg("не сходится с точностью %s: U95/|f| = %s держится на одном "
                               "изменении (порядок не от 0.5 до 3)"),
                           t.c_str(), relative.c_str());
    } else {
        a.verdict =
            Format(Msg("не сходится с точностью %s: U95/|f| = %s"), t.c_str(), relative.c_str());
    }
    return a;
}

bool StudyAnswered(const ConvergenceStudy& study, const std::vector<std::string>& figures) {
    for (const std::string& name : figures) {
        bool answered = false;
        for (std::size_t i = 0; i < study.figures.size() && i < study.answers.size(); ++i) {
            answered = answered || (study.figures[i].name == name && study.answers[i].converged);
        }
        if (!answered) {
            return false;
        }
    }
    return true;
}

std::string RefinementText(const ConvergenceStudy& study) {
    if (!study.refinement) {
        return {};
    }
    const ConvergenceStudy::Refinement& r = *study.refinement;
    std::string figures;
    for (const std::string& name : r.figures) {
        figures += (figures.empty() ? "" : ", ") + name;
    }
    const std::string finest = std::to_string(static_cast<int>(study.levels.size()) - 1);
    const std::string target = Format("%g %%", static_cast<double>(100 * study.settings.target));
    const std::string took = Format(" (%.0f s of wall time)", r.seconds);
    using End = ConvergenceStudy::Refinement::End;
    switch (r.end) {
        case End::Answered:
            return "answered: " + figures + " to " + target + " at level " + finest + took;
        case End::LevelBudget:
            return "not answered: the budget of levels ended at level " + finest + " with " +
                   figures + " not all to " + target + took;
        case End::TimeBudget:
            return "not answered: the budget of " + FormatGeneral(r.minutes.value_or(0)) +
                   " min of wall time ended at level " + finest +
                   "; a rerun goes on from the runs finished" + took;
        case End::Interrupted:
            return "not answered: interrupted at level " + finest +
                   "; a rerun goes on from the runs finished" + took;
        case End::Incomplete:
            return "not answered: a run of level " + finest + " did not go through" + took;
    }
    return {};
}

namespace {

std::string Cell(const std::optional<Real>& v) {
    return v && std::isfinite(*v) ? FormatGeneral(*v) : std::string();
}

std::string Padded(std::string text, std::size_t width) {
    // The texts are ASCII: a byte a column. A text as wide as its column or
    // wider still keeps a space before the next one.
    text.append(text.size() < width ? width - text.size() : 1, ' ');
    return text;
}

}  // namespace

std::string ConvergenceText(const ConvergenceStudy& study) {
    const ConvergenceSettings& s = study.settings;
    std::string out = Format(
        "convergence study: %d levels, %s%s; level k: CircleCount, "
        "CircleRibsCount and the steps times 2^k, H and dt over 2^k\n",
        s.levels, study.precision.c_str(),
        study.stepOrder != 1 ? Format(", step order %d", study.stepOrder).c_str() : "");
    out += "dt |TubeSpeed| / H = " + FormatGeneral(study.courant) +
           " at every level; the disk's sectors follow the ribs, its band split stays\n";
    for (std::size_t k = 0; k < study.levels.size(); ++k) {
        const ConvergenceStudy::Level& l = study.levels[k];
        out +=
            Format("level %zu: CircleCount %d, CircleRibsCount %d, H ", k, l.circleCount, l.ribs) +
            FormatGeneral(l.h) + ", dt " + FormatGeneral(l.dt) +
            Format(", %d steps, %d runs", l.steps, l.runs) +
            (l.precision.empty() ? "" : ", " + l.precision) + "\n";
    }
    out += "averaged from t = " + FormatGeneral(s.from) + " s; converged: every further change " +
           "within atol + rtol |f|, rtol " + FormatGeneral(s.rtol) + ", atol " +
           (s.atol ? FormatGeneral(*s.atol)
                   : std::string("2 sqrt(se_k^2 + se_k+1^2) (the noise of the two levels)")) +
           "\n\n";
    const std::size_t nameWidth = 18, width = 22;
    out += Padded("figure", nameWidth);
    for (std::size_t k = 0; k < study.levels.size(); ++k) {
        out += Padded(Format("level %zu (+- se)", k), width);
    }
    out += Padded("order p", 12) + Padded("Richardson", 16) + Padded("GCI", 12) + "verdict\n";
    for (const FigureStudy& f : study.figures) {
        out += Padded(f.name, nameWidth);
        for (std::size_t k = 0; k < f.value.size(); ++k) {
            std::string cell =
                f.value[k] && std::isfinite(*f.value[k]) ? Short(*f.value[k]) : std::string();
            if (f.se[k] && *f.se[k] > 0 && !cell.empty()) {
                cell += " +- " + Format("%.2g", static_cast<double>(*f.se[k]));
            }
            out += Padded(cell.empty() ? "-" : cell, width);
        }
        out += Padded(f.order ? Format("%.3g", static_cast<double>(*f.order)) : "-", 12) +
               Padded(f.richardson ? Short(*f.richardson) : "-", 16) +
               Padded(f.gci ? Format("%.2g", static_cast<double>(*f.gci)) : "-", 12) + f.verdict +
               "\n";
    }
    out +=
        "\nthe answer, value +- U95 at the finest level: U95 = 2 sqrt(u_num^2 + u_stat^2), "
        "u_num = GCI / 1.15 (Fs 1.25 with an order within 0.5 to 3, else 3 times the last "
        "change), u_stat from the finest level's runs; target " +
        Format("%g %%", static_cast<double>(100 * s.target)) +
        ", met with an order within 0.5 to 3 or with the change before the last meeting it too "
        "(basis)\n";
    out += Padded("figure", nameWidth) + Padded("value +- U95", 26) + Padded("U95/|f|", 10) +
           Padded("basis", 19) + Padded("extrapolated", 14) + Padded("Fs", 6) +
           Padded("u_num", 10) + Padded("u_stat", 10) + Padded("statistics", 28) + "verdict\n";
    const auto g2 = [](const std::optional<Real>& v) {
        return v && std::isfinite(*v) ? Format("%.2g", static_cast<double>(*v)) : std::string("-");
    };
    for (std::size_t i = 0; i < study.answers.size() && i < study.figures.size(); ++i) {
        const FigureAnswer& a = study.answers[i];
        std::string value = a.value ? Short(*a.value) : "-";
        if (a.u95) {
            value += " +- " + g2(a.u95);
        }
        out += Padded(study.figures[i].name, nameWidth) + Padded(value, 26) +
               Padded(g2(a.relative), 10) +
               Padded(a.convergedBy.empty() ? "-" : a.convergedBy, 19) +
               Padded(a.extrapolated ? Short(*a.extrapolated) : "-", 14) +
               Padded(a.safetyFactor ? FormatShortest(*a.safetyFactor) : "-", 6) +
               Padded(g2(a.uNum), 10) + Padded(g2(a.uStat), 10) +
               Padded(a.statSource + (a.repeatRatio ? " " + g2(a.repeatRatio) : ""), 28) +
               a.verdict + "\n";
    }
    std::string notes;
    for (std::size_t i = 0; i < study.answers.size() && i < study.figures.size(); ++i) {
        const std::optional<RepeatCorrelation>& c = study.answers[i].correlation;
        if (c) {
            notes += "  " + study.figures[i].name + ": largest |r| " + g2(c->largest) +
                     " against 2/sqrt(b) = " + g2(c->limit) +
                     Format(" over %lld batches: ", static_cast<long long>(c->batches)) +
                     (c->independent ? "independent" : "correlated, taken as one run") + "\n";
        }
    }
    if (!notes.empty()) {
        out += "\nthe finest level's repeats, their batch means against each other:\n" + notes;
    }
    if (study.refinement) {
        out += "\nrefined until answered (figures ";
        for (std::size_t i = 0; i < study.refinement->figures.size(); ++i) {
            out += (i ? ", " : "") + study.refinement->figures[i];
        }
        out += Format(", levels up to %d", study.refinement->maxLevel) +
               (study.refinement->minutes
                    ? ", " + FormatGeneral(*study.refinement->minutes) + " min of wall time"
                    : std::string()) +
               "): " + RefinementText(study) + "\n";
    }
    return out;
}

static std::string AnswerJson(const FigureAnswer& a) {
    return "{\"value\": " + OptionalJson(a.value) +
           ", \"extrapolated\": " + OptionalJson(a.extrapolated) +
           ", \"consistent_order\": " + (a.consistentOrder ? "true" : "false") +
           ", \"safety_factor\": " + OptionalJson(a.safetyFactor) +
           ", \"gci\": " + OptionalJson(a.gci) + ", \"u_num\": " + OptionalJson(a.uNum) +
           ", \"u_stat\": " + OptionalJson(a.uStat) +
           ", \"stat_source\": " + JsonString(a.statSource) +
           ", \"repeat_ratio\": " + OptionalJson(a.repeatRatio) + ", \"repeat_correlation\": " +
           (a.correlation
                ? "{\"largest\": " + JsonReal(a.correlation->largest) +
                      ", \"limit\": " + JsonReal(a.correlation->limit) +
                      ", \"batches\": " + std::to_string(a.correlation->batches) +
                      ", \"independent\": " + (a.correlation->independent ? "true" : "false") + "}"
                : std::string("null")) +
           ", \"u95\": " + OptionalJson(a.u95) + ", \"u95_relative\": " + OptionalJson(a.relative) +
           ", \"previous_u95_relative\": " + OptionalJson(a.previousRelative) +
           ", \"converged\": " + (a.converged ? "true" : "false") +
           ", \"converged_by\": " + (a.convergedBy.empty() ? "null" : JsonString(a.convergedBy)) +
           ", \"verdict\": " + JsonString(a.verdict) + "}";
}

std::string ConvergenceCsv(const ConvergenceStudy& study) {
    std::string out =
        "figure,level,circle_count,circle_ribs_count,h,dt,steps,runs,value,se,change_to_next,"
        "tolerance,order,richardson,gci,converged_at\n";
    for (const FigureStudy& f : study.figures) {
        for (std::size_t k = 0; k < f.value.size(); ++k) {
            const ConvergenceStudy::Level& l = study.levels[k];
            out += f.name + "," + std::to_string(k) + "," + std::to_string(l.circleCount) + "," +
                   std::to_string(l.ribs) + "," + FormatShortest(l.h) + "," + FormatShortest(l.dt) +
                   "," + std::to_string(l.steps) + "," + std::to_string(l.runs) + "," +
                   Cell(f.value[k]) + "," + Cell(f.se[k]) + "," +
                   (k < f.change.size() ? Cell(f.change[k]) : "") + "," +
                   (k < f.tolerance.size() ? Cell(f.tolerance[k]) : "") + "," + Cell(f.order) +
                   "," + Cell(f.richardson) + "," + Cell(f.gci) + "," +
                   (f.convergedAt ? std::to_string(*f.convergedAt) : "") + "\n";
        }
    }
    return out;
}

std::string ConvergenceJson(const ConvergenceStudy& study) {
    const auto list = [](const std::vector<std::optional<Real>>& values) {
        std::string out = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            out += (i ? ", " : "") + OptionalJson(values[i]);
        }
        return out + "]";
    };
    const ConvergenceSettings& s = study.settings;
    std::string out =
        "{\n  \"program_version\": " + JsonString(kProgramVersion) + ",\n  \"levels\": [";
    for (std::size_t k = 0; k < study.levels.size(); ++k) {
        const ConvergenceStudy::Level& l = study.levels[k];
        out += (k ? ", " : "") +
               Format("{\"CircleCount\": %d, \"CircleRibsCount\": %d, \"H\": ", l.circleCount,
                      l.ribs) +
               JsonReal(l.h) + ", \"dt\": " + JsonReal(l.dt) +
               Format(", \"steps\": %d, \"runs\": %d", l.steps, l.runs) +
               (l.precision.empty() ? "" : ", \"precision\": " + JsonString(l.precision)) + "}";
    }
    out += "],\n  \"precision\": " + JsonString(study.precision) +
           Format(",\n  \"step_order\": %d", study.stepOrder) +
           ",\n  \"courant\": " + JsonReal(study.courant) +
           ",\n  \"average_from\": " + JsonReal(s.from) + ",\n  \"rtol\": " + JsonReal(s.rtol) +
           ",\n  \"atol\": " + OptionalJson(s.atol) + ",\n  \"target\": " + JsonReal(s.target);
    if (study.refinement) {
        const ConvergenceStudy::Refinement& r = *study.refinement;
        using End = ConvergenceStudy::Refinement::End;
        const char* end = r.end == End::Answered      ? "answered"
                          : r.end == End::LevelBudget ? "level budget"
                          : r.end == End::TimeBudget  ? "time budget"
                          : r.end == End::Interrupted ? "interrupted"
                                                      : "incomplete";
        out += ",\n  \"refinement\": {\"figures\": [";
        for (std::size_t i = 0; i < r.figures.size(); ++i) {
            out += (i ? ", " : "") + JsonString(r.figures[i]);
        }
        out += Format("], \"max_level\": %d, \"time_budget\": ", r.maxLevel) +
               OptionalJson(r.minutes) + ", \"end\": " + JsonString(end) +
               ", \"answered\": " + (r.end == End::Answered ? "true" : "false") +
               ", \"seconds\": " + Format("%.3f", r.seconds) +
               ", \"text\": " + JsonString(RefinementText(study)) + "}";
    }
    out += ",\n  \"figures\": [";
    for (std::size_t i = 0; i < study.figures.size(); ++i) {
        const FigureStudy& f = study.figures[i];
        out += (i ? ",\n    " : "\n    ") + std::string("{\"name\": ") + JsonString(f.name) +
               ", \"value\": " + list(f.value) + ", \"se\": " + list(f.se) +
               ", \"change\": " + list(f.change) + ", \"tolerance\": " + list(f.tolerance) +
               ", \"order\": " + OptionalJson(f.order) +
               ", \"richardson\": " + OptionalJson(f.richardson) +
               ", \"gci\": " + OptionalJson(f.gci) + ", \"converged_at\": " +
               (f.convergedAt ? std::to_string(*f.convergedAt) : std::string("null")) +
               ", \"converged_by\": " +
               (f.convergedBy.empty() ? std::string("null") : JsonString(f.convergedBy)) +
               ", \"verdict\": " + JsonString(f.verdict) +
               (i < study.answers.size() ? ", \"answer\": " + AnswerJson(study.answers[i])
                                         : std::string()) +
               "}";
    }
    return out + "\n  ]\n}\n";
}

}  // namespace tarvelon
