#include "tarvelon/model/Params.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/NamedRows.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon {

namespace {
// Empty means the built-in rows. The span owns nothing, so the rows must outlive the scope that
// installed them, and there is one value for all threads.
std::span<const ParamInfo> gOverride;
}

// Remembers the table it replaces, so scopes can nest; they must end in the reverse order of their
// start, or an older table comes back too early.
ScopedParamTable::ScopedParamTable(std::span<const ParamInfo> table) : previous_(gOverride) {
    gOverride = table;
}
ScopedParamTable::~ScopedParamTable() {
    gOverride = previous_;
}

int NewestParamVersion() {
    int newest = 1;
    for (const ParamInfo& info : ParamTable()) {
        newest = std::max(newest, info.since);
    }
    return newest;
}

namespace {

// The program's own rows; the defaults of TubeParams always come from them.
std::span<const ParamInfo> BuiltInTable() {
    using P = const TubeParams&;
    // clang-format off
    static const std::vector<ParamInfo> table{
        {"TubeLength", "1.0", &TubeParams::TubeLength, nullptr,
         {{[](P p) { return p.TubeLength > 0; },
           MsgKey("Длина трубы должна быть положительным числом!")}},
         1, {PanelPlace::Column, 10, "edTubeLength", MsgKey("Длина трубы, м:")}},
        {"TubeRadius", "0.2", &TubeParams::TubeRadius, nullptr,
         {{[](P p) { return p.TubeRadius > 0; },
           MsgKey("Внутренний радиус трубы должен быть положительным числом!")}},
         1, {PanelPlace::Column, 20, "edTubeRadius", MsgKey("Внутр. радиус трубы, м:")}},
        {"TubeRadiusOuter", "0.5", &TubeParams::TubeRadiusOuter, nullptr,
         {{[](P p) { return p.TubeRadiusOuter > 0; },
           MsgKey("Внешний радиус трубы должен быть положительным числом!")},
          {[](P p) { return p.TubeRadius < p.TubeRadiusOuter; },
           MsgKey("Внешний радиус должен быть больше внутреннего!")}},
         1, {PanelPlace::Column, 30, "edTubeRadiusOuter", MsgKey("Внеш. радиус трубы, м:")}},
        // A speed that does not parse (a comma typed for the point, say) must
        // not quietly become a still flow.
        {"TubeSpeed", "-1.0", &TubeParams::TubeSpeed,
         MsgKey("Скорость в трубе должна быть числом!"), {},
         1, {PanelPlace::Column, 40, "edSpeed", MsgKey("Скорость в трубе, м/c:")}},
        {"CircleCount", "12", &TubeParams::CircleCount, nullptr,
         {{[](P p) { return p.CircleCount > 0 && p.CircleCount % 2 == 0; },
           MsgKey("Кол-во круговых рамок должно быть положительным четным числом!")}},
         1, {PanelPlace::Column, 50, "edCircleCount", MsgKey("Кол-во круговых рамок:")}},
        {"CircleRibsCount", "16", &TubeParams::CircleRibsCount, nullptr,
         {{[](P p) { return p.CircleRibsCount > 0 && p.CircleRibsCount % 2 == 0; },
           MsgKey("Кол-во отрезков в рамке должно быть положительным четным числом!")},
          // Two ribs give end-face rings without any rib at all.
          {[](P p) { return p.CircleRibsCount >= 4; },
           MsgKey("Кол-во отрезков в рамке должно быть не меньше 4!")}},
         1, {PanelPlace::Column, 60, "edCircleRibsCount", MsgKey("Кол-во отрезков в рамке:")}},
        {"H", "0.02", &TubeParams::H, nullptr,
         {{[](P p) { return p.H > 0; },
           MsgKey("Шаг дискретности должен быть положительным числом!")}},
         1, {PanelPlace::Column, 70, "edH", MsgKey("Шаг дискретности:"),
             MsgKey("Шаг дискретности учитывается при расчете влияния вихря на точку\n"
                    "и при движении вихрей у твердой границы")}},
        {"HasInflow", "true", &TubeParams::HasInflow, nullptr, {},
         1, {PanelPlace::Check, 90, "cbHasInflow", MsgKey("Есть приточное кольцо")}},
        // The inflow boxes are checked even without the inflow slot.
        {"InflowR1", "0.32", &TubeParams::InflowR1, nullptr,
         {{[](P p) { return p.InflowR1 > 0; },
           MsgKey("Внутренний радиус приточ. кольца должен быть положительным числом!")},
          {[](P p) { return p.TubeRadius < p.InflowR1 && p.InflowR1 < p.TubeRadiusOuter; },
           MsgKey("Слишком большой или слишком маленький внутренний радиус приточ. кольца!")}},
         1, {PanelPlace::Pair, 110, "edInflowR1", MsgKey("Внутр.\nрадиус, м"), nullptr, "HasInflow"}},
        {"InflowR2", "0.38", &TubeParams::InflowR2, nullptr,
         {{[](P p) { return p.InflowR2 > 0; },
           MsgKey("Внешний радиус приточ. кольца должен быть положительным числом!")},
          {[](P p) { return p.InflowR1 < p.InflowR2; },
           MsgKey("Внешний радиус приточ. кольца должен быть больше внутреннего!")},
          {[](P p) { return p.TubeRadius < p.InflowR2 && p.InflowR2 < p.TubeRadiusOuter; },
           MsgKey("Слишком большой или слишком маленький внешний радиус приточ. кольца!")}},
         1, {PanelPlace::Pair, 110, "edInflowR2", MsgKey("Внеш.\nрадиус, м"), nullptr, "HasInflow"}},
        {"InflowSpeed", "0.5", &TubeParams::InflowSpeed, nullptr,
         {{[](P p) { return p.InflowSpeed > 0; },
           MsgKey("Скорость приточного воздуха должна быть положительным числом!")}},
         1, {PanelPlace::Column, 100, "edInflowSpeed", MsgKey("Скорость притока, м/c:"), nullptr,
             "HasInflow"}},
        // Any finite speed: 0 is still air, a negative one blows towards the
        // end face.
        {"StreamSpeed", "0", &TubeParams::StreamSpeed,
         MsgKey("Скорость внешнего потока должна быть числом!"),
         {{[](P p) { return std::isfinite(p.StreamSpeed); },
           MsgKey("Скорость внешнего потока должна быть числом!")}},
         3, {PanelPlace::Column, 80, "edStreamSpeed", MsgKey("Скорость внешнего\nпотока, м/с:")}},
        // 0 is the default here, so a text that does not read has its message.
        {"DiskSectors", "0", &TubeParams::DiskSectors,
         MsgKey("Кол-во секторов диска должно быть 0 (половина отрезков рамки) или от 2 до 100000!"),
         {{[](P p) { return p.DiskSectors == 0 || (p.DiskSectors >= 2 && p.DiskSectors <= 100000); },
           MsgKey("Кол-во секторов диска должно быть 0 (половина отрезков рамки) или от 2 до 100000!")}},
         5},
        {"DiskBandSplit", "1", &TubeParams::DiskBandSplit, nullptr,
         {{[](P p) { return p.DiskBandSplit >= 1 && p.DiskBandSplit <= 100000; },
           MsgKey("Дробление полос диска должно быть целым числом от 1 до 100000!")}},
         5},
        {"DropDistance", "0", &TubeParams::DropDistance,
         MsgKey("Расстояние сброса рамок должно быть числом от 0 до половины длины трубы!"),
         {{[](P p) { return p.DropDistance >= 0 && p.DropDistance < p.TubeLength / 2; },
           MsgKey("Расстояние сброса рамок должно быть числом от 0 до половины длины трубы!")}},
         6},
    };
    // clang-format on
    return table;
}

}  // namespace

