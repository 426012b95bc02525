// The picture library: the colour map and its inverse, the layout's mapping
// between pixels and metres, a flat field, and the tube drawn in.
#include <QtTest>
#include <cmath>

#include "tarvelon/picture/FieldPicture.h"

using namespace tarvelon;
using namespace tarvelon::picture;

namespace {

// A sample of a made-up velocity on the grid (no model needed).
FieldSample Uniform(const FieldGrid& grid, T3dVector v) {
    FieldSample f;
    f.grid = grid;
    for (int j = 0; j < grid.nr; ++j) {
        for (int i = 0; i < grid.nx; ++i) {
            f.points.push_back(MakePoint(grid.x0 + (grid.x1 - grid.x0) * i / (grid.nx - 1),
                                         grid.r0 + (grid.r1 - grid.r0) * j / (grid.nr - 1), 0));
            f.velocity.push_back(v);
        }
    }
    return f;
}

// Vx growing evenly along x from 0 at x0 to 100 at x1, the same on every row.
FieldSample Ramp(const FieldGrid& grid) {
    FieldSample f = Uniform(grid, T3dVector{0, 0, 0});
    for (std::size_t k = 0; k < f.velocity.size(); ++k) {
        f.velocity[k].x = 100 * (f.points[k].x - grid.x0) / (grid.x1 - grid.x0);
    }
    return f;
}

}  // namespace

class FieldPictureTest : public QObject {
    Q_OBJECT

  private slots:
    void colorMapAndItsInverse();
    void componentsByName();
    void timeAveragesOfTheField();
    void layoutMapsPixelsToMetres();
    void flatFieldTakesTheMiddleColour();
    void wallAndSupplyRingAreDrawnIn();
    void pngWrittenWholeOrNotAtAll();
    void percentileRule();
    void scaleAndItsArrows();
    void wallTakesNoPartInTheScale();
    void drawnAtAPixelRatio();
    void titleNamesThePrecisionAndTheLevel();
};

void FieldPictureTest::colorMapAndItsInverse() {
    for (int k = 0; k < kColorMapSize; ++k) {
        const double t = static_cast<double>(k) / (kColorMapSize - 1);
        const std::optional<double> back = ColorMapPosition(ColorMapColor(t));
        QVERIFY(back);
        // Neighbours of the table may round to one colour: either is right.
        QCOMPARE(ColorMapColor(*back), ColorMapColor(t));
        QVERIFY(std::abs(*back - t) <= 1.0 / (kColorMapSize - 1));
    }
    // Dark purple to yellow, brighter all the way (viridis).
    QCOMPARE(ColorMapColor(0), qRgb(0x44, 0x01, 0x54));
    QCOMPARE(ColorMapColor(1), qRgb(0xfd, 0xe7, 0x25));
    QCOMPARE(ColorMapColor(-3), ColorMapColor(0));
    QCOMPARE(ColorMapColor(NAN), ColorMapColor(0));
    QCOMPARE(ColorMapColor(7), ColorMapColor(1));
    for (int k = 1; k < kColorMapSize; ++k) {
        const QColor a(ColorMapColor((k - 1.0) / (kColorMapSize - 1)));
        const QColor b(ColorMapColor(static_cast<double>(k) / (kColorMapSize - 1)));
        QVERIFY2(qGray(b.rgb()) >= qGray(a.rgb()), qPrintable(QString::number(k)));
    }
    // Colours that are not on the map: none.
    for (const QRgb c :
         {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(150, 150, 150), qRgb(228, 38, 44)}) {
        QVERIFY(!ColorMapPosition(c));
    }
}

