// The velocity map of the meridional half-plane (z = 0, y >= 0, r = y) as a
// picture: one component of a sampled field (SampleField) in a perceptually
// uniform colour map (viridis) with its colour bar in m/s, axes in metres,
// the tube's wall and the supply ring drawn in, and streamlines of the plane
// velocity from the given seeds. The colours span the 2nd to 98th percentile
// of the values by default, so that the few fast points next to a vortex
// ring do not leave the rest of the map in one dark colour; arrows on the bar
// mark the ends that values exceed. Drawn with QPainter on a QImage, so the
// window and the batch tool (on Qt's offscreen platform) make the same bytes.
//
//   QImage image = RenderFieldPicture(sample, model.Params(), options);
//   FieldPictureLayout layout(sample.grid, options.size);
//   PlanePoint at = layout.FromPixel(mousePosition);
//
// Text needs a QGuiApplication (fonts); nothing else is asked of the process.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/analysis/PlaneStreamlines.h"
#include "tarvelon/io/Export.h"
#include "tarvelon/model/Params.h"

namespace tarvelon::picture {

// |V|; Vx; the radial component Vr (vy at z = 0).
enum class FieldComponent { Speed, Vx, Vr };
inline constexpr FieldComponent kFieldComponents[] = {FieldComponent::Speed, FieldComponent::Vx,
                                                      FieldComponent::Vr};

// "|V|", "Vx", "Vr": the window's choice and the colour bar's title.
QString ComponentCaption(FieldComponent c);
// "speed", "vx", "vr": the batch tool's names.
const char* ComponentKey(FieldComponent c);
std::optional<FieldComponent> FindComponentKey(std::string_view key);

// What of the field a map shows: the velocity as sampled, or its time
// averages (FieldSample::averages): the mean over time of the component (of
// |V| for the speed, not the speed of the mean velocity), or the standard
// deviation over time of |V| (whatever the component).
enum class FieldStatistic { Instant, Mean, Deviation };

// Whether the sample carries time averages with samples, point for point.
bool HasTimeAverages(const FieldSample& field);
// The colour bar's title: ComponentCaption, "ср. |V|", "σ |V|".
QString StatisticCaption(FieldComponent c, FieldStatistic s);

// The component at every point of the sample (x fastest, then r); of its
// time averages as `s` says (the instant values when the sample has none).
std::vector<double> ComponentValues(const FieldSample& field, FieldComponent c,
                                    FieldStatistic s = FieldStatistic::Instant);
// The sample with the mean velocity over time in place of the velocity (for
// the streamlines of the mean flow); the sample itself when it has no
// averages.
FieldSample MeanVelocitySample(const FieldSample& field);
// The component at (x, r), interpolated bilinearly; nothing outside the grid.
std::optional<double> ComponentAt(const FieldSample& field, FieldComponent c, double x, double r);

// The range the colours span: the finite values' min..max; a flat field (or
// one without a finite value) is widened so that its colour is the middle one.
struct ValueRange {
    double lo = 0;
    double hi = 1;
    bool operator==(const ValueRange&) const = default;
};
ValueRange ComponentRange(const std::vector<double>& values);

// The p-th percentile (0 <= p <= 100) of the finite values, linear between
// the closest ranks: with the n finite values sorted, v[0] <= ... <= v[n-1],
// h = (n - 1) p / 100 and the percentile is v[k] + (h - k) (v[k+1] - v[k]),
// k = floor(h) (v[n-1] when k = n - 1). So the 0th is the least value, the
// 100th the largest, the 50th the median; the values' order in the list does
// not matter. Nothing when there is no finite value.
std::optional<double> Percentile(const std::vector<double>& values, double p);

// The colour scale by default spans these percentiles of the map's values.
inline constexpr double kScaleLowPercentile = 2;
inline constexpr double kScaleHighPercentile = 98;

// How the colours span the values. A value beyond an end of the range takes
// that end's colour, and the colour bar shows an arrow at that end.
struct ColorScale {
    enum class Kind {
        Percentiles,  // kScaleLowPercentile..kScaleHighPercentile of the values
        AllValues,    // min..max: the percentiles coincide (widened when flat)
        Fixed,        // given by hand
    };
    ValueRange range;
    Kind kind = Kind::Percentiles;
    bool below = false;  // some finite value lies below range.lo
    bool above = false;  // some finite value lies above range.hi
};

// The scale of the values: the given range when it is finite with lo < hi
// (values beyond it are marked), otherwise the percentiles' range; when they
// coincide, min..max; when that is flat too, widened as ComponentRange does.
ColorScale MakeColorScale(const std::vector<double>& values,
                          const std::optional<ValueRange>& fixed = std::nullopt);

// The line under the colour bar: "шкала: 2–98 % значений", "шкала: все
// значения" or "шкала: задана вручную".
QString ScaleCaption(ColorScale::Kind kind);

// Whether (x, r) lies inside the tube's wall (strictly: the bore's and the
// outer surface and the faces themselves are outside). The map draws the
// wall over those points, so they take no part in the colour scale.
bool InTubeWall(const TubeParams& params, double x, double r);

// The colour map: t in [0, 1] (clamped) to a colour, interpolated between
// the anchor colours; the map is kept as kColorMapSize colours.
inline constexpr int kColorMapSize = 256;
QRgb ColorMapColor(double t);
// The position t of a colour of the map (the nearest of its kColorMapSize
// colours), nothing when no colour of the map lies within `tolerance` (the
// largest difference of a channel).
std::optional<double> ColorMapPosition(QRgb color, int tolerance = 2);

struct FieldPictureOptions {
    QSize size{900, 600};
    FieldComponent component = FieldComponent::Speed;
    // The instant field, or its time averages (then the streamlines follow
    // the mean velocity).
    FieldStatistic statistic = FieldStatistic::Instant;
    // Streamlines are traced from these points (x, r), both ways.
    std::vector<PlanePoint> seeds;
    // A line above the map (e.g. the model's step and time); none if empty.
    QString title;
    // The colour range fixed by hand; none: kScaleLowPercentile..
    // kScaleHighPercentile of the values off the wall (MakeColorScale).
    std::optional<ValueRange> range;
    // Device pixels per pixel of `size` (a screen's devicePixelRatio): the
    // image has size * pixelRatio pixels and says so (QImage::devicePixelRatio);
    // the layout stays in the pixels of `size`.
    double pixelRatio = 1;
};

// Where the parts of a picture of this size go, and the mapping between its
// pixels and (x, r) in metres: one scale for both axes, so that the tube
// keeps its shape.
class FieldPictureLayout {
  public:
    FieldPictureLayout(const FieldGrid& grid, QSize size);

