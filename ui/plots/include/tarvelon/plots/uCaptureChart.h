// The window "Эффективность улавливания η(x)": the capture efficiency of the
// run's tracers at each source's distance X with its binomial error bar (η ±
// se), and with several sources the 50 % capture distance X50 of
// FitCaptureDistance: a vertical line, its 95 % interval shaded, the fitted
// logistic curve, and the text "X50 = …". With one source it shows that one
// point and η ± se. The line under the chart says η ± se of all sources and
// how many tracers are in flight (also the chart's title).
//
// "Стационарная оценка" asks the main window (frozenRequested) for the
// frozen-field estimate (TubeModel::FrozenCapture) of the field as it is now;
// handed back with SetFrozen it is drawn as a second series, with its own
// X50 in the text, until the tracers restart (Clear).
//
// The main window calls Refresh after the steps at its own drawing pace; a
// hidden window draws nothing and computes nothing. Not modal: closing it
// only hides it.
#pragma once

#include <QAreaSeries>
#include <QChartView>
#include <QDialog>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <optional>
#include <vector>

#include "tarvelon/model/TubeModel.h"

namespace tarvelon::forms {

// "X50 = V м (95 % интервал L…H м, логистическая аппроксимация)", "… (середина
// шага между X1 и X2 м)", or "X50: не найдено в диапазоне расстояний" (in Russian,
// as CaptureDistanceText says it in the batch tool's English).
QString CaptureDistanceTextRu(const std::optional<CaptureDistanceFit>& fit);
// "η = E ± SE" ("η: нет данных" while no tracer has finished).
QString EtaText(const CaptureFigures& figures);

class TfrmCaptureChart : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kCaption = QT_TR_NOOP("Эффективность улавливания η(x)");

    explicit TfrmCaptureChart(QWidget* parent = nullptr);

    // Draws the model's tracers now, when the window is shown.
    void Refresh(const TubeModel& model);
    // The frozen-field figures (one a source of the model's setup), drawn
    // from the next Refresh; none: left out.
    void SetFrozen(std::optional<std::vector<CaptureFigures>> frozen);
    // The tracers restarted or were set up anew: the frozen estimate goes.
    void Clear();

    // --- what is drawn, for the tests ---
    const std::vector<Real>& Distances() const { return x_; }
    const std::vector<CaptureFigures>& Figures() const { return figures_; }
    const std::optional<CaptureDistanceFit>& Fit() const { return fit_; }
    const std::optional<std::vector<CaptureFigures>>& Frozen() const { return frozen_; }
    const std::optional<CaptureDistanceFit>& FrozenFit() const { return frozenFit_; }
    int Redraws() const { return redraws_; }

    QChartView* chartView;
    QScatterSeries* EtaSeries;  // (X, η) of each source with finished tracers
    QLineSeries* CurveSeries;   // the fitted logistic curve
    QLineSeries* X50Series;     // the vertical line at X50
    QAreaSeries* X50Band;       // its 95 % interval
    QLineSeries* FrozenSeries;  // (X, η) of the frozen-field estimate
    QLabel *lbSummary, *lbX50;
    QPushButton* btnFrozen;

  signals:
    // "Стационарная оценка" was pressed.
    void frozenRequested();

  private:
    void Draw();

    std::vector<Real> x_;
    std::vector<CaptureFigures> figures_;
    CaptureFigures all_;
    std::optional<CaptureDistanceFit> fit_;
    std::optional<std::vector<CaptureFigures>> frozen_;
    std::optional<CaptureDistanceFit> frozenFit_;
    bool hasTracers_ = false;
    std::int32_t step_ = 0;  // of the model drawn
    Real time_ = 0;
    QValueAxis *axisX_, *axisY_;
    int redraws_ = 0;
};

}  // namespace tarvelon::forms