void FieldPictureTest::componentsByName() {
    const char* keys[] = {"speed", "vx", "vr"};
    const char* captions[] = {"|V|", "Vx", "Vr"};
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(FindComponentKey(keys[k]), kFieldComponents[k]);
        QCOMPARE(ComponentKey(kFieldComponents[k]), keys[k]);
        QCOMPARE(ComponentCaption(kFieldComponents[k]), QString(captions[k]));
    }
    QVERIFY(!FindComponentKey("Speed"));
    QVERIFY(!FindComponentKey(""));
    const FieldSample f = Uniform(FieldGrid{0, 1, 3, 0, 1, 3}, T3dVector{3, -4, 12});
    QCOMPARE(ComponentValues(f, FieldComponent::Speed).front(), 13.0);
    QCOMPARE(ComponentValues(f, FieldComponent::Vx).back(), 3.0);
    QCOMPARE(*ComponentAt(f, FieldComponent::Vr, 0.3, 0.7), -4.0);
    QVERIFY(!ComponentAt(f, FieldComponent::Vr, 1.3, 0.7));
}

// Two samples at every point, (3, 4, 0) then (-1, 0, 0): mean |V| 3, mean vx
// 1, mean vr 2, the deviation of |V| sqrt(8); the streamlines follow the
// mean velocity. A sample without averages (or none yet) shows itself.
void FieldPictureTest::timeAveragesOfTheField() {
    FieldSample f = Uniform(FieldGrid{0, 1, 3, 0, 1, 3}, T3dVector{5, 0, 0});
    QVERIFY(!HasTimeAverages(f));
    QCOMPARE(ComponentValues(f, FieldComponent::Speed, FieldStatistic::Mean).front(), 5.0);
    f.averages = PointAverages(f.points.size());
    QVERIFY(!HasTimeAverages(f));  // no samples yet
    QCOMPARE(ComponentValues(f, FieldComponent::Vx, FieldStatistic::Deviation).back(), 5.0);
    f.averages->Add(T3dVectorArray(f.points.size(), T3dVector{3, 4, 0}));
    f.averages->Add(T3dVectorArray(f.points.size(), T3dVector{-1, 0, 0}));
    QVERIFY(HasTimeAverages(f));
    const struct {
        FieldComponent c;
        FieldStatistic s;
        double value;
        const char* caption;
    } cases[] = {
        {FieldComponent::Speed, FieldStatistic::Instant, 5, "|V|"},
        {FieldComponent::Speed, FieldStatistic::Mean, 3, "ср. |V|"},
        {FieldComponent::Vx, FieldStatistic::Mean, 1, "ср. Vx"},
        {FieldComponent::Vr, FieldStatistic::Mean, 2, "ср. Vr"},
        {FieldComponent::Speed, FieldStatistic::Deviation, std::sqrt(8.0), "σ |V|"},
        {FieldComponent::Vx, FieldStatistic::Deviation, std::sqrt(8.0), "σ |V|"},
    };
    for (const auto& c : cases) {
        const std::vector<double> values = ComponentValues(f, c.c, c.s);
        QCOMPARE(values.size(), f.points.size());
        QVERIFY(std::abs(values[4] - c.value) < 1e-12);
        QCOMPARE(StatisticCaption(c.c, c.s), QString::fromUtf8(c.caption));
    }
    const FieldSample mean = MeanVelocitySample(f);
    QCOMPARE(double(mean.velocity[4].x), 1.0);
    QCOMPARE(double(mean.velocity[4].y), 2.0);

    // The picture of the mean is not the instant one; the colour bar's
    // title and the values follow the choice.
    FieldPictureOptions options;
    options.seeds = {{0.5, 0.5}};
    const TubeParams params;
    const QImage instant = RenderFieldPicture(f, params, options);
    options.statistic = FieldStatistic::Mean;
    QVERIFY(RenderFieldPicture(f, params, options) != instant);
    QCOMPARE(FieldColorScale(f, params, options).range,
             MakeColorScale(ComponentValues(f, FieldComponent::Speed, FieldStatistic::Mean)).range);
}

