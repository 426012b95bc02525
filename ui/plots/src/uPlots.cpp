#include "tarvelon/plots/uPlots.h"

#include <QFont>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QPen>
#include <QVBoxLayout>
#include <algorithm>

#include "ChartSupport.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {

namespace {

// Distinct colours for the points, repeated after the last.
QColor PointColour(std::size_t i) {
    // Index 12 takes 12 % 10 = 2, the same green as the third point.
    static const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                      QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                      QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                      QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f),
                                      QColor(0xbc, 0xbd, 0x22), QColor(0x17, 0xbe, 0xcf)};
    return kColours[i % std::size(kColours)];
}

double Speed(const T3dVector& v) {
    return static_cast<double>(VectorLength(v));
}

// The translated text serves as the format string, so a translation must keep %zu and the three %s
// in this order. Points are counted from 1 for the reader.
QString PointCaption(std::size_t i, const T3dPoint& p) {
    return QString::fromStdString(Format(qUtf8Printable(TfrmPlots::tr("Точка %zu (%s; %s; %s)")),
                                         i + 1, FormatGeneral(p.x).c_str(),
                                         FormatGeneral(p.y).c_str(), FormatGeneral(p.z).c_str()));
}

// A chart of one series has no title: its legend names it, and the plot
// keeps the height.
QChartView* MakeChartView(QWidget* parent, const char* name, const QString& title = {}) {
    auto* chart = new QChart();
    chart->setTitle(title);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(QString::fromUtf8(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(360, 220);
    return view;
}

// Both axes must already belong to the chart, and the series must be added before attachAxis,
// which works only within one chart.
QLineSeries* AddSeries(QChart* chart, const QString& name, const QPen& pen, QValueAxis* x,
                       QValueAxis* y) {
    auto* series = new QLineSeries(chart);
    series->setName(name);
    series->setPen(pen);
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    return series;
}

}  // namespace

TfrmPlots::TfrmPlots(QWidget* parent) : QDialog(parent) {
    SetUpChartWindow(this, QStringLiteral("frmPlots"), tr("Графики"));

    chartsArea = new QWidget(this);
    chartsArea->setObjectName(QStringLiteral("chartsArea"));
    chartSpeed = MakeChartView(chartsArea, "chartSpeed",
                               tr("Скорость в точках средней скорости (штрих — среднее)"));
    chartFreeFrames = MakeChartView(chartsArea, "chartFreeFrames");
    chartStepTime = MakeChartView(chartsArea, "chartStepTime");
    lbNoPoints = new QLabel(tr(kNoPointsHint), chartsArea);
    lbNoPoints->setObjectName(QStringLiteral("lbNoPoints"));
    lbNoPoints->setAlignment(Qt::AlignCenter);
    lbNoPoints->setWordWrap(true);
    // A third larger than the window's text, in whichever unit that is given.
    QFont hintFont = lbNoPoints->font();
    if (hintFont.pixelSize() > 0) {
        hintFont.setPixelSize(hintFont.pixelSize() * 4 / 3);
    } else {
        hintFont.setPointSizeF(hintFont.pointSizeF() * 4 / 3);
    }
    lbNoPoints->setFont(hintFont);
    lbNoPoints->setMinimumSize(360, 220);
    auto* charts = new QVBoxLayout(chartsArea);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->addWidget(chartSpeed, 3);
    charts->addWidget(lbNoPoints, 3);
    auto* lower = new QHBoxLayout();
    lower->addWidget(chartFreeFrames);
    lower->addWidget(chartStepTime);
    charts->addLayout(lower, 2);

    QChart* speed = chartSpeed->chart();
    speedX_ = AddAxis(speed, Qt::AlignBottom, tr("Шаг"));
    speedY_ = AddAxis(speed, Qt::AlignLeft, tr("Скорость, м/с"));
    QChart* frames = chartFreeFrames->chart();
    framesX_ = AddAxis(frames, Qt::AlignBottom, tr("Время, с"));
    framesY_ = AddAxis(frames, Qt::AlignLeft, tr("Свободные рамки"));
    freeFrames_ = AddSeries(frames, tr("Свободные рамки"), QPen(QColor(0x00, 0x00, 0x80), 1.5),
                            framesX_, framesY_);
    framesLine_.series = freeFrames_;
    QChart* step = chartStepTime->chart();
    stepX_ = AddAxis(step, Qt::AlignBottom, tr("Шаг"));
    stepY_ = AddAxis(step, Qt::AlignLeft, tr("Время шага, с"));
    stepTime_ =
        AddSeries(step, tr("Время шага"), QPen(QColor(0x80, 0x00, 0x00), 1.5), stepX_, stepY_);
    stepLine_.series = stepTime_;

    auto* pointsLabel = new QLabel(tr("Точки средней скорости:"), this);
    lstPoints = new QListWidget(this);
    lstPoints->setObjectName(QStringLiteral("lstPoints"));
    lstPoints->setMinimumWidth(200);
    MakeSaveButtons(this, btnSaveImage, btnSaveData);

    auto* side = new QVBoxLayout();
    side->addWidget(pointsLabel);
    side->addWidget(lstPoints, 1);
    side->addWidget(btnSaveImage);
    side->addWidget(btnSaveData);
    lbFollows = new QLabel(this);
    lbFollows->setObjectName(QStringLiteral("lbFollows"));
    auto* right = new QVBoxLayout();
    right->addWidget(lbFollows);
    right->addWidget(chartsArea, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side);
    layout->addLayout(right, 1);
    resize(1100, 820);

    connect(btnSaveImage, &QPushButton::clicked, this, &TfrmPlots::btnSaveImageClick);
    connect(btnSaveData, &QPushButton::clicked, this, &TfrmPlots::btnSaveDataClick);
    connect(lstPoints, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        ShowPoint(static_cast<std::size_t>(lstPoints->row(item)),
                  item->checkState() == Qt::Checked);
        Rescale();
    });
    Rescale();
    ShowHint();
    ShowPrecision();
}

