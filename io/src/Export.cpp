#include "tarvelon/io/Export.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/FileIO.h"

namespace tarvelon {

namespace {

// --- VTK XML with appended, zlib-compressed binary arrays ---

// The arrays of one file, appended one after the other behind the XML; each
// is written as VTK's compressed form: a header of UInt64 (number of blocks,
// block size, size of a last partial block, then each block's compressed
// size) followed by the compressed blocks.
class Appended {
  public:
    // Appends the array and returns its offset in the appended data.
    std::size_t Add(const void* data, std::size_t bytes) {
        const std::size_t offset = data_.size();
        constexpr std::size_t kBlock = 1 << 15;
        const std::size_t blocks = (bytes + kBlock - 1) / kBlock;
        std::vector<std::uint64_t> header(3 + blocks);
        header[0] = blocks;
        header[1] = kBlock;
        header[2] = bytes % kBlock;
        std::string compressed;
        const auto* in = static_cast<const Bytef*>(data);
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t size = std::min(kBlock, bytes - b * kBlock);
            uLongf length = compressBound(static_cast<uLong>(size));
            std::string block(length, '\0');
            // The fastest level: an export must cost little next to a step.
            compress2(reinterpret_cast<Bytef*>(block.data()), &length, in + b * kBlock,
                      static_cast<uLong>(size), 1);
            header[3 + b] = length;
            compressed.append(block.data(), length);
        }
        data_.append(reinterpret_cast<const char*>(header.data()),
                     header.size() * sizeof(std::uint64_t));
        data_ += compressed;
        return offset;
    }
    template <class T>
    std::size_t Add(const std::vector<T>& values) {
        return Add(values.data(), values.size() * sizeof(T));
    }
    const std::string& Data() const { return data_; }

  private:
    std::string data_;
};

// One <DataArray> of appended data.
template <class T>
std::string DataArray(Appended& appended, const char* type, const char* name, int components,
                      const std::vector<T>& values) {
    std::string xml = std::string("<DataArray type=\"") + type + "\"";
    if (name != nullptr) {
        xml += std::string(" Name=\"") + name + "\"";
    }
    if (components > 1) {
        xml += Format(" NumberOfComponents=\"%d\"", components);
    }
    xml += Format(" format=\"appended\" offset=\"%zu\"/>\n", appended.Add(values));
    return xml;
}

std::string VtkFile(const char* type, const std::string& body, const Appended& appended) {
    std::string out = "<?xml version=\"1.0\"?>\n";
    out += std::string("<VTKFile type=\"") + type +
           "\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\" "
           "compressor=\"vtkZLibDataCompressor\">\n";
    out += body;
    out += "<AppendedData encoding=\"raw\">\n_";
    out += appended.Data();
    out += "\n</AppendedData>\n</VTKFile>\n";
    return out;
}

// Poly data built up cell by cell: vertices first, then lines, then
// polygons, as VTK orders the cells; cell data in the same order.
struct PolyData {
    std::vector<double> points;  // x, y, z
    std::vector<std::int64_t> vertConn, vertOffsets, lineConn, lineOffsets, polyConn, polyOffsets;

