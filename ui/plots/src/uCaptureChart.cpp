#include "tarvelon/plots/uCaptureChart.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ChartSupport.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/Capture.h"

namespace tarvelon::forms {

namespace {

// The number of points of the drawn logistic curve.
constexpr int kCurvePoints = 101;

// The digits are significant ones, not decimals: 12.3456 gives 12.35 with the default four.
QString Number(Real v, int digits = 4) {
    return QString::number(static_cast<double>(v), 'g', digits);
}

// A chart view that draws error bars over its chart: one vertical line with
// caps a point, in the chart's values of the series it goes with.
class ErrorBarView : public QChartView {
  public:
    // The ends are values on the axes, not pixels, so a resize or a new axis range needs no new
    // bars.
    struct Bar {
        double x, lo, hi;
    };
    ErrorBarView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}
    // The series is only borrowed, to turn values into positions, and must live as long as the
    // view uses it.
    void SetBars(std::vector<Bar> bars, QAbstractSeries* series) {
        bars_ = std::move(bars);
        series_ = series;
        // The foreground is cached with the scene: drawn anew with it.
        scene()->update();
    }

  protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        if (bars_.empty() || series_ == nullptr) {
            return;
        }
        painter->save();
        // The foreground is painted in scene coordinates, so the plot area is mapped to them. The
        // clip keeps bars off the axis labels, and the save and restore around it keep clip and
        // pen from leaking into later painting.
        painter->setClipRect(chart()->mapToScene(chart()->plotArea()).boundingRect());
        painter->setPen(QPen(QColor(0x1f, 0x4e, 0x9a), 1.5));
        // Half the width of a cap in scene units: each cap is 8 across whatever the axis range.
        constexpr double kCap = 4;
        for (const Bar& b : bars_) {
            const QPointF lo = chart()->mapToScene(chart()->mapToPosition({b.x, b.lo}, series_));
            const QPointF hi = chart()->mapToScene(chart()->mapToPosition({b.x, b.hi}, series_));
            painter->drawLine(lo, hi);
            painter->drawLine(lo - QPointF(kCap, 0), lo + QPointF(kCap, 0));
            painter->drawLine(hi - QPointF(kCap, 0), hi + QPointF(kCap, 0));
        }
        painter->restore();
    }

  private:
    std::vector<Bar> bars_;
    QAbstractSeries* series_ = nullptr;
};

// Keeps the order of the sources, on which the matching by index rests.
std::vector<Real> DistancesOf(const TracerSetup& setup) {
    std::vector<Real> x;
    x.reserve(setup.sources.size());
    for (const TracerSource& s : setup.sources) {
        x.push_back(s.distance);
    }
    return x;
}

}  // namespace

QString CaptureDistanceTextRu(const std::optional<CaptureDistanceFit>& fit) {
    if (!fit) {
        return TfrmCaptureChart::tr("X50: не найдено в диапазоне расстояний");
    }
    // Without a logistic fit, low and high are the two distances around the step and not a
    // confidence interval, so the text must differ.
    if (fit->midpoint) {
        return TfrmCaptureChart::tr("X50 = %1 м (середина шага между %2 и %3 м)")
            .arg(Number(fit->x50), Number(fit->low), Number(fit->high));
    }
    return TfrmCaptureChart::tr("X50 = %1 м (95 % интервал %2…%3 м, логистическая аппроксимация)")
        .arg(Number(fit->x50), Number(fit->low), Number(fit->high));
}

QString EtaText(const CaptureFigures& f) {
    if (!f.eta) {
        return TfrmCaptureChart::tr("η: нет данных");
    }
    // A missing error is shown as zero: an η of 0.5 without one reads 0.500 ± 0.000.
    return QStringLiteral("η = %1 ± %2")
        .arg(QString::number(static_cast<double>(*f.eta), 'f', 3),
             QString::number(static_cast<double>(f.error.value_or(0)), 'f', 3));
}

