// The tracers from the window: "Эффективность улавливания…" refused when the
// setup does not read or pass its checks (nothing changes), an accepted
// setup released over the steps and drawn in the 3D view, on the map and in
// the chart of η(x) (its X50 the model's fit), the frozen-field estimate, the
// setup across "Применить", and the tracers switched off.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "ModalScript.h"
#include "WindowScripts.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/forms/uCapture.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uCaptureChart.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

using Fill = std::function<void(forms::TfrmCapture*)>;

// "Эффективность улавливания…" filled by `fill` and answered with "ОК"; true
// when the window took it and closed.
bool SetCapture(TForm1* f, const Fill& fill) {
    ModalScript script;
    script.Then<forms::TfrmCapture>([fill](forms::TfrmCapture* d) {
        fill(d);
        d->btnOk->click();
    });
    Item(f, "miCapture")->trigger();
    return script.Finished() && !script.TimedOut();
}

// The same refused: the message box's text (the window then cancelled).
QString Refusal(TForm1* f, const Fill& fill) {
    QString message;
    ModalScript script;
    script.Then<forms::TfrmCapture>([fill](forms::TfrmCapture* d) {
        fill(d);
        d->btnOk->click();
    });
    AnswerMessage(script, &message);
    script.Then<forms::TfrmCapture>([](forms::TfrmCapture* d) {
        if (d->isVisible()) {  // it stayed open with what was typed
            d->btnCancel->click();
        }
    });
    Item(f, "miCapture")->trigger();
    if (!script.Finished()) {
        return QStringLiteral("<not finished>");
    }
    return message;
}

// A row of six disks of R = 0.1 m from 0.05 to 0.6 m, 20 tracers a step,
// escape radius 1 m, capture depth 0.3 m.
void RowOfDisks(forms::TfrmCapture* d) {
    d->cbEnabled->setChecked(true);
    d->cbKind->setCurrentIndex(d->cbKind->findText(QStringLiteral("диск")));
    d->cbRow->setChecked(true);
    d->edX0->setText("0.05");
    d->edX1->setText("0.6");
    d->edN->setText("6");
    d->edRadius->setText("0.1");
    d->edCount->setText("20");
    d->rbPerStep->setChecked(true);
    d->edEscapeRadius->setText("1");
    d->edCaptureDepth->setText("0.3");
}

void SetPanel(TForm1* f, const char* edit, const char* text) {
    Edit(f, edit)->setText(QString::fromUtf8(text));
    Button(f, "btnSaveParams")->click();
}

std::size_t CountState(std::span<const Tracer> tracers, TracerState state) {
    return static_cast<std::size_t>(std::count_if(
        tracers.begin(), tracers.end(), [state](const Tracer& t) { return t.state == state; }));
}

std::size_t Dots(const scene::SceneObject& o) {
    return o.As<scene::PointsData>().Points.size();
}

}  // namespace

class CaptureTest : public QObject {
    Q_OBJECT

  private:
    Windows w;
    TForm1* f = nullptr;

  private slots:
    void initTestCase() {
        QVERIFY(SetUpApplication());
        w = CreateWindows();
        f = w.Form1.get();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        // The fast mode keeps the steps and the frozen estimate short.
        ChooseMode(f, 1);
        SetPanel(f, "edStreamSpeed", "1");
        QCOMPARE(f->Model().Params().StreamSpeed, 1.0L);
    }

