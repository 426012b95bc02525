#include "tarvelon/picture/FieldPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>

#include "tarvelon/i18n/Translations.h"
#include "tarvelon/io/FileIO.h"

namespace tarvelon::picture {
namespace {

// Viridis at ten evenly spaced places, 0 to 1; between them linear in RGB.
constexpr std::array<std::array<int, 3>, 10> kAnchors{{
    {0x44, 0x01, 0x54},
    {0x48, 0x28, 0x78},
    {0x3e, 0x4a, 0x89},
    {0x31, 0x68, 0x8e},
    {0x26, 0x82, 0x8e},
    {0x1f, 0x9e, 0x89},
    {0x35, 0xb7, 0x79},
    {0x6d, 0xcd, 0x59},
    {0xb4, 0xde, 0x2c},
    {0xfd, 0xe7, 0x25},
}};

const std::array<QRgb, kColorMapSize>& ColorTable() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::array<QRgb, kColorMapSize> table = [] {
        std::array<QRgb, kColorMapSize> t{};
        const int last = static_cast<int>(kAnchors.size()) - 1;
        for (int k = 0; k < kColorMapSize; ++k) {
            const double u = static_cast<double>(k) / (kColorMapSize - 1) * last;
            // The last entry has u = 9, and the limit makes it a = 8 with f = 1, which gives the
            // last anchor exactly without reading past it. At u = 4.5 the red channel lies halfway
            // between 38 and 31, and 34.5 rounds to 35.
            const int a = std::min(static_cast<int>(u), last - 1);
            const double f = u - a;
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                rgb[c] = static_cast<int>(
                    std::lround(kAnchors[a][c] + (kAnchors[a + 1][c] - kAnchors[a][c]) * f));
            }
            t[k] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
        return t;
    }();
    return table;
}

int ColorIndex(double t) {
    // Written as a negation so that NaN also lands on index 0. Both ends are settled before the
    // cast, because converting an infinite or huge value to int is undefined.
    if (!(t > 0)) {
        return 0;
    }
    if (t >= 1) {
        return kColorMapSize - 1;
    }
    return static_cast<int>(std::lround(t * (kColorMapSize - 1)));
}

// Ticks at 1, 2 or 5 times a power of ten, about `wanted` of them in lo..hi.
std::vector<double> NiceTicks(double lo, double hi, int wanted, double& step) {
    // Needs lo < hi, since the logarithm of a zero or negative spacing gives no usable step. For
    // 0..10 with 6 wanted, raw is 1.67 and power is 1, so the step becomes 2 and the ticks are 0,
    // 2, 4, 6, 8 and 10.
    const double raw = (hi - lo) / std::max(wanted, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    step = power;
    // The last factor, 10, covers a raw spacing above five times the power: raw = 0.7 has power
    // 0.1, and the step passes 0.1, 0.2 and 0.5 before stopping at 1.
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw) {
            break;
        }
    }
    std::vector<double> ticks;
    // The small allowance keeps a tick that falls on lo itself: a quotient of 3.0000000000000004
    // would otherwise be rounded up to 4 and lose it. The test against hi below has the same
    // allowance for the other end.
    const double first = std::ceil(lo / step - 1e-9) * step;
    // Each tick is computed from the first one, so rounding errors do not add up along the axis.
    // The bound also ends the loop when a limit is NaN, because the comparison with hi is then
    // never true.
    for (int k = 0; k < 100; ++k) {
        double v = first + k * step;
        if (v > hi + step * 1e-9) {
            break;
        }
        if (std::fabs(v) < step * 1e-9) {
            v = 0;  // no "-0"
        }
        ticks.push_back(v);
    }
    return ticks;
}

QString TickText(double v, double step) {
    // Enough decimals to tell neighbouring ticks apart: a step of 0.05 gives 2, and a step of 20
    // gives 0. The 1e-9 keeps a logarithm that comes out just under a whole number from adding a
    // digit.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    return QString::number(v, 'f', decimals);
}

