// Render tests: the view is shown on a real (virtual) display and the picture
// is read back from its framebuffer. They need an OpenGL context; without one
// they fail.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPalette>
#include <QtTest/QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "SceneTestSupport.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/scene/SceneView.h"

using namespace tarvelon;
using namespace tarvelon::scene;

namespace {

QColor ToQColor(Color4f c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

bool Near(QColor a, QColor b, int tol) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// Pixels of one colour: how many, their centroid and bounding box.
struct Blob {
    int count = 0;
    double cx = 0, cy = 0;
    QRect box;
};

Blob FindColour(const QImage& img, QColor c, int tol = 2) {
    Blob b;
    int minX = img.width(), minY = img.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (Near(QColor(row[x]), c, tol)) {
                ++b.count;
                b.cx += x;
                b.cy += y;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (b.count > 0) {
        b.cx /= b.count;
        b.cy /= b.count;
        b.box = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    }
    return b;
}

QString OutputDir() {
    const QString dir = QStringLiteral(TARVELON_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// The picture made smaller by averaging every f x f block of pixels (a last
// partial row or column of blocks is dropped).
QImage BoxAverage(const QImage& img, int f) {
    QImage small(img.width() / f, img.height() / f, QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < f; ++dy) {
                for (int dx = 0; dx < f; ++dx) {
                    const QRgb p = img.pixel(f * x + dx, f * y + dy);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            }
            const int n = f * f;
            small.setPixel(x, y, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    }
    return small;
}

// Two pictures of one size compared pixel by pixel: the largest channel
// difference of each pixel against a tolerance.
struct PictureDiff {
    int differing = 0;  // pixels whose largest channel difference exceeds the tolerance
    int largest = 0;    // the largest channel difference over the picture
    QImage picture;     // the expected picture faded, differing pixels in red
};

PictureDiff ComparePictures(const QImage& expected, const QImage& actual, int tolerance) {
    PictureDiff d;
    d.picture = QImage(expected.size(), QImage::Format_RGB32);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb e = expected.pixel(x, y);
            const QRgb a = actual.pixel(x, y);
            const int delta =
                std::max({std::abs(qRed(e) - qRed(a)), std::abs(qGreen(e) - qGreen(a)),
                          std::abs(qBlue(e) - qBlue(a))});
            d.largest = std::max(d.largest, delta);
            if (delta > tolerance) {
                ++d.differing;
                d.picture.setPixel(x, y, qRgb(255, 0, 0));
            } else {
                const int grey = 192 + qGray(e) / 4;
                d.picture.setPixel(x, y, qRgb(grey, grey, grey));
            }
        }
    }
    return d;
}

}  // namespace

class SceneViewTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TubeModel> model_;
    std::unique_ptr<TubeScene> scene_;
    std::unique_ptr<SceneView> view_;

    QImage Grab() { return view_->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    // Pictures a person may want to look at when a check fails.
    QImage GrabAndKeep(const char* name) {
        QImage img = Grab();
        img.save(OutputDir() + QStringLiteral("/%1.png").arg(QLatin1String(name)));
        return img;
    }
    void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), view_->mapToGlobal(QPointF(p)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(view_.get(), &e);
    }
    void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
        Send(QEvent::MouseButtonPress, from, button, button);
        Send(QEvent::MouseMove, to, Qt::NoButton, button);
        Send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    QPointF Project(Vec3f world) {
        const auto v = view_->currentView();
        const QSize s = view_->surfaceSize();
        const auto p = ProjectToPixel(*v, s.width(), s.height(), world);
        return p ? QPointF(p->x, p->y) : QPointF(-1, -1);
    }
    QColor Background() const { return view_->palette().color(QPalette::Button); }

  private slots:
    void initTestCase() {
        // Fail plainly, before any window is shown, where OpenGL cannot work.
        const QString platform = QGuiApplication::platformName();
        QVERIFY2(platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"),
                 qPrintable(QStringLiteral("platform '%1' has no OpenGL widgets; run under "
                                           "xvfb-run with QT_QPA_PLATFORM=xcb")
                                .arg(platform)));
        QOpenGLContext probe;
        QVERIFY2(probe.create(), "no OpenGL context: the render tests need a display with OpenGL");

        model_ = std::make_unique<TubeModel>();
        scene_ = std::make_unique<TubeScene>();
        scene_->RefreshScene(*model_);
        view_ = std::make_unique<SceneView>();
        view_->setScene(scene_.get());
        qInfo("screen: %.1f dots per inch", view_->dotsPerInch());
        view_->setDotsPerInch(96);  // the picture of a standard screen
        view_->resize(729, 543);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        const QImage first = Grab();
        QVERIFY2(view_->context() != nullptr && view_->context()->isValid(),
                 "no OpenGL context: the render tests need a display with OpenGL");
        QVERIFY2(view_->glReady(), qPrintable(view_->glError()));
        QVERIFY(!first.isNull());
        qInfo("OpenGL: %s", qPrintable(view_->glInfo()));
    }

    void cleanupTestCase() {
        view_.reset();
        scene_.reset();
        model_.reset();
    }

    void init() {
        // Every test starts from the default picture.
        view_->setScene(nullptr);
        scene_ = std::make_unique<TubeScene>();
        scene_->RefreshScene(*model_);
        view_->setScene(scene_.get());
        view_->resize(729, 543);
    }

    // The default view, written for people to look at.
    void defaultPicture() {
        const QImage img = Grab();
        QCOMPARE(img.size(), QSize(729, 543));
        const QString path = qEnvironmentVariableIsSet("TARVELON_SCENE_PNG")
                                 ? qEnvironmentVariable("TARVELON_SCENE_PNG")
                                 : OutputDir() + QStringLiteral("/scene_default.png");
        QVERIFY2(img.save(path), qPrintable(path));
        qInfo("default view written to %s", qPrintable(path));

        // Everything the default picture shows is there in its own colour.
        QVERIFY(FindColour(img, ToQColor(kMaroon)).count > 20);
        QVERIFY(FindColour(img, ToQColor(kNavy)).count > 1000);
        QVERIFY(FindColour(img, ToQColor(kBlue)).count > 100);
        QVERIFY(FindColour(img, QColor(255, 64, 0), 40).count > 20);  // orange points
        QVERIFY(FindColour(img, QColor(255, 0, 0), 0).count > 20);    // +x axis
        QVERIFY(FindColour(img, QColor(0, 255, 0), 0).count > 20);    // +y axis
    }

    // The default view against a stored picture of it: the scene of the
    // default model at the main window's first size, 96 dots per inch,
    // averaged over 4 x 4 blocks to 182 x 135 pixels. The averaging and the
    // tolerance absorb the rasteriser's rounding; a tube moved by a few
    // pixels, a group left out or a colour changed differ by far more.
    // On a mismatch the actual picture and a map of the differing pixels are
    // written to the test output directory.
    //
    // To regenerate the stored picture after an intended change of the
    // default view, run this test with TARVELON_UPDATE_BASELINE=1, look at
    // tests/ui/scene/baseline/default-view.png and commit it.
    void defaultViewMatchesBaseline() {
        constexpr int kBlock = 4;
        // Every llvmpipe set-up tried (threads, vector widths) gave the same
        // bits; randomly shifted edge pixels stay far below these bounds,
        // while the smallest faults tried (the axes hidden, the tube's grey
        // 0.8 -> 0.7) change about 100 and 350 pixels by more than 24.
        constexpr int kChannelTolerance = 24;  // of 255, per pixel
        constexpr int kMaxDiffering = 40;      // of 182 x 135 pixels
        const QImage full = Grab();
        QCOMPARE(full.size(), QSize(729, 543));
        const QImage actual = BoxAverage(full, kBlock);
        const QString baselinePath = QStringLiteral(TARVELON_SCENE_BASELINE);

        if (qEnvironmentVariable("TARVELON_UPDATE_BASELINE") == QLatin1String("1")) {
            QDir().mkpath(QFileInfo(baselinePath).absolutePath());
            QVERIFY2(actual.save(baselinePath), qPrintable(baselinePath));
            QSKIP(qPrintable(QStringLiteral("baseline rewritten: %1").arg(baselinePath)));
        }

        QImage expected;
        QVERIFY2(expected.load(baselinePath),
                 qPrintable(QStringLiteral("no baseline picture %1 (TARVELON_UPDATE_BASELINE=1 "
                                           "writes it)")
                                .arg(baselinePath)));
        expected = expected.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(actual.size(), expected.size());
        const PictureDiff diff = ComparePictures(expected, actual, kChannelTolerance);
        qInfo("baseline: %d pixels differ by more than %d, largest difference %d", diff.differing,
              kChannelTolerance, diff.largest);
        const QString dir = OutputDir();
        const QString pictures[] = {QStringLiteral("/default-view-actual.png"),
                                    QStringLiteral("/default-view-actual-full.png"),
                                    QStringLiteral("/default-view-diff.png")};
        for (const QString& name : pictures) {
            QFile::remove(dir + name);  // none left from an earlier failure
        }
        if (diff.differing > kMaxDiffering) {
            actual.save(dir + pictures[0]);
            full.save(dir + pictures[1]);
            diff.picture.save(dir + pictures[2]);
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ from %2 by more than %3 (at most "
                                            "%4 may); see default-view-actual.png and "
                                            "default-view-diff.png in %5")
                                 .arg(diff.differing)
                                 .arg(baselinePath)
                                 .arg(kChannelTolerance)
                                 .arg(kMaxDiffering)
                                 .arg(dir)));
        }
    }