TfrmCaptureChart::TfrmCaptureChart(QWidget* parent) : QDialog(parent) {
    SetUpChartWindow(this, QStringLiteral("frmCaptureChart"), tr(kCaption));

    auto* chart = new QChart();
    // On the right, one name a line: in one row below the chart the names
    // do not fit the window.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chartView = new ErrorBarView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(480, 320);

    // The band first, so that the rest is drawn over it.
    auto* bandUpper = new QLineSeries(chart);
    auto* bandLower = new QLineSeries(chart);
    X50Band = new QAreaSeries(bandUpper, bandLower);
    X50Band->setName(tr("95 % интервал X50"));
    X50Band->setPen(Qt::NoPen);
    X50Band->setBrush(QColor(0xd6, 0x27, 0x28, 0x33));
    chart->addSeries(X50Band);
    CurveSeries = new QLineSeries(chart);
    CurveSeries->setName(tr("логистическая аппроксимация"));
    CurveSeries->setPen(QPen(QColor(0x1f, 0x4e, 0x9a), 1.5, Qt::DashLine));
    chart->addSeries(CurveSeries);
    X50Series = new QLineSeries(chart);
    X50Series->setName(QStringLiteral("X50"));
    X50Series->setPen(QPen(QColor(0xd6, 0x27, 0x28), 2));
    chart->addSeries(X50Series);
    FrozenSeries = new QLineSeries(chart);
    FrozenSeries->setName(tr("стационарная оценка"));
    FrozenSeries->setPen(QPen(QColor(0xff, 0x7f, 0x0e), 2));
    FrozenSeries->setPointsVisible(true);
    chart->addSeries(FrozenSeries);
    EtaSeries = new QScatterSeries(chart);
    EtaSeries->setName(tr("η (меченые частицы)"));
    EtaSeries->setMarkerSize(8);
    EtaSeries->setColor(QColor(0x1f, 0x4e, 0x9a));
    EtaSeries->setBorderColor(QColor(0x10, 0x28, 0x50));
    chart->addSeries(EtaSeries);
    axisX_ = AddAxis(chart, Qt::AlignBottom, tr("Расстояние источника от торца X, м"));
    axisY_ = AddAxis(chart, Qt::AlignLeft, QStringLiteral("η"));
    axisY_->setRange(0, 1);
    axisY_->setTickCount(6);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
    }

    lbSummary = new QLabel(this);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    lbSummary->setWordWrap(true);
    lbX50 = new QLabel(this);
    lbX50->setObjectName(QStringLiteral("lbX50"));
    lbX50->setWordWrap(true);
    btnFrozen = new QPushButton(tr("Стационарная оценка"), this);
    btnFrozen->setObjectName(QStringLiteral("btnFrozen"));
    btnFrozen->setToolTip(
        tr("Первый выпуск каждого источника без диффузии в поле, каким оно "
           "стало сейчас (замороженное поле)"));
    connect(btnFrozen, &QPushButton::clicked, this, &TfrmCaptureChart::frozenRequested);

    auto* texts = new QVBoxLayout();
    texts->addWidget(lbSummary);
    texts->addWidget(lbX50);
    auto* bottom = new QHBoxLayout();
    bottom->addLayout(texts, 1);
    bottom->addWidget(btnFrozen, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chartView, 1);
    layout->addLayout(bottom);
    resize(820, 480);
    Draw();
}

void TfrmCaptureChart::Refresh(const TubeModel& model) {
    if (!isVisible()) {
        return;
    }
    hasTracers_ = model.TracersSetup.has_value();
    step_ = model.ModelStep;
    time_ = model.ModelTime;
    x_ = hasTracers_ ? DistancesOf(*model.TracersSetup) : std::vector<Real>{};
    figures_ = CaptureFiguresBySource(model);
    all_ = model.CaptureFiguresNow();
    fit_ = x_.size() > 1 ? FitCaptureDistance(x_, figures_) : std::nullopt;
    if (frozen_ && frozen_->size() != x_.size()) {
        frozen_.reset();  // of another setup
    }
    frozenFit_ = frozen_ && x_.size() > 1 ? FitCaptureDistance(x_, *frozen_) : std::nullopt;
    Draw();
}

void TfrmCaptureChart::SetFrozen(std::optional<std::vector<CaptureFigures>> frozen) {
    frozen_ = std::move(frozen);
}

