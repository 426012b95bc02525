#include "tarvelon/plots/uCentreline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QPen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ChartSupport.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {

namespace {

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

}  // namespace

TfrmCentreline::TfrmCentreline(QWidget* parent) : QDialog(parent) {
    SetUpChartWindow(this, QStringLiteral("frmCentreline"), QStringLiteral("Скорость на оси"));

    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf8(name));
        e->setMaximumWidth(80);
        return e;
    };
    edX0 = edit("edX0");
    edX1 = edit("edX1");
    edN = edit("edN");
    btnBuild = new QPushButton(QStringLiteral("Построить"), this);
    btnBuild->setObjectName(QStringLiteral("btnBuild"));
    btnBuild->setDefault(true);
    cbAvgPoints = new QCheckBox(QStringLiteral("Средняя скорость в точках"), this);
    cbAvgPoints->setObjectName(QStringLiteral("cbAvgPoints"));
    cbAvgPoints->setChecked(true);
    cbAvgPoints->setEnabled(false);

    auto* inputs = new QHBoxLayout();
    const auto labelled = [this, inputs](const QString& caption, QLineEdit* e) {
        auto* l = new QLabel(caption, this);
        l->setBuddy(e);
        inputs->addWidget(l);
        inputs->addWidget(e);
    };
    labelled(QStringLiteral("X0, м:"), edX0);
    labelled(QStringLiteral("X1, м:"), edX1);
    labelled(QStringLiteral("N:"), edN);
    inputs->addWidget(btnBuild);
    inputs->addSpacing(12);
    inputs->addWidget(cbAvgPoints);
    inputs->addStretch(1);

    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("Скорость на оси перед торцом"));
    // On the right, one name a line: the names are long.
    chart->legend()->setAlignment(Qt::AlignRight);
    chartView = new QChartView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(480, 320);

    ModelSeries = AddLine(chart, QStringLiteral("Модель"), QColor(0x00, 0x00, 0x80), Qt::SolidLine);
    PlainSeries = AddLine(chart, QStringLiteral("Даллавалле (простое отверстие)"),
                          QColor(0xd6, 0x27, 0x28), Qt::DashLine);
    FlangedSeries = AddLine(chart, QStringLiteral("Даллавалле (с фланцем)"),
                            QColor(0x2c, 0xa0, 0x2c), Qt::DashDotLine);
    SinkSeries =
        AddLine(chart, QStringLiteral("Точечный сток"), QColor(0x7f, 0x7f, 0x7f), Qt::DotLine);
    AvgSeries = new QScatterSeries(chart);
    AvgSeries->setName(QStringLiteral("Средняя скорость в точках"));
    AvgSeries->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    AvgSeries->setMarkerSize(9);
    AvgSeries->setColor(QColor(0xff, 0x7f, 0x0e));
    AvgSeries->setBorderColor(QColor(0x80, 0x40, 0x00));
    chart->addSeries(AvgSeries);
    axisX_ = AddAxis(chart, Qt::AlignBottom, QStringLiteral("x/D"));
    axisY_ = AddAxis(chart, Qt::AlignLeft, QStringLiteral("V/V0"));
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
    }

    MakeSaveButtons(this, btnSaveImage, btnSaveData);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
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
    connect(cbAvgPoints, &QCheckBox::toggled, this,
            [this](bool on) { AvgSeries->setVisible(on && cbAvgPoints->isEnabled()); });
}

void TfrmCentreline::ShowFor(const TubeModel& model) {
    model_ = model.CopyForStep();
    const Real d = 2 * model.Params().TubeRadius;
    if (!SameBits(d, shownD_)) {
        shownD_ = d;
        edX0->setText(QStringLiteral("0"));
        edX1->setText(QString::fromStdString(FormatShortest(2 * d)));
        edN->setText(QStringLiteral("41"));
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
    if (model_->Params().TubeSpeed == 0) {
        ShowMessage(this, QStringLiteral("Скорость в трубе равна нулю: V/V0 не определено"));
        return;
    }
    Draw(MakeCentrelineTable(*model_, *checked));
}

void TfrmCentreline::Draw(const CentrelineTable& t) {
    table_ = t;
    setWindowTitle(IsExact(t.mode) ? QStringLiteral("Скорость на оси")
                                   : QStringLiteral("Скорость на оси — быстрый расчёт (double)"));
    const double v0 = static_cast<double>(t.v0);
    QList<QPointF> model, plain, flanged, sink;
    double top = 0;
    for (const CentrelineRow& r : t.rows) {
        const double x = static_cast<double>(r.xOverD);
        const double m = static_cast<double>(*r.vOverV0);
        const double p = static_cast<double>(r.classic.plain) / v0;
        const double f = static_cast<double>(r.classic.flanged) / v0;
        model.append(QPointF(x, m));
        plain.append(QPointF(x, p));
        flanged.append(QPointF(x, f));
        top = std::max({top, m, p, f});
    }
    // The average-speed points on the axis in front of the face, in range.
    QList<QPointF> avg;
    const TubeModel& mdl = *model_;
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
            const double v = static_cast<double>(VectorLength(mdl.AvgSpeedMeans[i]) / t.v0);
            avg.append(QPointF(static_cast<double>(x / t.d), v));
            top = std::max(top, v);
        }
    }
    top = top > 0 ? top * 1.1 : 1;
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
    SetAxisRange(axisY_, 0, top);
}

bool TfrmCentreline::SaveImage(const QString& path) {
    return SaveWidgetPng(this, chartView, path);
}

bool TfrmCentreline::SaveData(const QString& path) {
    if (!table_) {
        ShowMessage(this, QStringLiteral("Нет построенной таблицы"));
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