    std::int64_t AddPoint(const T3dPoint& p) {
        points.insert(points.end(), {static_cast<double>(p.x), static_cast<double>(p.y),
                                     static_cast<double>(p.z)});
        return static_cast<std::int64_t>(points.size() / 3 - 1);
    }
    void AddVertex(const T3dPoint& p) {
        vertConn.push_back(AddPoint(p));
        vertOffsets.push_back(static_cast<std::int64_t>(vertConn.size()));
    }
    // A polyline through the points, back to the first when closed.
    void AddLine(const T3dPointArray& line, bool closed) {
        const std::int64_t first = static_cast<std::int64_t>(points.size() / 3);
        for (const T3dPoint& p : line) {
            lineConn.push_back(AddPoint(p));
        }
        if (closed && !line.empty()) {
            lineConn.push_back(first);
        }
        lineOffsets.push_back(static_cast<std::int64_t>(lineConn.size()));
    }
    void AddPolygon(std::initializer_list<T3dPoint> corners) {
        for (const T3dPoint& p : corners) {
            polyConn.push_back(AddPoint(p));
        }
        polyOffsets.push_back(static_cast<std::int64_t>(polyConn.size()));
    }
    std::size_t Cells() const {
        return vertOffsets.size() + lineOffsets.size() + polyOffsets.size();
    }
};

struct CellArray {
    const char* type;
    const char* name;
    std::vector<double> reals;
    std::vector<std::int32_t> ints;
};

// The program that wrote a dataset: the string ProgramVersion of its field
// data, in VTK's ASCII form of strings (the bytes as numbers, ended by 0).
std::string VersionFieldArray() {
    std::string codes;
    for (const char c : std::string_view(kProgramVersion)) {
        codes += std::to_string(static_cast<unsigned char>(c)) + " ";
    }
    return "<DataArray type=\"String\" Name=\"ProgramVersion\" NumberOfTuples=\"1\" "
           "format=\"ascii\">" +
           codes + "0</DataArray>\n";
}

// The labels of a run's results as field data: DoublePrecision = 1 for the
// fast mode (nothing for the exact modes) and Level = k for a run at a level
// of the study's rule (nothing at 0).
std::string LabelArrays(EvaluationMode mode, std::int32_t level) {
    std::string out;
    if (!IsExact(mode)) {
        out +=
            "<DataArray type=\"Int8\" Name=\"DoublePrecision\" "
            "NumberOfTuples=\"1\" format=\"ascii\">1</DataArray>\n";
    }
    if (level != 0) {
        out += Format(
            "<DataArray type=\"Int32\" Name=\"Level\" NumberOfTuples=\"1\" "
            "format=\"ascii\">%d</DataArray>\n",
            level);
    }
    return out;
}

// The field data of a dataset: the program's version and the run's labels.
std::string PrecisionFieldData(EvaluationMode mode, std::int32_t level) {
    return "<FieldData>\n" + VersionFieldArray() + LabelArrays(mode, level) + "</FieldData>\n";
}

// vectors: a cell array MoveVelocity of three components, when given.
std::string PolyDataFile(const PolyData& poly, const std::vector<CellArray>& cellData,
                         const std::vector<double>* vectors = nullptr,
                         EvaluationMode mode = EvaluationMode::Packed, std::int32_t level = 0) {
    Appended appended;
    std::string body = "<PolyData>\n" + PrecisionFieldData(mode, level);
    body += Format(
        "<Piece NumberOfPoints=\"%zu\" NumberOfVerts=\"%zu\" NumberOfLines=\"%zu\" "
        "NumberOfStrips=\"0\" NumberOfPolys=\"%zu\">\n",
        poly.points.size() / 3, poly.vertOffsets.size(), poly.lineOffsets.size(),
        poly.polyOffsets.size());
    body += "<CellData>\n";
    for (const CellArray& a : cellData) {
        body += std::strcmp(a.type, "Float64") == 0
                    ? DataArray(appended, a.type, a.name, 1, a.reals)
                    : DataArray(appended, a.type, a.name, 1, a.ints);
    }
    if (vectors != nullptr) {
        body += DataArray(appended, "Float64", "MoveVelocity", 3, *vectors);
    }
    body += "</CellData>\n<Points>\n";
    body += DataArray(appended, "Float64", "Points", 3, poly.points);
    body += "</Points>\n";
    const auto cells = [&](const char* tag, const std::vector<std::int64_t>& conn,
                           const std::vector<std::int64_t>& offsets) {
        body += std::string("<") + tag + ">\n";
        body += DataArray(appended, "Int64", "connectivity", 1, conn);
        body += DataArray(appended, "Int64", "offsets", 1, offsets);
        body += std::string("</") + tag + ">\n";
    };
    cells("Verts", poly.vertConn, poly.vertOffsets);
    cells("Lines", poly.lineConn, poly.lineOffsets);
    cells("Strips", {}, {});
    cells("Polys", poly.polyConn, poly.polyOffsets);
    body += "</Piece>\n</PolyData>\n";
    return VtkFile("PolyData", body, appended);
}

// The vertices of a frame in order (each rib's start; a closed frame's last
// rib ends at the first vertex).
T3dPointArray FrameVertices(const TVortexFrame& frame) {
    T3dPointArray line;
    line.reserve(frame.Ribs.size());
    for (const TRib& rib : frame.Ribs) {
        line.push_back(rib.a);
    }
    return line;
}

std::string FreeFramesFile(const TubeModel& m, std::int32_t level) {
    PolyData poly;
    CellArray gamma{"Float64", "Gamma", {}, {}}, age{"Int32", "Age", {}, {}},
        origin{"Int32", "Origin", {}, {}};
    std::vector<double> moves;
    moves.reserve(3 * m.FreeFrames.size());
    for (std::size_t f = 0; f < m.FreeFrames.size(); ++f) {
        poly.AddLine(FrameVertices(m.FreeFrames[f]), true);
        gamma.reals.push_back(static_cast<double>(m.FreeFrames[f].Gamma));
        const TFreeFrameOrigin o =
            f < m.FreeFrameOrigins.size() ? m.FreeFrameOrigins[f] : TFreeFrameOrigin{};
        age.ints.push_back(o.Origin < 0 ? -1 : m.ModelStep - o.BirthStep);
        origin.ints.push_back(o.Origin);
        constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
        const bool known = f < m.FreeFrameMoves.size();
        for (const Real c : {known ? m.FreeFrameMoves[f].x : 0, known ? m.FreeFrameMoves[f].y : 0,
                             known ? m.FreeFrameMoves[f].z : 0}) {
            moves.push_back(known ? static_cast<double>(c) : kUnknown);
        }
    }
    return PolyDataFile(poly, {gamma, age, origin}, &moves, m.GetEvaluationMode(), level);
}

std::string AttachedFile(const TubeModel& m, std::int32_t level) {
    PolyData poly;
    CellArray gamma{"Float64", "Gamma", {}, {}}, index{"Int32", "Index", {}, {}};
    const auto gammaOf = [&m](std::size_t i) {
        return i < m.Gammas.size() ? static_cast<double>(m.Gammas[i]) : 0.0;
    };
    // The calculation points (vertices) first, each with its frame's values.
    for (std::size_t i = 0; i < m.CalcPoints.size(); ++i) {
        poly.AddVertex(m.CalcPoints[i].p);
        gamma.reals.push_back(gammaOf(i));
        index.ints.push_back(static_cast<std::int32_t>(i));
    }
    for (std::size_t j = 0; j < m.VortexFrames.size(); ++j) {
        poly.AddLine(FrameVertices(m.VortexFrames[j]), true);
        gamma.reals.push_back(gammaOf(j));
        index.ints.push_back(static_cast<std::int32_t>(j));
    }
    return PolyDataFile(poly, {gamma, index}, nullptr, m.GetEvaluationMode(), level);
}

// The tube's surfaces as quadrilaterals: the bore, the outer surface, the end
// face at x = L/2 and, when present, the supply ring on it. Cell data
// Surface: 0 bore, 1 outer surface, 2 end face, 3 supply ring.
std::string TubeFile(const TubeParams& p) {
    constexpr int kSlices = 72;
    PolyData poly;
    CellArray surface{"Int32", "Surface", {}, {}};
    const Real half = p.TubeLength / 2;
    const auto at = [](Real x, Real r, int k) {
        const Real a = (2 * Pi) * k / kSlices;
        return MakePoint(x, r * std::cos(a), r * std::sin(a));
    };
    const auto cylinder = [&](Real r, int kind) {
        for (int k = 0; k < kSlices; ++k) {
            poly.AddPolygon(
                {at(-half, r, k), at(-half, r, k + 1), at(half, r, k + 1), at(half, r, k)});
            surface.ints.push_back(kind);
        }
    };
    const auto annulus = [&](Real r0, Real r1, int kind) {
        for (int k = 0; k < kSlices; ++k) {
            poly.AddPolygon(
                {at(half, r0, k), at(half, r0, k + 1), at(half, r1, k + 1), at(half, r1, k)});
            surface.ints.push_back(kind);
        }
    };
    cylinder(p.TubeRadius, 0);
    cylinder(p.TubeRadiusOuter, 1);
    if (p.HasInflow) {
        annulus(p.TubeRadius, p.InflowR1, 2);
        annulus(p.InflowR1, p.InflowR2, 3);
        annulus(p.InflowR2, p.TubeRadiusOuter, 2);
    } else {
        annulus(p.TubeRadius, p.TubeRadiusOuter, 2);
    }
    return PolyDataFile(poly, {surface});
}

// The tracers in flight, then those captured or escaped in the last step
// (where they ended), each a vertex with its age in seconds, its state (0 in
// flight, 1 captured, 2 escaped) and its source's index.
std::string TracersFile(const TubeModel& m, std::int32_t level) {
    PolyData poly;
    CellArray age{"Float64", "Age", {}, {}}, state{"Int32", "State", {}, {}},
        source{"Int32", "Source", {}, {}};
    for (const std::vector<Tracer>* list : {&m.Tracers, &m.TracersFinished}) {
        for (const Tracer& t : *list) {
            poly.AddVertex(t.p);
            age.reals.push_back(static_cast<double>(m.ModelTime - t.releaseTime));
            state.ints.push_back(static_cast<std::int32_t>(t.state));
            source.ints.push_back(t.source);
        }
    }
    return PolyDataFile(poly, {age, state, source}, nullptr, m.GetEvaluationMode(), level);
}

std::string FlowLinesFile(const std::vector<T3dPointArray>& lines) {
    PolyData poly;
    CellArray index{"Int32", "Index", {}, {}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        poly.AddLine(lines[i], false);
        index.ints.push_back(static_cast<std::int32_t>(i));
    }
    return PolyDataFile(poly, {index});
}

// The time averages' arrays of a grid.
std::vector<GridArray> AverageArrays(const PointAverages& a,
                                     std::optional<std::int32_t> stillSince) {
    const std::size_t n = a.Points();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<GridArray> arrays{{"MeanVelocity", 3, {}}, {"MeanSpeed", 1, {}},
                                  {"StdSpeed", 1, {}},     {"SeSpeed", 1, {}},
                                  {"SeVx", 1, {}},         {"SpeedOfMean", 1, {}}};
    for (GridArray& array : arrays) {
        array.values.reserve(n * static_cast<std::size_t>(array.components));
    }
    const auto error = [nan](const Result<Real>& e) {
        return e.ok() ? static_cast<double>(*e) : nan;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const T3dVector m = a.MeanVelocity(i);
        arrays[0].values.insert(
            arrays[0].values.end(),
            {static_cast<double>(m.x), static_cast<double>(m.y), static_cast<double>(m.z)});
        arrays[1].values.push_back(static_cast<double>(a.Mean(i, Averaged::Speed)));
        arrays[2].values.push_back(static_cast<double>(a.Deviation(i, Averaged::Speed)));
        arrays[3].values.push_back(error(a.Error(i, Averaged::Speed, stillSince)));
        arrays[4].values.push_back(error(a.Error(i, Averaged::Vx, stillSince)));
        arrays[5].values.push_back(static_cast<double>(VectorLength(m)));
    }
    return arrays;
}

// Image data of the grid: the program's version and the field data's arrays
// (XML, written as given) in its field data, and the point arrays, the first vector and scalar ones
// named as the defaults.
std::string GridFile(const FieldGrid& g, const std::string& fieldData,
                     const std::vector<GridArray>& arrays) {
    Appended appended;
    const Real dx = (g.x1 - g.x0) / (g.nx - 1), dr = (g.r1 - g.r0) / (g.nr - 1);
    const std::string extent = Format("0 %d 0 %d 0 0", g.nx - 1, g.nr - 1);
    std::string body = "<ImageData WholeExtent=\"" + extent + "\" Origin=\"" +
                       FormatRoundTrip(g.x0) + " " + FormatRoundTrip(g.r0) + " 0\" Spacing=\"" +
                       FormatRoundTrip(dx) + " " + FormatRoundTrip(dr) + " 1\">\n";
    body += "<FieldData>\n" + VersionFieldArray() + fieldData + "</FieldData>\n";
    body += "<Piece Extent=\"" + extent + "\">\n<PointData";
    for (const char* kind : {"Vectors", "Scalars"}) {
        const int components = std::string_view(kind) == "Vectors" ? 3 : 1;
        for (const GridArray& a : arrays) {
            if (a.components == components) {
                body += std::string(" ") + kind + "=\"" + a.name + "\"";
                break;
            }
        }
    }
    body += ">\n";
    for (const GridArray& a : arrays) {
        body += DataArray(appended, "Float64", a.name.c_str(), a.components, a.values);
    }
    body += "</PointData>\n<CellData>\n</CellData>\n</Piece>\n</ImageData>\n";
    return VtkFile("ImageData", body, appended);
}

std::string FieldFile(const FieldSample& f) {
    std::vector<GridArray> arrays{{"Velocity", 3, {}}, {"Speed", 1, {}}};
    arrays[0].values.reserve(f.velocity.size() * 3);
    arrays[1].values.reserve(f.velocity.size());
    for (const T3dVector& v : f.velocity) {
        arrays[0].values.insert(
            arrays[0].values.end(),
            {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)});
        arrays[1].values.push_back(
            static_cast<double>(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)));
    }
    std::string fieldData = LabelArrays(f.mode, f.level);
    if (f.averages) {
        fieldData += Format(
            "<DataArray type=\"Int64\" Name=\"Samples\" NumberOfTuples=\"1\" "
            "format=\"ascii\">%lld</DataArray>\n",
            static_cast<long long>(f.averages->Samples()));
        fieldData +=
            "<DataArray type=\"Float64\" Name=\"AverageFrom\" NumberOfTuples=\"1\" "
            "format=\"ascii\">" +
            FormatRoundTrip(f.averageFrom) + "</DataArray>\n";
        for (GridArray& a : AverageArrays(*f.averages, f.stillSince)) {
            arrays.push_back(std::move(a));
        }
    }
    return GridFile(f.grid, fieldData, arrays);
}