    // The map: the grid's rectangle in pixels.
    QRect PlotRect() const { return plot_; }
    // The colour bar: the range's top (hi) to its bottom (lo); an arrow may
    // stand above and below it, within kBarArrowSpace.
    QRect ColorBarRect() const { return bar_; }
    static constexpr int kBarArrowSpace = 12;

    // Pixel coordinates (the centre of pixel (i, j) is (i + 0.5, j + 0.5)).
    QPointF ToPixel(double x, double r) const;
    PlanePoint FromPixel(QPointF pixel) const;
    // Whether the pixel's point lies on the grid.
    bool OnGrid(QPointF pixel) const;

  private:
    FieldGrid grid_;
    QRect plot_, bar_;
};

// The scale the picture of the field takes: the options' component and
// range, over the values that do not lie in the tube's wall.
ColorScale FieldColorScale(const FieldSample& field, const TubeParams& params,
                           const FieldPictureOptions& options);

// The picture's title line: the options' title, then what labels the run's
// results, each after " | ": "Быстрый расчёт: double (AVX3)" for the fast
// mode, "уровень измельчения 2" for a run at a level of the study's rule.
QString PictureTitle(const FieldSample& field, const QString& title);

QImage RenderFieldPicture(const FieldSample& field, const TubeParams& params,
                          const FieldPictureOptions& options);

// PNG bytes of the picture written atomically; false with the message
// (naming the file) otherwise.
bool WritePng(const std::string& path, const QImage& image, std::string& message);

}  // namespace tarvelon::picture