    // A setup that does not read or does not pass gives its message and
    // changes nothing: neither the window's setup nor the model (its
    // tracers in flight and counts included).
    void badSetupChangesNothing() {
        QVERIFY(SetCapture(f, RowOfDisks));
        QVERIFY(StepOnce(f) && StepOnce(f));
        QVERIFY(!f->Model().Tracers.empty());
        const std::optional<TracerSetup> kept = f->CaptureSetup();
        const std::string before = ModelJson(f->Model());
        const auto counts = f->Model().TracerCounts;
        const std::size_t inFlight = f->Model().Tracers.size();

        const auto one = [](Fill extra) {
            return [extra](forms::TfrmCapture* d) {
                RowOfDisks(d);
                extra(d);
            };
        };
        const struct {
            Fill fill;
            const char* message;
        } cases[] = {
            {one([](auto* d) {
                 d->cbRow->setChecked(false);
                 d->edDistance->setText("abc");
             }),
             "Расстояние источника от торца должно быть неотрицательным числом"},
            {one([](auto* d) {
                 d->cbRow->setChecked(false);
                 d->edDistance->setText("-0.1");
             }),
             "Расстояние источника от торца должно быть неотрицательным числом"},
            {one([](auto* d) { d->edRadius->setText("0"); }),
             "Радиус источника должен быть положительным числом"},
            {one([](auto* d) { d->edX1->setText("0.01"); }),
             "Расстояния источника: X0,X1,N — два числа X0 < X1 и целое N от 2 до 1000"},
            {one([](auto* d) { d->edN->setText("1"); }),
             "Расстояния источника: X0,X1,N — два числа X0 < X1 и целое N от 2 до 1000"},
            {one([](auto* d) {
                 d->cbRow->setChecked(false);
                 d->edDistance->setText("0");
                 d->edRadius->setText("0.3");
             }),
             "Источник меченых частиц лежит в стенке трубы"},
            {one([](auto* d) { d->edCount->setText("0"); }),
             "Число меченых частиц за выпуск должно быть целым числом от 1 до 1000000"},
            {one([](auto* d) { d->edCount->setText("2.5"); }),
             "Число меченых частиц за выпуск должно быть целым числом от 1 до 1000000"},
            {one([](auto* d) { d->edFrom->setText("-1"); }),
             "Время начала выпуска должно быть неотрицательным числом"},
            {one([](auto* d) { d->edDiffusivity->setText("x"); }),
             "Коэффициент диффузии должен быть неотрицательным числом"},
            {one([](auto* d) { d->edSeed->setText("-5"); }), forms::kTracerSeedMessage},
            {one([](auto* d) { d->edCaptureDepth->setText("0.5"); }),
             "Глубина улавливания должна быть больше 0 и меньше половины длины трубы"},
            {one([](auto* d) { d->edEscapeRadius->setText("0.5"); }),
             "Радиус ухода должен быть больше расстояния от центра торца до источника"},
            {one([](auto* d) { d->edEscapeRadius->setText("далеко"); }),
             forms::kEscapeRadiusTextMessage},
            {one([](auto* d) { d->edTimeLimit->setText("0"); }),
             "Предельный возраст меченой частицы должен быть положительным числом"},
        };
        int i = 0;
        for (const auto& c : cases) {
            QCOMPARE(Refusal(f, c.fill), QString::fromUtf8(c.message));
            QVERIFY2(f->CaptureSetup() == kept, qPrintable(QString::number(i)));
            QCOMPARE(ModelJson(f->Model()), before);
            QVERIFY(f->Model().TracerCounts == counts);
            QCOMPARE(f->Model().Tracers.size(), inFlight);
            ++i;
        }
    }