std::string StepName(const char* prefix, std::int32_t step, const char* extension) {
    return Format("%s_%06d.%s", prefix, step, extension);
}

bool Write(const std::string& folder, const std::string& name, const std::string& text,
           std::string& message) {
    return WriteFileAtomically(folder + "/" + name, text, message, false);
}

// Appends ",value" for each value, every real in 21 significant digits.
void AddCsv(std::string& row, std::initializer_list<Real> values) {
    for (const Real v : values) {
        row += ',';
        row += FormatRoundTrip(v);
    }
}

}  // namespace

// --- the field ---

FieldGrid DefaultFieldGrid(const TubeParams& p) {
    const Real face = p.TubeLength / 2;
    const Real inside = face - std::min(2 * p.TubeRadius, face);
    // To the millimetre, as it would be typed (0.1, not 0.0999...), unless
    // that reaches the face.
    const std::optional<Real> typed = ParseReal(Format("%.3Lf", inside));
    const Real x0 = typed && *typed >= 0 && *typed < face ? *typed : inside;
    return FieldGrid{x0, face + 1, 141, 0, p.TubeRadiusOuter + 0.3L, 61};
}

Result<FieldGrid> CheckFieldGrid(const FieldGrid& g) {
    if (!std::isfinite(g.x0) || !std::isfinite(g.x1) || !std::isfinite(g.r0) ||
        !std::isfinite(g.r1)) {
        return Failure{Msg("границы сетки должны быть числами")};
    }
    if (g.nx < 2 || g.nr < 2) {
        return Failure{Msg("NX и NR должны быть не меньше 2")};
    }
    if (!(g.x1 > g.x0)) {
        return Failure{Msg("X1 должен быть больше X0")};
    }
    if (!(g.r1 > g.r0)) {
        return Failure{Msg("R1 должен быть больше R0")};
    }
    if (g.r0 < 0) {
        return Failure{Msg("R0 не может быть отрицательным")};
    }
    if (static_cast<std::int64_t>(g.nx) * g.nr > kMaxFieldPoints) {
        return Failure{Msg("слишком много точек сетки (больше 10000000)")};
    }
    return g;
}