// Called by the constructor and MakePointSeries alone: a restart with an unchanged number of
// points cannot change whether there are none.
void TfrmPlots::ShowHint() {
    const bool none = record_.Points().empty();
    chartSpeed->setHidden(none);
    lbNoPoints->setHidden(!none);
}

// Draws after every step. To draw once for several steps, call RecordStep for each and then
// Refresh.
void TfrmPlots::AddStep(const TubeModel& model, double seconds) {
    RecordStep(model, seconds);
    Draw();
}

// When the record starts over, the series are first fitted to its new points, then emptied, and
// only then does AppendLast add the new step, which the record already holds.
void TfrmPlots::RecordStep(const TubeModel& model, double seconds) {
    if (record_.Add(model, seconds) == PlotRecord::Added::StartedOver) {
        if (record_.Points().size() != last_.size()) {
            MakePointSeries();
        } else {
            // The same number of points: the series stay, their captions follow.
            for (std::size_t i = 0; i < record_.Points().size(); ++i) {
                lstPoints->item(static_cast<int>(i))->setText(PointCaption(i, record_.Points()[i]));
            }
        }
        EmptySeries();
    }
    AppendLast();
    stale_ = true;
}

// While the window is hidden stale_ stays set, and showEvent catches up with all the recorded
// steps in one go.
void TfrmPlots::Refresh() {
    if (isVisible()) {
        Draw();
    }
}

void TfrmPlots::showEvent(QShowEvent* event) {
    Draw();
    QDialog::showEvent(event);
}

// Does nothing unless a step was recorded since the last call, so repeated calls are cheap and
// redraws_ counts only real redraws.
void TfrmPlots::Draw() {
    if (!stale_) {
        return;
    }
    stale_ = false;
    ++redraws_;
    for (DrawnLine& d : lastLines_) {
        d.Sync();
    }
    for (DrawnLine& d : meanLines_) {
        d.Sync();
    }
    framesLine_.Sync();
    stepLine_.Sync();
    Rescale();
    ShowPrecision();
}

// The counters must go back together with drawn: Sync cuts tail points off its end, and a tail
// left from before would reach past the emptied list.
void TfrmPlots::DrawnLine::Clear() {
    line.Clear();
    drawn.clear();
    buckets = 0;
    tail = 0;
    merges = 0;
    series->clear();
}

