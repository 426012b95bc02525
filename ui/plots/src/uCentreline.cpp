#include "tarvelon/plots/uCentreline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QPen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ChartSupport.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/io/Export.h"

namespace tarvelon::forms {

namespace {

// The chart owns the series, so callers keep a plain pointer. No axes are attached here: the
// constructor's loop does that, so a line must be added before that loop runs.
QLineSeries* AddLine(QChart* chart, const QString& name, const QColor& colour, Qt::PenStyle style) {
    auto* series = new QLineSeries(chart);
    series->setName(name);
    QPen pen(colour, 2);
    pen.setStyle(style);
    series->setPen(pen);
    chart->addSeries(series);
    return series;
}

// The point sink runs off to infinity at the face: points above this many
// times the chart's top are left out (the chart clips the rest).
constexpr double kSinkCut = 20;

// The band spans this many standard errors either side of the mean.
constexpr double kBandErrors = 2;

}  // namespace

TfrmCentreline::TfrmCentreline(QWidget* parent) : QDialog(parent) {
    SetUpChartWindow(this, QStringLiteral("frmCentreline"), tr("Скорость на оси"));

    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf8(name));
        e->setMaximumWidth(80);
        return e;
    };
    edX0 = edit("edX0");
    edX1 = edit("edX1");
    edN = edit("edN");
    btnBuild = new QPushButton(tr("Построить"), this);
    btnBuild->setObjectName(QStringLiteral("btnBuild"));
    // Enter in a range box presses the dialog's default button, so it builds the curves.
    btnBuild->setDefault(true);
    cbAvgPoints = new QCheckBox(tr("Средняя скорость в точках"), this);
    cbAvgPoints->setObjectName(QStringLiteral("cbAvgPoints"));
    cbAvgPoints->setChecked(true);
    // Stays disabled until Draw finds average-speed points in range. It is already ticked, so the
    // first ones found show at once.
    cbAvgPoints->setEnabled(false);

    auto* inputs = new QHBoxLayout();
    const auto labelled = [this, inputs](const QString& caption, QLineEdit* e) {
        auto* l = new QLabel(caption, this);
        l->setBuddy(e);
        inputs->addWidget(l);
        inputs->addWidget(e);
    };
    labelled(tr("X0, м:"), edX0);
    labelled(tr("X1, м:"), edX1);
    labelled(QStringLiteral("N:"), edN);
    inputs->addWidget(btnBuild);
    inputs->addSpacing(12);
    inputs->addWidget(cbAvgPoints);
    inputs->addStretch(1);

    auto* chart = new QChart();
    chart->setTitle(tr("Скорость на оси перед торцом"));
    // On the right, one name a line: the names are long.
    chart->legend()->setAlignment(Qt::AlignRight);
    // The view takes ownership of the chart, and the chart of its series and axes, so nothing here
    // is deleted by hand.
    chartView = new QChartView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(480, 320);

    ModelSeries = AddLine(chart, tr("Модель"), QColor(0x00, 0x00, 0x80), Qt::SolidLine);
    // The band first, so that the curves are drawn over it.
    auto* upper = new QLineSeries(chart);
    // The two edges are not added to the chart themselves, so they get no line or legend entry of
    // their own. As children of the chart they are freed with it.
    auto* lower = new QLineSeries(chart);
    BandSeries = new QAreaSeries(upper, lower);
    BandSeries->setName(tr("± 2 ст. ошибки"));
    BandSeries->setPen(Qt::NoPen);
    // Alpha 0x55 is 85 of 255, about a third, so what lies under the band still shows through.
    BandSeries->setBrush(QColor(0x94, 0x67, 0xbd, 0x55));
    chart->addSeries(BandSeries);
    MeanSeries = AddLine(chart, tr("Среднее по времени"), QColor(0x94, 0x67, 0xbd), Qt::SolidLine);
    PlainSeries = AddLine(chart, tr("Даллавалле (простое отверстие)"), QColor(0xd6, 0x27, 0x28),
                          Qt::DashLine);
    FlangedSeries =
        AddLine(chart, tr("Даллавалле (с фланцем)"), QColor(0x2c, 0xa0, 0x2c), Qt::DashDotLine);
    SinkSeries = AddLine(chart, tr("Точечный сток"), QColor(0x7f, 0x7f, 0x7f), Qt::DotLine);
    AvgSeries = new QScatterSeries(chart);
    AvgSeries->setName(tr("Средняя скорость в точках"));
    AvgSeries->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    AvgSeries->setMarkerSize(9);
    AvgSeries->setColor(QColor(0xff, 0x7f, 0x0e));
    AvgSeries->setBorderColor(QColor(0x80, 0x40, 0x00));
    chart->addSeries(AvgSeries);
    axisX_ = AddAxis(chart, Qt::AlignBottom, QStringLiteral("x/D"));
    axisY_ = AddAxis(chart, Qt::AlignLeft, QStringLiteral("V/V0"));
    // Runs after the last addSeries: a series added later would have no axes and would not follow
    // their ranges.
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
    }

    lbAverages = new QLabel(this);
    lbAverages->setObjectName(QStringLiteral("lbAverages"));
    lbAverages->setWordWrap(true);

    // Sets both button members, so it comes before they are laid out and connected.
    MakeSaveButtons(this, btnSaveImage, btnSaveData);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(lbAverages, 1);
    buttons->addWidget(btnSaveImage);
    buttons->addWidget(btnSaveData);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(inputs);
    layout->addWidget(chartView, 1);
    layout->addLayout(buttons);
    resize(900, 560);

    connect(btnBuild, &QPushButton::clicked, this, &TfrmCentreline::btnBuildClick);
    connect(btnSaveImage, &QPushButton::clicked, this, &TfrmCentreline::btnSaveImageClick);
    connect(btnSaveData, &QPushButton::clicked, this, &TfrmCentreline::btnSaveDataClick);
    // Follows the same rule as Draw: the points show when the box is both ticked and enabled, that
    // is, when there are points to show.
    connect(cbAvgPoints, &QCheckBox::toggled, this,
            [this](bool on) { AvgSeries->setVisible(on && cbAvgPoints->isEnabled()); });
}

