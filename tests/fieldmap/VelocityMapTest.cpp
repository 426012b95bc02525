// The window "Поле скоростей": its picture against the picture library's,
// the grid's and the colour range's refusals, cancelling and closing during a
// build, the first streamlines, streamlines from clicks and a seed line, the
// readout under the mouse, the picture at the screen's pixel ratio, its
// files, and the choice of the time averages.
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "ModalScript.h"
#include "tarvelon/fieldmap/uVelocityMap.h"

using namespace tarvelon;
using namespace tarvelon::forms;
using tarvelon::forms::test::AnswerFileDialog;
using tarvelon::forms::test::ModalScript;

namespace {

// A grid the default model samples in a moment, and one that takes seconds.
void SetGrid(TfrmVelocityMap& w, const char* x0, const char* x1, const char* nx, const char* r0,
             const char* r1, const char* nr) {
    w.edX0->setText(x0);
    w.edX1->setText(x1);
    w.edNX->setText(nx);
    w.edR0->setText(r0);
    w.edR1->setText(r1);
    w.edNR->setText(nr);
}
void SmallGrid(TfrmVelocityMap& w) {
    SetGrid(w, "0.5", "1.5", "41", "0", "0.8", "21");
}
// Shown for the default model, then built on the small grid.
void ShowSmall(TfrmVelocityMap& w) {
    w.ShowFor(TubeModel());
    QVERIFY(QTest::qWaitFor([&w] { return !w.Computing(); }, 60000));
    SmallGrid(w);
    QTest::mouseClick(w.btnBuild, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&w] { return !w.Computing(); }, 60000));
    QCOMPARE(w.Sample()->grid.nx, 41);
}
void LargeGrid(TfrmVelocityMap& w) {
    SetGrid(w, "0.5", "1.5", "1500", "0", "0.8", "1200");
}

bool WaitBuilt(TfrmVelocityMap& w) {
    return QTest::qWaitFor([&w] { return !w.Computing(); }, 60000);
}

