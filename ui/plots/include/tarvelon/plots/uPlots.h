// The window "Графики": how a run goes, step by step. Three charts: the speed
// at each average-speed point in the last sample and its running mean
// (dashed, in the point's colour) against the step, with a list to choose the
// points shown; the free frames against the model time; the wall-clock time
// of each step. The main window calls AddStep after every completed step of a
// run or of "1 шаг"; the record starts over by itself when the step does not
// follow the last one (a new run, new parameters, an opened file) or the
// average-speed points changed.
//
// "Сохранить изображение" writes the charts as PNG; "Сохранить данные" the
// record as the probe history's CSV (the points' last samples as the probes,
// their means as the means). Without average-speed points the speed's chart
// gives way to a line that says how to set them (kNoPointsHint). A non-modal
// window: closing it only hides it.
#pragma once

#include <QChartView>
#include <QDialog>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QValueAxis>
#include <vector>

#include "tarvelon/model/TubeModel.h"
#include "tarvelon/plots/PlotRecord.h"

namespace tarvelon::forms {

class TfrmPlots : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmPlots(QWidget* parent = nullptr);

    // The model after a completed step, and that step's wall-clock seconds.
    void AddStep(const TubeModel& model, double seconds);
    // Forgets the record and empties the charts.
    void Clear();

    const PlotRecord& Record() const { return record_; }
    // The series of average-speed point i (from 0): the last sample's speed
    // and the running mean's, both against the step.
    QLineSeries* SpeedSeries(std::size_t point) const { return last_.at(point); }
    QLineSeries* MeanSeries(std::size_t point) const { return means_.at(point); }
    QLineSeries* FreeFramesSeries() const { return freeFrames_; }
    QLineSeries* StepTimeSeries() const { return stepTime_; }

    // Writes the charts as PNG, or the record as CSV; false after a message
    // naming the file.
    bool SaveImage(const QString& path);
    bool SaveData(const QString& path);

    // How many points the list checks when they first appear.
    static constexpr int kPointsShownAtFirst = 5;
    // In place of the speed's chart while the record has no points.
    static constexpr const char* kNoPointsHint =
        "Задайте точки средней скорости: Сред. скорость → Задать параметры";

    QWidget* chartsArea;
    QChartView *chartSpeed, *chartFreeFrames, *chartStepTime;
    QListWidget* lstPoints;
    QLabel* lbNoPoints;
    QPushButton *btnSaveImage, *btnSaveData;

  public slots:
    void btnSaveImageClick();
    void btnSaveDataClick();

  private:
    // The title says when the charts hold steps of the fast mode.
    void ShowPrecision();
    // New series for the record's points (the old ones removed), the list
    // refilled.
    void MakePointSeries();
    void EmptySeries();
    void AppendLast();
    void Rescale();
    void ShowPoint(std::size_t point, bool shown);
    // The speed's chart, or the hint when there are no points.
    void ShowHint();

    PlotRecord record_;
    std::vector<QLineSeries*> last_, means_;
    QLineSeries *freeFrames_, *stepTime_;
    QValueAxis *speedX_, *speedY_, *framesX_, *framesY_, *stepX_, *stepY_;
    // The largest values so far, for the axes: per point (last, mean), and
    // of the two other charts.
    std::vector<double> maxLast_, maxMean_;
    double maxFrames_ = 0, maxSeconds_ = 0;
};

}  // namespace tarvelon::forms