CentrelineRange TfrmCentreline::DefaultRange(const TubeParams& params) {
    const Real d = 2 * params.TubeRadius;
    return CentrelineRange{0, 2 * d, 41};
}

// A range typed for one diameter is not carried over to another: the drawn range counts only while
// the tube's diameter has exactly the bits of shownD_. Before the first successful build the
// default is returned.
CentrelineRange TfrmCentreline::AveragedRange(const TubeParams& params) const {
    if (drawnRange_ && SameBits(2 * params.TubeRadius, shownD_)) {
        return *drawnRange_;
    }
    return DefaultRange(params);
}

// Build works on the copy taken here, so the caller must call ShowFor again to have a newer state
// drawn.
void TfrmCentreline::ShowFor(const TubeModel& model) {
    model_ = model.CopyForStep();
    const Real d = 2 * model.Params().TubeRadius;
    // With an unchanged diameter the boxes keep what the user typed, and the build below uses that
    // text.
    if (!SameBits(d, shownD_)) {
        shownD_ = d;
        // If the build below is refused, AveragedRange then falls back to the default and not to
        // the old tube's range.
        drawnRange_.reset();
        // Each real in the fewest digits that read back the same, so the
        // boxes give DefaultRange's bits (and the averaged points).
        const CentrelineRange range = DefaultRange(model.Params());
        edX0->setText(QString::fromStdString(FormatShortest(range.x0)));
        edX1->setText(QString::fromStdString(FormatShortest(range.x1)));
        edN->setText(QString::number(range.n));
    }
    show();
    raise();
    activateWindow();
    btnBuildClick();
}