// An override replaces the built-in rows as a whole and is not merged with them.
std::span<const ParamInfo> ParamTable() {
    return gOverride.empty() ? BuiltInTable() : gOverride;
}

const ParamInfo* FindParam(std::string_view name) {
    return FindByName(ParamTable(), name);
}

// The return type is spelled out because the members differ in type, and std::visit needs one
// result type for all of them.
ParamValueType ParamValue(const TubeParams& p, const ParamInfo& info) {
    return std::visit([&p](auto member) -> ParamValueType { return p.*member; }, info.field);
}

void SetParamValue(TubeParams& p, const ParamInfo& info, const ParamValueType& value) {
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(p.*member)>;
            // A value of another type than the field leaves the field as it was, without a report.
            if (const T* v = std::get_if<T>(&value)) {
                p.*member = *v;
            }
        },
        info.field);
}

// Parsed from the row's own text rather than taken from TubeParams::Defaults, so a row of an
// override gives its own default.
ParamValueType ParamDefault(const ParamInfo& info) {
    TubeParams p;
    ReadParamText(info, info.defaultText, p);
    return ParamValue(p, info);
}

// Two Reals go to SameBits instead of ==. Anything else is compared as variants, where different
// types are unequal.
bool SameParamValue(const ParamValueType& a, const ParamValueType& b) {
    const Real* ra = std::get_if<Real>(&a);
    const Real* rb = std::get_if<Real>(&b);
    return ra && rb ? SameBits(*ra, *rb) : a == b;
}

// Only fields with a row in the table in force count; under a shorter override the others may
// differ unnoticed.
bool SameParams(const TubeParams& a, const TubeParams& b) {
    for (const ParamInfo& info : ParamTable()) {
        if (!SameParamValue(ParamValue(a, info), ParamValue(b, info))) {
            return false;
        }
    }
    return true;
}

namespace {

// The subtraction is valid because FindParam returns a pointer into the very rows ParamTable
// spans.
std::size_t RowOf(std::string_view name) {
    if (const ParamInfo* info = FindParam(name)) {
        return static_cast<std::size_t>(info - ParamTable().data());
    }
    throw std::out_of_range("no parameter named " + std::string(name));
}

}  // namespace

namespace {
// A mere tally that orders no other memory, hence the relaxed accesses. Defaults count too:
// building the built-in ones adds 12, one per row.
std::atomic<std::uint64_t> gTextsRead{0};
}