QFont PictureFont(int pixels, bool bold = false) {
    // The size is set in pixels, not points, because the text boxes in the drawing functions are
    // fixed in pixels too. The style hint steers Qt to another sans-serif font when this family is
    // not installed.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Room around the map, in layout pixels. On the left, the rotated axis label reaches 63 pixels out
// from the map; below, the x label reaches 43. Moving those texts in DrawAxes means checking these
// margins again.
constexpr int kLeft = 64, kRight = 118, kTop = 34, kBottom = 48;

}  // namespace

QString ComponentCaption(FieldComponent c) {
    switch (c) {
        case FieldComponent::Speed:
            return QStringLiteral("|V|");
        case FieldComponent::Vx:
            return QStringLiteral("Vx");
        case FieldComponent::Vr:
            return QStringLiteral("Vr");
    }
    return {};
}

// FindComponentKey compares against these same strings, so changing one also changes which key is
// accepted.
const char* ComponentKey(FieldComponent c) {
    switch (c) {
        case FieldComponent::Speed:
            return "speed";
        case FieldComponent::Vx:
            return "vx";
        case FieldComponent::Vr:
            return "vr";
    }
    return "";
}

std::optional<FieldComponent> FindComponentKey(std::string_view key) {
    for (const FieldComponent c : kFieldComponents) {
        // The match is exact and case-sensitive: "vr" finds Vr, while "Vr" gives nullopt.
        if (key == ComponentKey(c)) {
            return c;
        }
    }
    return std::nullopt;
}

bool HasTimeAverages(const FieldSample& field) {
    // The point counts must agree because the averages are read with the indices of
    // field.velocity. Averages taken for another set of points are therefore treated as absent.
    return field.averages && field.averages->Samples() > 0 &&
           field.averages->Points() == field.velocity.size();
}

QString StatisticCaption(FieldComponent c, FieldStatistic s) {
    // The batch tool's picture speaks the language it was given.
    i18n::FollowLanguage();
    switch (s) {
        case FieldStatistic::Instant:
            break;
        case FieldStatistic::Mean:
            return QCoreApplication::translate("tarvelon::picture::FieldPicture", "ср. ") +
                   ComponentCaption(c);
        // The component is ignored here, as in ComponentValues, which returns the deviation of the
        // speed whichever component is chosen.
        case FieldStatistic::Deviation:
            return QStringLiteral("σ |V|");
    }
    return ComponentCaption(c);
}

FieldSample MeanVelocitySample(const FieldSample& field) {
    // The grid, points and the rest are copied along with the velocities, so the result can be
    // traced like an ordinary sample. Without usable averages the copy keeps the instantaneous
    // velocities.
    FieldSample mean = field;
    if (HasTimeAverages(field)) {
        for (std::size_t k = 0; k < mean.velocity.size(); ++k) {
            mean.velocity[k] = field.averages->MeanVelocity(k);
        }
    }
    return mean;
}

std::vector<double> ComponentValues(const FieldSample& field, FieldComponent c, FieldStatistic s) {
    // A mean or deviation asked for without usable averages falls through to the instantaneous
    // values below, with no error. Callers that label the result have to test HasTimeAverages
    // themselves, as RenderFieldPicture does.
    if (s != FieldStatistic::Instant && HasTimeAverages(field)) {
        const PointAverages& a = *field.averages;
        std::vector<double> values(a.Points());
        for (std::size_t k = 0; k < values.size(); ++k) {
            Real v = 0;
            if (s == FieldStatistic::Deviation) {
                v = a.Deviation(k, Averaged::Speed);
            } else {
                switch (c) {
                    case FieldComponent::Speed:
                        v = a.Mean(k, Averaged::Speed);
                        break;
                    case FieldComponent::Vx:
                        v = a.Mean(k, Averaged::Vx);
                        break;
                    case FieldComponent::Vr:
                        // In the sample's plane the y axis is the radial direction, so Vr is read
                        // from Vy here and from v.y below.
                        v = a.Mean(k, Averaged::Vy);
                        break;
                }
            }
            values[k] = static_cast<double>(v);
        }
        return values;
    }
    std::vector<double> values;
    values.reserve(field.velocity.size());
    for (const T3dVector& v : field.velocity) {
        switch (c) {
            case FieldComponent::Speed:
                // The z component counts towards the speed, although it has no choice of its own
                // in this switch.
                values.push_back(static_cast<double>(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)));
                break;
            case FieldComponent::Vx:
                values.push_back(static_cast<double>(v.x));
                break;
            case FieldComponent::Vr:
                values.push_back(static_cast<double>(v.y));
                break;
        }
    }
    return values;
}