void TfrmCentreline::btnBuildClick() {
    if (!model_) {
        return;
    }
    const Result<CentrelineRange> checked = ReadCentrelineRange(
        edX0->text().toStdString(), edX1->text().toStdString(), edN->text().toStdString());
    if (!checked.ok()) {
        ShowMessage(this, QString::fromStdString(checked.message()));
        return;
    }
    // The state as it is now.
    const TubeModel& source = live_ != nullptr ? *live_ : *model_;
    if (source.Params().TubeSpeed == 0) {
        ShowMessage(this, tr("Скорость в трубе равна нулю: V/V0 не определено"));
        return;
    }
    if (live_ != nullptr) {
        model_ = live_->CopyForStep();
    }
    drawnRange_ = *checked;
    Draw(MakeCentrelineTable(*model_, *checked));
}

bool TfrmCentreline::Signed() const {
    return model_ && model_->Params().StreamSpeed != 0;
}

void TfrmCentreline::Draw(const CentrelineTable& t) {
    table_ = t;
    setWindowTitle(IsExact(t.mode) ? tr("Скорость на оси")
                                   : tr("Скорость на оси — быстрый расчёт (double)"));
    const TubeModel& mdl = *model_;
    chartView->chart()->setTitle(tr("Скорость на оси перед торцом: шаг %1, время %2 с")
                                     .arg(mdl.ModelStep)
                                     .arg(QString::fromStdString(Format("%.3Lf", mdl.ModelTime))));
    // With a stream the speed dips to 0 where the stream and the suction
    // meet: the signed axial velocity shows which way the air goes.
    const bool signedVx = Signed();
    ModelSeries->setName(signedVx ? tr("Модель, Vx/V0") : tr("Модель"));
    axisY_->setTitleText(signedVx ? QStringLiteral("Vx/V0, V/V0") : QStringLiteral("V/V0"));
    const double v0 = static_cast<double>(t.v0);
    QList<QPointF> model, plain, flanged, sink;
    double top = 0, bottom = 0;
    for (const CentrelineRow& r : t.rows) {
        const double x = static_cast<double>(r.xOverD);
        const double m =
            signedVx ? static_cast<double>(r.vx) / v0 : static_cast<double>(*r.vOverV0);
        const double p = static_cast<double>(r.classic.plain) / v0;
        const double f = static_cast<double>(r.classic.flanged) / v0;
        model.append(QPointF(x, m));
        plain.append(QPointF(x, p));
        flanged.append(QPointF(x, f));
        top = std::max({top, m, p, f});
        bottom = std::min(bottom, m);
    }
    // The average-speed points on the axis in front of the face, in range.
    QList<QPointF> avg;
    const Real face = mdl.Params().TubeLength / 2;
    if (mdl.AvgSpeedEnabled && mdl.AvgSpeedSamples > 0) {
        for (std::size_t i = 0; i < mdl.AvgSpeedPoints.size() && i < mdl.AvgSpeedMeans.size();
             ++i) {
            const T3dPoint& p = mdl.AvgSpeedPoints[i];
            if (p.y != 0 || p.z != 0 || p.x < face) {
                continue;
            }
            const Real x = p.x - face;
            if (x < t.rows.front().x || x > t.rows.back().x) {
                continue;
            }
            const Real mean =
                signedVx ? mdl.AvgSpeedMeans[i].x : VectorLength(mdl.AvgSpeedMeans[i]);
            const double v = static_cast<double>(mean / t.v0);
            bottom = std::min(bottom, v);
            avg.append(QPointF(static_cast<double>(x / t.d), v));
            top = std::max(top, v);
        }
    }
    const auto [meanBottom, meanTop] = DrawAverages(t);
    top = std::max(top, meanTop);
    bottom = std::min(bottom, meanBottom);
    top = top > 0 ? top * 1.1 : 1;
    bottom *= 1.1;
    for (const CentrelineRow& r : t.rows) {
        if (r.classic.sink) {
            const double s = static_cast<double>(*r.classic.sink) / v0;
            if (s <= kSinkCut * top) {
                sink.append(QPointF(static_cast<double>(r.xOverD), s));
            }
        }
    }
    ModelSeries->replace(model);
    PlainSeries->replace(plain);
    FlangedSeries->replace(flanged);
    SinkSeries->replace(sink);
    AvgSeries->replace(avg);
    cbAvgPoints->setEnabled(!avg.isEmpty());
    AvgSeries->setVisible(!avg.isEmpty() && cbAvgPoints->isChecked());
    for (QLegendMarker* marker : chartView->chart()->legend()->markers(AvgSeries)) {
        marker->setVisible(!avg.isEmpty());
    }
    SetAxisRange(axisX_, static_cast<double>(t.rows.front().xOverD),
                 static_cast<double>(t.rows.back().xOverD));
    SetAxisRange(axisY_, bottom, top);
}