    void backgroundIsButtonFace() {
        const QImage img = Grab();
        const QColor bg = Background();
        // The top left and bottom right corners show no part of the scene.
        for (QPoint p : {QPoint(3, 3), QPoint(725, 539), QPoint(3, 539)}) {
            QCOMPARE(QColor(img.pixel(p)).rgb(), bg.rgb());
        }
    }

    // The outer surface, between two outer rings, facing the camera: grey,
    // shaded by the point light at (1, 3, 2) with the default material.
    // The colour of a solid at a local point of the tube group with the given
    // local normal, lit by the point light at (1, 3, 2) with no fall-off:
    // 0.2 * 0.2 ambient + diffuse * max(N.L, 0).
    QColor Lit(Vec3f local, Vec3f localNormal, Color4f diffuse) {
        const auto w = WorldMatrix(scene_->GLBaseControl1).Transform(local);
        const Vec3f n = scene_->GLBaseControl1.Rotation.Apply(localNormal);
        const double l[3] = {1 - w[0], 3 - w[1], 2 - w[2]};
        const double lambert =
            std::max(0.0, (n.x * l[0] + n.y * l[1] + n.z * l[2]) /
                              std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]));
        auto channel = [&](float d) {
            return static_cast<int>(std::lround(255 * (0.04 + d * lambert)));
        };
        return QColor(channel(diffuse.r), channel(diffuse.g), channel(diffuse.b));
    }
    QColor SeenAt(const QImage& img, Vec3f local) {
        const auto w = WorldMatrix(scene_->GLBaseControl1).Transform(local);
        const QPointF at =
            Project({static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])});
        return QColor(img.pixel(at.toPoint()));
    }
    bool ShadedAsLit(const QImage& img, Vec3f local, Vec3f localNormal, Color4f diffuse,
                     QString& why) {
        const QColor seen = SeenAt(img, local);
        const QColor expected = Lit(local, localNormal, diffuse);
        why = QString("at (%1, %2, %3): seen %4, expected %5")
                  .arg(local.x)
                  .arg(local.y)
                  .arg(local.z)
                  .arg(seen.name(), expected.name());
        return Near(seen, expected, 4);
    }

    // Shaded solids, checked where the camera sees them: midway between two
    // outer rings (x = -5/24), where no frame or marker covers the surface.
    void tubeShadedWhereSeen() {
        const Color4f grey{0.8f, 0.8f, 0.8f, 1};
        const float x = -5.0f / 24;
        QString why;
        const QImage img = Grab();
        // The outer surface from outside, facing the camera.
        for (double deg : {60.0, 80.0, 100.0}) {
            const float c = static_cast<float>(std::cos(deg * M_PI / 180));
            const float sn = static_cast<float>(std::sin(deg * M_PI / 180));
            QVERIFY2(ShadedAsLit(img, {x, 0.499f * c, 0.499f * sn}, {0, c, sn}, grey, why),
                     qPrintable(why));
        }

        // Turned by -70 degrees the end face looks at the camera: the end-face
        // ring in grey and the inflow ring in its own colour, lit by the light
        // that stayed where it was.
        Drag(QPoint(400, 300), QPoint(120, 300));
        const QImage end = GrabAndKeep("end_face");
        const float c60 = 0.5f, s60 = std::sqrt(0.75f);
        QVERIFY2(ShadedAsLit(end, {0.5f, 0.23f * c60, 0.23f * s60}, {1, 0, 0}, grey, why),
                 qPrintable(why));
        QVERIFY2(ShadedAsLit(end, {0.501f, 0.35f * c60, 0.35f * s60}, {1, 0, 0}, kInflowTeal, why),
                 qPrintable(why));

        // Turned by +90 degrees the open -x end faces the camera and the
        // inside of the outer surface is seen: lit from its inner side.
        Drag(QPoint(120, 300), QPoint(400 + 360, 300));
        const QImage open = GrabAndKeep("open_end");
        QVERIFY2(ShadedAsLit(open, {x, 0, -0.499f}, {0, 0, 1}, grey, why), qPrintable(why));
    }

    void hiddenGroupLeavesNoPixels() {
        const QImage plain = Grab();
        model_->FreeFrames.clear();
        for (int i = 0; i < 10; ++i) {
            model_->FreeFrames.push_back(testing::RingFrame(0.7L + 0.03L * i, 0.3L, 24));
        }
        scene_->RedrawFreeFrames(*model_);
        view_->sceneChanged();
        const QImage withFrames = Grab();
        QVERIFY(withFrames != plain);
        QVERIFY(FindColour(withFrames, ToQColor(kNavy)).count >
                FindColour(plain, ToQColor(kNavy)).count + 500);

        scene_->ShowFreeFrames(false);
        view_->sceneChanged();
        QVERIFY(Grab() == plain);
        scene_->ShowFreeFrames(true);
        view_->sceneChanged();
        QVERIFY(Grab() == withFrames);

        // The discretization holds the only maroon and orange pixels.
        scene_->ShowDiscretization(false);
        view_->sceneChanged();
        const QImage noDiscr = Grab();
        QCOMPARE(FindColour(noDiscr, ToQColor(kMaroon)).count, 0);
        QCOMPARE(FindColour(noDiscr, QColor(255, 64, 0), 40).count, 0);

        // Without the tube only lines remain: no grey surface pixels at the
        // place the surface test looks.
        scene_->ShowTube(false);
        view_->sceneChanged();
        const QImage noTube = Grab();
        const QPoint surface = Project({-0.21f, 0.087f, 0.49f}).toPoint();
        QCOMPARE(QColor(noTube.pixel(surface)).rgb(), Background().rgb());
        model_->FreeFrames.clear();
    }

    void flowLinesDrawnAndDeleted() {
        const QImage plain = Grab();
        T3dPointArray pts;
        for (int i = 0; i <= 20; ++i) {
            pts.push_back(MakePoint(0.4L - 0.02L * i, 0.3L, 0.7L));
        }
        scene_->AddFlowLine(pts);
        view_->sceneChanged();
        const Blob green = FindColour(GrabAndKeep("flow_line"), ToQColor(kGreen));
        QVERIFY(green.count > 100);
        // Width 2: the nearly horizontal line is two pixels high in most
        // columns.
        const QImage img = Grab();
        int columns = 0, twoHigh = 0;
        for (int x = green.box.left() + 3; x < green.box.right() - 3; ++x) {
            int n = 0;
            for (int y = green.box.top(); y <= green.box.bottom(); ++y) {
                n += Near(QColor(img.pixel(x, y)), ToQColor(kGreen), 2);
            }
            ++columns;
            twoHigh += n == 2;
        }
        QVERIFY(columns > 100);
        QVERIFY2(twoHigh > columns * 9 / 10,
                 qPrintable(QString("%1 of %2").arg(twoHigh).arg(columns)));
        // No node markers: no blue near the line's middle.
        const QRect mid(green.box.center() - QPoint(10, 6), QSize(20, 12));
        QCOMPARE(FindColour(img.copy(mid), ToQColor(kBlue)).count, 0);
        scene_->DeleteFlowLines();
        view_->sceneChanged();
        QVERIFY(Grab() == plain);
    }

    void arrowsSlideThePicture() {
        const Blob start = FindColour(Grab(), ToQColor(kMaroon));
        QVERIFY(start.count > 20);
        for (int i = 0; i < 5; ++i) {
            view_->btnViewLeftClick();
        }
        const Blob left = FindColour(Grab(), ToQColor(kMaroon));
        // The picture slides left by about K * 0.5 / distance.
        QVERIFY2(start.cx - left.cx > 150, qPrintable(QString::number(start.cx - left.cx)));
        QVERIFY(std::abs(start.cy - left.cy) < 3);
        for (int i = 0; i < 5; ++i) {
            view_->btnViewRightClick();
        }
        const Blob back = FindColour(Grab(), ToQColor(kMaroon));
        QVERIFY(std::abs(back.cx - start.cx) < 1);

        view_->btnViewUpClick();
        const Blob up = FindColour(Grab(), ToQColor(kMaroon));
        QVERIFY(start.cy - up.cy > 30);
        view_->SpeedButton1Click();
        view_->SpeedButton1Click();
        const Blob down = FindColour(Grab(), ToQColor(kMaroon));
        QVERIFY(down.cy - start.cy > 30);
    }

    void magnifiersZoomAboutTheCentre() {
        const QImage before = Grab();
        const Blob a = FindColour(before, ToQColor(kNavy));
        view_->SpeedButton4Click();
        const Blob b = FindColour(Grab(), ToQColor(kNavy));
        const QPointF c(729 / 2.0, 543 / 2.0);
        QVERIFY(std::abs((b.cx - c.x()) - 1.1 * (a.cx - c.x())) < 3);
        QVERIFY(std::abs((b.cy - c.y()) - 1.1 * (a.cy - c.y())) < 3);
        QVERIFY(std::abs(b.box.width() - 1.1 * a.box.width()) < 4);
        view_->SpeedButton3Click();
        const Blob back = FindColour(Grab(), ToQColor(kNavy));
        QVERIFY(std::abs(back.cx - a.cx) < 0.5);
        QVERIFY(std::abs(back.box.width() - a.box.width()) <= 1);
    }

    void dragTurnsTheTube() {
        const QImage start = Grab();
        const Blob m0 = FindColour(start, ToQColor(kMaroon));

        // Vertical motion turns nothing.
        Drag(QPoint(300, 200), QPoint(300, 400));
        QVERIFY(Grab() == start);

        // 40 pixels left turn the tube by -10 degrees: its +x end comes
        // towards the viewer, the end face opens up.
        Drag(QPoint(340, 200), QPoint(300, 200));
        const QImage left = GrabAndKeep("turned_minus_10_degrees");
        const Blob m1 = FindColour(left, ToQColor(kMaroon));
        QVERIFY(m1.count > m0.count);
        const QPointF end = Project({static_cast<float>(0.5 * std::cos(M_PI / 18)), 0,
                                     static_cast<float>(0.5 * std::sin(M_PI / 18))});
        QVERIFY2(
            std::abs(m1.cx - end.x()) < 6 && std::abs(m1.cy - end.y()) < 6,
            qPrintable(QString("%1,%2 vs %3,%4").arg(m1.cx).arg(m1.cy).arg(end.x()).arg(end.y())));

        // And back with the right button.
        Drag(QPoint(300, 200), QPoint(340, 200), Qt::RightButton);
        const Blob m2 = FindColour(Grab(), ToQColor(kMaroon));
        QVERIFY(std::abs(m2.cx - m0.cx) < 1 && std::abs(m2.cy - m0.cy) < 1);

        // A quarter turn to the right lays the tube along world z, its +x end
        // away from the camera; the open -x end faces the viewer.
        Drag(QPoint(100, 300), QPoint(460, 300));
        const QImage quarter = GrabAndKeep("turned_90_degrees");
        // The maroon ring is seen through the bore around the picture of
        // (0, 0, -0.5), where the world's z axis leaves the scene.
        const QPointF farEnd = Project({0, 0, -0.5f});
        const Blob q = FindColour(quarter, ToQColor(kMaroon));
        QVERIFY(q.count > 0);
        QVERIFY2(
            QLineF(QPointF(q.cx, q.cy), farEnd).length() < 40,
            qPrintable(
                QString("%1,%2 vs %3,%4").arg(q.cx).arg(q.cy).arg(farEnd.x()).arg(farEnd.y())));
        // The arrows still slide the picture along the world x axis.
        view_->btnViewLeftClick();
        const Blob slid = FindColour(Grab(), ToQColor(kMaroon));
        QVERIFY(q.cx - slid.cx > 20);
        QVERIFY(std::abs(q.cy - slid.cy) < 3);
        view_->btnViewRightClick();
        // The light stays: it does not turn with the tube.
        QCOMPARE(scene_->GLLightSource1.Position, (Vec3f{1, 3, 2}));
        Drag(QPoint(460, 300), QPoint(100, 300));
    }

    void resizeKeepsThePictureSize() {
        const Blob a = FindColour(Grab(), ToQColor(kNavy));
        view_->resize(1000, 800);
        QCoreApplication::processEvents();
        const QImage big = Grab();
        QCOMPARE(big.size(), QSize(1000, 800));
        const Blob b = FindColour(big, ToQColor(kNavy));
        QVERIFY(std::abs(b.box.width() - a.box.width()) <= 1);
        QVERIFY(std::abs(b.box.height() - a.box.height()) <= 1);
        // Still about the centre.
        QVERIFY(std::abs((b.cx - 500) - (a.cx - 364.5)) < 1);
        QVERIFY(std::abs((b.cy - 400) - (a.cy - 271.5)) < 1);
        view_->resize(729, 543);
    }
};

QTEST_MAIN(SceneViewTest)
#include "SceneViewTest.moc"