void AnswerMessage(ModalScript& script, QString* text) {
    script.Then<QMessageBox>([text](QMessageBox* box) {
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

// The picture the library draws of the window's sample with the window's options.
QImage LibraryPicture(const TfrmVelocityMap& w) {
    return picture::RenderFieldPicture(*w.Sample(), w.SampleParams(), w.PictureOptions());
}

void MoveMouse(QWidget* view, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

}  // namespace

class VelocityMapTest : public QObject {
    Q_OBJECT

  public:
    // Qt's own file dialogs, which the tests answer through their widgets.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  private slots:
    void showsTheLibrarysPictureOfACopy();
    void buildTakesTheFollowedModelAsItIsThen();
    void componentRedrawsWithoutSampling();
    void badGridGivesItsMessageAndComputesNothing();
    void rangeBoxesFixTheColours();
    void pictureAtTheScreensPixelRatio();
    void cancelKeepsThePicture();
    void closingDuringABuildStopsIt();
    void streamlinesFromClicksAndASeedLine();
    void readoutUnderTheMouse();
    void savesThePictureAndTheField();
    void timeAveragesOnlyWhereTheModelAveragedTheGrid();
};

void VelocityMapTest::showsTheLibrarysPictureOfACopy() {
    TfrmVelocityMap w;
    QCOMPARE(w.windowTitle(), QString("Поле скоростей"));
    QVERIFY(!w.isModal());
    TubeModel model;
    // The default grid of the model's parameters fills the boxes.
    const FieldGrid defaults = DefaultFieldGrid(model.Params());
    w.ShowFor(model);
    QVERIFY(w.isVisible());
    QCOMPARE(w.edNX->text(), QString::number(defaults.nx));
    QCOMPARE(w.edX0->text(), QString("0.1"));  // inside the bore: the mouth is seen
    QVERIFY(WaitBuilt(w));
    QVERIFY(w.Sample());
    QCOMPARE(w.Sample()->grid.nx, defaults.nx);
    QCOMPARE(w.Picture().size(), QSize(900, 600));
    QCOMPARE(w.Picture(), LibraryPicture(w));
    // The sample is the model's field, bit for bit.
    const T3dVectorArray& v = w.Sample()->velocity;
    const std::size_t k = v.size() / 3;
    const T3dVector direct = model.VelocityAt(w.Sample()->points[k]);
    QVERIFY(direct.x == v[k].x && direct.y == v[k].y && direct.z == v[k].z);
    QVERIFY(w.lbStatus->text().startsWith("Построено"));
    // The map starts with streamlines across the mouth, automatic colours.
    QCOMPARE(w.Seeds(), DefaultFieldSeeds(model.Params()));
    QVERIFY(!w.PictureOptions().range);

    // The window keeps its copy: the caller's model runs on alone.
    const std::int32_t step = model.ModelStep;
    QCOMPARE(model.RunStep(0.04L), StepStatus::Done);
    SmallGrid(w);
    QTest::mouseClick(w.btnBuild, Qt::LeftButton);
    QVERIFY(WaitBuilt(w));
    QVERIFY(w.PictureOptions().title.startsWith(QString("Шаг %1,").arg(step)));
    w.close();
}

// Following a model (the main window's), each "Построить" samples it as it
// is when pressed, and the title names that step.
void VelocityMapTest::buildTakesTheFollowedModelAsItIsThen() {
    TfrmVelocityMap w;
    TubeModel model;
    w.Follow(&model);
    w.ShowFor(model);
    QVERIFY(WaitBuilt(w));
    QVERIFY(w.PictureOptions().title.startsWith(QString("Шаг 0,")));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(model.RunStep(0.04L), StepStatus::Done);
    }
    SmallGrid(w);
    QTest::mouseClick(w.btnBuild, Qt::LeftButton);
    QVERIFY(WaitBuilt(w));
    QVERIFY2(w.PictureOptions().title.startsWith(QString("Шаг 2, время 0.080 с")),
             qPrintable(w.PictureOptions().title));
    const T3dVectorArray& v = w.Sample()->velocity;
    const std::size_t k = v.size() / 2;
    const T3dVector direct = model.VelocityAt(w.Sample()->points[k]);
    QVERIFY(direct.x == v[k].x && direct.y == v[k].y && direct.z == v[k].z);
    w.close();
}

void VelocityMapTest::componentRedrawsWithoutSampling() {
    TfrmVelocityMap w;
    ShowSmall(w);
    const T3dVector* before = w.Sample()->velocity.data();
    const QImage speed = w.Picture();
    w.cbComponent->setCurrentIndex(1);
    QVERIFY(!w.Computing());
    QCOMPARE(w.Sample()->velocity.data(), before);
    QCOMPARE(w.PictureOptions().component, picture::FieldComponent::Vx);
    QVERIFY(w.Picture() != speed);
    QCOMPARE(w.Picture(), LibraryPicture(w));
    QCOMPARE(w.cbComponent->currentText(), QString("Vx"));
    QCOMPARE(w.cbComponent->itemText(2), QString("Vr"));
    w.close();
}

void VelocityMapTest::badGridGivesItsMessageAndComputesNothing() {
    TfrmVelocityMap w;
    ShowSmall(w);
    const QImage before = w.Picture();
    const struct {
        const char* nx;
        const char* r0;
        const char* message;
    } cases[] = {
        {"1", "0", "NX и NR должны быть не меньше 2"},
        {"41", "-0.1", "R0 не может быть отрицательным"},
        {"4,1", "0", "параметры сетки должны быть числами"},
    };
    for (const auto& c : cases) {
        SetGrid(w, "0.5", "1.5", c.nx, c.r0, "0.8", "21");
        QString text;
        ModalScript script;
        AnswerMessage(script, &text);
        QTest::mouseClick(w.btnBuild, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&script] { return script.Finished() || script.TimedOut(); }));
        QVERIFY(!script.TimedOut());
        QCOMPARE(text, QString(c.message));
        QVERIFY(!w.Computing());
        QCOMPARE(w.Sample()->grid.nx, 41);
        QCOMPARE(w.Picture(), before);
    }
    w.close();
}