// Drops the estimate without redrawing: its line and text stay on screen until the next Refresh
// that draws.
void TfrmCaptureChart::Clear() {
    frozen_.reset();
    frozenFit_.reset();
}

void TfrmCaptureChart::Draw() {
    ++redraws_;
    QList<QPointF> eta, frozen, curve, line;
    std::vector<ErrorBarView::Bar> bars;
    for (std::size_t i = 0; i < x_.size() && i < figures_.size(); ++i) {
        const CaptureFigures& f = figures_[i];
        const double x = static_cast<double>(x_[i]);
        if (f.eta) {
            const double e = static_cast<double>(*f.eta);
            const double se = static_cast<double>(f.error.value_or(0));
            eta.append({x, e});
            bars.push_back({x, std::max(0.0, e - se), std::min(1.0, e + se)});
        }
        if (frozen_ && i < frozen_->size() && (*frozen_)[i].eta) {
            frozen.append({x, static_cast<double>(*(*frozen_)[i].eta)});
        }
    }
    double lo = x_.empty() ? 0 : static_cast<double>(*std::min_element(x_.begin(), x_.end()));
    double hi = x_.empty() ? 1 : static_cast<double>(*std::max_element(x_.begin(), x_.end()));
    const double pad = hi > lo ? 0.05 * (hi - lo) : 0.05;
    lo = std::max(0.0, lo - pad);
    hi += pad;
    QList<QPointF> bandTop, bandBottom;
    if (fit_) {
        const double x50 = static_cast<double>(fit_->x50);
        line = {{x50, 0}, {x50, 1}};
        bandTop = {{static_cast<double>(fit_->low), 1}, {static_cast<double>(fit_->high), 1}};
        bandBottom = {{static_cast<double>(fit_->low), 0}, {static_cast<double>(fit_->high), 0}};
        if (!fit_->midpoint) {
            for (int k = 0; k < kCurvePoints; ++k) {
                const double x = lo + (hi - lo) * k / (kCurvePoints - 1);
                curve.append(
                    {x, 1 / (1 + std::exp(static_cast<double>(fit_->a + fit_->b * Real(x))))});
            }
        }
    }
    EtaSeries->replace(eta);
    FrozenSeries->replace(frozen);
    CurveSeries->replace(curve);
    X50Series->replace(line);
    X50Band->upperSeries()->replace(bandTop);
    X50Band->lowerSeries()->replace(bandBottom);
    SetAxisRange(axisX_, lo, hi);
    static_cast<ErrorBarView*>(chartView)->SetBars(std::move(bars), EtaSeries);

    if (!hasTracers_) {
        chartView->chart()->setTitle(QString());
        lbSummary->setText(tr("Меченые частицы не заданы: Расчёт → Эффективность улавливания…"));
        lbX50->clear();
        btnFrozen->setEnabled(false);
        return;
    }
    btnFrozen->setEnabled(true);
    // The chart follows the run: it names the step it shows.
    const QString title = tr("%1, в полёте %2 — шаг %3, время %4 с (по ходу расчёта)")
                              .arg(EtaText(all_))
                              .arg(all_.inFlight)
                              .arg(step_)
                              .arg(QString::fromStdString(Format("%.3Lf", time_)));
    chartView->chart()->setTitle(title);
    lbSummary->setText(tr("%1 | выпущено %2, уловлено %3, ушло %4, в полёте %5")
                           .arg(EtaText(all_))
                           .arg(all_.released)
                           .arg(all_.captured)
                           .arg(all_.escaped)
                           .arg(all_.inFlight));
    QString x50;
    if (x_.size() > 1) {
        x50 = CaptureDistanceTextRu(fit_);
        if (frozen_) {
            x50 += tr("\nСтационарная оценка: ") + CaptureDistanceTextRu(frozenFit_);
        }
    } else if (frozen_ && !frozen_->empty()) {
        x50 = tr("Стационарная оценка: ") + EtaText(frozen_->front());
    }
    lbX50->setText(x50);
}

}  // namespace tarvelon::forms
