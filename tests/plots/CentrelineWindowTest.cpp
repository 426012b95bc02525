// The window "Скорость на оси": the chart drawn from the tools' table, the
// average-speed points on the axis, the mean speed over time with its band,
// the range the window averages on, a bad range refused, and what it saves.
#include <QFile>
#include <QImage>
#include <QLegendMarker>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <string>

#include "ModalScript.h"
#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/plots/uCentreline.h"

using namespace tarvelon;
using namespace tarvelon::forms;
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

QValueAxis* Axis(const TfrmCentreline& w, Qt::Orientation o) {
    return qobject_cast<QValueAxis*>(w.chartView->chart()->axes(o).front());
}

// A model three steps into a run, averaging at a point on the axis 0.2 m in
// front of the face, one beside the axis and one behind the face.
TubeModel SteppedModel() {
    TubeModel model;
    model.SetAvgSpeedPoints(
        true, {MakePoint(0.7L, 0, 0), MakePoint(0.7L, 0.1L, 0), MakePoint(0.3L, 0, 0)});
    for (int i = 0; i < 3; ++i) {
        if (model.RunStep(0.04L) != StepStatus::Done) {
            qFatal("step failed");
        }
    }
    return model;
}

}  // namespace

class CentrelineWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void chartIsTheToolsTable() {
        const TubeModel model = SteppedModel();
        TfrmCentreline w;
        w.ShowFor(model);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Скорость на оси"));
        QVERIFY(!w.isModal());
        // Defaults: from the face to 2 D (D = 0.4 m) in 41 points.
        QCOMPARE(w.edX0->text(), QStringLiteral("0"));
        QCOMPARE(w.edX1->text(), QStringLiteral("0.8"));
        QCOMPARE(w.edN->text(), QStringLiteral("41"));

        const CentrelineTable t = MakeCentrelineTable(model, {0, 0.8L, 41});
        QCOMPARE(w.ModelSeries->count(), 41);
        QCOMPARE(w.PlainSeries->count(), 41);
        QCOMPARE(w.FlangedSeries->count(), 41);
        for (int i = 0; i < 41; ++i) {
            const CentrelineRow& r = t.rows[std::size_t(i)];
            const double x = double(r.xOverD);
            QCOMPARE(w.ModelSeries->at(i), QPointF(x, double(*r.vOverV0)));
            QCOMPARE(w.PlainSeries->at(i), QPointF(x, double(r.classic.plain / t.v0)));
            QCOMPARE(w.FlangedSeries->at(i), QPointF(x, double(r.classic.flanged / t.v0)));
        }
        QCOMPARE(w.ModelSeries->at(40).x(), 2.0);
        // The point sink has no value on the face; near it, it leaves the
        // chart, whose top stays near the other curves'.
        QVERIFY(w.SinkSeries->count() > 30);
        QVERIFY(w.SinkSeries->at(0).x() > 0);
        const QPointF lastSink = w.SinkSeries->at(w.SinkSeries->count() - 1);
        QCOMPARE(lastSink, QPointF(2.0, double(*t.rows.back().classic.sink / t.v0)));
        QVERIFY(Axis(w, Qt::Vertical)->max() < 2);
        QVERIFY(Axis(w, Qt::Vertical)->max() >= w.FlangedSeries->at(0).y());
        QCOMPARE(Axis(w, Qt::Horizontal)->titleText(), QStringLiteral("x/D"));
        QCOMPARE(Axis(w, Qt::Vertical)->titleText(), QStringLiteral("V/V0"));

        // Only the point on the axis in front of the face is a marker.
        QVERIFY(w.cbAvgPoints->isEnabled());
        QCOMPARE(w.AvgSeries->count(), 1);
        QCOMPARE(w.AvgSeries->at(0), QPointF(double((0.7L - 0.5L) / 0.4L),
                                             double(VectorLength(model.AvgSpeedMeans[0]))));
        QVERIFY(w.AvgSeries->isVisible());
        w.cbAvgPoints->setChecked(false);
        QVERIFY(!w.AvgSeries->isVisible());
        w.cbAvgPoints->setChecked(true);

