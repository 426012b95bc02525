#include "tarvelon/model/FlowLines.h"

#include <cmath>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon {

bool InsideTubeBore(const TubeModel& model, const T3dPoint& p) {
    return std::fabs(p.x) < model.Params().TubeLength / 2 &&
           std::sqrt(p.y * p.y + p.z * p.z) < model.Params().TubeRadius;
}

T3dPointArray TraceFlowLine(const TubeModel& model, const T3dPoint& start, Real length, Real step) {
    T3dPointArray points{start};
    const Real halfLength = model.Params().TubeLength / 2;
    Real s = 0;
    T3dPoint p = start;
    const FieldView& field = model.Field();
    while (s < length) {
        const T3dVector v = field.VelocityAt(p);
        const Real speed = VectorLength(v);
        if (speed == 0) {
            break;  // no direction to follow
        }
        const Real factor = step / speed;
        const T3dVector d = ScaleVector(v, factor);
        const T3dPoint q = p;
        p = MakePoint(p.x + d.x, p.y + d.y, p.z + d.z);
        const bool a = InsideTubeBore(model, q);
        const bool b = InsideTubeBore(model, p);
        if (a && p.x < 0) {
            break;  // passed the through-flow disk inside the bore
        }
        if (a != b && std::fabs(p.x) < halfLength && std::fabs(q.x) < halfLength) {
            break;  // the step would cross the bore's wall
        }
        points.push_back(p);
        s = s + step;
    }
    return points;
}

Result<FlowLineRequest> CheckFlowLineInput(std::string_view x, std::string_view y,
                                           std::string_view z, std::string_view length,
                                           std::string_view step) {
    const std::optional<Real> px = ParseReal(x);
    const std::optional<Real> py = ParseReal(y);
    const std::optional<Real> pz = ParseReal(z);
    const std::optional<Real> len = ParseReal(length);
    const std::optional<Real> h = ParseReal(step);
    if (!px || !py || !pz || !len || !h) {
        return Failure{Msg(kFlowLineInputMessage)};
    }
    return CheckFlowLine(FlowLineRequest{MakePoint(*px, *py, *pz), *len, *h});
}

Result<FlowLineRequest> CheckFlowLine(const FlowLineRequest& r) {
    const bool finite = std::isfinite(r.start.x) && std::isfinite(r.start.y) &&
                        std::isfinite(r.start.z) && std::isfinite(r.length) &&
                        std::isfinite(r.step);
    if (!finite || !(r.step > 0)) {
        return Failure{Msg(kFlowLineInputMessage)};
    }
    return r;
}

}  // namespace tarvelon