// Keeps drawn as the points of the closed buckets followed by tail points of the open one.
// Normally just that tail is replaced: with 40 points and a tail of 2, it cuts back to 38 and
// appends the newly closed buckets and the new tail. After a merge the earlier buckets no longer
// match what was drawn, so everything is taken again from bucket 0.
void TfrmPlots::DrawnLine::Sync() {
    std::vector<LinePoint> add;
    if (line.Merges() != merges) {
        drawn.clear();
        buckets = 0;
        merges = line.Merges();
    } else {
        drawn.resize(drawn.size() - tail);
    }
    for (; buckets < line.Buckets(); ++buckets) {
        line.AppendBucket(buckets, add);
    }
    // Marks where the open bucket begins in add. If closed buckets gave 4 points and the open one
    // 1, tail becomes 1, which the next Sync cuts off.
    const std::size_t filled = add.size();
    line.AppendOpen(add);
    tail = static_cast<qsizetype>(add.size() - filled);
    for (const LinePoint& p : add) {
        drawn.append(QPointF(p.x, p.y));
    }
    // One replace redraws the line once; an append of many points would
    // redraw it for each point.
    series->replace(drawn);
}

void TfrmPlots::ShowPrecision() {
    const std::vector<EvaluationMode>& modes = record_.FastModes();
    const auto has = [&modes](EvaluationMode m) {
        return std::find(modes.begin(), modes.end(), m) != modes.end();
    };
    const bool tree = has(EvaluationMode::Tree);
    const bool fast = has(EvaluationMode::Double);
    QString title = tree && fast ? tr("Графики — быстрый расчёт (double, дерево)")
                    : tree ? tr("Графики — быстрый расчёт (дерево)")
                    : fast ? tr("Графики — быстрый расчёт (double)")
                           : tr("Графики");
    if (record_.HasSecondOrderSteps()) {
        title += tr(", порядок шага 2");
    }
    setWindowTitle(title);
    const std::vector<PlotStep>& steps = record_.Steps();
    lbFollows->setText(steps.empty()
                           ? tr("По ходу расчёта: шагов ещё нет")
                           : tr("По ходу расчёта: шаги %1–%2, последний — время %3 с")
                                 .arg(steps.front().step)
                                 .arg(steps.back().step)
                                 .arg(QString::fromStdString(Format("%.3Lf", steps.back().time))));
}

// The record is emptied first because the title, the point series and the axes are all derived
// from it. Nothing is left to draw afterwards, so stale_ is dropped and Rescale is called
// directly.
void TfrmPlots::Clear() {
    record_.Clear();
    ShowPrecision();
    MakePointSeries();
    EmptySeries();
    stale_ = false;
    Rescale();
}

void TfrmPlots::MakePointSeries() {
    QChart* chart = chartSpeed->chart();
    for (QLineSeries* s : last_) {
        // removeSeries hands ownership back to the caller, hence the delete.
        chart->removeSeries(s);
        delete s;
    }
    for (QLineSeries* s : means_) {
        chart->removeSeries(s);
        delete s;
    }
    last_.clear();
    means_.clear();
    lastLines_.clear();
    meanLines_.clear();
    // Without this, setting up an item would run the itemChanged handler, and its Rescale would
    // index maxima not yet sized for the new points.
    const QSignalBlocker block(lstPoints);
    lstPoints->clear();
    const T3dPointArray& points = record_.Points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QColor colour = PointColour(i);
        const QString name = tr("Точка %1").arg(i + 1);
        last_.push_back(AddSeries(chart, name, QPen(colour, 1.5), speedX_, speedY_));
        QPen dashed(colour, 1.5);
        dashed.setStyle(Qt::DashLine);
        means_.push_back(AddSeries(chart, name + tr(", среднее"), dashed, speedX_, speedY_));
        lastLines_.emplace_back().series = last_.back();
        meanLines_.emplace_back().series = means_.back();
        auto* item = new QListWidgetItem(PointCaption(i, points[i]), lstPoints);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setForeground(colour);
        const bool shown = static_cast<int>(i) < kPointsShownAtFirst;
        item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
        // With the list's signals blocked the tick has no effect by itself, so it is applied here.
        ShowPoint(i, shown);
    }
    ShowHint();
}

// Removes the points but keeps the series and the ticks. The maxima are resized to last_, so this
// must come after MakePointSeries.
void TfrmPlots::EmptySeries() {
    for (DrawnLine& d : lastLines_) {
        d.Clear();
    }
    for (DrawnLine& d : meanLines_) {
        d.Clear();
    }
    framesLine_.Clear();
    stepLine_.Clear();
    maxLast_.assign(last_.size(), 0);
    maxMean_.assign(last_.size(), 0);
    maxFrames_ = 0;
    maxSeconds_ = 0;
}