        const QString png = dir_.filePath(QStringLiteral("centreline.png"));
        QVERIFY(w.SaveImage(png));
        QVERIFY(!QImage(png).isNull());
        QImage(png).save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".") +
                         QStringLiteral("/centreline-window.png"));
        const QString csv = dir_.filePath(QStringLiteral("centreline.csv"));
        QVERIFY(w.SaveData(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), CentrelineCsv(t));
    }

    void otherRangeAndBadInputs() {
        const TubeModel model = SteppedModel();
        TfrmCentreline w;
        w.ShowFor(model);
        w.edX0->setText(QStringLiteral("0.1"));
        w.edX1->setText(QStringLiteral("0.6"));
        w.edN->setText(QStringLiteral("11"));
        QTest::mouseClick(w.btnBuild, Qt::LeftButton);
        const CentrelineTable t = MakeCentrelineTable(model, {0.1L, 0.6L, 11});
        QCOMPARE(w.ModelSeries->count(), 11);
        QCOMPARE(w.SinkSeries->count(), 11);
        QCOMPARE(w.ModelSeries->at(10).y(), double(*t.rows[10].vOverV0));
        QVERIFY(Axis(w, Qt::Horizontal)->min() <= double(0.1L / 0.4L));
        QVERIFY(Axis(w, Qt::Horizontal)->max() >= 1.5);

        const struct {
            const char *x0, *x1, *n, *message;
        } bad[] = {
            {"0", "1", "1", "N должно быть не меньше 2"},
            {"0.5", "0.5", "5", "X1 должен быть больше X0"},
            {"-1", "1", "5", "X0 не может быть отрицательным"},
            {"0,1", "1", "5", "X0 и X1 должны быть числами, N — целым числом"},
            {"0", "", "5", "X0 и X1 должны быть числами, N — целым числом"},
        };
        for (const auto& c : bad) {
            w.edX0->setText(QString::fromUtf8(c.x0));
            w.edX1->setText(QString::fromUtf8(c.x1));
            w.edN->setText(QString::fromUtf8(c.n));
            QString text;
            ModalScript script(kAnswerWithinMs);
            AnswerMessage(script, &text);
            QTest::mouseClick(w.btnBuild, Qt::LeftButton);
            QVERIFY(script.Finished());
            QCOMPARE(text, QString::fromUtf8(c.message));
            // Nothing drawn: the chart and the table are those of before.
            QCOMPARE(w.ModelSeries->count(), 11);
            QCOMPARE(w.Table()->rows.size(), std::size_t{11});
        }
    }

    // A new opening draws from the model given then; a run going on after
    // it does not change what is drawn.
    void drawsFromACopy() {
        TubeModel model;
        TfrmCentreline w;
        w.ShowFor(model);
        const double before = w.ModelSeries->at(5).y();
        QVERIFY(!w.cbAvgPoints->isEnabled());
        QCOMPARE(w.AvgSeries->count(), 0);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(model.RunStep(0.04L) == StepStatus::Done);
        }
        QTest::mouseClick(w.btnBuild, Qt::LeftButton);
        QCOMPARE(w.ModelSeries->at(5).y(), before);
        w.ShowFor(model);
        QVERIFY(w.ModelSeries->at(5).y() != before);
    }

    // Following a model (the main window's), "Построить" draws it as it is
    // when pressed; the title names the step and the time drawn.
    void buildTakesTheFollowedModelAsItIsThen() {
        TubeModel model;
        TfrmCentreline w;
        w.Follow(&model);
        w.ShowFor(model);
        const QString title = w.chartView->chart()->title();
        QVERIFY2(title.endsWith("шаг 0, время 0.000 с"), qPrintable(title));
        const double before = w.ModelSeries->at(5).y();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(model.RunStep(0.04L) == StepStatus::Done);
        }
        QTest::mouseClick(w.btnBuild, Qt::LeftButton);
        QVERIFY(w.ModelSeries->at(5).y() != before);
        QCOMPARE(w.ModelSeries->at(5).y(), double(*w.Table()->rows[5].vOverV0));
        QCOMPARE(w.Table()->rows[5].vModel,
                 VectorLength(model.VelocityAt(
                     MakePoint(model.Params().TubeLength / 2 + w.Table()->rows[5].x, 0, 0))));
        QVERIFY(w.chartView->chart()->title().endsWith("шаг 3, время 0.120 с"));
    }

    // With a stream the model's curve is the signed axial velocity Vx / V0
    // (as the CSV's vx), negative towards the face, positive beyond the
    // point where the stream wins; without one |V| / V0 as before.
    void withAStreamTheSignedAxialVelocity() {
        TubeParams p;
        p.StreamSpeed = 2;
        std::optional<TubeModel> model = TubeModel::Build(p);
        QVERIFY(model);
        TfrmCentreline w;
        w.ShowFor(*model);
        const CentrelineTable& t = *w.Table();
        QCOMPARE(w.ModelSeries->count(), qsizetype(t.rows.size()));
        bool towards = false, away = false;
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            const double y = w.ModelSeries->at(qsizetype(i)).y();
            QCOMPARE(y, double(t.rows[i].vx / t.v0));
            towards = towards || y < 0;
            away = away || y > 0;
        }
        QVERIFY(towards && away);
        QCOMPARE(w.ModelSeries->name(), QStringLiteral("Модель, Vx/V0"));
        if (const QByteArray shots = qgetenv("TARVELON_SCREENSHOT_DIR"); !shots.isEmpty()) {
            QTest::qWait(50);  // the legend laid out anew
            w.grab().save(QString::fromLocal8Bit(shots) + "/centreline-stream.png");
        }
        QCOMPARE(Axis(w, Qt::Vertical)->titleText(), QStringLiteral("Vx/V0, V/V0"));
        QVERIFY(Axis(w, Qt::Vertical)->min() < 0);
        w.ShowFor(TubeModel());
        QCOMPARE(Axis(w, Qt::Vertical)->titleText(), QStringLiteral("V/V0"));
        QCOMPARE(w.ModelSeries->at(3).y(), double(*w.Table()->rows[3].vOverV0));
    }

    // A model averaging on the window's default range: the mean |V| / V0
    // and a band of 2 standard errors (closed where there are too few data),
    // with its legend and the caption; hidden again for a model without.
    void averagedCurveWithItsBand() {
        TubeModel model;
        AveragingSetup setup;
        setup.from = 0.08L;
        setup.axis = CentrelinePoints(model.Params(), TfrmCentreline::DefaultRange(model.Params()));
        model.SetAveraging(*CheckAveragingSetup(setup));
        for (int i = 0; i < 30; ++i) {
            QVERIFY(model.RunStep(0.04L) == StepStatus::Done);
        }
        const PointAverages& a = model.AxisAverages;
        QCOMPARE(a.Samples(), std::int64_t{29});  // from the 2nd step, t = 0.08 s

        TfrmCentreline w;
        w.ShowFor(model);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.Table()->averages);
        QVERIFY(w.MeanSeries->isVisible() && w.BandSeries->isVisible());
        QCOMPARE(w.MeanSeries->count(), 41);
        const double v0 = double(w.Table()->v0);
        int banded = 0;
        for (int i = 0; i < 41; ++i) {
            const std::size_t k = std::size_t(i);
            const double mean = double(a.Mean(k, Averaged::Speed)) / v0;
            QCOMPARE(w.MeanSeries->at(i), QPointF(double(w.Table()->rows[k].xOverD), mean));
            const Result<Real> error = a.Error(k, Averaged::Speed);
            const double e = error.ok() ? 2 * double(*error) / v0 : 0;
            banded += error.ok() && *error > 0 ? 1 : 0;
            QCOMPARE(w.BandSeries->upperSeries()->at(i).y(), mean + e);
            QCOMPARE(w.BandSeries->lowerSeries()->at(i).y(), mean - e);
            QVERIFY(Axis(w, Qt::Vertical)->max() >= mean + e);
        }
        QVERIFY2(banded > 0, "no point of the axis has a standard error");
        const QLegend* legend = w.chartView->chart()->legend();
        QVERIFY(legend->markers(w.MeanSeries).front()->isVisible());
        QCOMPARE(legend->markers(w.BandSeries).front()->label(), QStringLiteral("± 2 ст. ошибки"));
        QVERIFY2(w.lbAverages->text().startsWith(
                     "Среднее по времени с t = 0.08 с, 29 отсчётов; полоса ± 2 ст. ошибки"),
                 qPrintable(w.lbAverages->text()));
        const QImage picture = w.chartView->grab().toImage();
        QVERIFY(!picture.isNull());
        if (const QByteArray shots = qgetenv("TARVELON_SCREENSHOT_DIR"); !shots.isEmpty()) {
            picture.save(QString::fromLocal8Bit(shots) + "/centreline-averaged.png");
        }

        // Other points of the axis: no curve, and the caption says why.
        w.edN->setText(QStringLiteral("21"));
        QTest::mouseClick(w.btnBuild, Qt::LeftButton);
        QVERIFY(!w.Table()->averages);
        QVERIFY(!w.MeanSeries->isVisible() && !w.BandSeries->isVisible());
        QVERIFY(!legend->markers(w.MeanSeries).front()->isVisible());
        QVERIFY(w.lbAverages->text().contains("в других точках оси"));

        // No averaging: nothing of it.
        w.ShowFor(TubeModel());
        QVERIFY(!w.MeanSeries->isVisible() && !w.BandSeries->isVisible());
        QVERIFY(w.lbAverages->text().isEmpty());
    }

    // The points a run averages on: the range last drawn, while D stays;
    // the default range before any drawing and after D changed.
    void averagedRangeFollowsTheDrawnOne() {
        TubeModel model;
        TfrmCentreline w;
        const auto same = [](const CentrelineRange& a, const CentrelineRange& b) {
            return SameBits(a.x0, b.x0) && SameBits(a.x1, b.x1) && a.n == b.n;
        };
        QVERIFY(same(w.AveragedRange(model.Params()), {0, 0.8L, 41}));
        w.ShowFor(model);
        w.edX0->setText(QStringLiteral("0.1"));
        w.edX1->setText(QStringLiteral("0.6"));
        w.edN->setText(QStringLiteral("11"));
        QTest::mouseClick(w.btnBuild, Qt::LeftButton);
        QVERIFY(same(w.AveragedRange(model.Params()), *ReadCentrelineRange("0.1", "0.6", "11")));
        // A range that does not read leaves the one drawn.
        w.edN->setText(QStringLiteral("x"));
        {
            QString text;
            ModalScript script(kAnswerWithinMs);
            AnswerMessage(script, &text);
            QTest::mouseClick(w.btnBuild, Qt::LeftButton);
            QVERIFY(script.Finished());
        }
        QCOMPARE(w.AveragedRange(model.Params()).n, 11);
        TubeParams wide = model.Params();
        wide.TubeRadius = 0.25L;
        QVERIFY(same(w.AveragedRange(wide), {0, 2 * (2 * wide.TubeRadius), 41}));
    }

  private:
    QTemporaryDir dir_;
};

QTEST_MAIN(CentrelineWindowTest)
#include "CentrelineWindowTest.moc"