Result<FieldGrid> ReadFieldGrid(const std::string& x0, const std::string& x1, const std::string& nx,
                                const std::string& r0, const std::string& r1,
                                const std::string& nr) {
    const std::optional<Real> vx0 = ParseReal(x0), vx1 = ParseReal(x1), vr0 = ParseReal(r0),
                              vr1 = ParseReal(r1);
    const std::optional<std::int32_t> vnx = ParseInt(nx), vnr = ParseInt(nr);
    if (!vx0 || !vx1 || !vr0 || !vr1 || !vnx || !vnr) {
        return Failure{Msg("параметры сетки должны быть числами")};
    }
    return CheckFieldGrid(FieldGrid{*vx0, *vx1, *vnx, *vr0, *vr1, *vnr});
}

T3dPointArray FieldPoints(const FieldGrid& g) {
    T3dPointArray points;
    points.reserve(static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.nr));
    for (std::int32_t j = 0; j < g.nr; ++j) {
        const Real r = j == g.nr - 1 ? g.r1 : g.r0 + (g.r1 - g.r0) * j / (g.nr - 1);
        for (std::int32_t i = 0; i < g.nx; ++i) {
            const Real x = i == g.nx - 1 ? g.x1 : g.x0 + (g.x1 - g.x0) * i / (g.nx - 1);
            points.push_back(MakePoint(x, r, 0));
        }
    }
    return points;
}

