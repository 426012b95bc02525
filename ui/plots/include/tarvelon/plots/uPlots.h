// The window "Графики": how a run goes, step by step. Three charts: the speed
// at each average-speed point in the last sample and its running mean
// (dashed, in the point's colour) against the step, with a list to choose the
// points shown; the free frames against the model time; the wall-clock time
// of each step. The main window records every completed step of a run or of
// "1 шаг" (RecordStep) and has the charts drawn at its own pace (Refresh);
// the record starts over by itself when the step does not follow the last
// one (a new run, new parameters, an opened file) or the average-speed points
// changed.
//
// The charts draw each line thinned (ThinLine): every step while there are
// few, past that the lowest and highest of each bucket of steps, so a step
// costs the same however long the run and a drawing never holds more than
// about a thousand points a line. The record keeps every step. While the
// window is hidden nothing is drawn; showing it draws the record as it is.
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
#include "tarvelon/plots/ThinLine.h"

namespace tarvelon::forms {

class TfrmPlots : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmPlots(QWidget* parent = nullptr);

    // The model after a completed step, and that step's wall-clock seconds:
    // recorded, and the charts brought up to date at once (shown or not).
    void AddStep(const TubeModel& model, double seconds);
    // The same step recorded only; the charts follow at the next Refresh.
    void RecordStep(const TubeModel& model, double seconds);
    // Brings the charts up to date with the record, if anything was recorded
    // since they were drawn; nothing while the window is hidden.
    void Refresh();
    // How many times the charts were brought up to date (each time their
    // series change and the charts are drawn again).
    int Redraws() const { return redraws_; }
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
        QT_TR_NOOP("Задайте точки средней скорости: Сред. скорость → Задать параметры");

    QWidget* chartsArea;
    QChartView *chartSpeed, *chartFreeFrames, *chartStepTime;
    QListWidget* lstPoints;
    QLabel* lbNoPoints;
    // The charts follow the run: which steps they hold.
    QLabel* lbFollows;
    QPushButton *btnSaveImage, *btnSaveData;

  public slots:
    void btnSaveImageClick();
    void btnSaveDataClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // A series and the thinned line it draws: the points drawn so far are
    // kept (`drawn`, the filled buckets' then `tail` points of the bucket
    // being filled) and extended, never built again from the record, except
    // when the line's buckets merge.
    struct DrawnLine {
        QLineSeries* series = nullptr;
        ThinLine line;
        QList<QPointF> drawn;
        std::size_t buckets = 0;
        qsizetype tail = 0;
        std::uint64_t merges = 0;
        void Clear();
        // The series shows the line as it is now.
        void Sync();
    };

    void Draw();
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
    // The lines drawn: per point the last sample's and the mean's, then the
    // free frames and the step time.
    std::vector<DrawnLine> lastLines_, meanLines_;
    DrawnLine framesLine_, stepLine_;
    // Steps recorded since the charts were last drawn.
    bool stale_ = false;
    int redraws_ = 0;
    QValueAxis *speedX_, *speedY_, *framesX_, *framesY_, *stepX_, *stepY_;
    // The largest values so far, for the axes: per point (last, mean), and
    // of the two other charts.
    std::vector<double> maxLast_, maxMean_;
    double maxFrames_ = 0, maxSeconds_ = 0;
};

}  // namespace tarvelon::forms
