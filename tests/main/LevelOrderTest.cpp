// The level and the step order from the window: "Порядок шага" moves the
// free frames by Heun's scheme with the model's bits, and a case, a
// checkpoint, the status bar and the charts' CSV keep or name it; "Уровень
// измельчения…" sets the panel and the step size to level k of the current
// case by the batch tool's rule and applies them, and refuses what does not
// pass with a message and nothing changed; the window keeps the level it
// applied or opened, names it in its checkpoints, the recovery file, the
// ParaView series and the status bar, and drops it once the case is no level
// of anything.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "../app/BatchRun.h"
#include "WindowScripts.h"
#include "tarvelon/analysis/Convergence.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/main/RecoveryFile.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uPlots.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The circulations and the free frames, bit for bit.
bool SameFlow(const TubeModel& a, const TubeModel& b) {
    const auto same = [](const T3dPoint& p, const T3dPoint& q) {
        return SameBits(p.x, q.x) && SameBits(p.y, q.y) && SameBits(p.z, q.z);
    };
    if (a.ModelStep != b.ModelStep || a.Gammas.size() != b.Gammas.size() ||
        a.FreeFrames.size() != b.FreeFrames.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.Gammas.size(); ++i) {
        if (!SameBits(a.Gammas[i], b.Gammas[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.FreeFrames.size(); ++i) {
        const TVortexFrame &fa = a.FreeFrames[i], &fb = b.FreeFrames[i];
        if (!SameBits(fa.Gamma, fb.Gamma) || fa.Ribs.size() != fb.Ribs.size()) {
            return false;
        }
        for (std::size_t k = 0; k < fa.Ribs.size(); ++k) {
            if (!same(fa.Ribs[k].a, fb.Ribs[k].a) || !same(fa.Ribs[k].b, fb.Ribs[k].b)) {
                return false;
            }
        }
    }
    return true;
}

// The default model after `steps` steps of 0.04 s moved by `order`.
TubeModel Stepped(std::int32_t order, int steps) {
    TubeModel m = *TubeModel::Build(TubeParams{});
    m.SetStepOrder(order);
    for (int i = 0; i < steps && m.RunStep(0.04L) == StepStatus::Done; ++i) {
    }
    return m;
}

QString StatusText(const TForm1* f) {
    return Label(f, "lbStatus")->text();
}

// The level a checkpoint's state carries (0 when it has none; -1 when the
// file does not read).
std::int32_t StateLevel(const QString& path) {
    const Result<Checkpoint> read = ReadCheckpoint(FileText(path).toStdString());
    return read.ok() ? read->state.Level : -1;
}

constexpr const char* kLevelOne = " | Уровень измельчения: 1";

}  // namespace

class LevelOrderTest : public QObject {
    Q_OBJECT

  private:
    Windows w;
    TForm1* f = nullptr;
    QTemporaryDir dir;

  private slots:
    void initTestCase() {
        QVERIFY(SetUpApplication());
        QVERIFY(dir.isValid());
        w = CreateWindows();
        f = w.Form1.get();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
    }

    void theSecondOrderIsTheModelsAndIsKept() {
        Item(f, "miPlots")->trigger();
        QCOMPARE(f->StepOrder(), 1);
        Item(f, "miStepOrder2")->trigger();
        QVERIFY(Item(f, "miStepOrder2")->isChecked());
        QCOMPARE(f->Model().GetStepOrder(), 2);
        QVERIFY(StatusText(f).contains(" | Порядок шага: 2"));
        Edit(f, "edStep")->setText("0.04");
        for (int i = 0; i < 3; ++i) {
            QVERIFY(StepOnce(f));
        }
        // The model's own second-order steps, not the first-order ones.
        const TubeModel second = Stepped(2, 3);
        QVERIFY(SameFlow(f->Model(), second));
        QVERIFY(!SameFlow(f->Model(), Stepped(1, 3)));
        QVERIFY(StatusText(f).contains(" | Порядок шага: 2"));
        QVERIFY(w.forms.frmPlots->Record().Csv().find("# step order: 2\n") != std::string::npos);
        QVERIFY(w.forms.frmPlots->windowTitle().endsWith(", порядок шага 2"));

        // A case and a checkpoint keep it; opened, they bring it back.
        const QString casePath = dir.filePath("order.json");
        const QString statePath = dir.filePath("order-state.json");
        QVERIFY(f->SaveCheckpoint(statePath));
        QVERIFY(f->SaveCase(casePath));
        QVERIFY(FileText(casePath).contains("\"step_order\": 2"));
        QVERIFY(FileText(statePath).contains("\"step_order\": 2"));
        Item(f, "miStepOrder1")->trigger();
        QCOMPARE(f->Model().GetStepOrder(), 1);
        QVERIFY(f->Modified());
        QVERIFY(!StatusText(f).contains("Порядок шага"));
        QVERIFY(f->OpenCheckpoint(statePath));
        QCOMPARE(f->StepOrder(), 2);
        QCOMPARE(f->Model().GetStepOrder(), 2);
        Item(f, "miStepOrder1")->trigger();
        QVERIFY(f->OpenCase(casePath));
        QCOMPARE(f->StepOrder(), 2);
        QVERIFY(Item(f, "miStepOrder2")->isChecked());
        QCOMPARE(f->Model().GetStepOrder(), 2);
        Item(f, "miStepOrder1")->trigger();
        QVERIFY(FileText(casePath).contains("\"step_order\": 2"));
        w.forms.frmPlots->hide();
    }

    void aLevelIsTheBatchToolsRule() {
        QVERIFY(Item(f, "miLevel") != nullptr);
        // The current case: the defaults, a step of 0.04 s.
        const TubeParams base = f->Model().Params();
        Edit(f, "edStep")->setText("0.04");
        QVERIFY(f->ApplyLevel(2));
        // Level 2 by hand: four times the rings, the ribs and the disk's
        // sectors, a quarter of H and of the step.
        TubeParams want = base;
        want.CircleCount = 4 * base.CircleCount;
        want.CircleRibsCount = 4 * base.CircleRibsCount;
        want.DiskSectors = 4 * base.DiskSectors;
        want.H = base.H / 4;
        QVERIFY(f->Model().Params() == want);
        QCOMPARE(f->Model().ModelStep, 0);
        QCOMPARE(Edit(f, "edCircleCount")->text(), QString::number(want.CircleCount));
        QCOMPARE(Edit(f, "edCircleRibsCount")->text(), QString::number(want.CircleRibsCount));
        QCOMPARE(Edit(f, "edH")->text(), Q(FormatShortest(want.H)));
        QCOMPARE(Edit(f, "edStep")->text(), QString("0.01"));

        // Refused, each with its message, the panel, the step box and the
        // model as they were: a step size that does not read, and a level
        // too fine for the model's bound.
        const struct {
            const char* step;
            std::int32_t level;
            QString message;
        } faults[] = {
            {"abc", 1, Q(ReadStepSize("abc").message())},
            {"0.01", 5, "Уровень 5: Слишком мелкая дискретизация"},
        };
        for (const auto& fault : faults) {
            Edit(f, "edStep")->setText(fault.step);
            bool applied = true;
            const QString message = OneMessage([&] { applied = f->ApplyLevel(fault.level); });
            QVERIFY2(message.startsWith(fault.message), qPrintable(message));
            QVERIFY(!applied);
            QVERIFY(f->Model().Params() == want);
            QCOMPARE(Edit(f, "edCircleCount")->text(), QString::number(want.CircleCount));
            QCOMPARE(Edit(f, "edStep")->text(), QString(fault.step));
        }
    }

    // The level applied goes into what the window writes and comes back with
    // an opened checkpoint; a case, other parameters applied by hand or a
    // run at another step size make it 0 again.
    void theWindowKeepsItsLevel() {
        const QString base = dir.filePath("base.json");
        CaseData baseCase;
        baseCase.run.dt = 0.04L;
        std::string message;
        QVERIFY(WriteFileAtomically(base.toStdString(), WriteCase(baseCase), message));
        QVERIFY(f->OpenCase(base));
        QVERIFY(!StatusText(f).contains("Уровень измельчения"));

        QVERIFY(f->ApplyLevel(1));
        QVERIFY(StatusText(f).contains(kLevelOne));
        const QString series = dir.filePath("series");
        QVERIFY(f->ExportParaView(series, 1));
        const QString history = dir.filePath("level-history.csv");
        QVERIFY(f->StartHistory(history));
        QVERIFY(StepOnce(f));
        const QByteArray label =
            "<DataArray type=\"Int32\" Name=\"Level\" NumberOfTuples=\"1\" "
            "format=\"ascii\">1</DataArray>";
        QVERIFY(FileText(series + "/frames_000001.vtp").contains(label));
        QVERIFY(FileText(series + "/tarvelon.pvd")
                    .contains("<!-- level: 1 of the convergence study's rule -->"));
        QVERIFY(FileText(history).contains("# level: 1 of the convergence study's rule\n"));
        // The recovery file of a run that ended.
        QVERIFY(f->RunSteps(forms::RunTarget{1, std::nullopt}));
        QVERIFY(WaitIdle(f));
        QCOMPARE(StateLevel(RecoveryFile::DefaultPath()), 1);
        // The level fits on the status bar's first line with the pace, the
        // mode and the step order.
        Item(f, "miStepOrder2")->trigger();
        QLabel* bar = Label(f, "lbStatus");
        const QString first = bar->text().split(QLatin1Char('\n')).front();
        QVERIFY2(first.contains(" | Порядок шага: 2" + QString(kLevelOne)), qPrintable(first));
        QVERIFY2(bar->fontMetrics().horizontalAdvance(first) <= bar->contentsRect().width(),
                 qPrintable(first));
        Item(f, "miStepOrder1")->trigger();
        const QString state = dir.filePath("level-state.json");
        QVERIFY(f->SaveCheckpoint(state));
        QVERIFY(FileText(state).contains("\"level\": 1"));
        QCOMPARE(StateLevel(state), 1);

        // The batch tool goes on from the window's checkpoint at its level.
        const QString again = dir.filePath("level-again.json");
        const test::BatchRun resumed = test::Batch(
            {"--resume", state.toStdString(), "--steps", "1", "--save-state", again.toStdString()});
        QVERIFY2(resumed.status == 0, (resumed.out + resumed.err).c_str());
        QCOMPARE(StateLevel(again), 1);

        // Opened again after a case, the checkpoint brings its level back,
        // and "Применить" with the parameters as they are keeps it.
        QVERIFY(f->OpenCase(base));
        QVERIFY(!StatusText(f).contains("Уровень измельчения"));
        QVERIFY(f->OpenCheckpoint(state));
        QVERIFY(StatusText(f).contains(kLevelOne));
        Button(f, "btnSaveParams")->click();
        QVERIFY(StatusText(f).contains(kLevelOne));
        const QString kept = dir.filePath("level-kept.json");
        QVERIFY(f->SaveCheckpoint(kept));
        QCOMPARE(StateLevel(kept), 1);

        // A checkpoint with a step size of its own goes on at no level.
        Edit(f, "edStep")->setText("0.04");
        const QString own = dir.filePath("level-own-step.json");
        QVERIFY(f->SaveCheckpoint(own));
        QCOMPARE(StateLevel(own), 0);
        Edit(f, "edStep")->setText(Q(FormatShortest(RefinedStep(0.04L, 1))));

        // Refined once more, level 1 of the case is its level 2.
        QVERIFY(f->ApplyLevel(1));
        QVERIFY(StatusText(f).contains(" | Уровень измельчения: 2"));

        // Made by hand, each is the level of nothing: the checkpoint has no
        // level, the series no label.
        const struct {
            const char* name;
            std::function<void()> change;
        } drops[] = {
            {"a parameter applied",
             [this] {
                 Edit(f, "edCircleCount")->setText("30");
                 Button(f, "btnSaveParams")->click();
             }},
            {"another step size run",
             [this] {
                 Edit(f, "edStep")->setText("0.04");
                 QVERIFY(StepOnce(f));
             }},
        };
        for (const auto& drop : drops) {
            QVERIFY(f->OpenCheckpoint(state));
            QVERIFY(StatusText(f).contains(kLevelOne));
            drop.change();
            QVERIFY2(!StatusText(f).contains("Уровень измельчения"), drop.name);
            const QString plain = dir.filePath("level-plain.json");
            QVERIFY(f->SaveCheckpoint(plain));
            QVERIFY2(!FileText(plain).contains("\"level\""), drop.name);
            QVERIFY(f->ExportParaView(dir.filePath("plain"), 0));
            QVERIFY2(!FileText(dir.filePath("plain/tarvelon.pvd")).contains("level"), drop.name);
        }
    }
};

QTEST_MAIN(LevelOrderTest)
#include "LevelOrderTest.moc"