Result<std::optional<FieldRange>> ReadFieldRange(const std::string& lo, const std::string& hi) {
    const auto blank = [](const std::string& text) {
        return text.find_first_not_of(" \t") == std::string::npos;
    };
    if (blank(lo) && blank(hi)) {
        return std::optional<FieldRange>();
    }
    if (blank(lo) || blank(hi)) {
        return Failure{Msg("задайте оба предела шкалы или оставьте оба пустыми")};
    }
    const std::optional<Real> vlo = ParseReal(lo), vhi = ParseReal(hi);
    // A value of the number rule that a double cannot hold is no colour's.
    const double dlo = vlo ? static_cast<double>(*vlo) : NAN;
    const double dhi = vhi ? static_cast<double>(*vhi) : NAN;
    if (!std::isfinite(dlo) || !std::isfinite(dhi)) {
        return Failure{Msg("пределы шкалы должны быть числами")};
    }
    if (!(dlo < dhi)) {
        return Failure{Msg("минимум шкалы должен быть меньше максимума")};
    }
    return std::optional<FieldRange>(FieldRange{dlo, dhi});
}

std::optional<FieldSample> SampleField(const TubeModel& model, const FieldGrid& g,
                                       const Progress& progress) {
    FieldSample f;
    f.grid = g;
    const std::int64_t total = static_cast<std::int64_t>(g.nx) * g.nr;
    f.points = FieldPoints(g);
    f.velocity.resize(f.points.size());
    f.mode = model.GetEvaluationMode();
    if (const PointAverages* averages = AveragesAt(model, f.points)) {
        f.averages = *averages;
        f.averageFrom = *model.Averaging.from;
        f.averageEvery = AverageEvery(model, averages);
        f.stillSince = StillSince(model);
    }
    constexpr std::int64_t kSlice = 4096;
    for (std::int64_t done = 0; done < total;) {
        const std::int64_t n = std::min(kSlice, total - done);
        model.VelocitiesAt(std::span<const T3dPoint>(f.points).subspan(done, n),
                           std::span<T3dVector>(f.velocity).subspan(done, n));
        done += n;
        if (progress && !progress(done, total)) {
            return std::nullopt;
        }
    }
    return f;
}