std::uint64_t ParamTextsRead() {
    return gTextsRead.load(std::memory_order_relaxed);
}

// The field is written even when the text cannot be read, so callers must look at the result and
// not at the field.
bool ReadParamText(const ParamInfo& info, std::string_view text, TubeParams& p) {
    gTextsRead.fetch_add(1, std::memory_order_relaxed);
    return std::visit(
        [&](auto member) {
            auto& field = p.*member;
            using T = std::remove_reference_t<decltype(field)>;
            if constexpr (std::is_same_v<T, bool>) {
                // Exactly "true" is true; every other text, "True" included, is false and still
                // counts as readable.
                field = text == "true";
                return true;
            } else {
                std::optional<T> value;
                if constexpr (std::is_same_v<T, Real>) {
                    value = ParseReal(text);
                } else {
                    value = ParseInt(text);
                }
                // A number that does not parse leaves 0, not the previous value.
                field = value.value_or(0);
                return value.has_value();
            }
        },
        info.field);
}

namespace {

// The first failed check of the rows before `end`, or null.
const char* FirstFailure(const TubeParams& p, std::size_t end) {
    const std::span<const ParamInfo> table = ParamTable();
    for (std::size_t row = 0; row < end && row < table.size(); ++row) {
        for (const ParamCheck& check : table[row].checks) {
            if (!check.holds(p)) {
                return check.message;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Must not go through the default constructor: that one copies Defaults(), whose static is still
// being initialized while this runs.
TubeParams::TubeParams(FromTable) {
    for (const ParamInfo& info : BuiltInTable()) {
        ReadParamText(info, info.defaultText, *this);
    }
}

const TubeParams& TubeParams::Defaults() {
    static const TubeParams defaults{FromTable{}};
    return defaults;
}

// A copy of the set parsed once, so later default constructions read no texts.
TubeParams::TubeParams() : TubeParams(Defaults()) {}

PanelInput PanelInput::Defaults() {
    PanelInput input;
    for (const ParamInfo& info : ParamTable()) {
        input.texts.emplace_back(info.defaultText);
    }
    return input;
}

// The name is looked up before the resize, so an unknown one throws with the texts unchanged.
// Growing the list invalidates references handed out earlier.
std::string& PanelInput::text(std::string_view name) {
    const std::size_t row = RowOf(name);
    if (texts.size() < ParamTable().size()) {
        texts.resize(ParamTable().size());
    }
    return texts[row];
}

// Cannot grow the list, so a row without a text throws std::out_of_range, as an unknown name does.
const std::string& PanelInput::text(std::string_view name) const {
    return texts.at(RowOf(name));
}

PanelValues ReadPanel(const PanelInput& in) {
    static const std::string empty;
    const std::span<const ParamInfo> table = ParamTable();
    PanelValues values;
    for (std::size_t row = 0; row < table.size(); ++row) {
        const std::string& text = row < in.texts.size() ? in.texts[row] : empty;
        // The read must stand first in the condition: after one failure the remaining rows still
        // have to be parsed, while only the first failing row is kept.
        if (!ReadParamText(table[row], text, values.params) && !values.unreadable) {
            values.unreadable = row;
        }
    }
    return values;
}

// A row with neither message nor checks must never get here, since front() needs an element.
// HasInflow is such a row, but a bool always reads.
const char* UnreadableMessage(const ParamInfo& info) {
    // Every numeric row has its own message or a check that 0 fails.
    return info.unreadableMessage != nullptr ? info.unreadableMessage : info.checks.front().message;
}

Result<TubeParams> CheckParams(const TubeParams& p) {
    // The checks come before the estimate, so with the built-in rows it sees positive lengths,
    // radii and step.
    if (const char* message = FirstFailure(p, ParamTable().size())) {
        return Failure{Msg(message)};
    }
    // A fine discretization of a long or thin tube can ask for more frames
    // than the dense system can hold; refuse it before anything is built.
    const ModelSize size = EstimateModelSize(p);
    // The negated form also refuses a size that compares false, as a NaN would.
    if (!(size.frames <= kMaxAttachedFrames && size.ribs <= kMaxAttachedRibs)) {
        return Failure{Msg(kTooFineMessage)};
    }
    return p;
}

Result<TubeParams> CheckPanel(const PanelInput& in) {
    return CheckPanelValues(ReadPanel(in));
}

Result<TubeParams> CheckPanelValues(const PanelValues& values) {
    if (!values.unreadable) {
        return CheckParams(values.params);
    }
    const std::size_t row = *values.unreadable;
    // Only rows before the unreadable one are checked. If CircleCount (row 4) does not parse and
    // TubeLength is -1, the length is reported. This relies on checks reading just their own field
    // and those of earlier rows, so that the 0 left by a failed read is never judged.
    if (const char* message = FirstFailure(values.params, row)) {
        return Failure{Msg(message)};
    }
    return Failure{Msg(UnreadableMessage(ParamTable()[row]))};
}

}  // namespace tarvelon