// The boxes "Мин." and "Макс." fix the colours without sampling again; a bad
// text, through either button, gives its message and leaves the picture and
// the range as they were; both emptied, the colours are automatic again.
void VelocityMapTest::rangeBoxesFixTheColours() {
    TfrmVelocityMap w;
    ShowSmall(w);
    const QImage automatic = w.Picture();
    const T3dVector* sampled = w.Sample()->velocity.data();
    // The message the button gives (none: empty), and no build started.
    const auto refused = [&w](const char* lo, const char* hi, QPushButton* button) -> QString {
        w.edRangeMin->setText(lo);
        w.edRangeMax->setText(hi);
        QString text;
        ModalScript script;
        AnswerMessage(script, &text);
        QTest::mouseClick(button, Qt::LeftButton);
        if (!QTest::qWaitFor([&script] { return script.Finished() || script.TimedOut(); }) ||
            script.TimedOut()) {
            return QString("no message");
        }
        return w.Computing() ? QString("a build started") : text;
    };
    const struct {
        const char *lo, *hi, *message;
    } bad[] = {
        {"abc", "1", "пределы шкалы должны быть числами"},
        {"0", "1e400", "пределы шкалы должны быть числами"},
        {"0.8", "0.2", "минимум шкалы должен быть меньше максимума"},
        {"0.5", "0.5", "минимум шкалы должен быть меньше максимума"},
        {"0.5", "", "задайте оба предела шкалы или оставьте оба пустыми"},
    };
    for (const auto& c : bad) {
        for (QPushButton* button : {w.btnApplyRange, w.btnBuild}) {
            QCOMPARE(refused(c.lo, c.hi, button), QString(c.message));
            QCOMPARE(w.Picture(), automatic);
            QVERIFY(!w.PictureOptions().range);
            QCOMPARE(w.Sample()->velocity.data(), sampled);
        }
    }

    w.edRangeMin->setText("0");
    w.edRangeMax->setText("0.2");
    QTest::mouseClick(w.btnApplyRange, Qt::LeftButton);
    QVERIFY(!w.Computing());
    QCOMPARE(w.Sample()->velocity.data(), sampled);
    QVERIFY(w.PictureOptions().range == (picture::ValueRange{0, 0.2}));
    const QImage fixed = w.Picture();
    QVERIFY(fixed != automatic);
    QCOMPARE(fixed, LibraryPicture(w));
    // The front of the mouth is faster than 0.2 m/s: the top arrow is drawn.
    const picture::ColorScale scale =
        picture::FieldColorScale(*w.Sample(), w.SampleParams(), w.PictureOptions());
    QVERIFY(scale.above && !scale.below);
    const QRect bar = w.Layout()->ColorBarRect();
    QCOMPARE(fixed.pixel(bar.center().x(), bar.top() - 6), picture::ColorMapColor(1));
    QCOMPARE(fixed.pixel(bar.center().x(), bar.bottom() + 6), qRgb(255, 255, 255));

    // A bad text now keeps the range fixed before.
    QCOMPARE(refused("0.3", "0.1", w.btnApplyRange),
             QString("минимум шкалы должен быть меньше максимума"));
    QCOMPARE(w.Picture(), fixed);
    QVERIFY(w.PictureOptions().range == (picture::ValueRange{0, 0.2}));

    // A new build keeps the range of the boxes.
    w.edRangeMin->setText("0");
    w.edRangeMax->setText("0.2");
    QTest::mouseClick(w.btnBuild, Qt::LeftButton);
    QVERIFY(WaitBuilt(w));
    QCOMPARE(w.Picture(), fixed);

    w.edRangeMin->clear();
    w.edRangeMax->setText("  ");
    QTest::mouseClick(w.btnApplyRange, Qt::LeftButton);
    QVERIFY(!w.PictureOptions().range);
    QCOMPARE(w.Picture(), automatic);
    w.close();
}