std::string CsvPrecisionLine(EvaluationMode mode) {
    std::string line;
    if (!IsExact(mode)) {
        line = "# precision: ";
        line += PrecisionLabel(mode);
        line += '\n';
    }
    return line;
}

std::string CsvStepOrderLine(const TubeModel& model) {
    return CsvStepOrderLine(model.GetStepOrder());
}

std::string CsvStepOrderLine(std::int32_t order) {
    return order != 1 ? Format("# step order: %d\n", order) : std::string();
}

std::string CsvLevelLine(std::int32_t level) {
    return level != 0 ? Format("# level: %d of the convergence study's rule\n", level)
                      : std::string();
}

std::string AverageCells(const PointAverages& a, std::size_t point,
                         std::optional<std::int32_t> stillSince) {
    std::string row = ",";
    row += std::to_string(a.Samples());
    if (a.Samples() == 0) {
        return row + std::string(9, ',');
    }
    const T3dVector m = a.MeanVelocity(point);
    AddCsv(row, {m.x, m.y, m.z, a.Mean(point, Averaged::Speed), a.Deviation(point, Averaged::Vx),
                 a.Deviation(point, Averaged::Speed)});
    for (const Averaged q : {Averaged::Vx, Averaged::Speed}) {
        row += ',';
        if (const Result<Real> e = a.Error(point, q, stillSince); e.ok()) {
            row += FormatRoundTrip(*e);
        }
    }
    AddCsv(row, {VectorLength(m)});
    return row;
}

std::vector<ErrorVerdict> WithheldReasons(const PointAverages& a,
                                          std::optional<std::int32_t> stillSince) {
    std::vector<ErrorVerdict> out;
    if (a.Samples() == 0) {
        return out;
    }
    for (std::size_t i = 0; i < a.Points(); ++i) {
        for (const Averaged q : {Averaged::Vx, Averaged::Speed}) {
            const ErrorVerdict v = a.Verdict(i, q, stillSince);
            if (v.reason == ErrorWithheld::No) {
                continue;
            }
            const auto same = std::find_if(out.begin(), out.end(), [&v](const ErrorVerdict& o) {
                return o.reason == v.reason;
            });
            if (same == out.end()) {
                out.push_back(v);
            } else if (v.moreSamples > same->moreSamples) {
                *same = v;
            }
        }
    }
    std::sort(out.begin(), out.end(),
              [](const ErrorVerdict& x, const ErrorVerdict& y) { return x.reason < y.reason; });
    return out;
}