    // An accepted setup restarts the tracers; a run releases them every step,
    // and the 3D view, the map and the chart draw what the model and the
    // window hold; the chart's X50 is the fit of the model's own figures.
    void runDrawsTheTracersEverywhere() {
        QVERIFY(SetCapture(f, RowOfDisks));
        QVERIFY(f->Model().Tracers.empty());
        QCOMPARE(f->Model().TracerCounts.size(), std::size_t(6));
        QVERIFY(f->FinishedTracers().empty());
        // The window offers the kept setup again, field for field.
        {
            forms::TfrmCapture* dialog = w.forms.frmCapture;
            dialog->Load(f->CaptureSetup(), f->Model().Params());
            const Result<std::optional<TracerSetup>> again = dialog->ReadSetup();
            QVERIFY(again.ok() && *again == f->CaptureSetup());
        }

        Item(f, "miVelocityMap")->trigger();
        forms::TfrmVelocityMap* map = w.forms.frmVelocityMap;
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        Item(f, "miCaptureChart")->trigger();
        forms::TfrmCaptureChart* chart = w.forms.frmCaptureChart;
        QVERIFY(chart->isVisible());

        // "Старт": the flow and the tracers from the beginning.
        QVERIFY(RunUntil(f, Button(f, "btnStart"), 40));
        const TubeModel& m = f->Model();
        const int steps = m.ModelStep;
        QVERIFY(steps >= 40);
        const CaptureFigures all = m.CaptureFiguresNow();
        QCOMPARE(all.released, std::int64_t(6 * 20 * steps));
        QVERIFY(all.captured > 0);
        QVERIFY(all.escaped > 0);
        // Every finished tracer of the run is kept (fewer than the bound).
        const std::span<const Tracer> finished = f->FinishedTracers();
        QCOMPARE(std::int64_t(finished.size()), all.captured + all.escaped);
        QCOMPARE(std::int64_t(CountState(finished, TracerState::Captured)), all.captured);

        // The 3D view: one dot a tracer, by state.
        scene::TubeScene& s = f->Scene();
        QCOMPARE(Dots(s.TracersInFlight), m.Tracers.size());
        QCOMPARE(std::int64_t(Dots(s.TracersCaptured)), all.captured);
        QCOMPARE(std::int64_t(Dots(s.TracersEscaped)), all.escaped);
        // The map: the same tracers in the half-plane.
        const std::vector<forms::TracerDot>& dots = map->TracerDots();
        QCOMPARE(dots.size(), m.Tracers.size() + finished.size());
        const Tracer& t = m.Tracers.front();
        QCOMPARE(dots.front().x, double(t.p.x));
        QCOMPARE(dots.front().r, std::hypot(double(t.p.y), double(t.p.z)));
        QVERIFY(dots.front().r >= 0);

        // The chart: each source's η and the fit of the model's figures.
        std::vector<Real> x;
        std::vector<CaptureFigures> figures;
        for (std::size_t i = 0; i < m.TracersSetup->sources.size(); ++i) {
            x.push_back(m.TracersSetup->sources[i].distance);
            figures.push_back(m.CaptureFiguresOf(i));
        }
        QCOMPARE(chart->Distances(), x);
        for (std::size_t i = 0; i < figures.size(); ++i) {
            QCOMPARE(chart->Figures()[i].captured, figures[i].captured);
            QCOMPARE(chart->Figures()[i].inFlight, figures[i].inFlight);
        }
        const std::optional<CaptureDistanceFit> fit = FitCaptureDistance(x, figures);
        QVERIFY(fit.has_value());
        QVERIFY(chart->Fit().has_value());
        QCOMPARE(chart->Fit()->x50, fit->x50);
        QCOMPARE(chart->X50Series->count(), 2);
        QCOMPARE(chart->X50Series->at(0).x(), double(fit->x50));
        QCOMPARE(chart->lbX50->text(), forms::CaptureDistanceTextRu(fit));
        int withEta = 0;
        for (const CaptureFigures& c : figures) {
            withEta += c.eta ? 1 : 0;
        }
        QCOMPARE(chart->EtaSeries->count(), withEta);
        // η ± se and those in flight: the chart's title and the status bar.
        const QString eta = forms::EtaText(all);
        QVERIFY(chart->chartView->chart()->title().startsWith(eta));
        QVERIFY(Label(f, "lbStatus")
                    ->text()
                    .contains(
                        QStringLiteral("Улавливание: %1, в полёте %2").arg(eta).arg(all.inFlight)));

        // "Стационарная оценка": the first release of each source followed.
        chart->btnFrozen->click();
        QVERIFY(chart->Frozen().has_value());
        QCOMPARE(chart->Frozen()->size(), std::size_t(6));
        for (const CaptureFigures& c : *chart->Frozen()) {
            QCOMPARE(c.released, std::int64_t(20));
            QCOMPARE(c.captured + c.escaped + c.inFlight, c.released);
        }
        QCOMPARE(chart->FrozenSeries->count() > 0, true);
        QVERIFY(chart->lbX50->text().contains(QStringLiteral("Стационарная оценка: ")));
        map->close();
    }

    // A map opened after the run has the tracers there are at once, before
    // another step.
    void mapOpenedLaterShowsTheTracers() {
        auto* map = w.forms.frmVelocityMap;
        map->close();
        QVERIFY(StepOnce(f) && StepOnce(f));
        QVERIFY(!f->Model().Tracers.empty());
        QVERIFY(map->TracerDots().empty());
        Item(f, "miVelocityMap")->trigger();
        QVERIFY(map->isVisible());
        QVERIFY(map->TracerDots().size() >=
                std::min(f->Model().Tracers.size(), forms::kMaxMapTracerDots));
        QVERIFY(QTest::qWaitFor([map] { return !map->Computing(); }, 60000));
        map->close();
    }