std::optional<double> ComponentAt(const FieldSample& field, FieldComponent c, double x, double r) {
    // The values of the whole field are computed again on each call. Code that needs many places
    // should compute them once and interpolate from that, as DrawMap does.
    return InterpolateOnGrid(field.grid, ComponentValues(field, c), x, r);
}

ValueRange ComponentRange(const std::vector<double>& values) {
    bool any = false;
    ValueRange range{0, 0};
    for (const double v : values) {
        if (!std::isfinite(v)) {
            continue;
        }
        // The first finite value replaces the initial zeros; otherwise values of 5..8 would give
        // the range 0..8.
        range.lo = any ? std::min(range.lo, v) : v;
        range.hi = any ? std::max(range.hi, v) : v;
        any = true;
    }
    // Drawing divides by hi - lo, so a range of no width is opened up: values that are all 20 give
    // 19..21, while all zeros, or no finite value, give -0.5..0.5.
    if (!(range.hi > range.lo)) {
        const double half = range.lo != 0 ? std::fabs(range.lo) * 0.05 : 0.5;
        range.lo -= half;
        range.hi += half;
    }
    return range;
}

std::optional<double> Percentile(const std::vector<double>& values, double p) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (const double v : values) {
        // Dropping NaN is required and not just tidy: std::sort needs a consistent order, which
        // NaN breaks.
        if (std::isfinite(v)) {
            sorted.push_back(v);
        }
    }
    if (sorted.empty()) {
        return std::nullopt;
    }
    std::sort(sorted.begin(), sorted.end());
    // The position lies between ranks and is interpolated linearly. For 10, 20, 30, 40, 50 and p =
    // 98, h is 3.92, so the result is 40 + 0.92 * 10 = 49.2.
    const double h = static_cast<double>(sorted.size() - 1) * std::clamp(p, 0.0, 100.0) / 100;
    const std::size_t k = std::min(static_cast<std::size_t>(h), sorted.size() - 1);
    // At the last rank there is no neighbour above to interpolate with. This also covers a single
    // value and p = 100.
    if (k + 1 == sorted.size()) {
        return sorted[k];
    }
    return sorted[k] + (h - static_cast<double>(k)) * (sorted[k + 1] - sorted[k]);
}

ColorScale MakeColorScale(const std::vector<double>& values,
                          const std::optional<ValueRange>& fixed) {
    ColorScale scale;
    // A manual range that is reversed, empty or not finite is ignored without an error, and the
    // scale is derived from the values instead.
    if (fixed && std::isfinite(fixed->lo) && std::isfinite(fixed->hi) && fixed->lo < fixed->hi) {
        scale.kind = ColorScale::Kind::Fixed;
        scale.range = *fixed;
    } else {
        const std::optional<double> lo = Percentile(values, kScaleLowPercentile);
        const std::optional<double> hi = Percentile(values, kScaleHighPercentile);
        // Percentiles keep a few extreme values from stretching the colours. In this branch kind
        // keeps the default given by ColorScale. When so many values are equal that both
        // percentiles coincide, the full range is used, which ComponentRange widens if needed.
        if (lo && hi && *lo < *hi) {
            scale.range = ValueRange{*lo, *hi};
        } else {
            scale.kind = ColorScale::Kind::AllValues;
            scale.range = ComponentRange(values);
        }
    }
    for (const double v : values) {
        // These flags decide whether DrawColorBar adds its arrows. NaN compares false both ways,
        // so points that FieldColorScale has blanked out raise neither.
        scale.below = scale.below || v < scale.range.lo;
        scale.above = scale.above || v > scale.range.hi;
    }
    return scale;
}

