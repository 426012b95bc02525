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

}  // namespace

class FieldPictureTest : public QObject {
    Q_OBJECT

  private slots:
    void colorMapAndItsInverse();
    void componentsByName();
    void layoutMapsPixelsToMetres();
    void flatFieldTakesTheMiddleColour();
    void wallAndSupplyRingAreDrawnIn();
    void pngWrittenWholeOrNotAtAll();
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

QTEST_MAIN(FieldPictureTest)
#include "FieldPictureTest.moc"
