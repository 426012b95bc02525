#include "tarvelon/model/Params.h"

#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

const std::array<ParamInfo, kParamCount>& ParamTable() {
    static const std::array<ParamInfo, kParamCount> table{{
        {ParamId::TubeLength, "TubeLength", ParamKind::Real, "edTubeLength",
         "Длина трубы, м:", "1.0"},
        {ParamId::TubeRadius, "TubeRadius", ParamKind::Real, "edTubeRadius",
         "Внутр. радиус трубы, м:", "0.2"},
        {ParamId::TubeRadiusOuter, "TubeRadiusOuter", ParamKind::Real, "edTubeRadiusOuter",
         "Внеш. радиус трубы, м:", "0.5"},
        {ParamId::TubeSpeed, "TubeSpeed", ParamKind::Real, "edSpeed",
         "Скорость в трубе, м/c:", "-1.0"},
        {ParamId::CircleCount, "CircleCount", ParamKind::Integer, "edCircleCount",
         "Кол-во круговых рамок:", "12"},
        {ParamId::CircleRibsCount, "CircleRibsCount", ParamKind::Integer, "edCircleRibsCount",
         "Кол-во отрезков в рамке:", "16"},
        {ParamId::H, "H", ParamKind::Real, "edH", "Шаг дискретности:", "0.02"},
        {ParamId::HasInflow, "HasInflow", ParamKind::Boolean, "cbHasInflow",
         "Есть приточное кольцо", ""},
        {ParamId::InflowR1, "InflowR1", ParamKind::Real, "edInflowR1", "Внутр. радиус, м", "0.32"},
        {ParamId::InflowR2, "InflowR2", ParamKind::Real, "edInflowR2", "Внеш. радиус, м", "0.38"},
        {ParamId::InflowSpeed, "InflowSpeed", ParamKind::Real, "edInflowSpeed",
         "Скорость притока, м/c:", "0.5"},
    }};
    return table;
}

const ParamInfo* FindParam(std::string_view name) {
    for (const ParamInfo& info : ParamTable()) {
        if (name == info.name) {
            return &info;
        }
    }
    return nullptr;
}

std::variant<Real, std::int32_t, bool> ParamValue(const TubeParams& p, ParamId id) {
    switch (id) {
        case ParamId::TubeLength:
            return p.TubeLength;
        case ParamId::TubeRadius:
            return p.TubeRadius;
        case ParamId::TubeRadiusOuter:
            return p.TubeRadiusOuter;
        case ParamId::TubeSpeed:
            return p.TubeSpeed;
        case ParamId::CircleCount:
            return p.CircleCount;
        case ParamId::CircleRibsCount:
            return p.CircleRibsCount;
        case ParamId::H:
            return p.H;
        case ParamId::HasInflow:
            return p.HasInflow;
        case ParamId::InflowR1:
            return p.InflowR1;
        case ParamId::InflowR2:
            return p.InflowR2;
        case ParamId::InflowSpeed:
            return p.InflowSpeed;
    }
    return false;
}

PanelInput PanelInput::Defaults() {
    PanelInput input;
    for (const ParamInfo& info : ParamTable()) {
        input.text(info.id) = info.defaultText;
    }
    input.hasInflow = true;
    return input;
}

namespace {

// A text that does not parse counts as 0; the check that follows reports it.
Real RealOrZero(const PanelInput& in, ParamId id) {
    return ParseReal(in.text(id)).value_or(0);
}
std::int32_t IntOrZero(const PanelInput& in, ParamId id) {
    return ParseInt(in.text(id)).value_or(0);
}

CheckResult Fail(const char* message) {
    return CheckResult{std::nullopt, message};
}

}  // namespace

CheckResult CheckPanel(const PanelInput& in) {
    TubeParams p;
    p.TubeLength = RealOrZero(in, ParamId::TubeLength);
    if (!(p.TubeLength > 0)) {
        return Fail("Длина трубы должна быть положительным числом!");
    }
    p.TubeRadius = RealOrZero(in, ParamId::TubeRadius);
    if (!(p.TubeRadius > 0)) {
        return Fail("Внутренний радиус трубы должен быть положительным числом!");
    }
    p.TubeRadiusOuter = RealOrZero(in, ParamId::TubeRadiusOuter);
    if (!(p.TubeRadiusOuter > 0)) {
        return Fail("Внешний радиус трубы должен быть положительным числом!");
    }
    if (!(p.TubeRadius < p.TubeRadiusOuter)) {
        return Fail("Внешний радиус должен быть больше внутреннего!");
    }
    // A speed that does not parse (a comma typed for the point, say) must not
    // quietly become a still flow.
    const std::optional<Real> speed = ParseReal(in.text(ParamId::TubeSpeed));
    if (!speed) {
        return Fail("Скорость в трубе должна быть числом!");
    }
    p.TubeSpeed = *speed;
    p.CircleCount = IntOrZero(in, ParamId::CircleCount);
    if (!(p.CircleCount > 0 && p.CircleCount % 2 == 0)) {
        return Fail("Кол-во круговых рамок должно быть положительным четным числом!");
    }
    p.CircleRibsCount = IntOrZero(in, ParamId::CircleRibsCount);
    if (!(p.CircleRibsCount > 0 && p.CircleRibsCount % 2 == 0)) {
        return Fail("Кол-во отрезков в рамке должно быть положительным четным числом!");
    }
    // Two ribs give end-face rings without any rib at all.
    if (p.CircleRibsCount < 4) {
        return Fail("Кол-во отрезков в рамке должно быть не меньше 4!");
    }
    p.H = RealOrZero(in, ParamId::H);
    if (!(p.H > 0)) {
        return Fail("Шаг дискретности должен быть положительным числом!");
    }
    p.InflowR1 = RealOrZero(in, ParamId::InflowR1);
    if (!(p.InflowR1 > 0)) {
        return Fail("Внутренний радиус приточ. кольца должен быть положительным числом!");
    }
    if (!(p.TubeRadius < p.InflowR1 && p.InflowR1 < p.TubeRadiusOuter)) {
        return Fail("Слишком большой или слишком маленький внутренний радиус приточ. кольца!");
    }
    p.InflowR2 = RealOrZero(in, ParamId::InflowR2);
    if (!(p.InflowR2 > 0)) {
        return Fail("Внешний радиус приточ. кольца должен быть положительным числом!");
    }
    if (!(p.InflowR1 < p.InflowR2)) {
        return Fail("Внешний радиус приточ. кольца должен быть больше внутреннего!");
    }
    if (!(p.TubeRadius < p.InflowR2 && p.InflowR2 < p.TubeRadiusOuter)) {
        return Fail("Слишком большой или слишком маленький внешний радиус приточ. кольца!");
    }
    p.InflowSpeed = RealOrZero(in, ParamId::InflowSpeed);
    if (!(p.InflowSpeed > 0)) {
        return Fail("Скорость приточного воздуха должна быть положительным числом!");
    }
    p.HasInflow = in.hasInflow;
    // A fine discretization of a long or thin tube can ask for more frames
    // than the dense system can hold; refuse it before anything is built.
    const ModelSize size = EstimateModelSize(p);
    if (!(size.frames <= kMaxAttachedFrames && size.ribs <= kMaxAttachedRibs)) {
        return Fail(kTooFineMessage);
    }
    return CheckResult{p, {}};
}

}  // namespace tarvelon