QString ScaleCaption(ColorScale::Kind kind) {
    i18n::FollowLanguage();
    switch (kind) {
        case ColorScale::Kind::Percentiles:
            // The Russian text is also the lookup key for the translation, so editing it here
            // detaches it from existing translations. Each arg() fills the lowest-numbered
            // placeholder left, and the bare percent sign stays as text.
            return QCoreApplication::translate("tarvelon::picture::FieldPicture",
                                               "шкала: %1–%2 % значений")
                .arg(kScaleLowPercentile)
                .arg(kScaleHighPercentile);
        case ColorScale::Kind::AllValues:
            return QCoreApplication::translate("tarvelon::picture::FieldPicture",
                                               "шкала: все значения");
        case ColorScale::Kind::Fixed:
            return QCoreApplication::translate("tarvelon::picture::FieldPicture",
                                               "шкала: задана вручную");
    }
    return {};
}

bool InTubeWall(const TubeParams& p, double x, double r) {
    const double face = static_cast<double>(p.TubeLength / 2);
    // The tube is centred on x = 0 and the comparisons are strict, so points on its surface count
    // as outside. With length 2 and radii 0.5 and 0.6, (0, 0.55) is in the wall and (1, 0.55) is
    // not.
    return -face < x && x < face && static_cast<double>(p.TubeRadius) < r &&
           r < static_cast<double>(p.TubeRadiusOuter);
}

QRgb ColorMapColor(double t) {
    return ColorTable()[static_cast<std::size_t>(ColorIndex(t))];
}

