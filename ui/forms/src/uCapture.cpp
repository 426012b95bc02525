#include "tarvelon/forms/uCapture.h"

#include <QButtonGroup>
#include <cmath>
#include <limits>
#include <string_view>

#include "tarvelon/core/Numbers.h"

namespace tarvelon::forms {

namespace {

bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A text that is not a number reads as NaN, which the setup's checks refuse
// with the message of its field.
Real RealOrNan(std::string_view text) {
    return ParseReal(text).value_or(std::numeric_limits<Real>::quiet_NaN());
}

// There are three outcomes: blank gives no value, a number gives itself, and other text gives NaN.
// Blank thus stays distinct from a mistyped number.
std::optional<Real> OptionalReal(std::string_view text) {
    if (Blank(text)) {
        return std::nullopt;
    }
    return RealOrNan(text);
}

std::string Shortest(Real v) {
    return FormatShortest(v);
}

}  // namespace

// Failures come back one at a time, in the order the code meets them: the row of distances, the
// seed, the escape radius text, then whatever CheckTracerSetup refuses.
Result<std::optional<TracerSetup>> ReadCaptureSetup(const CaptureTexts& t,
                                                    const TubeParams& params) {
    // Release switched off is a success with an empty optional, and the remaining texts are not
    // looked at, even when they are unreadable.
    if (!t.enabled) {
        return std::optional<TracerSetup>{};
    }
    TracerSource source;
    source.kind = t.kind;
    source.distance = RealOrNan(t.distance);
    // A point has no radius, so whatever is left in that disabled box is ignored.
    source.radius = t.kind == TracerSourceKind::Point ? 0 : RealOrNan(t.radius);
    TracerSetup setup;
    if (t.row) {
        // The three boxes are joined into one text, so "0.1", "0.5" and "5" become "0.1,0.5,5".
        // The source goes along with it to carry the kind and radius.
        std::string text = t.x0;
        text.append(1, ',').append(t.x1).append(1, ',').append(t.n);
        const Result<std::vector<TracerSource>> row = ReadCaptureDistances(text, source);
        if (!row.ok()) {
            return Failure{row.message()};
        }
        setup.sources = *row;
    } else {
        setup.sources = {source};
    }
    const std::optional<std::int32_t> count = ParseInt(t.count);
    // A count that does not parse is passed on as 0 for CheckTracerSetup to judge.
    setup.count = count ? *count : 0;
    setup.atOnce = t.atOnce;
    setup.from = RealOrNan(t.from);
    setup.diffusivity = RealOrNan(t.diffusivity);
    const std::optional<std::int32_t> seed = ParseInt(t.seed);
    // A negative seed has to be stopped before the cast to unsigned, where -1 would turn into
    // 18446744073709551615.
    if (!seed || *seed < 0) {
        return Failure{TfrmCapture::tr(kTracerSeedMessage).toStdString()};
    }
    setup.seed = static_cast<std::uint64_t>(*seed);
    setup.captureDepth = OptionalReal(t.captureDepth);
    // Text that is not a number gets its own message here, before OptionalReal would turn it into
    // NaN.
    if (!Blank(t.escapeRadius) && !ParseReal(t.escapeRadius)) {
        return Failure{TfrmCapture::tr(kEscapeRadiusTextMessage).toStdString()};
    }
    setup.escapeRadius = OptionalReal(t.escapeRadius);
    setup.timeLimit = OptionalReal(t.timeLimit);
    const Result<TracerSetup> checked = CheckTracerSetup(setup, params);
    if (!checked.ok()) {
        return Failure{checked.message()};
    }
    // What is returned is the setup that came out of the check, not the local one.
    return std::optional<TracerSetup>{*checked};
}

CaptureTexts CaptureTextsOf(const std::optional<TracerSetup>& setup) {
    CaptureTexts t;
    if (!setup || setup->sources.empty()) {
        t.enabled = setup.has_value();
        t.kind = TracerSourceKind::Disk;
        t.distance = std::string("0.1");
        t.radius = std::string("0.1");
        t.count = std::to_string(kDefaultTracerRate);
        t.from = std::string("0");
        t.diffusivity = std::string("0");
        t.seed = std::string("0");
        return t;
    }
    const TracerSetup& s = *setup;
    const TracerSource& first = s.sources.front();
    t.kind = first.kind;
    t.distance = Shortest(first.distance);
    t.radius = first.kind == TracerSourceKind::Point ? std::string() : Shortest(first.radius);
    t.row = s.sources.size() > 1;
    if (t.row) {
        t.x0 = Shortest(first.distance);
        t.x1 = Shortest(s.sources.back().distance);
        t.n = std::to_string(s.sources.size());
    }
    t.count = std::to_string(s.count);
    t.atOnce = s.atOnce;
    t.from = Shortest(s.from);
    t.diffusivity = Shortest(s.diffusivity);
    t.seed = std::to_string(s.seed);
    t.captureDepth = s.captureDepth ? Shortest(*s.captureDepth) : std::string();
    t.escapeRadius = s.escapeRadius ? Shortest(*s.escapeRadius) : std::string();
    t.timeLimit = s.timeLimit ? Shortest(*s.timeLimit) : std::string();
    return t;
}

TfrmCapture::TfrmCapture(QWidget* parent)
    : TModalForm(parent, tr(kCaption), QSize(460, 438), false) {
    setObjectName(QStringLiteral("frmCapture"));
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    constexpr int kRow = 28;
    // y is the top of the current row, and labelled moves it on after placing a pair. Fourteen
    // rows of 28 pixels take it from 12 to 404, and the buttons at 408 end at 433 of the window's
    // 438. The size is fixed, so another row needs a taller window.
    int y = 12;
    const auto labelled = [&](const QString& caption, QWidget* box, int width = 180) {
        auto* label = new QLabel(caption, this);
        anchors()->Place(label, QRect(12, y + 2, 250, 17));
        anchors()->Place(box, QRect(266, y, width, 21));
        label->setBuddy(box);
        y += kRow;
    };
    const auto edit = [&](const char* name) { return named(new QLineEdit(this), name); };

    cbEnabled = named(new QCheckBox(tr("Выпускать меченые частицы"), this), "cbEnabled");
    anchors()->Place(cbEnabled, QRect(12, y, 434, 21));
    y += kRow;
    cbKind = named(new QComboBox(this), "cbKind");
    // The kind travels as item data, so reading and restoring the choice do not depend on the
    // order of the list.
    cbKind->addItem(tr("точка"), static_cast<int>(TracerSourceKind::Point));
    cbKind->addItem(tr("диск"), static_cast<int>(TracerSourceKind::Disk));
    cbKind->addItem(tr("кольцо"), static_cast<int>(TracerSourceKind::Ring));
    labelled(tr("Источник:"), cbKind);
    edDistance = edit("edDistance");
    labelled(tr("Расстояние X от торца, м:"), edDistance);
    cbRow = named(new QCheckBox(tr("Ряд расстояний X0, X1, N:"), this), "cbRow");
    anchors()->Place(cbRow, QRect(12, y, 250, 21));
    edX0 = edit("edX0");
    edX1 = edit("edX1");
    edN = edit("edN");
    anchors()->Place(edX0, QRect(266, y, 56, 21));
    anchors()->Place(edX1, QRect(328, y, 56, 21));
    anchors()->Place(edN, QRect(390, y, 56, 21));
    y += kRow;
    edRadius = edit("edRadius");
    labelled(tr("Радиус R (диск, кольцо), м:"), edRadius);
    edCount = edit("edCount");
    labelled(tr("Частиц за выпуск от источника:"), edCount);
    rbPerStep = named(new QRadioButton(tr("каждый шаг"), this), "rbPerStep");
    rbAtOnce = named(new QRadioButton(tr("все сразу"), this), "rbAtOnce");
    anchors()->Place(rbPerStep, QRect(266, y, 100, 21));
    anchors()->Place(rbAtOnce, QRect(366, y, 90, 21));
    // The group ties these two together, so that choosing one clears the other whatever other
    // radio buttons the window may hold.
    auto* release = new QButtonGroup(this);
    release->addButton(rbPerStep);
    release->addButton(rbAtOnce);
    y += kRow;
    edFrom = edit("edFrom");
    labelled(tr("Начало выпуска, с:"), edFrom);
    edDiffusivity = edit("edDiffusivity");
    labelled(tr("Коэффициент диффузии D, м²/с:"), edDiffusivity);
    edSeed = edit("edSeed");
    labelled(tr("Зерно случайных блужданий:"), edSeed);
    edCaptureDepth = edit("edCaptureDepth");
    labelled(tr("Глубина улавливания за торцом, м:"), edCaptureDepth);
    edEscapeRadius = edit("edEscapeRadius");
    labelled(tr("Радиус ухода от центра торца, м:"), edEscapeRadius);
    edTimeLimit = edit("edTimeLimit");
    edTimeLimit->setPlaceholderText(tr("без предела"));
    labelled(tr("Предельный возраст частицы, с:"), edTimeLimit);
    edStreamSpeed = edit("edStreamSpeed");
    // This box is for information: Load fills it, but Texts does not read it back.
    edStreamSpeed->setReadOnly(true);
    edStreamSpeed->setFocusPolicy(Qt::NoFocus);
    edStreamSpeed->setToolTip(tr("Параметр модели: задаётся на панели параметров"));
    labelled(tr("Скорость внешнего потока, м/с:"), edStreamSpeed);

    y += 4;
    btnOk = named(new QPushButton(tr("ОК"), this), "btnOk");
    btnOk->setDefault(true);
    anchors()->Place(btnOk, QRect(276, y, 80, 25));
    btnCancel = named(new QPushButton(tr("Отмена"), this), "btnCancel");
    btnCancel->setAutoDefault(false);
    anchors()->Place(btnCancel, QRect(366, y, 80, 25));
    connect(btnOk, &QPushButton::clicked, this, &TfrmCapture::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // UpdateEnabled touches controls throughout the window, so it is connected after they exist.
    // Adding the first item to cbKind already changes its index, and an earlier connection would
    // have run the slot with edits not yet created.
    connect(cbEnabled, &QCheckBox::toggled, this, &TfrmCapture::UpdateEnabled);
    connect(cbRow, &QCheckBox::toggled, this, &TfrmCapture::UpdateEnabled);
    connect(cbKind, &QComboBox::currentIndexChanged, this, &TfrmCapture::UpdateEnabled);
}

void TfrmCapture::Load(const std::optional<TracerSetup>& setup, const TubeParams& params) {
    // Kept for ReadSetup, so the check uses the same parameters as the placeholders below.
    params_ = params;
    const CaptureTexts t = CaptureTextsOf(setup);
    const auto put = [](QLineEdit* e, const std::string& s) {
        e->setText(QString::fromStdString(s));
    };
    cbEnabled->setChecked(t.enabled);
    cbKind->setCurrentIndex(cbKind->findData(static_cast<int>(t.kind)));
    put(edDistance, t.distance);
    cbRow->setChecked(t.row);
    put(edX0, t.x0);
    put(edX1, t.x1);
    put(edN, t.n);
    put(edRadius, t.radius);
    put(edCount, t.count);
    (t.atOnce ? rbAtOnce : rbPerStep)->setChecked(true);
    put(edFrom, t.from);
    put(edDiffusivity, t.diffusivity);
    put(edSeed, t.seed);
    put(edCaptureDepth, t.captureDepth);
    put(edEscapeRadius, t.escapeRadius);
    put(edTimeLimit, t.timeLimit);
    // What blank stands for with these parameters.
    edCaptureDepth->setPlaceholderText(
        QStringLiteral("L/4 = %1").arg(QString::fromStdString(Shortest(params.TubeLength / 4))));
    // Factor and product both come from kDefaultEscapeLengths, so this text follows the constant,
    // while the quarter in the depth text above is written out by hand. With a length of 2 the
    // depth text reads "L/4 = 0.5".
    edEscapeRadius->setPlaceholderText(
        QStringLiteral("%1 L = %2")
            .arg(QString::fromStdString(Shortest(kDefaultEscapeLengths)),
                 QString::fromStdString(Shortest(kDefaultEscapeLengths * params.TubeLength))));
    put(edStreamSpeed, Shortest(params.StreamSpeed));
    // The signals above fire only on a change, so this call covers a load that alters none of the
    // switches.
    UpdateEnabled();
}

// Takes the texts as typed, including those of disabled boxes; ReadCaptureSetup decides which of
// them count.
CaptureTexts TfrmCapture::Texts() const {
    const auto get = [](const QLineEdit* e) { return e->text().toStdString(); };
    CaptureTexts t;
    t.enabled = cbEnabled->isChecked();
    t.kind = static_cast<TracerSourceKind>(cbKind->currentData().toInt());
    t.row = cbRow->isChecked();
    t.distance = get(edDistance);
    t.x0 = get(edX0);
    t.x1 = get(edX1);
    t.n = get(edN);
    t.radius = get(edRadius);
    t.count = get(edCount);
    t.atOnce = rbAtOnce->isChecked();
    t.from = get(edFrom);
    t.diffusivity = get(edDiffusivity);
    t.seed = get(edSeed);
    t.captureDepth = get(edCaptureDepth);
    t.escapeRadius = get(edEscapeRadius);
    t.timeLimit = get(edTimeLimit);
    return t;
}

Result<std::optional<TracerSetup>> TfrmCapture::ReadSetup() const {
    return ReadCaptureSetup(Texts(), params_);
}

void TfrmCapture::btnOkClick() {
    const Result<std::optional<TracerSetup>> checked = ReadSetup();
    if (!checked.ok()) {
        ShowMessage(this, QString::fromStdString(checked.message()));
        // The window stays open so that the refused value can be corrected.
        return;
    }
    accept();
}

// Disabling a box leaves its text in place, so switching back brings the earlier entry into use
// again.
void TfrmCapture::UpdateEnabled() {
    const bool on = cbEnabled->isChecked();
    const bool row = cbRow->isChecked();
    // The same condition as in ReadCaptureSetup, which does not read the radius of a point.
    const bool radius =
        static_cast<TracerSourceKind>(cbKind->currentData().toInt()) != TracerSourceKind::Point;
    // The list type is spelled out because the controls have different classes; the three edits
    // further down share one, so it is deduced there.
    for (QWidget* w : std::initializer_list<QWidget*>{cbKind, cbRow, edCount, rbPerStep, rbAtOnce,
                                                      edFrom, edDiffusivity, edSeed, edCaptureDepth,
                                                      edEscapeRadius, edTimeLimit}) {
        w->setEnabled(on);
    }
    // Either the single distance or the three row boxes can be edited, never both, matching the
    // branch that ReadCaptureSetup takes.
    edDistance->setEnabled(on && !row);
    for (QWidget* w : {edX0, edX1, edN}) {
        w->setEnabled(on && row);
    }
    edRadius->setEnabled(on && radius);
}

}  // namespace tarvelon::forms