// Feeds the lines but not the chart; Sync moves the points over. The maxima are kept for hidden
// points too, so showing one later needs no pass over the steps.
void TfrmPlots::AppendLast() {
    const PlotStep& s = record_.Steps().back();
    const double step = s.step;
    for (std::size_t i = 0; i < last_.size(); ++i) {
        const double v = Speed(s.last[i]), m = Speed(s.means[i]);
        lastLines_[i].line.Add(step, v);
        meanLines_[i].line.Add(step, m);
        maxLast_[i] = std::max(maxLast_[i], v);
        maxMean_[i] = std::max(maxMean_[i], m);
    }
    const double frames = static_cast<double>(s.freeFrames);
    framesLine_.line.Add(static_cast<double>(s.time), frames);
    stepLine_.line.Add(step, s.seconds);
    maxFrames_ = std::max(maxFrames_, frames);
    maxSeconds_ = std::max(maxSeconds_, s.seconds);
}

// The horizontal ranges run from the first recorded step to the last, and a single step still gets
// a range of width 1: step 7 alone gives 7 to 8.
void TfrmPlots::Rescale() {
    const std::vector<PlotStep>& steps = record_.Steps();
    if (steps.empty()) {
        SetAxisRange(speedX_, 0, 10);
        SetAxisRange(speedY_, 0, 1);
        SetAxisRange(framesX_, 0, 1);
        SetAxisRange(framesY_, 0, 10);
        SetAxisRange(stepX_, 0, 10);
        SetAxisRange(stepY_, 0, 1);
        return;
    }
    const double first = steps.front().step, lastStep = steps.back().step;
    SetAxisRange(speedX_, first, std::max(lastStep, first + 1));
    SetAxisRange(stepX_, first, std::max(lastStep, first + 1));
    double top = 0;
    for (std::size_t i = 0; i < last_.size(); ++i) {
        // Hidden points do not stretch the axis. With maxima 4 and 10 and the second point hidden,
        // the top is 4 * 1.05 = 4.2.
        if (last_[i]->isVisible()) {
            top = std::max({top, maxLast_[i], maxMean_[i]});
        }
    }
    SetAxisRange(speedY_, 0, top > 0 ? top * 1.05 : 1);
    const double t0 = static_cast<double>(steps.front().time),
                 t1 = static_cast<double>(steps.back().time);
    // If the time has not advanced, the range is made one second wide instead of empty.
    SetAxisRange(framesX_, t0, t1 > t0 ? t1 : t0 + 1);
    SetAxisRange(framesY_, 0, maxFrames_ > 0 ? maxFrames_ * 1.05 : 10);
    SetAxisRange(stepY_, 0, maxSeconds_ > 0 ? maxSeconds_ * 1.1 : 1);
}

void TfrmPlots::ShowPoint(std::size_t point, bool shown) {
    // The legend names each point once: its mean is the dashed line of the
    // same colour, as the chart's title says.
    for (QLineSeries* s : {last_[point], means_[point]}) {
        // The series comes first, because a change of its visibility is passed on to its legend
        // marker and would undo the choice made below.
        s->setVisible(shown);
        for (QLegendMarker* marker : chartSpeed->chart()->legend()->markers(s)) {
            marker->setVisible(shown && s == last_[point]);
        }
    }
    // A marker shown again takes its place only when the legend is laid out
    // anew.
    chartSpeed->chart()->legend()->layout()->invalidate();
}

// The picture shows the charts as they stand, with unticked points left out, or the hint in place
// of the speed chart when there are no points.
bool TfrmPlots::SaveImage(const QString& path) {
    return SaveWidgetPng(this, chartsArea, path);
}

// Written from the record and not from the drawn lines, so the ticks in the list do not affect it.
bool TfrmPlots::SaveData(const QString& path) {
    return SaveText(this, path, record_.Csv());
}

void TfrmPlots::btnSaveImageClick() {
    AskAndSaveImage(this, [this](const QString& path) { return SaveImage(path); });
}

void TfrmPlots::btnSaveDataClick() {
    AskAndSaveData(this, [this](const QString& path) { return SaveData(path); });
}

}  // namespace tarvelon::forms
