// The convergence study's arithmetic and its figures of one run.
#include "tarvelon/analysis/Convergence.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tarvelon/analysis/Flux.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/run/Sweep.h"

namespace tarvelon {
namespace {

// Each listed number becomes an engaged optional. A level without a measurement cannot be written
// this way, so such rows spell out std::nullopt themselves.
std::vector<std::optional<Real>> Values(std::initializer_list<Real> v) {
    return std::vector<std::optional<Real>>(v.begin(), v.end());
}

// f_k = f* + C 2^(-p k): the observed order is p, the Richardson value f*,
// and the GCI Roache's formula of the two finest levels.
TEST(ConvergenceTest, AManufacturedSequenceGivesItsOrderAndLimit) {
    struct Case {
        Real limit, c, p;
    };
    for (const Case& t : {Case{1, 0.3L, 1}, Case{1, -0.3L, 2}, Case{-2.5L, 0.8L, 1.5L}}) {
        std::vector<std::optional<Real>> f;
        for (int k = 0; k < 4; ++k) {
            // With limit 1, c 0.3 and p 1 the levels are 1.3, 1.15, 1.075 and 1.0375. The changes
            // halve each time, so the order is log2(2) = 1, and 1.0375 - 0.0375 / (2 - 1) gives
            // back the limit 1.
            f.push_back(t.limit + t.c * std::pow(Real{2}, -t.p * k));
        }
        // Both tolerances are zero, so no nonzero change can pass and convergedAt must stay empty,
        // however regular the sequence is.
        const FigureStudy s = StudyFigure("f", f, std::vector<std::optional<Real>>(4), 0, 0);
        ASSERT_TRUE(s.order && s.richardson && s.gci) << t.p;
        EXPECT_NEAR(*s.order, t.p, 1e-12L);
        EXPECT_NEAR(*s.richardson, t.limit, 1e-12L);
        const Real f2 = *f[2], f3 = *f[3];
        EXPECT_NEAR(*s.gci, 1.25L * std::fabs((f3 - f2) / f3) / (std::pow(Real{2}, t.p) - 1),
                    1e-15L);
        ASSERT_EQ(s.change.size(), 3u);
        // A change is signed, the finer level minus the coarser one. Exact equality holds because
        // the expected value is the same subtraction.
        EXPECT_EQ(*s.change[0], *f[1] - *f[0]);
        EXPECT_FALSE(s.convergedAt);
    }
    // Changes of alternating sign or none at all: no order.
    for (const auto& f : {Values({1, 2, 1.5}), Values({1, 2, 2})}) {
        // The changes are 1 and -0.5, then 1 and 0. Their ratio is negative in the first case and
        // has a zero divisor in the second, so its logarithm gives no usable order, and the
        // Richardson value that depends on it is absent too.
        const FigureStudy s = StudyFigure("f", f, std::vector<std::optional<Real>>(3), 0.01L, {});
        EXPECT_FALSE(s.order);
        EXPECT_FALSE(s.richardson);
    }
}

// Converged from the first level after which every change stays within
// atol + rtol |f|; atol from the standard errors unless given.
TEST(ConvergenceTest, TheVerdictNeedsEveryFurtherChangeWithinTolerance) {
    struct Case {
        std::vector<std::optional<Real>> value, se;
        std::optional<Real> atol;
        std::optional<std::int32_t> at;
        const char* verdict;
    };
    const std::vector<std::optional<Real>> none(4);
    const std::vector<Case> cases = {
        {Values({1, 1.5, 1.501, 1.5011}), none, {}, 1, "converged at level 1"},
        {Values({1, 1.001, 1.0015, 1.5}), none, {}, {}, "not converged"},
        {Values({1, 1.001, 1.0015, 1.002}), none, {}, 0, "converged at level 0"},
        // A change of 0.1 within twice the noise of two levels of se 0.05.
        {Values({1, 1.1, 1.2, 1.3}), Values({0.05, 0.05, 0.05, 0.05}), {}, 0, "converged"},
        {Values({1, 1.1, 1.2, 1.3}), Values({0.05, 0.05, 0.05, 0.05}), Real{0}, {}, "not"},
        {Values({1, 1.1, 1.2, 1.3}), none, Real{0.2L}, 0, "converged at level 0"},
        // One change within its tolerance and no order (a level missing):
        // small perhaps by chance.
        {{Real{1}, std::nullopt, Real{1}, Real{1}}, none, {}, {}, "not converged: only the last"},
        {{Real{1}, Real{1}, Real{1}, std::nullopt}, none, {}, {}, "not measured"},
        {Values({1}), {std::nullopt}, {}, {}, "one level"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& t = cases[i];
        const FigureStudy s = StudyFigure("f", t.value, t.se, 0.01L, t.atol);
        EXPECT_EQ(s.convergedAt, t.at) << i;
        EXPECT_EQ(s.verdict.rfind(t.verdict, 0), 0u) << i << ": " << s.verdict;
    }
}

// A last change small by chance after large, erratic ones (order far above
// 3) is no convergence: the verdicts need a consistent order or the change
// before the last small as well, and say which they rest on.
TEST(ConvergenceTest, OneSmallChangeAfterErraticOnesIsNoConvergence) {
    struct Case {
        std::vector<std::optional<Real>> value;
        std::optional<std::int32_t> at;
        const char* studyBy;
        bool converged;
        const char* answerBy;
    };
    std::vector<std::optional<Real>> smooth;  // order 2
    for (int k = 0; k < 4; ++k) {
        smooth.push_back(1 + 0.3L * std::pow(Real{4}, -k));
    }
    const std::vector<Case> cases = {
        // Changes -0.15, +0.07, -0.13, then -0.002: order 6.
        {Values({0.6L, 0.45L, 0.52L, 0.39L, 0.388L}), {}, "", false, "one small change"},
        // The two last changes within the target, order 4.9.
        {Values({0.6L, 0.392L, 0.389L, 0.3889L}), 1, "two small changes", true,
         "two small changes"},
        {smooth, {}, "", true, "consistent order"},
        // One change: no order, nothing before it.
        {Values({0.39L, 0.3899L}), {}, "", false, "one small change"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& t = cases[i];
        const FigureStudy s =
            StudyFigure("f", t.value, std::vector<std::optional<Real>>(t.value.size()), 0.01L, {});
        EXPECT_EQ(s.convergedAt, t.at) << i << ": " << s.verdict;
        EXPECT_EQ(s.convergedBy, t.studyBy) << i;
        const FigureAnswer a = AnswerFigure(s, {{*t.value.back(), Real{0.001L}}}, 0.05L);
        EXPECT_EQ(a.converged, t.converged) << i << ": " << a.verdict;
        EXPECT_EQ(a.convergedBy, t.answerBy) << i;
        // U95 itself is as before: the rule judges it, it does not change it.
        ASSERT_TRUE(a.relative) << i;
        EXPECT_LE(*a.relative, 0.05L) << i;
    }
    const FigureStudy erratic =
        StudyFigure("f", cases[0].value, std::vector<std::optional<Real>>(5), 0.01L, {});
    EXPECT_EQ(erratic.verdict.rfind("not converged: only the last change, level 3 to 4", 0), 0u)
        << erratic.verdict;
    const FigureAnswer refused = AnswerFigure(erratic, {{0.388L, Real{0.001L}}}, 0.05L);
    EXPECT_EQ(refused.verdict.rfind("не сходится с точностью 5 %: U95/|f| = 0.027 держится", 0), 0u)
        << refused.verdict;
    ASSERT_TRUE(refused.previousRelative);
    EXPECT_GT(*refused.previousRelative, 1);
    // The table and the JSON carry what each verdict rests on.
    ConvergenceStudy study;
    study.figures = {erratic};
    study.answers = {refused};
    study.levels.resize(5);
    EXPECT_NE(ConvergenceText(study).find("one small change"), std::string::npos);
    const std::optional<JsonValue> json = ParseJson(ConvergenceJson(study));
    ASSERT_TRUE(json);
    const JsonValue& figure = (*json)["figures"][0];
    EXPECT_TRUE(figure["converged_by"].is_null());
    EXPECT_EQ(figure["answer"]["converged_by"], "one small change");
    EXPECT_FALSE(figure["answer"]["converged"].get<bool>());
}

// The answer of a figure, value +- U95, on manufactured sequences: the
// discretization part from Roache's GCI (Fs 1.25 with an order within 0.5 to
// 3, else 3 times the last change), the statistical part from the finest
// level's runs, and the two in quadrature at k = 2.
TEST(ConvergenceTest, TheAnswerCombinesTheGciAndTheRepeatsSpread) {
    const auto study = [](const std::vector<std::optional<Real>>& f) {
        return StudyFigure("f", f, std::vector<std::optional<Real>>(f.size()), 0.01L, {});
    };
    const auto u95 = [](Real uNum, Real uStat) {
        return 2 * std::sqrt(uNum * uNum + uStat * uStat);
    };
    // Order 2: f_k = 1 + 0.3 4^-k; two repeats of the finest level spread by
    // +-0.001 with their own standard errors 0.001: independent (s_b = 0.001
    // against s_w = 0.001 / sqrt 2).
    std::vector<std::optional<Real>> smooth;
    for (int k = 0; k < 4; ++k) {
        smooth.push_back(1 + 0.3L * std::pow(Real{4}, -k));
    }
    const Real f2 = *smooth[2], f3 = *smooth[3];
    const std::vector<RunValue> two = {{f3 + 0.001L, Real{0.001L}}, {f3 - 0.001L, Real{0.001L}}};
    {
        const FigureAnswer a = AnswerFigure(study(smooth), two, 0.05L);
        ASSERT_TRUE(a.value && a.u95 && a.uNum && a.uStat && a.extrapolated && a.repeatRatio);
        EXPECT_TRUE(a.consistentOrder);
        EXPECT_EQ(*a.safetyFactor, 1.25L);
        const Real gci = 1.25L * std::fabs(f3 - f2) / 3;
        EXPECT_NEAR(*a.gci, gci, 1e-15L);
        EXPECT_NEAR(*a.uNum, gci / 1.15L, 1e-15L);
        EXPECT_NEAR(*a.extrapolated, 1, 1e-12L);
        EXPECT_EQ(a.statSource, "repeats");
        EXPECT_NEAR(*a.repeatRatio, std::sqrt(Real{2}), 1e-12L);
        EXPECT_NEAR(*a.uStat, 0.001L, 1e-15L);
        EXPECT_NEAR(*a.u95, u95(gci / 1.15L, 0.001L), 1e-15L);
        EXPECT_NEAR(*a.relative, *a.u95 / f3, 1e-15L);
        EXPECT_TRUE(a.converged);
        EXPECT_EQ(a.verdict, "сходится с точностью 5 %");
        // A target below U95 / |f| is not met.
        const FigureAnswer strict = AnswerFigure(study(smooth), two, 0.001L);
        EXPECT_FALSE(strict.converged);
        EXPECT_EQ(strict.verdict.rfind("не сходится с точностью 0.1 %: U95/|f| = ", 0), 0u)
            << strict.verdict;
    }
    // Erratic orders: changes of alternating sign (no order) and an order of
    // 4, outside 0.5 to 3: no extrapolation, three times the last change.
    for (const auto& f : {Values({1, 2, 1.5}), Values({1, 1.16L, 1.17L})}) {
        const FigureAnswer a = AnswerFigure(study(f), two, 0.05L);
        EXPECT_FALSE(a.consistentOrder);
        EXPECT_FALSE(a.extrapolated);
        EXPECT_EQ(*a.safetyFactor, 3);
        const Real change = std::fabs(*f[2] - *f[1]);
        EXPECT_NEAR(*a.gci, 3 * change, 1e-15L);
        EXPECT_NEAR(*a.u95, u95(3 * change / 1.15L, 0.001L), 1e-15L);
    }
    // No repeats: the one run's own standard error, or none at all.
    {
        const FigureAnswer one = AnswerFigure(study(smooth), {{f3, Real{0.01L}}}, 0.05L);
        EXPECT_EQ(one.statSource, "one run");
        EXPECT_EQ(*one.uStat, 0.01L);
        EXPECT_FALSE(one.repeatRatio);
        const FigureAnswer none = AnswerFigure(study(smooth), {{f3, std::nullopt}}, 0.05L);
        EXPECT_EQ(none.statSource, "none");
        EXPECT_NEAR(*none.u95, 2 * *none.uNum, 1e-15L);
    }
    // Repeats that agree far better than their own errors allow are not
    // independent: they count as one run.
    {
        const std::vector<RunValue> same = {{f3, Real{0.01L}}, {f3 + 1e-6L, Real{0.01L}}};
        const FigureAnswer a = AnswerFigure(study(smooth), same, 0.05L);
        EXPECT_EQ(a.statSource, "repeats correlated");
        EXPECT_LT(*a.repeatRatio, kCorrelatedRepeats);
        EXPECT_NEAR(*a.uStat, 0.01L, 1e-15L);
        // Its statistics cell is wider than the column: the table still
        // parts it from the verdict.
        ConvergenceStudy table;
        table.figures = {study(smooth)};
        table.answers = {a};
        const std::string text = ConvergenceText(table);
        const std::string cell = "repeats correlated " + Format("%.2g", double(*a.repeatRatio));
        const std::size_t at = text.find(cell + " ");
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t verdict = text.find(a.verdict, at);
        ASSERT_NE(verdict, std::string::npos) << text;
        EXPECT_EQ(text.find_first_not_of(' ', at + cell.size()), verdict) << text;
    }
    // Two levels give the last change times 3; one level no answer.
    {
        const FigureAnswer a = AnswerFigure(study(Values({1, 1.1L})), two, 0.05L);
        EXPECT_NEAR(*a.gci, 3 * 0.1L, 1e-15L);
        const FigureAnswer b = AnswerFigure(study(Values({1})), two, 0.05L);
        EXPECT_FALSE(b.u95);
        EXPECT_EQ(b.verdict, "one level: no discretization uncertainty");
        const FigureAnswer c = AnswerFigure(study({Real{1}, std::nullopt}), two, 0.05L);
        EXPECT_FALSE(c.value);
    }
}

// The finest level's repeats start from one state and part only by the
// flow's chaos: their batch means against each other, over every pair, show
// whether they did within the averaging window.
TEST(ConvergenceTest, RepeatsWhoseBatchMeansFollowEachOtherCountAsOneRun) {
    // 16 batches: a slow wave, the same wave shifted by a quarter of its
    // period (orthogonal to it over whole periods: r = 0), and a series with
    // no variation.
    std::vector<Real> wave, shifted, flat(16, 1);
    for (int k = 0; k < 16; ++k) {
        wave.push_back(1 + 0.01L * std::sin(2 * Pi * k / 16));
        shifted.push_back(1 + 0.01L * std::cos(2 * Pi * k / 16));
    }
    const Real se = 0.002L;
    const auto run = [se](Real value, std::vector<Real> batches) {
        return RunValue{value, se, std::move(batches)};
    };
    struct Case {
        const char* what;
        std::vector<RunValue> runs;
        bool judged;
        std::optional<Real> largest;  // none: close to 1
        bool independent;
    };
    std::vector<Real> offset = wave;
    offset[3] += 0.002L;
    const std::vector<Case> cases = {
        {"the same series", {run(1.001L, wave), run(0.999L, wave)}, true, 1, false},
        {"a series a little off", {run(1.001L, wave), run(0.999L, offset)}, true, {}, false},
        {"orthogonal series", {run(1.001L, wave), run(0.999L, shifted)}, true, 0, true},
        {"the largest of three pairs",
         {run(1.001L, wave), run(0.999L, shifted), run(1, wave)},
         true,
         1,
         false},
        {"too few batches",
         {run(1.001L, std::vector<Real>(wave.begin(), wave.begin() + 7)), run(0.999L, shifted)},
         false,
         {},
         true},
        {"no variation", {run(1.001L, flat), run(0.999L, wave)}, false, {}, true},
        {"one run", {run(1, wave)}, false, {}, true},
    };
    for (const Case& c : cases) {
        const std::optional<RepeatCorrelation> r = CorrelateRepeats(c.runs);
        ASSERT_EQ(r.has_value(), c.judged) << c.what;
        if (!r) {
            continue;
        }
        EXPECT_EQ(r->batches, 16) << c.what;
        EXPECT_NEAR(r->limit, 0.5L, 1e-18L) << c.what;
        if (c.largest) {
            EXPECT_NEAR(r->largest, *c.largest, 1e-15L) << c.what;
        } else {
            EXPECT_GT(r->largest, 0.9L) << c.what;
        }
        EXPECT_EQ(r->independent, c.independent) << c.what;
    }
    // The answer: the same values and errors (s_b / s_w = sqrt 2: independent
    // by their spread) count as one run when the series follow each other,
    // as two when they do not; the table and the JSON say which.
    std::vector<std::optional<Real>> f;
    for (int k = 0; k < 3; ++k) {
        f.push_back(1 + 0.3L * std::pow(Real{4}, -k));
    }
    const FigureStudy study =
        StudyFigure("v_v0_1", f, std::vector<std::optional<Real>>(3), 0.01L, {});
    const FigureAnswer together = AnswerFigure(study, cases[0].runs, 0.05L);
    EXPECT_EQ(together.statSource, "repeats correlated");
    EXPECT_NEAR(*together.uStat, se, 1e-18L);
    const FigureAnswer apart = AnswerFigure(study, cases[2].runs, 0.05L);
    EXPECT_EQ(apart.statSource, "repeats");
    EXPECT_NEAR(*apart.uStat, se / std::sqrt(Real{2}), 1e-15L);  // s_w, above s_b = 0.001
    ConvergenceStudy whole;
    whole.levels.resize(3);
    whole.figures = {study};
    whole.answers = {together};
    EXPECT_NE(ConvergenceText(whole).find("v_v0_1: largest |r| 1 against 2/sqrt(b) = 0.5 over 16 "
                                          "batches: correlated, taken as one run"),
              std::string::npos)
        << ConvergenceText(whole);
    const std::optional<JsonValue> json = ParseJson(ConvergenceJson(whole));
    ASSERT_TRUE(json);
    const JsonValue& c = (*json)["figures"][0]["answer"]["repeat_correlation"];
    EXPECT_EQ(c["batches"], 16);
    EXPECT_EQ(c["independent"], false);
}

TEST(ConvergenceTest, RunsCombineIntoTheMeanAndItsStandardError) {
    const std::vector<ConvergenceFigure> a = {{"x", 1, Real{0.5L}}, {"y", 2, std::nullopt}};
    const std::vector<ConvergenceFigure> b = {{"x", 3, Real{0.5L}}, {"y", 4, std::nullopt}};
    // A single run has no scatter between runs, so its own standard error is passed through.
    const std::vector<ConvergenceFigure> one = CombineRuns({a});
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].value, 1);
    EXPECT_EQ(one[0].se, Real{0.5L});
    // With two runs the error comes from the spread of their values 1 and 3, not from the 0.5 each
    // carries. The mean of y needs no standard errors.
    const std::vector<ConvergenceFigure> two = CombineRuns({a, b});
    EXPECT_EQ(two[0].value, 2);
    EXPECT_NEAR(*two[0].se, 1, 1e-18L);  // sd sqrt(2) over sqrt(2)
    EXPECT_EQ(two[1].value, 3);
    EXPECT_TRUE(CombineRuns({}).empty());
}

TEST(ConvergenceTest, LevelsRefineTheRingsRibsStepsAndTheirChecks) {
    const TubeParams p;
    const TubeParams q = RefinedParams(p, 2);
    EXPECT_EQ(q.CircleCount, 4 * p.CircleCount);
    EXPECT_EQ(q.CircleRibsCount, 4 * p.CircleRibsCount);
    EXPECT_EQ(q.H, p.H / 4);
    // The disk's sectors with the ribs, given or following them; its band
    // split stays.
    EXPECT_EQ(q.DiskSectors, 0);
    EXPECT_EQ(q.DiskBandSplit, 1);
    TubeParams disk = p;
    disk.DiskSectors = 6;
    disk.DiskBandSplit = 3;
    EXPECT_EQ(RefinedParams(disk, 2).DiskSectors, 24);
    EXPECT_EQ(RefinedParams(disk, 2).DiskBandSplit, 3);
    EXPECT_TRUE(SameParams(RefinedParams(p, 0), p));
    EXPECT_EQ(q.TubeSpeed, p.TubeSpeed);
    EXPECT_EQ(RefinedStep(0.04L, 2), 0.01L);
    EXPECT_EQ(RefinedSteps(30, 2), 120);

    ConvergenceSettings s;
    s.levels = 3;
    s.from = 0.5L;
    EXPECT_FALSE(CheckConvergenceCase(p, 0.04L, 20, s));
    struct Bad {
        TubeParams params;
        std::int32_t steps;
        Real from;
        std::int32_t levels;
        const char* message;
    };
    TubeParams still = p;
    still.TubeSpeed = 0;
    TubeParams many = p;
    many.CircleCount = 600;  // level 2 is past the model's bound of attached frames
    const std::vector<Bad> bad = {
        {still, 20, 0.5L, 3, "TubeSpeed"}, {p, 20, 0.8L, 3, "not before the runs' end"},
        {p, 0, 0, 3, "at least one step"}, {many, 20, 0.5L, 3, "level 2: "},
        {p, 1 << 30, 0.5L, 3, "too many"},
    };
    for (const Bad& b : bad) {
        ConvergenceSettings t = s;
        t.from = b.from;
        t.levels = b.levels;
        const std::optional<std::string> fault = CheckConvergenceCase(b.params, 0.04L, b.steps, t);
        ASSERT_TRUE(fault) << b.message;
        EXPECT_NE(fault->find(b.message), std::string::npos) << *fault;
    }
    EXPECT_FALSE(CheckConvergenceLevels(0).ok());
    EXPECT_FALSE(CheckConvergenceLevels(kMaxConvergenceLevels + 1).ok());
    EXPECT_TRUE(CheckConvergenceLevels(kMaxConvergenceLevels).ok());
    EXPECT_FALSE(CheckConvergenceTolerance(-0.1L, "rtol").ok());
    EXPECT_FALSE(CheckConvergenceTolerance(std::nanl(""), "rtol").ok());
}

// A study that refines until answered has a case for every level it may
// reach, each checked before any run; in the double precision the levels
// from kStudyTreeLevel on are the tree mode's (their own runs, labelled).
TEST(ConvergenceTest, ARefiningStudyHasEveryLevelItMayReach) {
    Sweep s;
    s.steps = 4;
    s.mode.evaluation = EvaluationMode::Double;
    ConvergenceSettings settings;
    settings.levels = 2;
    settings.refine = ConvergenceRefinement{3, {}, {}};
    ASSERT_FALSE(MakeConvergenceCases(s, settings));
    ASSERT_EQ(s.cases.size(), 4u);
    EXPECT_EQ(s.convergence->levels, 2);
    EXPECT_EQ(s.convergence->refine->figures,
              (std::vector<std::string>{"v_v0_0.25", "v_v0_0.5", "v_v0_1"}));
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(CaseMode(s, s.cases[k]).evaluation,
                  k < 2 ? EvaluationMode::Double : EvaluationMode::Tree);
    }
    Sweep plain = s;
    plain.convergence->refine.reset();
    ASSERT_FALSE(MakeConvergenceCases(plain, *plain.convergence));
    ASSERT_EQ(plain.cases.size(), 2u);
    EXPECT_EQ(RunId(s, s.cases[1], 0), RunId(plain, plain.cases[1], 0));
    Sweep exact = s;
    exact.mode.evaluation = EvaluationMode::Packed;
    ASSERT_FALSE(MakeConvergenceCases(exact, settings));
    EXPECT_EQ(CaseMode(exact, exact.cases[3]).evaluation, EvaluationMode::Packed);
    const ConvergenceStudy study = MakeConvergenceStudy(s, {});
    EXPECT_EQ(study.levels[1].precision, "");
    EXPECT_EQ(study.levels[2].precision, "tree");
    EXPECT_NE(ConvergenceText(study).find("8 steps, 0 runs\nlevel 2: "), std::string::npos);
    EXPECT_NE(ConvergenceText(study).find("32 steps, 0 runs, tree\n"), std::string::npos)
        << ConvergenceText(study);