// The picture has the window's pixel ratio (run once more with
// QT_SCALE_FACTOR=2, where TARVELON_EXPECT_PIXEL_RATIO says so), and the
// mouse still works in the window's own pixels.
void VelocityMapTest::pictureAtTheScreensPixelRatio() {
    TfrmVelocityMap w;
    ShowSmall(w);
    const double ratio = w.devicePixelRatioF();
    if (qEnvironmentVariableIsSet("TARVELON_EXPECT_PIXEL_RATIO")) {
        QCOMPARE(ratio, qEnvironmentVariable("TARVELON_EXPECT_PIXEL_RATIO").toDouble());
    }
    QCOMPARE(w.PictureOptions().pixelRatio, ratio);
    QCOMPARE(w.Picture().devicePixelRatio(), ratio);
    QCOMPARE(w.Picture().size(), QSize(static_cast<int>(std::ceil(900 * ratio)),
                                       static_cast<int>(std::ceil(600 * ratio))));
    QCOMPARE(w.PictureView()->size(), QSize(900, 600));
    QCOMPARE(w.Picture(), LibraryPicture(w));
    const picture::FieldPictureLayout layout = *w.Layout();
    QTest::mouseClick(w.btnClearLines, Qt::LeftButton);
    QTest::mouseClick(w.PictureView(), Qt::LeftButton, Qt::NoModifier,
                      layout.ToPixel(0.9, 0.5).toPoint());
    QCOMPARE(w.Seeds().size(), std::size_t{1});
    QVERIFY(std::abs(w.Seeds()[0].x - 0.9) < 0.01 && std::abs(w.Seeds()[0].r - 0.5) < 0.01);
    w.close();
}

void VelocityMapTest::cancelKeepsThePicture() {
    TfrmVelocityMap w;
    ShowSmall(w);
    const QImage before = w.Picture();
    LargeGrid(w);
    QSignalSpy finished(&w, &TfrmVelocityMap::buildFinished);
    QTest::mouseClick(w.btnBuild, Qt::LeftButton);
    QVERIFY(w.Computing());
    QVERIFY(!w.btnBuild->isEnabled());
    QVERIFY(w.btnCancel->isEnabled());
    QVERIFY(w.pbProgress->isVisible());
    // The window answers while it computes: the progress bar moves.
    QVERIFY(QTest::qWaitFor([&w] { return w.pbProgress->value() > 0; }, 30000));
    QVERIFY(w.Computing());
    QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    QVERIFY(WaitBuilt(w));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(w.Picture(), before);
    QCOMPARE(w.Sample()->grid.nx, 41);
    QCOMPARE(w.lbStatus->text(), QString("Построение отменено: показано прежнее изображение."));
    QVERIFY(w.btnBuild->isEnabled());
    w.close();
}

void VelocityMapTest::closingDuringABuildStopsIt() {
    auto* w = new TfrmVelocityMap;
    w->ShowFor(TubeModel());
    QVERIFY(WaitBuilt(*w));
    LargeGrid(*w);
    QTest::mouseClick(w->btnBuild, Qt::LeftButton);
    QVERIFY(w->Computing());
    QTest::qWait(100);
    w->close();
    QVERIFY(!w->Computing());
    QCOMPARE(w->Sample()->grid.nx, DefaultFieldGrid(TubeParams()).nx);  // the first build's
    // Deleting a window in the middle of a build waits for it too.
    w->show();
    QTest::mouseClick(w->btnBuild, Qt::LeftButton);
    QVERIFY(w->Computing());
    delete w;
}

