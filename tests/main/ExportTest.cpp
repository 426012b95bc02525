// The main window's exports, driven through "Файл" and its dialogs: the
// ParaView series (now, and every K steps of "1 шаг" and of runs), the
// velocity field on a grid (defaults, bad grids, the values written, the
// progress window and "Отмена"), the history of the runs, and the folders and
// files that cannot be written.
#include <sys/resource.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <set>

#include "ModalScript.h"
#include "WindowScripts.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/uFieldExport.h"
#include "tarvelon/forms/uParaViewExport.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/main/Unit1.h"

using tarvelon::forms::test::AnswerFileDialog;
using tarvelon::forms::test::AnswerMessage;
using tarvelon::forms::test::Button;
using tarvelon::forms::test::Edit;
using tarvelon::forms::test::Find;
using tarvelon::forms::test::Item;
using tarvelon::forms::test::ModalScript;
using tarvelon::forms::test::OneMessage;
using tarvelon::forms::test::StepOnce;
using tarvelon::forms::test::WaitIdle;
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

QString Shots() {
    return qEnvironmentVariable("TARVELON_SCREENSHOT_DIR", ".");
}

QStringList ReadLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QString ReadText(const QString& path) {
    return ReadLines(path).join('\n');
}

// The steps of the frames files in a series folder.
std::set<int> FrameSteps(const QString& folder) {
    std::set<int> steps;
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("frames_*.vtp")}, QDir::Files)) {
        steps.insert(name.mid(7, 6).toInt());
    }
    return steps;
}

// The steps the folder's .pvd lists (by the frames files it names).
std::set<int> PvdSteps(const QString& folder) {
    std::set<int> steps;
    const QString pvd = ReadText(folder + "/tarvelon.pvd");
    const QRegularExpression name(QStringLiteral("frames_(\\d{6})\\.vtp"));
    for (auto it = name.globalMatch(pvd); it.hasNext();) {
        steps.insert(it.next().captured(1).toInt());
    }
    return steps;
}

QString Steps(const std::set<int>& steps) {
    QStringList out;
    for (int s : steps) {
        out << QString::number(s);
    }
    return out.join(',');
}

Real ParseField(const QString& text) {
    return std::strtold(text.toStdString().c_str(), nullptr);
}