std::optional<double> ColorMapPosition(QRgb color, int tolerance) {
    // Reverses ColorMapColor by searching the table for the nearest colour. Distance is the
    // largest difference in any one channel, so a tolerance of 2 accepts a colour that is off by
    // 2, 1 and 0. The result is a table step, not a continuous value, and among equally near
    // entries the lowest wins.
    const std::array<QRgb, kColorMapSize>& table = ColorTable();
    int best = -1, bestDistance = 0;
    for (int k = 0; k < kColorMapSize; ++k) {
        const QRgb m = table[static_cast<std::size_t>(k)];
        const int d =
            std::max({std::abs(qRed(m) - qRed(color)), std::abs(qGreen(m) - qGreen(color)),
                      std::abs(qBlue(m) - qBlue(color))});
        if (best < 0 || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    if (bestDistance > tolerance) {
        return std::nullopt;
    }
    return static_cast<double>(best) / (kColorMapSize - 1);
}

// --- layout ---

FieldPictureLayout::FieldPictureLayout(const FieldGrid& grid, QSize size) : grid_(grid) {
    // The lower limit of 10 keeps the sizes positive when the requested image is smaller than its
    // margins.
    const int width = std::max(size.width() - kLeft - kRight, 10);
    const int height = std::max(size.height() - kTop - kBottom, 10);
    const double dx = static_cast<double>(grid.x1 - grid.x0);
    const double dr = static_cast<double>(grid.r1 - grid.r0);
    // One scale serves both axes, so a metre is equally long in x and r. The grid must have some
    // extent in both. A 1000 by 600 image leaves 818 by 518; a 4 by 1 m grid then gets a scale of
    // 204.5 and a map of 818 by 205, centred in that room.
    const double scale = std::min(width / dx, height / dr);
    const int w = std::clamp(static_cast<int>(std::lround(dx * scale)), 2, width);
    const int h = std::clamp(static_cast<int>(std::lround(dr * scale)), 2, height);
    plot_ = QRect(kLeft + (width - w) / 2, kTop + (height - h) / 2, w, h);
    // The bar keeps a readable height even beside a flat map, and room for
    // its arrows.
    const int barHeight = std::min(std::max(h, 200), height - 2 * kBarArrowSpace);
    // The bar is centred over the same height as the map, so the two stay level even when their
    // heights differ.
    bar_ = QRect(plot_.right() + 1 + 22, kTop + (height - barHeight) / 2, 20, barHeight);
}

QPointF FieldPictureLayout::ToPixel(double x, double r) const {
    const double fx =
        (x - static_cast<double>(grid_.x0)) / static_cast<double>(grid_.x1 - grid_.x0);
    const double fr =
        (r - static_cast<double>(grid_.r0)) / static_cast<double>(grid_.r1 - grid_.r0);
    // Pixel rows grow downwards and r grows upwards, hence 1 - fr: r1 falls on the top edge and r0
    // on the lower edge of the last row.
    return QPointF(plot_.left() + fx * plot_.width(), plot_.top() + (1 - fr) * plot_.height());
}

PlanePoint FieldPictureLayout::FromPixel(QPointF pixel) const {
    // The inverse of ToPixel. Nothing is clamped, so a pixel outside the map gives a point outside
    // the grid, and OnGrid relies on that to reject it.
    const double fx = (pixel.x() - plot_.left()) / plot_.width();
    const double fr = 1 - (pixel.y() - plot_.top()) / plot_.height();
    return PlanePoint{
        static_cast<double>(grid_.x0) + fx * static_cast<double>(grid_.x1 - grid_.x0),
        static_cast<double>(grid_.r0) + fr * static_cast<double>(grid_.r1 - grid_.r0)};
}

bool FieldPictureLayout::OnGrid(QPointF pixel) const {
    const PlanePoint p = FromPixel(pixel);
    return LocateInGrid(grid_, p.x, p.r).has_value();
}

// --- the picture ---

namespace {

// The image's own pixels that cover the rectangle of the layout's pixels:
// the same rectangle at a pixel ratio of 1.
QRect DevicePixels(const QImage& image, const QRect& rect) {
    const double ratio = image.devicePixelRatio();
    // Rounds outwards so that partly covered pixels are included. QRect's right() is the last
    // pixel inside, hence the +1 and -1: columns 64..66 at a ratio of 1.5 become 96..100. The
    // intersection at the end keeps the scan-line loops within the image.
    const QRect pixels(QPoint(static_cast<int>(std::floor(rect.left() * ratio)),
                              static_cast<int>(std::floor(rect.top() * ratio))),
                       QPoint(static_cast<int>(std::ceil((rect.right() + 1) * ratio)) - 1,
                              static_cast<int>(std::ceil((rect.bottom() + 1) * ratio)) - 1));
    return pixels.intersected(image.rect());
}

void DrawMap(QImage& image, const FieldPictureLayout& layout, const FieldGrid& grid,
             const std::vector<double>& values, const ValueRange& range) {
    const double ratio = image.devicePixelRatio();
    const QRect pixels = DevicePixels(image, layout.PlotRect());
    for (int py = pixels.top(); py <= pixels.bottom(); ++py) {
        // Treating the row as QRgb requires a format of 32 bits per pixel, which
        // RenderFieldPicture chooses when it creates the image.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = pixels.left(); px <= pixels.right(); ++px) {
            // Samples the middle of the device pixel, converted back to layout coordinates. At a
            // ratio of 2 the map therefore gains real detail instead of enlarged pixels.
            const PlanePoint p = layout.FromPixel(QPointF((px + 0.5) / ratio, (py + 0.5) / ratio));
            const std::optional<double> v = InterpolateOnGrid(grid, values, p.x, p.r);
            // Grey marks pixels with no finite value. Values outside the range are still coloured,
            // with the colour of the nearer end.
            line[px] = v && std::isfinite(*v)
                           ? ColorMapColor((*v - range.lo) / (range.hi - range.lo))
                           : qRgb(160, 160, 160);
        }
    }
}

void DrawColorBar(QImage& image, QPainter& painter, const FieldPictureLayout& layout,
                  const ColorScale& scale, const QString& caption) {
    const ValueRange& range = scale.range;
    const QRect bar = layout.ColorBarRect();
    const double ratio = image.devicePixelRatio();
    const QRect pixels = DevicePixels(image, bar);
    for (int py = pixels.top(); py <= pixels.bottom(); ++py) {
        // The same mapping as the map's colours, turned so that the top row is near 1 and the
        // bottom row near 0. These pixels bypass the painter, which is why the pixel ratio is
        // applied by hand.
        const double t = 1 - ((py + 0.5) / ratio - bar.top()) / bar.height();
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = pixels.left(); px <= pixels.right(); ++px) {
            line[px] = ColorMapColor(t);
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(bar).adjusted(-0.5, -0.5, 0.5, 0.5));
    // Values beyond an end: a triangle of that end's colour points on.
    const double gap = 2, tip = FieldPictureLayout::kBarArrowSpace - 1;
    const QRectF edge = QRectF(bar).adjusted(-0.5, -0.5, 0.5, 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (scale.above) {
        const double y = edge.top() - gap;
        painter.setBrush(QColor(ColorMapColor(1)));
        painter.drawPolygon(QPolygonF{QPointF(edge.left(), y), QPointF(edge.right(), y),
                                      QPointF(edge.center().x(), edge.top() - tip)});
    }
    if (scale.below) {
        const double y = edge.bottom() + gap;
        painter.setBrush(QColor(ColorMapColor(0)));
        painter.drawPolygon(QPolygonF{QPointF(edge.left(), y), QPointF(edge.right(), y),
                                      QPointF(edge.center().x(), edge.bottom() + tip)});
    }
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setFont(PictureFont(12));
    double step = 1;
    // NiceTicks also returns the step it chose, and TickText needs it for the number of decimals.
    // The range is evaluated once before the loop body, so step is already set there.
    for (const double v : NiceTicks(range.lo, range.hi, 6, step)) {
        // High values are at the top: on a 0..20 range and a bar 300 pixels high, the tick for 5
        // sits 225 pixels below the top.
        const double y = bar.top() + (range.hi - v) / (range.hi - range.lo) * bar.height();
        painter.drawLine(QPointF(bar.right() + 1, y), QPointF(bar.right() + 5, y));
        painter.drawText(QRectF(bar.right() + 8, y - 8, 80, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         TickText(v, step));
    }
    painter.setFont(PictureFont(13, true));
    painter.drawText(
        QRectF(bar.left() - 30, bar.top() - FieldPictureLayout::kBarArrowSpace - 22, 110, 18),
        Qt::AlignCenter,
        caption + QCoreApplication::translate("tarvelon::picture::FieldPicture", ", м/с"));
    // What the range is, under the bar, in the room right of the map.
    painter.setFont(PictureFont(11));
    const double left = bar.left() - 12;
    painter.drawText(QRectF(left, bar.bottom() + FieldPictureLayout::kBarArrowSpace + 4,
                            image.deviceIndependentSize().width() - left - 2, 30),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ScaleCaption(scale.kind));
}

void DrawAxes(QPainter& painter, const FieldPictureLayout& layout, const FieldGrid& grid) {
    const QRect plot = layout.PlotRect();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(plot).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setFont(PictureFont(12));
    double step = 1;
    // About one label per 90 pixels, so a map 818 pixels wide asks for 9. NiceTicks treats this as
    // a wish, so the actual number can differ.
    const int xWanted = std::max(2, plot.width() / 90);
    for (const double x :
         NiceTicks(static_cast<double>(grid.x0), static_cast<double>(grid.x1), xWanted, step)) {
        const double px = layout.ToPixel(x, static_cast<double>(grid.r0)).x();
        painter.drawLine(QPointF(px, plot.bottom() + 1), QPointF(px, plot.bottom() + 6));
        painter.drawText(QRectF(px - 40, plot.bottom() + 7, 80, 16),
                         Qt::AlignHCenter | Qt::AlignTop, TickText(x, step));
    }
    const int rWanted = std::max(2, plot.height() / 70);
    for (const double r :
         NiceTicks(static_cast<double>(grid.r0), static_cast<double>(grid.r1), rWanted, step)) {
        const double py = layout.ToPixel(static_cast<double>(grid.x0), r).y();
        painter.drawLine(QPointF(plot.left() - 6, py), QPointF(plot.left() - 1, py));
        painter.drawText(QRectF(plot.left() - 60, py - 8, 52, 16),
                         Qt::AlignRight | Qt::AlignVCenter, TickText(r, step));
    }
    painter.setFont(PictureFont(13));
    painter.drawText(QRectF(plot.center().x() - 40, plot.bottom() + 25, 80, 18), Qt::AlignCenter,
                     QCoreApplication::translate("tarvelon::picture::FieldPicture", "x, м"));
    painter.save();
    // The origin moves to the label's centre before the rotation, so the text turns in place. The
    // surrounding save and restore keep this transform away from what is drawn next.
    painter.translate(plot.left() - 54, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-40, -9, 80, 18), Qt::AlignCenter,
                     QCoreApplication::translate("tarvelon::picture::FieldPicture", "r, м"));
    painter.restore();
}

void DrawTube(QPainter& painter, const FieldPictureLayout& layout, const TubeParams& p) {
    const double face = static_cast<double>(p.TubeLength / 2);
    // Corners a and b are the upper left and lower right of the wall's section, as the larger
    // radius lies higher in the picture. The clip below matters when the tube extends beyond the
    // grid.
    const QPointF a = layout.ToPixel(-face, static_cast<double>(p.TubeRadiusOuter));
    const QPointF b = layout.ToPixel(face, static_cast<double>(p.TubeRadius));
    painter.save();
    painter.setClipRect(layout.PlotRect());
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(QColor(150, 150, 150));
    painter.drawRect(QRectF(a, b));
    if (p.HasInflow) {
        // The slot on the end face: a bright bar across the face, outlined.
        const QPointF r1 = layout.ToPixel(face, static_cast<double>(p.InflowR1));
        const QPointF r2 = layout.ToPixel(face, static_cast<double>(p.InflowR2));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(QColor(228, 38, 44));
        painter.drawRect(QRectF(QPointF(r1.x() - 4, r2.y()), QPointF(r1.x() + 4, r1.y())));
    }
    painter.restore();
}

void DrawStreamlines(QPainter& painter, const FieldPictureLayout& layout, const FieldSample& field,
                     const std::vector<PlanePoint>& seeds) {
    painter.save();
    painter.setClipRect(layout.PlotRect());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    for (const PlanePoint& seed : seeds) {
        const std::vector<PlanePoint> line = TraceStreamline(field, seed);
        QPolygonF polygon;
        for (const PlanePoint& q : line) {
            polygon << layout.ToPixel(q.x, q.r);
        }
        // A trace of fewer than two points has no line or arrow, but its seed is still marked
        // below.
        if (polygon.size() >= 2) {
            // The wide black line under the narrower white one leaves a dark edge of 0.9 pixels on
            // each side, which keeps the line visible on both light and dark colours.
            painter.setPen(QPen(Qt::black, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(polygon);
            painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(polygon);
            // An arrowhead halfway along shows the direction of the flow.
            const qsizetype mid = polygon.size() / 2;
            const QPointF tip = polygon[mid];
            // Looking back up to three points makes the direction less sensitive to one short
            // segment. With at least two points mid is 1 or more, so the two points differ in
            // index; they can still coincide, which the length test catches before the division.
            QPointF d = tip - polygon[std::max<qsizetype>(mid - 3, 0)];
            const double len = std::hypot(d.x(), d.y());
            if (len > 0) {
                d /= len;
                const QPointF n(-d.y(), d.x());
                const QPolygonF head{tip + d * 5, tip - d * 5 + n * 5, tip - d * 5 - n * 5};
                painter.setPen(QPen(Qt::black, 1));
                painter.setBrush(Qt::white);
                painter.drawPolygon(head);
                painter.setBrush(Qt::NoBrush);
            }
        }
        const QPointF s = layout.ToPixel(seed.x, seed.r);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        painter.drawEllipse(s, 3, 3);
        painter.setBrush(Qt::NoBrush);
    }
    painter.restore();
}

}  // namespace

ColorScale FieldColorScale(const FieldSample& field, const TubeParams& params,
                           const FieldPictureOptions& options) {
    // No text is produced here, but RenderFieldPicture calls this function before it draws, so the
    // call precedes its translated axis, bar and title texts.
    i18n::FollowLanguage();
    std::vector<double> values = ComponentValues(field, options.component, options.statistic);
    for (std::size_t k = 0; k < values.size() && k < field.points.size(); ++k) {
        const T3dPoint& p = field.points[k];
        if (InTubeWall(params, static_cast<double>(p.x), static_cast<double>(p.y))) {
            // Points inside the wall must not influence the scale, and NaN is what Percentile and
            // ComponentRange skip. The blanking applies to this local copy alone; the map is
            // painted from unblanked values, and DrawTube covers the wall.
            values[k] = NAN;
        }
    }
    return MakeColorScale(values, options.range);
}

QString PictureTitle(const FieldSample& field, const QString& title) {
    QString out = title;
    const auto add = [&out](const QString& label) {
        out += QString(out.isEmpty() ? "" : " | ") + label;
    };
    if (!IsExact(field.mode)) {
        add(QCoreApplication::translate("tarvelon::picture::FieldPicture", "Быстрый расчёт: ") +
            QString::fromStdString(PrecisionLabel(field.mode)));
    }
    if (field.level != 0) {
        add(QCoreApplication::translate("tarvelon::picture::FieldPicture", "уровень измельчения %1")
                .arg(field.level));
    }
    return out;
}

QImage RenderFieldPicture(const FieldSample& field, const TubeParams& params,
                          const FieldPictureOptions& options) {
    const double ratio =
        std::isfinite(options.pixelRatio) && options.pixelRatio > 0 ? options.pixelRatio : 1;
    QImage image(QSize(static_cast<int>(std::ceil(options.size.width() * ratio)),
                       static_cast<int>(std::ceil(options.size.height() * ratio))),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    const FieldPictureLayout layout(field.grid, options.size);
    const std::vector<double> values = ComponentValues(field, options.component, options.statistic);
    const ColorScale scale = FieldColorScale(field, params, options);
    DrawMap(image, layout, field.grid, values, scale.range);
    QPainter painter(&image);
    if (options.statistic != FieldStatistic::Instant && HasTimeAverages(field)) {
        DrawStreamlines(painter, layout, MeanVelocitySample(field), options.seeds);
    } else {
        DrawStreamlines(painter, layout, field, options.seeds);
    }
    DrawTube(painter, layout, params);
    DrawAxes(painter, layout, field.grid);
    DrawColorBar(image, painter, layout, scale,
                 HasTimeAverages(field) ? StatisticCaption(options.component, options.statistic)
                                        : ComponentCaption(options.component));
    const QString title = PictureTitle(field, options.title);
    if (!title.isEmpty()) {
        painter.setPen(Qt::black);
        painter.setFont(PictureFont(13));
        painter.drawText(QRectF(layout.PlotRect().left(), 6, layout.PlotRect().width(), 20),
                         Qt::AlignLeft | Qt::AlignVCenter, title);
    }
    painter.end();
    return image;
}

bool WritePng(const std::string& path, const QImage& image, std::string& message) {
    // The PNG is encoded in memory first, so a null image or a failed encoding returns with a
    // message before the file at path is touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        message = FileMessage(path, QCoreApplication::translate("tarvelon::picture::FieldPicture",
                                                                "не удалось сохранить изображение")
                                        .toStdString());
        return false;
    }
    return WriteFileAtomically(path, std::string_view(bytes.constData(), bytes.size()), message);
}

}  // namespace tarvelon::picture