void VelocityMapTest::streamlinesFromClicksAndASeedLine() {
    TfrmVelocityMap w;
    ShowSmall(w);
    // The first streamlines (on the small grid too) go with "Очистить линии".
    QCOMPARE(w.Seeds().size(), std::size_t{5});
    const QImage seeded = w.Picture();
    QTest::mouseClick(w.btnClearLines, Qt::LeftButton);
    QVERIFY(w.Seeds().empty());
    const QImage plain = w.Picture();
    QVERIFY(plain != seeded);
    const picture::FieldPictureLayout layout = *w.Layout();

    const QPoint at = layout.ToPixel(0.9, 0.5).toPoint();
    QTest::mouseClick(w.PictureView(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(w.Seeds().size(), std::size_t{1});
    QVERIFY(std::abs(w.Seeds()[0].x - 0.9) < 0.01 && std::abs(w.Seeds()[0].r - 0.5) < 0.01);
    QVERIFY(w.Picture() != plain);
    QCOMPARE(w.Picture(), LibraryPicture(w));
    // The line reaches well away from its seed: pixels changed far from the click.
    int changedFar = 0;
    for (int y = layout.PlotRect().top(); y <= layout.PlotRect().bottom(); ++y) {
        for (int x = layout.PlotRect().left(); x <= layout.PlotRect().right(); ++x) {
            if (std::hypot(x - at.x(), y - at.y()) > 50 &&
                w.Picture().pixel(x, y) != plain.pixel(x, y)) {
                ++changedFar;
            }
        }
    }
    QVERIFY2(changedFar > 100, qPrintable(QString::number(changedFar)));
    // A click off the map adds nothing.
    QTest::mouseClick(w.PictureView(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(w.Seeds().size(), std::size_t{1});

    // A typed seed line: evenly spaced seeds, both ends included.
    w.edLineX0->setText("0.6");
    w.edLineR0->setText("0.1");
    w.edLineX1->setText("0.6");
    w.edLineR1->setText("0.7");
    w.edLineCount->setText("4");
    QTest::mouseClick(w.btnAddLine, Qt::LeftButton);
    QCOMPARE(w.Seeds().size(), std::size_t{5});
    QCOMPARE(w.Seeds()[1], (PlanePoint{0.6, 0.1}));
    QCOMPARE(w.Seeds()[4], (PlanePoint{0.6, 0.7}));
    QVERIFY(std::abs(w.Seeds()[2].r - 0.3) < 1e-12);

    // A seed line dragged with Shift held.
    w.edLineCount->setText("3");
    const QPoint a = layout.ToPixel(1.2, 0.2).toPoint(), b = layout.ToPixel(1.2, 0.6).toPoint();
    QTest::mousePress(w.PictureView(), Qt::LeftButton, Qt::ShiftModifier, a);
    QTest::mouseRelease(w.PictureView(), Qt::LeftButton, Qt::ShiftModifier, b);
    QCOMPARE(w.Seeds().size(), std::size_t{8});
    QVERIFY(std::abs(w.Seeds()[6].r - 0.4) < 0.01);

    // A bad count is refused with a message and adds nothing.
    w.edLineCount->setText("0");
    QString text;
    ModalScript script;
    AnswerMessage(script, &text);
    QTest::mouseClick(w.btnAddLine, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&script] { return script.Finished() || script.TimedOut(); }));
    QCOMPARE(text, QString("Число линий должно быть от 1 до 100!"));
    QCOMPARE(w.Seeds().size(), std::size_t{8});

    // A look at the window with its lines, for a person (not compared).
    if (qEnvironmentVariableIsSet("TARVELON_SCREENSHOT_DIR")) {
        QVERIFY(w.grab().save(qEnvironmentVariable("TARVELON_SCREENSHOT_DIR") +
                              "/velocity-map-window.png"));
    }
    QTest::mouseClick(w.btnClearLines, Qt::LeftButton);
    QVERIFY(w.Seeds().empty());
    QCOMPARE(w.Picture(), plain);
    w.close();
}

void VelocityMapTest::readoutUnderTheMouse() {
    TfrmVelocityMap w;
    ShowSmall(w);
    const picture::FieldPictureLayout layout = *w.Layout();
    // The centre of a pixel, and the value the sample gives there.
    const QPointF at = QPointF(layout.ToPixel(0.8, 0.3).toPoint()) + QPointF(0.5, 0.5);
    const PlanePoint p = layout.FromPixel(at);
    const double speed =
        *picture::ComponentAt(*w.Sample(), picture::FieldComponent::Speed, p.x, p.r);
    MoveMouse(w.PictureView(), at);
    QCOMPARE(w.lbReadout->text(), QString("x = %1 м, r = %2 м, |V| = %3 м/с")
                                      .arg(p.x, 0, 'f', 3)
                                      .arg(p.r, 0, 'f', 3)
                                      .arg(speed, 0, 'f', 3));
    QVERIFY(w.lbReadout->text().startsWith("x = 0.80"));
    w.cbComponent->setCurrentIndex(2);
    MoveMouse(w.PictureView(), at);
    QVERIFY(w.lbReadout->text().contains(", Vr = "));
    // Off the map: no reading.
    MoveMouse(w.PictureView(), QPointF(3, 3));
    QVERIFY(w.lbReadout->text().isEmpty());
    w.close();
}

void VelocityMapTest::savesThePictureAndTheField() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TfrmVelocityMap w;
    ShowSmall(w);
    {
        ModalScript script;
        AnswerFileDialog(script, dir.filePath("map.png"));
        QTest::mouseClick(w.btnSavePicture, Qt::LeftButton);
        QVERIFY(script.Finished());
    }
    const QImage saved(dir.filePath("map.png"));
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), w.Picture());
    {
        ModalScript script;
        AnswerFileDialog(script, dir.filePath("field.vti"));
        QTest::mouseClick(w.btnExportField, Qt::LeftButton);
        QVERIFY(script.Finished());
    }
    QFile vti(dir.filePath("field.vti"));
    QVERIFY(vti.open(QIODevice::ReadOnly));
    QVERIFY(vti.readAll().contains("<ImageData"));
    {
        ModalScript script;
        AnswerFileDialog(script, dir.filePath("field"));  // no suffix: the filter's, CSV
        QTest::mouseClick(w.btnExportField, Qt::LeftButton);
        QVERIFY(script.Finished());
    }
    QFile csv(dir.filePath("field.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    QCOMPARE(rows.front(), QByteArray("x,y,z,vx,vy,vz,speed"));
    QCOMPARE(rows.size(), 1 + 41 * 21 + 1);
    w.close();
}

// The mean and the deviation can be chosen only for a sample the model
// averaged on this very grid; then they draw the library's picture of them
// and the title says so. Another grid takes the choice back.
void VelocityMapTest::timeAveragesOnlyWhereTheModelAveragedTheGrid() {
    TfrmVelocityMap w;
    ShowSmall(w);
    QVERIFY(!w.cbStatistic->isEnabled());
    QVERIFY(w.cbStatistic->toolTip().contains("начало осреднения"));
    QCOMPARE(w.PictureOptions().statistic, picture::FieldStatistic::Instant);

    TubeModel model;
    AveragingSetup setup;
    setup.from = 0;
    setup.every = 2;
    setup.grid = FieldPoints(*ReadFieldGrid("0.5", "1.5", "41", "0", "0.8", "21"));
    model.SetAveraging(*CheckAveragingSetup(setup));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(model.RunStep(0.04L), StepStatus::Done);
    }
    QCOMPARE(model.GridAverages.Samples(), std::int64_t{2});
    w.ShowFor(model);  // the same parameters: the boxes keep the small grid
    QVERIFY(WaitBuilt(w));
    QVERIFY(w.cbStatistic->isEnabled() && w.cbStatistic->toolTip().isEmpty());
    const QImage instant = w.Picture();

    w.cbStatistic->setCurrentIndex(1);
    QCOMPARE(w.PictureOptions().statistic, picture::FieldStatistic::Mean);
    QVERIFY(w.PictureOptions().title.endsWith(" | среднее по времени с t = 0 с, 2 отсчётов"));
    QVERIFY(w.Picture() != instant);
    QCOMPARE(w.Picture(), LibraryPicture(w));
    QVERIFY(w.cbComponent->isEnabled());
    if (const QByteArray shots = qgetenv("TARVELON_SCREENSHOT_DIR"); !shots.isEmpty()) {
        w.Picture().save(QString::fromLocal8Bit(shots) + "/velocity-map-mean.png");
    }

    w.cbStatistic->setCurrentIndex(2);
    QCOMPARE(w.PictureOptions().statistic, picture::FieldStatistic::Deviation);
    QVERIFY(w.PictureOptions().title.contains("ст. отклонение по времени"));
    QCOMPARE(w.Picture(), LibraryPicture(w));
    QVERIFY(!w.cbComponent->isEnabled());  // of |V| whatever the component

    // Another grid: not averaged, back to the instant field.
    w.edNX->setText("31");
    QTest::mouseClick(w.btnBuild, Qt::LeftButton);
    QVERIFY(WaitBuilt(w));
    QVERIFY(!w.Sample()->averages);
    QVERIFY(!w.cbStatistic->isEnabled() && w.cbComponent->isEnabled());
    QCOMPARE(w.PictureOptions().statistic, picture::FieldStatistic::Instant);
    w.close();
}

QTEST_MAIN(VelocityMapTest)
#include "VelocityMapTest.moc"