std::pair<double, double> TfrmCentreline::DrawAverages(const CentrelineTable& t) {
    QList<QPointF> mean, upper, lower;
    double top = 0, bottom = 0;
    // Why some point's error is withheld, each reason once.
    QStringList reasons;
    const bool shown = t.averages && t.averages->Samples() > 0;
    if (shown) {
        const PointAverages& a = *t.averages;
        const double v0 = static_cast<double>(t.v0);
        const Averaged what = Signed() ? Averaged::Vx : Averaged::Speed;
        for (std::size_t i = 0; i < t.rows.size() && i < a.Points(); ++i) {
            const double x = static_cast<double>(t.rows[i].xOverD);
            const double m = static_cast<double>(a.Mean(i, what)) / v0;
            const Result<Real> error = a.Error(i, what, t.stillSince);
            const double e = error.ok() ? kBandErrors * static_cast<double>(*error) / v0 : 0;
            if (!error.ok() && !reasons.contains(QString::fromStdString(error.message()))) {
                reasons << QString::fromStdString(error.message());
            }
            mean.append(QPointF(x, m));
            upper.append(QPointF(x, m + e));
            lower.append(QPointF(x, m - e));
            top = std::max(top, m + e);
            bottom = std::min(bottom, m - e);
        }
    }
    MeanSeries->replace(mean);
    BandSeries->upperSeries()->replace(upper);
    BandSeries->lowerSeries()->replace(lower);
    MeanSeries->setVisible(shown);
    BandSeries->setVisible(shown);
    for (QAbstractSeries* s :
         {static_cast<QAbstractSeries*>(MeanSeries), static_cast<QAbstractSeries*>(BandSeries)}) {
        for (QLegendMarker* marker : chartView->chart()->legend()->markers(s)) {
            marker->setVisible(shown);
        }
    }
    if (shown) {
        QString caption = tr("Среднее по времени с t = %1 с, %2 отсчётов; полоса ± 2 ст. ошибки")
                              .arg(Readable(t.averageFrom))
                              .arg(t.averages->Samples());
        if (!reasons.isEmpty()) {
            caption +=
                tr(" (где ошибка — «%1», полосы нет)").arg(reasons.join(QStringLiteral("; ")));
        }
        lbAverages->setText(caption);
    } else if (t.averages) {
        lbAverages->setText(
            tr("Осреднение с t = %1 с: отсчётов ещё нет").arg(Readable(t.averageFrom)));
    } else if (model_ && model_->Averaging.from) {
        // The run averages other points of the axis: those of the range it
        // started with.
        lbAverages->setText(
            tr("Осреднение по времени идёт в других точках оси; в этих точках оно "
               "начнётся со следующего «Старт»"));
    } else {
        lbAverages->clear();
    }
    return {bottom, top};
}

// Takes the chart view alone, without the input boxes and the caption.
bool TfrmCentreline::SaveImage(const QString& path) {
    return SaveWidgetPng(this, chartView, path);
}

// Writes the table behind the drawn curves, not one for text typed into the boxes since the last
// build.
bool TfrmCentreline::SaveData(const QString& path) {
    if (!table_) {
        ShowMessage(this, tr("Нет построенной таблицы"));
        return false;
    }
    return SaveText(this, path, CentrelineCsv(*table_));
}

void TfrmCentreline::btnSaveImageClick() {
    AskAndSaveImage(this, [this](const QString& path) { return SaveImage(path); });
}

void TfrmCentreline::btnSaveDataClick() {
    AskAndSaveData(this, [this](const QString& path) { return SaveData(path); });
}

}  // namespace tarvelon::forms