std::string AverageNoteLine(Real from, const PointAverages& a, std::int32_t every,
                            std::optional<std::int32_t> stillSince) {
    std::string why;
    for (const ErrorVerdict& v : WithheldReasons(a, stillSince)) {
        why += (why.empty() ? "" : "; ") + WithheldLong(v, every);
    }
    return "# time averages from t = " + FormatShortest(from) +
           " s: " + std::to_string(a.Samples()) + " samples; an empty se_ cell: " +
           (why.empty() ? std::string(Msg(kTooFewDataMessage)) : why) + "\n";
}

std::int32_t AverageEvery(const TubeModel& model, const PointAverages* averages) {
    return averages == &model.GridAverages ? model.Averaging.every : 1;
}

const PointAverages* AveragesAt(const TubeModel& m, const T3dPointArray& points) {
    if (!m.Averaging.from || points.empty()) {
        return nullptr;
    }
    if (SamePoints(m.Averaging.axis, points)) {
        return &m.AxisAverages;
    }
    if (SamePoints(m.Averaging.grid, points)) {
        return &m.GridAverages;
    }
    if (m.PointTimeAverages.Points() > 0 && SamePoints(m.AvgSpeedPoints, points)) {
        return &m.PointTimeAverages;
    }
    return nullptr;
}

bool WriteFieldCsv(const std::string& path, const FieldSample& f, std::string& message,
                   Language language) {
    std::string text = CsvPrecisionLine(f.mode) + CsvLevelLine(f.level);
    if (f.averages) {
        const ScopedLanguage words(language);
        text += AverageNoteLine(f.averageFrom, *f.averages, f.averageEvery, f.stillSince);
    }
    text += "x,y,z,vx,vy,vz,speed";
    if (f.averages) {
        text += ',';
        text += kAverageColumns;
    }
    text += '\n';
    for (std::size_t i = 0; i < f.points.size(); ++i) {
        const T3dPoint& p = f.points[i];
        const T3dVector& v = f.velocity[i];
        std::string row = FormatRoundTrip(p.x);
        AddCsv(row, {p.y, p.z, v.x, v.y, v.z, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)});
        if (f.averages) {
            row += AverageCells(*f.averages, i, f.stillSince);
        }
        text += row;
        text += '\n';
    }
    return WriteFileAtomically(path, text, message);
}

bool WriteGridVti(const std::string& path, const FieldGrid& grid, const std::string& fieldData,
                  const std::vector<GridArray>& arrays, std::string& message) {
    return WriteFileAtomically(path, GridFile(grid, fieldData, arrays), message);
}

bool WriteFieldVti(const std::string& path, const FieldSample& f, std::string& message) {
    return WriteFileAtomically(path, FieldFile(f), message);
}

// --- the series ---

Result<VtkSeries> VtkSeries::Open(const std::string& folder, std::int32_t level) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        return Failure{FileMessage(
            folder, error ? Format(Msg("не удалось создать папку (%s)"), error.message().c_str())
                          : std::string(Msg("не удалось создать папку")))};
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        // errno read before the message is looked up.
        const std::string reason = std::strerror(errno);
        return Failure{
            FileMessage(folder, Format(Msg("нельзя писать в папку (%s)"), reason.c_str()))};
    }
    VtkSeries series;
    series.folder_ = folder;
    series.level_ = level;
    return series;
}

bool VtkSeries::WriteStep(const TubeModel& model, const std::vector<T3dPointArray>& flowLines,
                          const FieldGrid* grid, std::string& message) {
    std::optional<FieldSample> field;
    if (grid != nullptr) {
        field = SampleField(model, *grid);
        field->level = level_;
    }
    return WriteStep(model, flowLines, field ? &*field : nullptr, message);
}