    // Figures not the study's, and a finest level the model refuses.
    ConvergenceSettings bad = settings;
    bad.refine->figures = {"v_v0_2"};
    Sweep t;
    t.steps = 4;
    const std::optional<std::string> figure = MakeConvergenceCases(t, bad);
    ASSERT_TRUE(figure);
    EXPECT_NE(figure->find("no figure \"v_v0_2\""), std::string::npos) << *figure;
    t.base.params.CircleCount = 100;
    bad.refine = ConvergenceRefinement{5, {}, {}};
    const std::optional<std::string> finest = MakeConvergenceCases(t, bad);
    ASSERT_TRUE(finest);
    EXPECT_EQ(finest->rfind("level ", 0), 0u) << *finest;
    // The budgets' bounds.
    EXPECT_TRUE(CheckMaxLevel(1, 2).ok());
    EXPECT_TRUE(CheckMaxLevel(5, 1).ok());
    for (const auto& [k, levels] : {std::pair{0, 2}, std::pair{6, 1}, std::pair{-1, 1}}) {
        EXPECT_FALSE(CheckMaxLevel(k, levels).ok()) << k;
    }
    EXPECT_TRUE(CheckTimeBudget(0.5L).ok());
    for (const Real minutes : {Real{0}, Real{-1}, std::nanl(""), kMaxTimeBudgetMinutes * 2}) {
        EXPECT_FALSE(CheckTimeBudget(minutes).ok()) << static_cast<double>(minutes);
    }
}

// One run's figures: the flux before any step through the section between
// two bore rings, names in their order, and the JSON read back to the bit.
TEST(ConvergenceTest, ARunsFiguresStartFromTheFluxAndReadBack) {
    TubeParams p;
    p.TubeSpeed = -1;
    TubeModel m = *TubeModel::Build(p, EvaluationMode::Double);
    const Real section = ConvergenceSection(m);
    EXPECT_GT(section, 0);
    EXPECT_LT(section, p.TubeLength / 2);
    ConvergenceSampler sampler(m, 0.1L, 2);
    for (int step = 0; step < 6; ++step) {
        ASSERT_EQ(m.RunStep(0.04L), StepStatus::Done);
        sampler.AfterStep(m);
    }
    const std::vector<ConvergenceFigure> figures = sampler.Figures();
    const std::vector<std::string> names = ConvergenceFigureNames(0);
    ASSERT_EQ(figures.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(figures[i].name, names[i]);
    }
    const FluxSection s = FluxThrough(*TubeModel::Build(p, EvaluationMode::Double), section);
    EXPECT_EQ(figures[0].value, *s.ratio);
    EXPECT_GT(figures[1].value, 0.5L);              // q_ratio: sampled at steps 4 and 6
    EXPECT_GT(figures[2].value, figures[3].value);  // the axis speed falls off the face
    EXPECT_GT(figures[8].value, 0);                 // circulation shed
    const std::optional<JsonValue> json = ParseJson(sampler.Json());
    ASSERT_TRUE(json);
    const std::optional<std::vector<ConvergenceFigure>> back = ConvergenceSampler::ReadJson(*json);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), figures.size());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        EXPECT_TRUE((*back)[i].value == figures[i].value ||
                    (std::isnan((*back)[i].value) && std::isnan(figures[i].value)))
            << names[i];
        EXPECT_EQ((*back)[i].se, figures[i].se) << names[i];
        EXPECT_EQ((*back)[i].batches, figures[i].batches) << names[i];
    }
    // The series of the axis speeds: a batch a sample so far, over |V0|.
    ASSERT_EQ(figures[2].batches.size(), 4u);  // the samples of steps 3 to 6
    EXPECT_EQ(figures[0].batches.size(), 0u);
    EXPECT_FALSE(ConvergenceSampler::ReadJson(*ParseJson("{\"figures\": [{\"name\": 1}]}")));
}

}  // namespace
}  // namespace tarvelon