void FieldPictureTest::layoutMapsPixelsToMetres() {
    const FieldGrid grid{0.5L, 1.5L, 41, 0, 0.8L, 21};
    for (const QSize size : {QSize(900, 600), QSize(640, 900)}) {
        const FieldPictureLayout layout(grid, size);
        const QRect plot = layout.PlotRect();
        QVERIFY(QRect(QPoint(0, 0), size).contains(plot));
        QVERIFY(QRect(QPoint(0, 0), size).contains(layout.ColorBarRect()));
        QVERIFY(!plot.intersects(layout.ColorBarRect()));
        // One scale for both axes: 1 m across, 0.8 m up.
        QVERIFY(std::abs(plot.height() - 0.8 * plot.width()) <= 1.0);
        QCOMPARE(layout.ToPixel(0.5, 0.8), QPointF(plot.topLeft()));
        QCOMPARE(layout.ToPixel(1.5, 0),
                 QPointF(plot.left() + plot.width(), plot.top() + plot.height()));
        for (const PlanePoint p : {PlanePoint{0.73, 0.12}, PlanePoint{1.41, 0.66}}) {
            const PlanePoint back = layout.FromPixel(layout.ToPixel(p.x, p.r));
            QVERIFY(std::abs(back.x - p.x) < 1e-12 && std::abs(back.r - p.r) < 1e-12);
        }
        QVERIFY(layout.OnGrid(QPointF(plot.center())));
        QVERIFY(!layout.OnGrid(QPointF(plot.left() - 2, plot.center().y())));
        QVERIFY(!layout.OnGrid(QPointF(plot.center().x(), plot.top() + plot.height() + 2)));
    }
}

void FieldPictureTest::flatFieldTakesTheMiddleColour() {
    const FieldGrid grid{0.5L, 1.5L, 5, 0, 0.8L, 5};
    for (const T3dVector v : {T3dVector{0, 0, 0}, T3dVector{2, 0, 0}}) {
        const FieldSample f = Uniform(grid, v);
        const ValueRange range = ComponentRange(ComponentValues(f, FieldComponent::Speed));
        QVERIFY(range.hi > range.lo);
        QCOMPARE((range.lo + range.hi) / 2, static_cast<double>(v.x));
        FieldPictureOptions options;
        const QImage image = RenderFieldPicture(f, TubeParams(), options);
        QCOMPARE(image.size(), options.size);
        const FieldPictureLayout layout(grid, image.size());
        const std::optional<double> t =
            ColorMapPosition(image.pixel(layout.ToPixel(1.0, 0.4).toPoint()));
        QVERIFY(t);
        QVERIFY(std::abs(*t - 0.5) <= 1.0 / (kColorMapSize - 1));
    }
    // Not a number anywhere: no colour of the map, and no crash.
    const FieldSample broken = Uniform(grid, T3dVector{NAN, 0, 0});
    const QImage image = RenderFieldPicture(broken, TubeParams(), {});
    const FieldPictureLayout layout(grid, image.size());
    QVERIFY(!ColorMapPosition(image.pixel(layout.ToPixel(1.0, 0.4).toPoint())));
}

void FieldPictureTest::wallAndSupplyRingAreDrawnIn() {
    // The default tube: L = 1, the wall from r = 0.2 to 0.5, the ring 0.32..0.38.
    const FieldGrid grid{0, 1.2L, 13, 0, 0.8L, 9};
    const FieldSample f = Uniform(grid, T3dVector{-1, 0, 0});
    TubeParams params;
    params.HasInflow = true;
    const FieldPictureLayout layout(grid, QSize(900, 600));
    const auto at = [&layout](const QImage& image, double x, double r) {
        return image.pixel(layout.ToPixel(x, r).toPoint());
    };
    QImage image = RenderFieldPicture(f, params, {});
    QCOMPARE(at(image, 0.25, 0.35), qRgb(150, 150, 150));  // in the wall
    QCOMPARE(at(image, 0.25, 0.1), ColorMapColor(0.5));    // in the bore: the flow
    QCOMPARE(at(image, 0.8, 0.35), ColorMapColor(0.5));    // in front of the face
    QCOMPARE(at(image, 0.5, 0.35), qRgb(228, 38, 44));     // the supply ring
    params.HasInflow = false;
    image = RenderFieldPicture(f, params, {});
    QVERIFY(at(image, 0.5, 0.35) != qRgb(228, 38, 44));
}