bool VtkSeries::WriteStep(const TubeModel& model, const std::vector<T3dPointArray>& flowLines,
                          const FieldSample* field, std::string& message) {
    const std::int32_t step = model.ModelStep;
    if (!tubeWritten_) {
        if (!Write(folder_, "tube.vtp", TubeFile(model.Params()), message)) {
            return false;
        }
        tubeWritten_ = true;
    }
    if (!Write(folder_, StepName("frames", step, "vtp"), FreeFramesFile(model, level_), message) ||
        !Write(folder_, StepName("attached", step, "vtp"), AttachedFile(model, level_), message)) {
        return false;
    }
    if (field != nullptr &&
        !Write(folder_, StepName("field", step, "vti"), FieldFile(*field), message)) {
        return false;
    }
    const bool tracers = model.TracersSetup.has_value();
    if (tracers &&
        !Write(folder_, StepName("tracers", step, "vtp"), TracersFile(model, level_), message)) {
        return false;
    }
    if (!flowLines.empty() && !Write(folder_, "flowlines.vtp", FlowLinesFile(flowLines), message)) {
        return false;
    }
    if (steps_.empty() || steps_.back().step != step) {
        steps_.push_back(Entry{step, model.ModelTime, field != nullptr, tracers});
    }
    hasFlowLines_ = hasFlowLines_ || !flowLines.empty();
    // The collection: one part a kind of file, listed at every written time.
    std::string pvd =
        "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"1.0\" "
        "byte_order=\"LittleEndian\">\n";
    pvd += std::string("<!-- tarvelon ") + kProgramVersion + " -->\n";
    if (!IsExact(model.GetEvaluationMode())) {
        pvd += "<!-- precision: " + PrecisionLabel(model.GetEvaluationMode()) + " -->\n";
    }
    if (level_ != 0) {
        pvd += Format("<!-- level: %d of the convergence study's rule -->\n", level_);
    }
    pvd += "<Collection>\n";
    for (const Entry& e : steps_) {
        const std::string t = FormatRoundTrip(e.time);
        const auto dataset = [&](int part, const std::string& file) {
            pvd += "<DataSet timestep=\"" + t + Format("\" group=\"\" part=\"%d\" file=\"", part) +
                   file + "\"/>\n";
        };
        dataset(0, StepName("frames", e.step, "vtp"));
        dataset(1, StepName("attached", e.step, "vtp"));
        dataset(2, "tube.vtp");
        if (e.field) {
            dataset(3, StepName("field", e.step, "vti"));
        }
        if (hasFlowLines_) {
            dataset(4, "flowlines.vtp");
        }
        if (e.tracers) {
            dataset(5, StepName("tracers", e.step, "vtp"));
        }
    }
    pvd += "</Collection>\n</VTKFile>\n";
    return Write(folder_, "tarvelon.pvd", pvd, message);
}

// --- the history ---

std::string HistoryHeader(std::size_t probeCount, std::size_t meanCount) {
    std::string header = "step,time,free_frames";
    for (std::size_t i = 1; i <= probeCount; ++i) {
        header += Format(",probe%zu_vx,probe%zu_vy,probe%zu_vz", i, i, i);
    }
    for (std::size_t i = 1; i <= meanCount; ++i) {
        header += Format(",avg%zu_vx,avg%zu_vy,avg%zu_vz", i, i, i);
    }
    return header;
}

std::string HistoryRow(std::int32_t step, Real time, std::size_t freeFrames,
                       const T3dVectorArray& probeVelocities, const T3dVectorArray& means) {
    std::string row = std::to_string(step);
    AddCsv(row, {time});
    row += Format(",%zu", freeFrames);
    for (const T3dVector& v : probeVelocities) {
        AddCsv(row, {v.x, v.y, v.z});
    }
    for (const T3dVector& m : means) {
        AddCsv(row, {m.x, m.y, m.z});
    }
    return row;
}

Result<HistoryWriter> HistoryWriter::Open(const std::string& path, const T3dPointArray& probes,
                                          const TubeModel& model, std::int32_t level) {
    HistoryWriter w;
    w.path_ = path;
    w.probes_ = probes;
    w.means_ = model.AvgSpeedMeans.size();
    w.out_ = std::make_shared<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*w.out_) {
        const std::string reason = std::strerror(errno);
        return Failure{FileMessage(path, Format(Msg("не удалось записать (%s)"), reason.c_str()))};
    }
    *w.out_ << CsvPrecisionLine(model.GetEvaluationMode()) << CsvStepOrderLine(model)
            << CsvLevelLine(level) << HistoryHeader(probes.size(), w.means_) << '\n'
            << std::flush;
    if (!*w.out_) {
        return Failure{FileMessage(path, Msg("не удалось записать"))};
    }
    return w;
}

bool HistoryWriter::Append(const TubeModel& model, std::string& message) {
    std::vector<T3dVector> v(probes_.size());
    model.VelocitiesAt(probes_, v);
    T3dVectorArray means(means_);
    for (std::size_t i = 0; i < means_ && i < model.AvgSpeedMeans.size(); ++i) {
        means[i] = model.AvgSpeedMeans[i];
    }
    *out_ << HistoryRow(model.ModelStep, model.ModelTime, model.FreeFrames.size(), v, means) << '\n'
          << std::flush;
    if (!*out_) {
        message = FileMessage(path_, Msg("не удалось записать"));
        return false;
    }
    return true;
}

}  // namespace tarvelon