bool Near(Real a, Real b) {
    return std::fabs(a - b) <= 1e-12L * std::max<Real>(1, std::fabs(b));
}

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT

  private:
    Windows w;
    TForm1* f = nullptr;
    std::unique_ptr<QTemporaryDir> files;

    QString File(const QString& name) const { return files->filePath(name); }
    QString Folder(const QString& name) const {
        QDir().mkpath(File(name));
        return File(name);
    }
    // A regular file: nothing can be made under it.
    QString NotAFolder() const {
        QFile plain(File("plain.txt"));
        if (!plain.exists()) {
            plain.open(QIODevice::WriteOnly);
            plain.write("x");
        }
        return File("plain.txt");
    }

    // Clicks a button whose handler runs a run loop and stops the run so that
    // the model ends at step `last`: the click on "Стоп" is queued, as a
    // user's, at step last - 1, and exactly one step follows the handled stop.
    void RunTo(QPushButton* button, int last) {
        QVERIFY(tarvelon::forms::test::RunUntil(f, button, last - 1));
        QCOMPARE(f->Model().ModelStep, last);
    }

    void Steps1(int n) {
        for (int i = 0; i < n; ++i) {
            QVERIFY(StepOnce(f));
        }
    }

    // "Экспорт для ParaView…" answered with the folder and the choice.
    bool ParaViewThroughMenu(const QString& folder, int every, const QString& shot = {}) {
        ModalScript script(10000);
        AnswerFileDialog(script, folder);
        script.Then<forms::TfrmParaViewExport>([every, shot](forms::TfrmParaViewExport* d) {
            if (every > 0) {
                d->rbEvery->click();
                d->seEvery->setValue(every);
            } else {
                d->rbNow->click();
            }
            if (!shot.isEmpty()) {
                d->grab().save(shot);
            }
            d->btnOk->click();
        });
        Item(f, "miExportParaView")->trigger();
        return script.Finished() && !script.TimedOut();
    }

  private slots:
    void init() {
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
        w = CreateWindows();
        f = w.Form1.get();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
    }

    void cleanup() {
        w = {};
        f = nullptr;
        files.reset();
    }

    // The three items follow the opening and saving ones and come before the
    // recent files; the two that keep an export are disabled during a run.
    void menuItems() {
        QVERIFY(f->SaveCase(File("case.json")));  // one recent file
        QMenu* menu = Find<QMenu>(f, "mnuFile");
        QStringList texts;
        for (const QAction* a : menu->actions()) {
            texts << (a->isSeparator()      ? QStringLiteral("-")
                      : a->data().isValid() ? QStringLiteral("<recent>")
                                            : a->text());
        }
        QCOMPARE(texts, QStringList({"Открыть…", "Сохранить", "Сохранить как…",
                                     "Сохранить состояние расчёта…", "Открыть состояние расчёта…",
                                     "-", "Экспорт для ParaView…", "Экспорт поля скоростей…",
                                     "Экспорт истории (CSV)…", "Сохранить изображение…", "-",
                                     "<recent>", "-", "Выход"}));

        bool checked = false;
        connect(f, &TForm1::stepDone, f, [this, &checked](int) {
            if (checked) {
                return;
            }
            checked = true;
            QVERIFY(!Item(f, "miExportParaView")->isEnabled());
            QVERIFY(!Item(f, "miExportHistory")->isEnabled());
            QVERIFY(Item(f, "miExportField")->isEnabled());
        });
        RunTo(Button(f, "btnStart"), 3);
        QVERIFY(checked);
        QVERIFY(Item(f, "miExportParaView")->isEnabled() &&
                Item(f, "miExportHistory")->isEnabled());
    }

    // "Now" writes the current state with the flow lines drawn, and keeps
    // no series: later steps write nothing.
    void paraViewNow() {
        Button(f, "btnFlowLine")->click();
        QCOMPARE(f->FlowLines().size(), std::size_t{1});
        Steps1(2);
        const QString folder = Folder("now");
        QVERIFY(ParaViewThroughMenu(folder, 0, Shots() + "/export-paraview-dialog.png"));
        for (const char* name : {"frames_000002.vtp", "attached_000002.vtp", "tube.vtp",
                                 "flowlines.vtp", "tarvelon.pvd"}) {
            QVERIFY2(QFileInfo::exists(folder + "/" + name), name);
        }
        QCOMPARE(Steps(PvdSteps(folder)), QString("2"));
        QVERIFY(f->Series() == nullptr);
        Steps1(2);
        QCOMPARE(Steps(FrameSteps(folder)), QString("2"));

        // "Удалить" empties the lines the series gets.
        Button(f, "btnDeleteFlowLines")->click();
        QVERIFY(f->FlowLines().empty());
        const QString other = Folder("no-lines");
        QVERIFY(ParaViewThroughMenu(other, 0));
        QVERIFY(QFileInfo::exists(other + "/frames_000004.vtp"));
        QVERIFY(!QFileInfo::exists(other + "/flowlines.vtp"));
    }

    // Every K-th step of "1 шаг" since the choice, the state at the choice
    // first.
    void paraViewEveryKOfSingleSteps_data() {
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("before");  // "1 шаг" before the choice
        QTest::addColumn<int>("after");   // "1 шаг" after it
        QTest::addColumn<QString>("written");
        QTest::newRow("K=1") << 1 << 0 << 3 << "0,1,2,3";
        QTest::newRow("K=2") << 2 << 0 << 5 << "0,2,4";
        QTest::newRow("K=3 from step 1") << 3 << 1 << 5 << "1,4";
        QTest::newRow("K beyond the steps") << 10 << 0 << 4 << "0";
    }
    void paraViewEveryKOfSingleSteps() {
        QFETCH(int, every);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, written);
        Steps1(before);
        const QString folder = Folder("series");
        QVERIFY(ParaViewThroughMenu(folder, every));
        QVERIFY(f->Series() != nullptr);
        QCOMPARE(f->SeriesEvery(), every);
        Steps1(after);
        QCOMPARE(Steps(FrameSteps(folder)), written);
        QCOMPARE(Steps(PvdSteps(folder)), written);
    }

    // A run writes its K-th steps and its last step when it stops; "1 шаг"
    // goes on counting from the same start; "Старт" starts the series over
    // from step 0 (files of the earlier run stay in the folder, unlisted).
    void paraViewEveryKOfRuns() {
        const QString folder = Folder("runs");
        Steps1(1);
        QVERIFY(f->ExportParaView(folder, 2));  // step 1
        RunTo(Button(f, "btnStart"), 5);        // step 0 again, then 2, 4 and 5
        QCOMPARE(Steps(PvdSteps(folder)), QString("0,2,4,5"));
        Steps1(2);
        QCOMPARE(Steps(PvdSteps(folder)), QString("0,2,4,5,6"));
        RunTo(Button(f, "btnContinue"), 9);
        QCOMPARE(Steps(PvdSteps(folder)), QString("0,2,4,5,6,8,9"));
        QCOMPARE(Steps(FrameSteps(folder)), QString("0,1,2,4,5,6,8,9"));
        RunTo(Button(f, "btnStart"), 3);
        QCOMPARE(Steps(PvdSteps(folder)), QString("0,2,3"));
        // A new choice replaces the kept series.
        const QString other = Folder("other");
        QVERIFY(f->ExportParaView(other, 0));
        QVERIFY(f->Series() == nullptr);
        Steps1(2);
        QCOMPARE(Steps(PvdSteps(folder)), QString("0,2,3"));
    }

    // A folder that stops being writable during a run ends the run with one
    // message naming the file or folder; the series is dropped.
    void paraViewWriteFailureStopsRun() {
        const QString folder = Folder("vanishing");
        QVERIFY(f->ExportParaView(folder, 1));
        connect(f, &TForm1::stepDone, f, [folder](int step) {
            if (step == 2) {
                QDir(folder).removeRecursively();
                QFile plain(folder);
                plain.open(QIODevice::WriteOnly);
                plain.write("x");
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, f, [this] { f->btnStopClick(); });
        watchdog.start(60000);
        const QString text = OneMessage([this] {
            Button(f, "btnStart")->click();
            WaitIdle(f);
        });
        QVERIFY(watchdog.isActive());
        QVERIFY2(text.contains(folder), qPrintable(text));
        QVERIFY(!f->Running());
        QCOMPARE(f->Model().ModelStep, 3);  // step 3 was taken; its files were not
        QVERIFY(f->Series() == nullptr);
        QVERIFY(Button(f, "btnStart")->isEnabled() && !Button(f, "btnStop")->isEnabled());
    }

    // The grid's window starts with the model's default grid, every real in
    // texts that read back the same bits.
    void fieldDialogDefaults() {
        Edit(f, "edTubeRadiusOuter")->setText("0.45");
        Button(f, "btnSaveParams")->click();
        const FieldGrid expected = DefaultFieldGrid(f->Model().Params());
        Result<FieldGrid> shown = Failure{"not shown"};
        ModalScript script;
        script.Then<forms::TfrmFieldExport>([&shown](forms::TfrmFieldExport* d) {
            shown = d->ReadGrid();
            QCOMPARE(d->edX0->text(), QString("0.1"));  // inside the bore
            QCOMPARE(d->edX1->text(), QString("1.5"));
            QCOMPARE(d->edNX->text(), QString("141"));
            QCOMPARE(d->edR0->text(), QString("0"));
            QCOMPARE(d->edNR->text(), QString("61"));
            QVERIFY(d->rbCsv->isChecked());
            d->grab().save(Shots() + "/export-field-dialog.png");
            d->btnCancel->click();
        });
        Item(f, "miExportField")->trigger();
        QVERIFY(script.Finished() && !script.TimedOut());
        QVERIFY(shown.ok());
        QVERIFY(SameBits(shown->x0, expected.x0) && SameBits(shown->x1, expected.x1));
        QVERIFY(SameBits(shown->r0, expected.r0) && SameBits(shown->r1, expected.r1));
        QVERIFY(SameBits(expected.r1, 0.45L + 0.3L));
        QCOMPARE(shown->nx, 141);
        QCOMPARE(shown->nr, 61);
    }

    // A grid that does not read shows ReadFieldGrid's message; the window
    // stays open and nothing is asked for or written.
    void fieldBadGridRefused_data() {
        QTest::addColumn<QStringList>("texts");  // X0, X1, NX, R0, R1, NR
        QTest::newRow("NX = 1") << QStringList{"0.5", "1.5", "1", "0", "0.8", "61"};
        QTest::newRow("X1 < X0") << QStringList{"1.5", "0.5", "101", "0", "0.8", "61"};
        QTest::newRow("R0 < 0") << QStringList{"0.5", "1.5", "101", "-0.1", "0.8", "61"};
        QTest::newRow("not a number") << QStringList{"0.5", "abc", "101", "0", "0.8", "61"};
        QTest::newRow("too many points") << QStringList{"0.5", "1.5", "10000", "0", "0.8", "10000"};
    }
    void fieldBadGridRefused() {
        QFETCH(QStringList, texts);
        const Result<FieldGrid> expected =
            ReadFieldGrid(texts[0].toStdString(), texts[1].toStdString(), texts[2].toStdString(),
                          texts[3].toStdString(), texts[4].toStdString(), texts[5].toStdString());
        QVERIFY(!expected.ok());
        QString message;
        bool stayedOpen = false;
        ModalScript script;
        forms::TfrmFieldExport* form = nullptr;
        script.Then<forms::TfrmFieldExport>([&](forms::TfrmFieldExport* d) {
            form = d;
            QLineEdit* edits[] = {d->edX0, d->edX1, d->edNX, d->edR0, d->edR1, d->edNR};
            for (int i = 0; i < 6; ++i) {
                edits[i]->setText(texts[i]);
            }
            d->btnSave->click();
        });
        AnswerMessage(script, &message);
        script.Then<forms::TfrmFieldExport>([&](forms::TfrmFieldExport* d) {
            stayedOpen = d->isVisible();
            d->btnCancel->click();
        });
        Item(f, "miExportField")->trigger();
        QVERIFY(script.Finished() && !script.TimedOut());
        QCOMPARE(message, QString::fromStdString(expected.message()));
        QVERIFY(stayedOpen);
        QVERIFY(form != nullptr && !form->isVisible());
        QCOMPARE(QDir(files->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 0);
    }

    // The CSV: a header and NX x NR rows, x fastest, with the model's
    // velocity at each point; the VTI is ImageData.
    void fieldCsvHasModelVelocities() {
        Steps1(3);  // free frames in the field too
        QVERIFY(!f->Model().FreeFrames.empty());
        const QString path = File("field.csv");
        ModalScript script(20000);
        script.Then<forms::TfrmFieldExport>([](forms::TfrmFieldExport* d) {
            d->edX0->setText("0.25");
            d->edX1->setText("1.75");
            d->edNX->setText("7");
            d->edR0->setText("0.05");
            d->edR1->setText("0.85");
            d->edNR->setText("5");
            d->rbCsv->click();
            d->btnSave->click();
        });
        AnswerFileDialog(script, path);
        Item(f, "miExportField")->trigger();
        QVERIFY(script.Finished() && !script.TimedOut());

        const QStringList lines = ReadLines(path);
        QCOMPARE(lines.size(), 1 + 7 * 5);
        QCOMPARE(lines[0], QString("x,y,z,vx,vy,vz,speed"));
        for (int k : {0, 1, 6, 7, 17, 34}) {
            const QStringList cells = lines[1 + k].split(',');
            QCOMPARE(cells.size(), 7);
            const int i = k % 7, j = k / 7;
            const T3dPoint p =
                MakePoint(ParseField(cells[0]), ParseField(cells[1]), ParseField(cells[2]));
            QVERIFY2(Near(p.x, 0.25L + i * (1.5L / 6)), qPrintable(lines[1 + k]));
            QVERIFY2(Near(p.y, 0.05L + j * (0.8L / 4)), qPrintable(lines[1 + k]));
            QCOMPARE(double(p.z), 0.0);
            const T3dVector v = f->Model().VelocityAt(p);
            QVERIFY2(Near(ParseField(cells[3]), v.x), qPrintable(lines[1 + k]));
            QVERIFY2(Near(ParseField(cells[4]), v.y), qPrintable(lines[1 + k]));
            QVERIFY2(Near(ParseField(cells[5]), v.z), qPrintable(lines[1 + k]));
            const Real speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            QVERIFY2(Near(ParseField(cells[6]), speed), qPrintable(lines[1 + k]));
        }

        const QString vti = File("field.vti");
        FieldGrid grid;
        grid.x0 = 0.5L;
        grid.x1 = 1.5L;
        grid.nx = 4;
        grid.r0 = 0;
        grid.r1 = 0.8L;
        grid.nr = 3;
        QVERIFY(f->ExportField(vti, grid, forms::FieldFileKind::Vti));
        QVERIFY(ReadText(vti).contains("ImageData"));
    }

    // A large grid shows the progress window; "Отмена" there writes nothing.
    void fieldProgressCancel() {
        const QString path = File("large.csv");
        FieldGrid grid = DefaultFieldGrid(f->Model().Params());
        grid.nx = 1001;
        grid.nr = 1001;
        QString label;
        int shownValue = -1;
        ModalScript script(60000);
        script.Then<QProgressDialog>([&label, &shownValue](QProgressDialog* d) {
            label = d->labelText();
            // The sampling goes on; once a tenth is done, a picture, then
            // "Отмена".
            auto* poll = new QTimer(d);
            QObject::connect(poll, &QTimer::timeout, d, [d, poll, &shownValue] {
                if (d->value() < d->maximum() / 10) {
                    return;
                }
                poll->stop();
                shownValue = d->value();
                d->grab().save(Shots() + "/export-field-progress.png");
                for (QPushButton* b : d->findChildren<QPushButton*>()) {
                    if (b->text() == QStringLiteral("Отмена")) {
                        b->click();
                    }
                }
            });
            poll->start(20);
        });
        QVERIFY(!f->ExportField(path, grid, forms::FieldFileKind::Csv));
        QVERIFY(script.Finished() && !script.TimedOut());
        QCOMPARE(label, QString("Расчёт поля скоростей…"));
        QVERIFY(shownValue >= 100 && shownValue < 1000);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(QDir(files->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // One row a step after the header, from "1 шаг" and from runs, until
    // another history is chosen.
    void historyRowPerStep() {
        f->Model().SetAvgSpeedPoints(true, {MakePoint(0.7L, 0.1L, 0), MakePoint(0.9L, 0.2L, 0)});
        Edit(f, "edSpeedX")->setText("0.8");
        Edit(f, "edSpeedY")->setText("0.15");
        const QString path = File("history.csv");
        {
            ModalScript script;
            AnswerFileDialog(script, path);
            Item(f, "miExportHistory")->trigger();
            QVERIFY(script.Finished() && !script.TimedOut());
        }
        QVERIFY(f->History() != nullptr);
        QCOMPARE(ReadLines(path).size(), 1);
        RunTo(Button(f, "btnStart"), 2);
        Steps1(1);
        RunTo(Button(f, "btnContinue"), 5);
        const QStringList lines = ReadLines(path);
        QCOMPARE(lines.size(), 1 + 5);
        QCOMPARE(lines[0], QString("step,time,free_frames,probe1_vx,probe1_vy,probe1_vz,"
                                   "avg1_vx,avg1_vy,avg1_vz,avg2_vx,avg2_vy,avg2_vz"));
        const int columns = lines[0].split(',').size();
        for (int s = 1; s <= 5; ++s) {
            const QStringList cells = lines[s].split(',');
            QCOMPARE(cells.size(), columns);
            QCOMPARE(cells[0], QString::number(s));
        }
        // The probe is the point of "Вычислить": the last row has its velocity
        // now.
        const QStringList last = lines[5].split(',');
        const T3dVector v = f->Model().VelocityAt(MakePoint(0.8L, 0.15L, 0));
        QVERIFY2(Near(ParseField(last[3]), v.x) && Near(ParseField(last[4]), v.y) &&
                     Near(ParseField(last[5]), v.z),
                 qPrintable(lines[5]));

        QVERIFY(f->StartHistory(File("second.csv")));
        Steps1(1);
        QCOMPARE(ReadLines(path).size(), 1 + 5);
        QCOMPARE(ReadLines(File("second.csv")).size(), 2);
    }

    // A probe point that does not read: its message, and no file asked for.
    void historyNeedsProbe() {
        Edit(f, "edSpeedZ")->setText("abc");
        const QString text = OneMessage([this] { Item(f, "miExportHistory")->trigger(); });
        QCOMPARE(text, QString(kProbeInputMessage));
        QVERIFY(f->History() == nullptr);
    }

    // A history that cannot take its next row ends the run with a message and
    // is closed (the file is kept at its size by a file-size limit).
    void historyWriteFailureStopsRun() {
        const QString path = File("limited.csv");
        QVERIFY(f->StartHistory(path));
        Steps1(1);
        const qint64 size = QFileInfo(path).size();
        QVERIFY(size > 0);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = static_cast<rlim_t>(size);
        setrlimit(RLIMIT_FSIZE, &limit);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, f, [this] { f->btnStopClick(); });
        watchdog.start(60000);
        const QString text = OneMessage([this] {
            Button(f, "btnStart")->click();
            WaitIdle(f);
        });
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(watchdog.isActive());
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY(!f->Running());
        QVERIFY(Button(f, "btnStart")->isEnabled() && !Button(f, "btnStop")->isEnabled());
        QVERIFY(f->History() == nullptr);
        QCOMPARE(f->Model().ModelStep, 1);
        QCOMPARE(QFileInfo(path).size(), size);
    }

    // A folder or file that cannot be made: one message naming it, and the
    // exports kept so far go on as they were.
    void unwritableNamedAndNothingChanges() {
        const QString series = Folder("kept");
        QVERIFY(f->ExportParaView(series, 1));
        const QString history = File("kept.csv");
        QVERIFY(f->StartHistory(history));
        const QString bad = NotAFolder() + "/sub";

        QString text = OneMessage([&] { QVERIFY(!f->ExportParaView(bad, 2)); });
        QVERIFY2(text.contains(bad) || text.contains(NotAFolder()), qPrintable(text));
        text = OneMessage([&] { QVERIFY(!f->StartHistory(bad + "/h.csv")); });
        QVERIFY2(text.contains(bad), qPrintable(text));
        FieldGrid grid;
        grid.x0 = 0.5L;
        grid.x1 = 1;
        grid.nx = 3;
        grid.r0 = 0;
        grid.r1 = 0.5L;
        grid.nr = 3;
        for (const auto kind : {forms::FieldFileKind::Csv, forms::FieldFileKind::Vti}) {
            text = OneMessage([&] { QVERIFY(!f->ExportField(bad + "/f.x", grid, kind)); });
            QVERIFY2(text.contains(bad), qPrintable(text));
        }

        QCOMPARE(f->Series()->Folder(), series.toStdString());
        QCOMPARE(f->SeriesEvery(), 1);
        QCOMPARE(f->History()->Path(), history.toStdString());
        Steps1(1);
        QCOMPARE(Steps(PvdSteps(series)), QString("0,1"));
        QCOMPARE(ReadLines(history).size(), 2);
        QVERIFY(QFileInfo(NotAFolder()).isFile());
    }
};

int main(int argc, char** argv) {
    // A home of its own: the recent files of one run of the binary do not
    // reach the next.
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    // Qt's own file dialogs, which the tests answer through their widgets.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    SetUpApplication();
    ExportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ExportTest.moc"