void FieldPictureTest::pngWrittenWholeOrNotAtAll() {
    const QImage image = RenderFieldPicture(
        Uniform(FieldGrid{0, 1, 3, 0, 1, 3}, T3dVector{1, 0, 0}), TubeParams(), {});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("map.png").toStdString();
    std::string message;
    QVERIFY(WritePng(path, image, message));
    QCOMPARE(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32), image);
    // A folder that is not there: a message naming the file.
    const std::string missing = dir.filePath("no/map.png").toStdString();
    QVERIFY(!WritePng(missing, image, message));
    QVERIFY2(message.find(missing) != std::string::npos, message.c_str());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(missing)));
}

void FieldPictureTest::percentileRule() {
    const double nan = NAN, inf = INFINITY;
    const struct {
        std::vector<double> values;
        double p;
        std::optional<double> expected;
    } cases[] = {
        {{7}, 2, 7},
        {{7}, 98, 7},
        {{3, 1, 2}, 50, 2},               // the order given does not matter
        {{1, 2, 3, 4}, 50, 2.5},          // between the two middle ranks
        {{10, 20}, 2, 10.2},              // h = 0.02
        {{10, 20}, 98, 19.8},             // h = 0.98
        {{0, 1, 2, 3, 4}, 0, 0},          // the least
        {{0, 1, 2, 3, 4}, 100, 4},        // the largest
        {{0, 1, 2, 3, 4}, 2, 0.08},       // h = 0.08
        {{nan, 5, inf, 1, -inf}, 50, 3},  // finite values only
        {{4, 4, 4, 9}, 50, 4},            // ties
        {{nan, inf}, 50, std::nullopt},   // nothing finite
        {{}, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = Percentile(c.values, c.p);
        QCOMPARE(got.has_value(), c.expected.has_value());
        if (got) {
            QVERIFY2(std::abs(*got - *c.expected) < 1e-12,
                     qPrintable(QString("%1 at p = %2").arg(*got).arg(c.p)));
        }
    }
    // 0..100 evenly: the percentiles are the values themselves.
    std::vector<double> hundred;
    for (int k = 100; k >= 0; --k) {
        hundred.push_back(k);
    }
    QCOMPARE(*Percentile(hundred, kScaleLowPercentile), 2.0);
    QCOMPARE(*Percentile(hundred, kScaleHighPercentile), 98.0);
}

// The scale of a ramp from 0 to 100 (by default 2..98 with both arrows) and
// of ranges fixed by hand: an arrow stands at an end exactly when values lie
// beyond it, in that end's colour; the caption says what the range is.
void FieldPictureTest::scaleAndItsArrows() {
    // In front of the tube, clear of its wall.
    const FieldGrid grid{1, 2, 101, 0, 0.5L, 3};
    const FieldSample ramp = Ramp(grid);
    const struct {
        const char* what;
        std::optional<ValueRange> fixed;
        ValueRange range;
        ColorScale::Kind kind;
        bool below, above;
    } cases[] = {
        {"automatic", std::nullopt, {2, 98}, ColorScale::Kind::Percentiles, true, true},
        {"all inside", ValueRange{-1, 200}, {-1, 200}, ColorScale::Kind::Fixed, false, false},
        {"exactly the values", ValueRange{0, 100}, {0, 100}, ColorScale::Kind::Fixed, false, false},
        {"cut at the top", ValueRange{-5, 50}, {-5, 50}, ColorScale::Kind::Fixed, false, true},
        {"cut at the bottom", ValueRange{50, 150}, {50, 150}, ColorScale::Kind::Fixed, true, false},
        // A range that is none: the automatic one.
        {"inverted", ValueRange{60, 40}, {2, 98}, ColorScale::Kind::Percentiles, true, true},
        {"not finite", ValueRange{0, INFINITY}, {2, 98}, ColorScale::Kind::Percentiles, true, true},
    };
    const FieldPictureLayout layout(grid, QSize(900, 600));
    const QRect bar = layout.ColorBarRect();
    const QPoint top(bar.center().x(), bar.top() - 6), bottom(bar.center().x(), bar.bottom() + 6);
    for (const auto& c : cases) {
        FieldPictureOptions options;
        options.component = FieldComponent::Vx;
        options.range = c.fixed;
        const ColorScale scale = FieldColorScale(ramp, TubeParams(), options);
        QVERIFY2(std::abs(scale.range.lo - c.range.lo) < 1e-9 &&
                     std::abs(scale.range.hi - c.range.hi) < 1e-9,
                 c.what);
        QVERIFY2(scale.kind == c.kind, c.what);
        QVERIFY2(scale.below == c.below && scale.above == c.above, c.what);

        const QImage image = RenderFieldPicture(ramp, TubeParams(), options);
        QCOMPARE(image.pixel(top), c.above ? ColorMapColor(1) : qRgb(255, 255, 255));
        QCOMPARE(image.pixel(bottom), c.below ? ColorMapColor(0) : qRgb(255, 255, 255));
        // The map's colours follow the range: the value 50 at x = 1.5.
        const std::optional<double> t =
            ColorMapPosition(image.pixel(layout.ToPixel(1.5, 0.25).toPoint()));
        QVERIFY2(t, c.what);
        const double expected = (50 - c.range.lo) / (c.range.hi - c.range.lo);
        QVERIFY2(std::abs(*t - expected) <= 2.0 / (kColorMapSize - 1), c.what);
    }
    // Values beyond the range take its end's colour.
    FieldPictureOptions options;
    options.component = FieldComponent::Vx;
    options.range = ValueRange{40, 60};
    const QImage cut = RenderFieldPicture(ramp, TubeParams(), options);
    QCOMPARE(cut.pixel(layout.ToPixel(1.1, 0.25).toPoint()), ColorMapColor(0));
    QCOMPARE(cut.pixel(layout.ToPixel(1.9, 0.25).toPoint()), ColorMapColor(1));

    QCOMPARE(ScaleCaption(ColorScale::Kind::Percentiles), QString("шкала: 2–98 % значений"));
    QCOMPARE(ScaleCaption(ColorScale::Kind::Fixed), QString("шкала: задана вручную"));

    // A few spikes on a flat field: the percentiles coincide, so the
    // colours span every value and no arrow is drawn.
    FieldSample spiked = Uniform(grid, T3dVector{1, 0, 0});
    spiked.velocity[7].x = 5;
    const ColorScale all = MakeColorScale(ComponentValues(spiked, FieldComponent::Vx));
    QVERIFY(all.kind == ColorScale::Kind::AllValues);
    QCOMPARE(all.range, (ValueRange{1, 5}));
    QVERIFY(!all.below && !all.above);
    // Flat everywhere: widened, drawn in the middle colour, no arrows.
    const ColorScale flat = MakeColorScale(std::vector<double>(9, 2.0));
    QVERIFY(flat.range.lo < 2 && flat.range.hi > 2);
    QVERIFY(!flat.below && !flat.above);
}

// Points in the wall, where the map shows the wall, do not pull the scale:
// a field fast only there is scaled by the air's values.
void FieldPictureTest::wallTakesNoPartInTheScale() {
    const FieldGrid grid{0, 1.2L, 49, 0, 0.8L, 33};
    FieldSample f = Uniform(grid, T3dVector{1, 0, 0});
    TubeParams params;  // the wall from r = 0.2 to 0.5, up to x = 0.5
    int inWall = 0;
    for (std::size_t k = 0; k < f.points.size(); ++k) {
        if (InTubeWall(params, static_cast<double>(f.points[k].x),
                       static_cast<double>(f.points[k].y))) {
            f.velocity[k].x = 1000;
            ++inWall;
        }
    }
    QVERIFY(inWall > 50);
    QVERIFY(InTubeWall(params, 0.2, 0.3));
    QVERIFY(!InTubeWall(params, 0.2, 0.1));   // the bore
    QVERIFY(!InTubeWall(params, 0.2, 0.2));   // its surface
    QVERIFY(!InTubeWall(params, 0.5, 0.3));   // the end face
    QVERIFY(!InTubeWall(params, 0.7, 0.3));   // in front of it
    QVERIFY(!InTubeWall(params, -0.6, 0.3));  // beyond the other end
    const ColorScale scale = FieldColorScale(f, params, {});
    QVERIFY(scale.range.hi < 2);
    QVERIFY(!scale.above);
}

// At a pixel ratio of 2 the picture has twice the pixels each way, says so,
// and its map is sampled at its own pixels: the same layout, finer.
void FieldPictureTest::drawnAtAPixelRatio() {
    const FieldGrid grid{0, 1.2L, 49, 0, 0.8L, 33};
    const FieldSample ramp = Ramp(grid);
    FieldPictureOptions options;
    options.component = FieldComponent::Vx;
    const QImage plain = RenderFieldPicture(ramp, TubeParams(), options);
    options.pixelRatio = 2;
    const QImage sharp = RenderFieldPicture(ramp, TubeParams(), options);
    QCOMPARE(sharp.size(), QSize(1800, 1200));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(900, 600));
    const FieldPictureLayout layout(grid, options.size);
    const ColorScale scale = FieldColorScale(ramp, TubeParams(), options);
    const auto expected = [&](QPointF at) {
        const PlanePoint p = layout.FromPixel(at);
        const double v = *ComponentAt(ramp, FieldComponent::Vx, p.x, p.r);
        return ColorMapColor((v - scale.range.lo) / (scale.range.hi - scale.range.lo));
    };
    // Both of the device pixels across one pixel of the layout: each its own
    // colour, where the ramp changes within the pixel.
    int finer = 0;
    const int row = layout.ToPixel(0, 0.1).toPoint().y();
    for (int x = layout.PlotRect().left(); x <= layout.PlotRect().right(); ++x) {
        const QRgb a = sharp.pixel(2 * x, 2 * row), b = sharp.pixel(2 * x + 1, 2 * row);
        QCOMPARE(a, expected(QPointF(x + 0.25, row + 0.25)));
        QCOMPARE(b, expected(QPointF(x + 0.75, row + 0.25)));
        finer += a != b ? 1 : 0;
    }
    QVERIFY2(finer > 20, qPrintable(QString::number(finer)));
    // The wall where it was, and the same picture at half the resolution.
    const QPoint wall = layout.ToPixel(0.25, 0.35).toPoint();
    QCOMPARE(sharp.pixel(wall * 2), qRgb(150, 150, 150));
    QCOMPARE(plain.pixel(wall), qRgb(150, 150, 150));
}

// The title line labels a map as the CSVs and the series label their run:
// the fast mode's precision and a level other than 0, after the caller's.
void FieldPictureTest::titleNamesThePrecisionAndTheLevel() {
    const QString fast =
        "Быстрый расчёт: " + QString::fromStdString(PrecisionLabel(EvaluationMode::Double));
    const struct {
        EvaluationMode mode;
        std::int32_t level;
        const char* title;
        QString expected;
    } cases[] = {
        {EvaluationMode::Packed, 0, "", ""},
        {EvaluationMode::Packed, 0, "t", "t"},
        {EvaluationMode::Packed, 2, "", "уровень измельчения 2"},
        {EvaluationMode::Double, 0, "t", "t | " + fast},
        {EvaluationMode::Double, 3, "t", "t | " + fast + " | уровень измельчения 3"},
    };
    for (const auto& c : cases) {
        FieldSample f;
        f.mode = c.mode;
        f.level = c.level;
        QCOMPARE(PictureTitle(f, QString::fromUtf8(c.title)), c.expected);
    }
}

QTEST_MAIN(FieldPictureTest)
#include "FieldPictureTest.moc"