    // The case keeps the tracers' setup and the mode: a new window opening it
    // releases the same tracers in the same mode, and its capture window shows
    // the boxes as they were typed.
    void caseKeepsTheSetupAndTheMode() {
        QVERIFY(SetCapture(f, RowOfDisks));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tracers.json"));
        QVERIFY(f->SaveCase(path));
        const std::optional<TracerSetup> saved = f->CaptureSetup();
        QVERIFY(saved.has_value());

        Windows other = CreateWindows();
        TForm1* g = other.Form1.get();
        QVERIFY(!g->CaptureSetup());
        QVERIFY(g->OpenCase(path));
        QVERIFY(g->CaptureSetup() == saved);
        QVERIFY(g->Model().TracersSetup == saved);
        QCOMPARE(Combo(g, "cbPrecision")->currentIndex(), 1);
        QCOMPARE(g->Model().GetEvaluationMode(), EvaluationMode::Double);
        QVERIFY(!g->Modified());
        QStringList boxes;
        {
            ModalScript script;
            script.Then<forms::TfrmCapture>([&boxes](forms::TfrmCapture* d) {
                boxes << d->cbKind->currentText() << d->edX0->text() << d->edX1->text()
                      << d->edN->text() << d->edRadius->text() << d->edCount->text()
                      << d->edEscapeRadius->text() << d->edCaptureDepth->text();
                d->btnCancel->click();
            });
            Item(g, "miCapture")->trigger();
            QVERIFY(script.Finished());
        }
        QCOMPARE(boxes, QStringList({"диск", "0.05", "0.6", "6", "0.1", "20", "1", "0.3"}));
        // The mode is the case's: another choice is a change to save.
        ChooseMode(g, 0);
        QVERIFY(g->Modified());
        ChooseMode(g, 1);
        QVERIFY(!g->Modified());
    }

    // "Применить" keeps the setup and restarts the tracers; parameters the
    // setup no longer fits switch them off with a message.
    void applyKeepsOrDropsTheSetup() {
        const std::optional<TracerSetup> kept = f->CaptureSetup();
        QVERIFY(kept.has_value());
        Button(f, "btnSaveParams")->click();
        QVERIFY(f->CaptureSetup() == kept);
        QVERIFY(f->Model().TracersSetup == kept);
        QVERIFY(f->Model().Tracers.empty());
        QVERIFY(f->FinishedTracers().empty());
        QCOMPARE(Dots(f->Scene().TracersCaptured), std::size_t(0));
        QVERIFY(!w.forms.frmCaptureChart->Frozen().has_value());

        // The capture depth 0.3 m is not less than half a tube of 0.5 m.
        const QString message = OneMessage([this] { SetPanel(f, "edTubeLength", "0.5"); });
        QCOMPARE(message,
                 QStringLiteral("Меченые частицы отключены: Глубина улавливания должна быть "
                                "больше 0 и меньше половины длины трубы"));
        QCOMPARE(f->Model().Params().TubeLength, 0.5L);
        QVERIFY(!f->CaptureSetup());
        QVERIFY(!f->Model().TracersSetup);
        SetPanel(f, "edTubeLength", "1.0");
        QVERIFY(!f->Model().TracersSetup);  // off stays off
    }

    // Switched off in the window: the model releases nothing and every
    // picture is emptied.
    void switchingOffRemovesThem() {
        QVERIFY(SetCapture(f, RowOfDisks));
        QVERIFY(StepOnce(f) && StepOnce(f));
        QVERIFY(Dots(f->Scene().TracersInFlight) > 0);
        QVERIFY(SetCapture(f, [](forms::TfrmCapture* d) { d->cbEnabled->setChecked(false); }));
        QVERIFY(!f->CaptureSetup());
        QVERIFY(!f->Model().TracersSetup);
        QVERIFY(f->Model().Tracers.empty());
        scene::TubeScene& s = f->Scene();
        for (const scene::SceneObject* o :
             {&s.TracersInFlight, &s.TracersCaptured, &s.TracersEscaped}) {
            QCOMPARE(Dots(*o), std::size_t(0));
        }
        QVERIFY(w.forms.frmCaptureChart->Figures().empty());
        QVERIFY(StepOnce(f));
        QVERIFY(f->Model().Tracers.empty());
        QVERIFY(!Label(f, "lbStatus")->text().contains(QStringLiteral("Улавливание")));
    }
};

QTEST_MAIN(CaptureTest)
#include "CaptureTest.moc"
