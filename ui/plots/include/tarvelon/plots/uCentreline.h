// The window "Скорость на оси": V/V0 against x/D on the tube's axis in front
// of the end face (with an external stream the signed axial velocity Vx/V0,
// negative towards the face, as --centreline's vx), from the model and from the classic estimates
// for a round opening (Dalla Valle's plain and flanged, the point sink), on the same axes. The
// range X0, X1 (metres from the end face) and the number of points N are typed and read as
// tarvelon-batch --centreline reads them; a bad input gives the same message and leaves the chart
// as it was. With averaging on, the average-speed points on the axis in front of the face are shown
// as markers of |mean| / V0 ("Средняя скорость в точках").
//
// When the model averages the velocity in time at exactly the points drawn
// (the main window takes them from this window's range, AveragedRange) and
// has samples, the mean speed over time joins the chart ("Среднее по
// времени", mean |V| / V0) with a band of 2 standard errors either side
// ("± 2 ст. ошибки"; where an error is withheld the band closes to the curve
// and the caption gives the reason), and the caption under the chart names
// T0 and the samples. The chart's title names the step and the time drawn.
//
// The window draws from a copy of the model taken by ShowFor and at each
// "Построить" (of the model it follows, Follow), so a run going on meanwhile
// does not change what is shown. A non-modal window.
#pragma once

#include <QAreaSeries>
#include <QChartView>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <optional>
#include <utility>

#include "tarvelon/analysis/Centreline.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon::forms {

class TfrmCentreline : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmCentreline(QWidget* parent = nullptr);

    // Takes a copy of the model, shows the window and draws. The inputs get
    // their defaults (0, 2 D, 41) the first time and whenever D changed.
    void ShowFor(const TubeModel& model);
    // The model "Построить" takes a copy of, as it is when pressed (the main
    // window's, which runs on); none: the copy ShowFor took.
    void Follow(const TubeModel* live) { live_ = live; }

    // The table drawn last (nothing before the first drawing).
    const std::optional<CentrelineTable>& Table() const { return table_; }

    // The range the boxes get first: 0 to 2 D, 41 points.
    static CentrelineRange DefaultRange(const TubeParams& params);
    // The axis points a run averages on: the range last drawn when it was
    // drawn for this D (the boxes keep it), else DefaultRange.
    CentrelineRange AveragedRange(const TubeParams& params) const;

    // The chart's series: the model and the estimates (V/V0 against x/D;
    // the point sink without x = 0) and the average-speed points.
    QLineSeries *ModelSeries, *PlainSeries, *FlangedSeries, *SinkSeries;
    QScatterSeries* AvgSeries;
    // The mean speed over time and its band (shown only with averages).
    QLineSeries* MeanSeries;
    QAreaSeries* BandSeries;

    bool SaveImage(const QString& path);
    bool SaveData(const QString& path);

    QChartView* chartView;
    QLineEdit *edX0, *edX1, *edN;
    QPushButton *btnBuild, *btnSaveImage, *btnSaveData;
    QCheckBox* cbAvgPoints;
    // What the time averages drawn are (empty without them).
    QLabel* lbAverages;

  public slots:
    // Reads the inputs and draws; a message and no change when they are bad.
    void btnBuildClick();
    void btnSaveImageClick();
    void btnSaveDataClick();

  private:
    void Draw(const CentrelineTable& table);
    // The time-averaged curve and its band; the bottom and top of their
    // values.
    std::pair<double, double> DrawAverages(const CentrelineTable& table);
    // With an external stream the model's curves are of the signed Vx.
    bool Signed() const;

    const TubeModel* live_ = nullptr;
    std::optional<TubeModel> model_;
    std::optional<CentrelineTable> table_;
    Real shownD_ = -1;
    std::optional<CentrelineRange> drawnRange_;  // for shownD_
    QValueAxis *axisX_, *axisY_;
};

}  // namespace tarvelon::forms
