// The window "Графики": what it records of a run, the series drawn from it
// (thinned when long), when it draws, the points shown, and the picture and
// the data it saves.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ModalScript.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/plots/ThinLine.h"
#include "tarvelon/plots/uPlots.h"

using namespace tarvelon;
using namespace tarvelon::forms;
using tarvelon::forms::test::AnswerFileDialog;
using tarvelon::forms::test::ModalScript;

namespace {

// On a busy machine the first file dialog can take seconds to open: the
// answers wait long enough that a slow dialog is still answered.
constexpr int kAnswerWithinMs = 60000;

void AnswerMessage(ModalScript& script, QString* text) {
    script.Then<QMessageBox>([text](QMessageBox* box) {
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

double Speed(const T3dVector& v) {
    return static_cast<double>(VectorLength(v));
}

// What the model held after each step, as the test saw it.
struct Seen {
    std::int32_t step;
    Real time;
    std::size_t freeFrames;
    double seconds;
    T3dVectorArray last, means;
};

const T3dPointArray kTwoPoints = {MakePoint(0.7L, 0.1L, 0), MakePoint(0.6L, 0, 0)};

// n steps of the model, each handed to the window.
std::vector<Seen> Run(TubeModel& model, TfrmPlots& w, int n) {
    std::vector<Seen> seen;
    for (int i = 0; i < n; ++i) {
        if (model.RunStep(0.04L) != StepStatus::Done) {
            return seen;
        }
        const double seconds = 0.001 * (i + 1);
        w.AddStep(model, seconds);
        seen.push_back({model.ModelStep, model.ModelTime, model.FreeFrames.size(), seconds,
                        model.AvgSpeedLast, model.AvgSpeedMeans});
    }
    return seen;
}

bool SameReal(const std::string& cell, Real value) {
    const std::optional<Real> v = ParseReal(cell);
    return v && SameBits(*v, value);
}

}  // namespace

class PlotsTest : public QObject {
    Q_OBJECT

  public:
    // Qt's own file dialogs, which the tests answer through their widgets.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void seriesFollowTheRun() {
        TubeModel model;
        model.SetAvgSpeedPoints(true, kTwoPoints);
        TfrmPlots w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Графики"));
        QVERIFY(!w.isModal());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::vector<Seen> seen = Run(model, w, 20);
        QCOMPARE(seen.size(), std::size_t{20});

        QCOMPARE(w.Record().Steps().size(), std::size_t{20});
        QCOMPARE(w.lstPoints->count(), 2);
        QCOMPARE(w.lstPoints->item(0)->text(), QStringLiteral("Точка 1 (0.7; 0.1; 0)"));
        QCOMPARE(w.lstPoints->item(1)->text(), QStringLiteral("Точка 2 (0.6; 0; 0)"));
        for (std::size_t p = 0; p < 2; ++p) {
            QLineSeries* last = w.SpeedSeries(p);
            QLineSeries* mean = w.MeanSeries(p);
            QCOMPARE(last->count(), 20);
            QCOMPARE(mean->count(), 20);
            QCOMPARE(mean->pen().color(), last->pen().color());
            QCOMPARE(mean->pen().style(), Qt::DashLine);
            for (int i = 0; i < 20; ++i) {
                const Seen& s = seen[static_cast<std::size_t>(i)];
                QCOMPARE(last->at(i).x(), double(s.step));
                QCOMPARE(last->at(i).y(), Speed(s.last[p]));
                QCOMPARE(mean->at(i).y(), Speed(s.means[p]));
            }
            // The last sample and the mean differ once the flow has moved.
            QVERIFY(last->at(19).y() != mean->at(19).y());
            QVERIFY(last->at(19).y() > 0);
        }
        QCOMPARE(w.FreeFramesSeries()->count(), 20);
        QCOMPARE(w.StepTimeSeries()->count(), 20);
        for (int i = 0; i < 20; ++i) {
            const Seen& s = seen[static_cast<std::size_t>(i)];
            QCOMPARE(w.FreeFramesSeries()->at(i), QPointF(double(s.time), double(s.freeFrames)));
            QCOMPARE(w.StepTimeSeries()->at(i), QPointF(double(s.step), s.seconds));
        }
        QVERIFY(seen.back().freeFrames > seen.front().freeFrames);

        // The axes take in every value drawn.
        auto* y = qobject_cast<QValueAxis*>(w.chartSpeed->chart()->axes(Qt::Vertical).front());
        auto* x = qobject_cast<QValueAxis*>(w.chartSpeed->chart()->axes(Qt::Horizontal).front());
        QVERIFY(x->min() <= 1.0 && x->min() > -5);
        QVERIFY(x->max() >= 20.0 && x->max() < 30);
        for (std::size_t p = 0; p < 2; ++p) {
            for (const QPointF& point : w.SpeedSeries(p)->points()) {
                QVERIFY(point.y() <= y->max());
            }
        }
        QCOMPARE(w.chartSpeed->chart()->axes(Qt::Vertical).front()->titleText(),
                 QStringLiteral("Скорость, м/с"));
        QCOMPARE(w.chartFreeFrames->chart()->axes(Qt::Horizontal).front()->titleText(),
                 QStringLiteral("Время, с"));
        QCOMPARE(w.chartStepTime->chart()->axes(Qt::Vertical).front()->titleText(),
                 QStringLiteral("Время шага, с"));

        // The picture and the data, through the buttons and their dialogs.
        const QString png = dir_.filePath(QStringLiteral("plots.png"));
        const QString csv = dir_.filePath(QStringLiteral("plots.csv"));
        {
            ModalScript script(kAnswerWithinMs);
            AnswerFileDialog(script, png);
            QTest::mouseClick(w.btnSaveImage, Qt::LeftButton);
            QVERIFY(script.Finished());
            QVERIFY(!script.TimedOut());
        }
        {
            ModalScript script(kAnswerWithinMs);
            AnswerFileDialog(script, csv);
            QTest::mouseClick(w.btnSaveData, Qt::LeftButton);
            QVERIFY(script.Finished());
            QVERIFY(!script.TimedOut());
        }
        const QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), w.chartsArea->grab().size());
        image.save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".") +
                   QStringLiteral("/plots-window.png"));

        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 21);
        QCOMPARE(lines[0].toStdString(), HistoryHeader(2, 2));
        QCOMPARE(
            lines[0],
            QStringLiteral("step,time,free_frames,probe1_vx,probe1_vy,probe1_vz,probe2_vx,"
                           "probe2_vy,probe2_vz,avg1_vx,avg1_vy,avg1_vz,avg2_vx,avg2_vy,avg2_vz"));
        for (int i = 0; i < 20; ++i) {
            const Seen& s = seen[static_cast<std::size_t>(i)];
            const std::vector<std::string> cells = SplitCommas(lines[i + 1].toStdString());
            QCOMPARE(cells.size(), std::size_t{15});
            QCOMPARE(cells[0], std::to_string(s.step));
            QVERIFY(SameReal(cells[1], s.time));
            QCOMPARE(cells[2], std::to_string(s.freeFrames));
            for (std::size_t p = 0; p < 2; ++p) {
                const T3dVector& l = s.last[p];
                const T3dVector& m = s.means[p];
                QVERIFY(SameReal(cells[3 + 3 * p], l.x));
                QVERIFY(SameReal(cells[4 + 3 * p], l.y));
                QVERIFY(SameReal(cells[5 + 3 * p], l.z));
                QVERIFY(SameReal(cells[9 + 3 * p], m.x));
                QVERIFY(SameReal(cells[10 + 3 * p], m.y));
                QVERIFY(SameReal(cells[11 + 3 * p], m.z));
            }
        }
    }

    // A step that does not follow the last one, or other points, start the
    // record over; a step that follows goes on.
    void recordStartsOver() {
        TubeModel model;
        model.SetAvgSpeedPoints(true, kTwoPoints);
        TfrmPlots w;
        Run(model, w, 5);
        QCOMPARE(w.SpeedSeries(0)->count(), 5);

        QVERIFY(model.ResetRun() == SolveStatus::Solved);
        Run(model, w, 3);
        QCOMPARE(w.Record().Steps().size(), std::size_t{3});
        QCOMPARE(w.Record().Steps().front().step, 1);
        QCOMPARE(w.SpeedSeries(1)->count(), 3);
        QCOMPARE(w.FreeFramesSeries()->count(), 3);
        QCOMPARE(w.StepTimeSeries()->count(), 3);
        QCOMPARE(w.SpeedSeries(0)->at(0).x(), 1.0);

        // A step skipped (the model stepped without the window) starts over too.
        QVERIFY(model.RunStep(0.04L) == StepStatus::Done);
        Run(model, w, 1);
        QCOMPARE(w.Record().Steps().size(), std::size_t{1});
        QCOMPARE(w.Record().Steps().front().step, 5);

        // Three points now, the first of them moved.
        const T3dPointArray three = {MakePoint(0.65L, 0.1L, 0), MakePoint(0.6L, 0, 0),
                                     MakePoint(0.8L, 0, 0.1L)};
        model.SetAvgSpeedPoints(true, three);
        Run(model, w, 2);
        QCOMPARE(w.Record().Steps().size(), std::size_t{2});
        QCOMPARE(w.Record().Points().size(), std::size_t{3});
        QCOMPARE(w.lstPoints->count(), 3);
        QCOMPARE(w.SpeedSeries(2)->count(), 2);
        // Every point's series is on the chart once: the old ones went.
        QCOMPARE(w.chartSpeed->chart()->series().size(), 6);

        // The same number of points elsewhere: the captions follow.
        model.SetAvgSpeedPoints(true, {MakePoint(0.9L, 0, 0), three[1], three[2]});
        Run(model, w, 1);
        QCOMPARE(w.Record().Steps().size(), std::size_t{1});
        QCOMPARE(w.lstPoints->item(0)->text(), QStringLiteral("Точка 1 (0.9; 0; 0)"));
        QCOMPARE(w.SpeedSeries(0)->count(), 1);

        // Averaging off: no points, the other charts go on.
        model.SetAvgSpeedPoints(false, {});
        Run(model, w, 2);
        QCOMPARE(w.lstPoints->count(), 0);
        QCOMPARE(w.FreeFramesSeries()->count(), 2);

        w.Clear();
        QVERIFY(w.Record().Steps().empty());
        QCOMPARE(w.FreeFramesSeries()->count(), 0);
        QCOMPARE(w.StepTimeSeries()->count(), 0);
    }

    // Steps of the fast mode are labelled in the title and the CSV, until the
    // record starts over.
    void fastStepsAreLabelled() {
        TubeModel model;
        model.SetAvgSpeedPoints(true, kTwoPoints);
        TfrmPlots w;
        Run(model, w, 2);
        QCOMPARE(w.windowTitle(), QStringLiteral("Графики"));
        QVERIFY(w.Record().Csv().rfind("step,", 0) == 0);
        model.SetEvaluationMode(EvaluationMode::Double);
        Run(model, w, 1);
        QCOMPARE(w.windowTitle(), QStringLiteral("Графики — быстрый расчёт (double)"));
        const std::string csv = w.Record().Csv();
        QVERIFY(csv.rfind("# precision: double (", 0) == 0);
        QVERIFY(csv.find("\nstep,") != std::string::npos);
        // A tree step is the tree mode's, never called double.
        model.SetEvaluationMode(EvaluationMode::Tree);
        Run(model, w, 1);
        QCOMPARE(w.windowTitle(), QStringLiteral("Графики — быстрый расчёт (double, дерево)"));
        QVERIFY(w.Record().Csv().find("\n# precision: tree (") != std::string::npos);
        w.Clear();
        QCOMPARE(w.windowTitle(), QStringLiteral("Графики"));
        Run(model, w, 1);
        QCOMPARE(w.windowTitle(), QStringLiteral("Графики — быстрый расчёт (дерево)"));
        const std::string tree = w.Record().Csv();
        QVERIFY(tree.rfind("# precision: tree (", 0) == 0);
        QVERIFY(tree.find("double") == std::string::npos);
    }

    // The list chooses the points drawn: the first five at first.
    void listChoosesThePoints() {
        TubeModel model;
        T3dPointArray points;
        for (int i = 0; i < 7; ++i) {
            points.push_back(MakePoint(0.55L + 0.05L * i, 0, 0));
        }
        model.SetAvgSpeedPoints(true, points);
        TfrmPlots w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Run(model, w, 3);
        for (int i = 0; i < 7; ++i) {
            const bool shown = i < TfrmPlots::kPointsShownAtFirst;
            QCOMPARE(w.lstPoints->item(i)->checkState(), shown ? Qt::Checked : Qt::Unchecked);
            QCOMPARE(w.SpeedSeries(std::size_t(i))->isVisible(), shown);
            QCOMPARE(w.MeanSeries(std::size_t(i))->isVisible(), shown);
        }
        w.lstPoints->item(0)->setCheckState(Qt::Unchecked);
        w.lstPoints->item(6)->setCheckState(Qt::Checked);
        QVERIFY(!w.SpeedSeries(0)->isVisible());
        QVERIFY(!w.MeanSeries(0)->isVisible());
        QVERIFY(w.SpeedSeries(6)->isVisible());
        QVERIFY(w.MeanSeries(6)->isVisible());
        // Hidden series keep their points, so showing them again costs nothing.
        QCOMPARE(w.SpeedSeries(0)->count(), 3);
        // The choice survives the next step.
        Run(model, w, 1);
        QVERIFY(!w.SpeedSeries(0)->isVisible());
        QVERIFY(w.SpeedSeries(6)->isVisible());
        // The legend names the points shown, each once.
        QStringList named;
        for (QLegendMarker* marker : w.chartSpeed->chart()->legend()->markers()) {
            if (marker->isVisible()) {
                named.append(marker->label());
            }
        }
        QCOMPARE(named, QStringList({QStringLiteral("Точка 2"), QStringLiteral("Точка 3"),
                                     QStringLiteral("Точка 4"), QStringLiteral("Точка 5"),
                                     QStringLiteral("Точка 7")}));
        QTest::qWait(100);
        w.grab().save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".") +
                      QStringLiteral("/plots-window-list.png"));
    }

    // Without average-speed points the window says how to set them, in the
    // speed chart's place; with points the chart is back, and the other
    // charts draw all along.
    void hintWithoutPoints() {
        const QString hint =
            QStringLiteral("Задайте точки средней скорости: Сред. скорость → Задать параметры");
        TfrmPlots w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto hintShown = [&w] {
            return w.lbNoPoints->isVisible() && !w.chartSpeed->isVisible();
        };
        QCOMPARE(w.lbNoPoints->text(), hint);
        QVERIFY(hintShown());  // nothing recorded yet

        TubeModel model;
        Run(model, w, 2);
        QVERIFY(hintShown());
        QCOMPARE(w.FreeFramesSeries()->count(), 2);
        QVERIFY(w.chartFreeFrames->isVisible() && w.chartStepTime->isVisible());
        w.grab().save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".") +
                      QStringLiteral("/plots-window-no-points.png"));

        model.SetAvgSpeedPoints(true, kTwoPoints);
        Run(model, w, 2);
        QVERIFY(!w.lbNoPoints->isVisible());
        QVERIFY(w.chartSpeed->isVisible());

        model.SetAvgSpeedPoints(false, {});
        Run(model, w, 1);
        QVERIFY(hintShown());
        model.SetAvgSpeedPoints(true, kTwoPoints);
        Run(model, w, 1);
        QVERIFY(!hintShown() && w.chartSpeed->isVisible());
        w.Clear();
        QVERIFY(hintShown());
    }

    // A line thinned for drawing: every point while few; past the limit the
    // lowest and highest of each bucket, so the drawing stays bounded and
    // keeps the first and last points and every extreme.
    void thinLineKeepsItsShape() {
        const struct {
            const char* name;
            std::size_t buckets, points;
        } cases[] = {
            {"fewer than the limit", 8, 7},
            {"at the limit", 8, 8},
            {"one merge", 8, 9},
            {"many merges", 8, 1000},
            {"odd limit", 7, 333},
            {"the default limit", ThinLine::kDefaultBuckets, 100000},
        };
        for (const auto& c : cases) {
            ThinLine line(c.buckets);
            std::vector<LinePoint> all;
            for (std::size_t i = 0; i < c.points; ++i) {
                // A wave with a spike up and one down.
                double y = std::sin(0.05 * double(i));
                y += i == c.points / 3 ? 10 : 0;
                y -= i == 2 * c.points / 3 ? 10 : 0;
                all.push_back({double(i + 1), y});
                line.Add(all.back().x, all.back().y);
            }
            const std::vector<LinePoint> drawn = line.Points();
            QVERIFY2(!drawn.empty(), c.name);
            QCOMPARE(line.Added(), c.points);
            if (c.points < c.buckets) {
                QVERIFY2(drawn == all, c.name);
                QCOMPARE(line.Merges(), std::uint64_t{0});
                continue;
            }
            QVERIFY2(line.Merges() > 0 && line.Stride() > 1, c.name);
            QVERIFY2(drawn.size() <= 2 * c.buckets + 3, c.name);
            QVERIFY2(drawn.front() == all.front() && drawn.back() == all.back(), c.name);
            for (std::size_t i = 1; i < drawn.size(); ++i) {
                QVERIFY2(drawn[i].x > drawn[i - 1].x, c.name);
            }
            // Every drawn point is a point of the line, and the extremes are drawn.
            for (const LinePoint& p : drawn) {
                QVERIFY2(p == all[static_cast<std::size_t>(p.x) - 1], c.name);
            }
            const auto [lo, hi] = std::minmax_element(
                all.begin(), all.end(), [](LinePoint a, LinePoint b) { return a.y < b.y; });
            QVERIFY2(std::find(drawn.begin(), drawn.end(), *lo) != drawn.end(), c.name);
            QVERIFY2(std::find(drawn.begin(), drawn.end(), *hi) != drawn.end(), c.name);
        }
        ThinLine line(4);
        for (int i = 0; i < 50; ++i) {
            line.Add(i, i);
        }
        line.Clear();
        QVERIFY(line.Points().empty());
        QCOMPARE(line.Stride(), std::size_t{1});
        line.Add(1, 2);
        QVERIFY((line.Points() == std::vector<LinePoint>{{1, 2}}));
    }

    // A long run: the record keeps every step, the charts draw a bounded
    // number of points ending at the last step; recording draws nothing,
    // Refresh draws only a shown window with new steps, and showing the
    // window draws what was recorded while it was hidden.
    void longRunIsThinnedAndDrawnOnRefresh() {
        constexpr int kSteps = 20000;
        TubeModel model;
        model.SetAvgSpeedPoints(true, kTwoPoints);
        QVERIFY(model.RunStep(0.04L) == StepStatus::Done);
        TfrmPlots w;
        // The model's step counted on by hand: the samples stay, the steps follow.
        for (int i = 0; i < kSteps; ++i) {
            w.RecordStep(model, 0.001 * (1 + i % 7));
            ++model.ModelStep;
            model.ModelTime += 0.04L;
        }
        QCOMPARE(w.Redraws(), 0);
        QCOMPARE(w.SpeedSeries(0)->count(), 0);
        w.Refresh();  // hidden: nothing
        QCOMPARE(w.Redraws(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Redraws(), 1);
        w.Refresh();  // nothing new
        QCOMPARE(w.Redraws(), 1);

        const PlotStep& lastStep = w.Record().Steps().back();
        QCOMPARE(w.Record().Steps().size(), std::size_t{kSteps});
        for (QLineSeries* s :
             {w.SpeedSeries(0), w.MeanSeries(1), w.FreeFramesSeries(), w.StepTimeSeries()}) {
            QVERIFY2(s->count() > 100 && s->count() <= 2 * int(ThinLine::kDefaultBuckets) + 3,
                     qPrintable(QString::number(s->count())));
        }
        QCOMPARE(w.SpeedSeries(0)->points().back(),
                 QPointF(lastStep.step, Speed(lastStep.last[0])));
        QCOMPARE(w.StepTimeSeries()->points().back().x(), double(lastStep.step));
        QCOMPARE(w.FreeFramesSeries()->points().back().x(), double(lastStep.time));
        // The step times 0.001..0.007 s: both extremes drawn.
        double lo = 1, hi = 0;
        for (const QPointF& p : w.StepTimeSeries()->points()) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
        QCOMPARE(lo, 0.001);
        QCOMPARE(hi, 0.001 * 7);

        // Steps added while shown appear at the next Refresh, appended.
        for (int i = 0; i < 3; ++i) {
            w.RecordStep(model, 0.002);
            ++model.ModelStep;
        }
        w.Refresh();
        QCOMPARE(w.Redraws(), 2);
        QCOMPARE(w.SpeedSeries(0)->points().back().x(), double(model.ModelStep - 1));
        // The data keeps every step.
        const std::string csv = w.Record().Csv();
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), std::ptrdiff_t{kSteps + 3 + 1});
    }

    void fileThatCannotBeWrittenIsNamed() {
        TubeModel model;
        TfrmPlots w;
        Run(model, w, 2);
        const QString path = dir_.filePath(QStringLiteral("no/such/folder/plots.csv"));
        QString text;
        ModalScript script(kAnswerWithinMs);
        AnswerMessage(script, &text);
        QVERIFY(!w.SaveData(path));
        QVERIFY(script.Finished());
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY(!QFileInfo::exists(path));

        QString imageText;
        ModalScript imageScript(kAnswerWithinMs);
        AnswerMessage(imageScript, &imageText);
        QVERIFY(!w.SaveImage(dir_.filePath(QStringLiteral("no/such/plots.png"))));
        QVERIFY(imageScript.Finished());
        QVERIFY2(imageText.contains(QStringLiteral("plots.png")), qPrintable(imageText));
    }

  private:
    QTemporaryDir dir_;
};

QTEST_MAIN(PlotsTest)
#include "PlotsTest.moc"
