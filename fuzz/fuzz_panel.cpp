// Any texts in the numeric rows of the parameter table (the panel's eleven edit boxes and
// the disk's two rows) and any state of its check box: the checks never crash or hang, and
// their verdict is always one of their own messages, or parameters that satisfy every check.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "tarvelon/model/Params.h"

using namespace tarvelon;

namespace {

const std::set<std::string>& Messages() {
    static const std::set<std::string> messages{
        "Длина трубы должна быть положительным числом!",
        "Внутренний радиус трубы должен быть положительным числом!",
        "Внешний радиус трубы должен быть положительным числом!",
        "Внешний радиус должен быть больше внутреннего!",
        "Скорость в трубе должна быть числом!",
        "Кол-во круговых рамок должно быть положительным четным числом!",
        "Кол-во отрезков в рамке должно быть положительным четным числом!",
        "Кол-во отрезков в рамке должно быть не меньше 4!",
        "Шаг дискретности должен быть положительным числом!",
        "Внутренний радиус приточ. кольца должен быть положительным числом!",
        "Слишком большой или слишком маленький внутренний радиус приточ. кольца!",
        "Внешний радиус приточ. кольца должен быть положительным числом!",
        "Внешний радиус приточ. кольца должен быть больше внутреннего!",
        "Слишком большой или слишком маленький внешний радиус приточ. кольца!",
        "Скорость приточного воздуха должна быть положительным числом!",
        "Скорость внешнего потока должна быть числом!",
        "Кол-во секторов диска должно быть 0 (половина отрезков рамки) или от 2 до 100000!",
        "Дробление полос диска должно быть целым числом от 1 до 100000!",
        "Расстояние сброса рамок должно быть числом от 0 до половины длины трубы!",
        kTooFineMessage,
    };
    return messages;
}

}  // namespace

// The input is the check box state in its first byte, then the texts of the
// edit boxes in the panel's order, separated by newlines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    PanelInput in = PanelInput::Defaults();
    const bool hasInflow = (data[0] & 1) != 0;
    in.SetChecked("HasInflow", hasInflow);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t start = 0;
    for (const ParamInfo& info : ParamTable()) {
        if (info.kind() == ParamKind::Boolean) {
            continue;
        }
        if (start > rest.size()) {
            break;
        }
        const std::size_t end = rest.find('\n', start);
        in.text(info.name) = rest.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? rest.size() + 1 : end + 1;
    }
    const Result<TubeParams> r = CheckPanel(in);
    if (!r.ok()) {
        if (Messages().count(r.message()) == 0) {
            std::abort();
        }
        return 0;
    }
    const TubeParams& p = *r;
    const bool sound = p.TubeLength > 0 && p.TubeRadius > 0 && p.TubeRadius < p.TubeRadiusOuter &&
                       p.CircleCount > 0 && p.CircleCount % 2 == 0 && p.CircleRibsCount >= 4 &&
                       p.CircleRibsCount % 2 == 0 && p.H > 0 && p.TubeRadius < p.InflowR1 &&
                       p.InflowR1 < p.InflowR2 && p.InflowR2 < p.TubeRadiusOuter &&
                       p.InflowSpeed > 0 && std::isfinite(p.StreamSpeed) &&
                       (p.DiskSectors == 0 || (p.DiskSectors >= 2 && p.DiskSectors <= 100000)) &&
                       p.DiskBandSplit >= 1 && p.DiskBandSplit <= 100000 && p.DropDistance >= 0 &&
                       p.DropDistance < p.TubeLength / 2 && p.HasInflow == hasInflow;
    if (!sound || !r.message().empty()) {
        std::abort();
    }
    return 0;
}
