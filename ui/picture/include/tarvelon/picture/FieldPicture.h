// The velocity map of the meridional half-plane (z = 0, y >= 0, r = y) as a
// picture: one component of a sampled field (SampleField) in a perceptually
// uniform colour map (viridis) with its colour bar in m/s, axes in metres,
// the tube's wall and the supply ring drawn in, and streamlines of the plane
// velocity from the given seeds. Drawn with QPainter on a QImage, so the
// window and the batch tool (on Qt's offscreen platform) make the same bytes.
//
//   QImage image = RenderFieldPicture(sample, model.Params(), options);
//   FieldPictureLayout layout(sample.grid, image.size());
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

#include "tarvelon/model/Params.h"
#include "tarvelon/tools/Export.h"
#include "tarvelon/tools/PlaneStreamlines.h"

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

// The component at every point of the sample (x fastest, then r).
std::vector<double> ComponentValues(const FieldSample& field, FieldComponent c);
// The component at (x, r), interpolated bilinearly; nothing outside the grid.
std::optional<double> ComponentAt(const FieldSample& field, FieldComponent c, double x, double r);

// The range the colours span: the finite values' min..max; a flat field (or
// one without a finite value) is widened so that its colour is the middle one.
struct ValueRange {
    double lo = 0;
    double hi = 1;
};
ValueRange ComponentRange(const std::vector<double>& values);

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
    // Streamlines are traced from these points (x, r), both ways.
    std::vector<PlanePoint> seeds;
    // A line above the map (e.g. the model's step and time); none if empty.
    QString title;
};

// Where the parts of a picture of this size go, and the mapping between its
// pixels and (x, r) in metres: one scale for both axes, so that the tube
// keeps its shape.
class FieldPictureLayout {
  public:
    FieldPictureLayout(const FieldGrid& grid, QSize size);

    // The map: the grid's rectangle in pixels.
    QRect PlotRect() const { return plot_; }
    // The colour bar: the range's top (hi) to its bottom (lo).
    QRect ColorBarRect() const { return bar_; }

    // Pixel coordinates (the centre of pixel (i, j) is (i + 0.5, j + 0.5)).
    QPointF ToPixel(double x, double r) const;
    PlanePoint FromPixel(QPointF pixel) const;
    // Whether the pixel's point lies on the grid.
    bool OnGrid(QPointF pixel) const;

  private:
    FieldGrid grid_;
    QRect plot_, bar_;
};

QImage RenderFieldPicture(const FieldSample& field, const TubeParams& params,
                          const FieldPictureOptions& options);

// PNG bytes of the picture written atomically; false with the message
// (naming the file) otherwise.
bool WritePng(const std::string& path, const QImage& image, std::string& message);

}  // namespace tarvelon::picture
