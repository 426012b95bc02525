// The window "Поле скоростей": the velocity map of the meridional half-plane
// around the tube's end face (RenderFieldPicture), of a copy of the model
// taken when it is shown and at each "Построить" (of the model it follows,
// Follow), so that the main window's model runs on by itself.
//
//   frmVelocityMap->ShowFor(model);   // shows the window and builds the map
//
// The grid's six boxes are read as in "Экспорт поля скоростей…"
// (ReadFieldGrid): a bad text gives its message and nothing is computed.
// The sampling runs on a thread of its own (every core), with a progress bar
// and "Отмена"; a cancelled or interrupted build keeps the picture shown. The
// choice of component redraws without sampling again. The colours span the
// 2nd to 98th percentile of the values unless the boxes "Мин." and "Макс."
// fix them (both empty: automatic again; read by ReadFieldRange when the map
// is built or "Применить шкалу" is pressed, a bad text refused with its
// message and nothing changed). The map starts with a few streamlines across
// the tube's mouth (DefaultFieldSeeds); a click on the map starts another
// there; a seed line (two points typed, or dragged with Shift held, and a
// count) starts evenly spaced ones. Under the mouse the label below the map
// reads x, r and the component. The picture is drawn at the screen's pixel
// ratio, so it stays sharp on a high-density screen.
//
// "Показать" chooses the instant field, "Среднее по времени" (the mean of
// the component) or "Ст. отклонение" (of |V| over time). The last two are
// there when the model copied averages the velocity in time on exactly the
// sampled grid and has samples (FieldSample::averages; the main window
// averages the grid of the last map built); otherwise the choice is disabled
// and its tooltip says how to start averaging. The streamlines then follow
// the mean velocity and the title line names T0 and the samples.
//
// The main window's tracers (ShowTracers) are drawn over the map as dots at
// their x and their distance from the axis, r = sqrt(y² + z²): each tracer's
// own meridian plane turned onto the map's. In flight, captured and escaped
// have the 3D view's three colours. They follow the run, not the copy the
// map was built from; a hidden window keeps none.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "tarvelon/io/Export.h"
#include "tarvelon/model/TubeModel.h"
#include "tarvelon/picture/FieldPicture.h"

namespace tarvelon::forms {

// A tracer as the map draws it.
struct TracerDot {
    double x = 0, r = 0;
    TracerState state = TracerState::InFlight;
};
// The dots' colours: in flight, captured, escaped (as in the 3D view).
QColor TracerDotColour(TracerState state);
// The most dots of tracers in flight the map draws; past it every k-th.
inline constexpr std::size_t kMaxMapTracerDots = 20000;

class TfrmVelocityMap : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kCaption = QT_TR_NOOP("Поле скоростей");

    explicit TfrmVelocityMap(QWidget* parent = nullptr);
    ~TfrmVelocityMap() override;

    // Takes a copy of the model (any build under way is cancelled), shows
    // the window and builds the map on the grid of the boxes (the default
    // grid of the model's parameters when they differ from the last copy's).
    void ShowFor(const TubeModel& model);
    // The model "Построить" takes a copy of, as it is when pressed (the main
    // window's, which runs on); none: the copy ShowFor took.
    void Follow(const TubeModel* live) { live_ = live; }

    // --- state, for the tests and the main window ---
    // The picture shown (null before the first build).
    const QImage& Picture() const { return picture_; }
    // The options it was drawn with (size, component, seeds, title).
    const picture::FieldPictureOptions& PictureOptions() const { return options_; }
    // The sample the picture shows, and the parameters of its model.
    const std::optional<FieldSample>& Sample() const { return sample_; }
    const TubeParams& SampleParams() const { return sampleParams_; }
    const std::vector<PlanePoint>& Seeds() const { return options_.seeds; }
    bool Computing() const { return worker_.joinable(); }
    // The widget the picture is drawn in, pixel for pixel.
    QWidget* PictureView() const { return view_; }
    std::optional<picture::FieldPictureLayout> Layout() const;

    // The tracers drawn over the map from now on: those in flight (at most
    // kMaxMapTracerDots, evenly chosen) and the finished ones. Nothing is
    // kept while the window is hidden.
    void ShowTracers(std::span<const Tracer> inFlight, std::span<const Tracer> finished);
    const std::vector<TracerDot>& TracerDots() const { return dots_; }

    QLineEdit *edX0, *edX1, *edNX, *edR0, *edR1, *edNR;
    QComboBox* cbComponent;
    QComboBox* cbStatistic;
    QLineEdit *edRangeMin, *edRangeMax;
    QPushButton* btnApplyRange;
    QPushButton *btnBuild, *btnCancel;
    QProgressBar* pbProgress;
    QLineEdit *edLineX0, *edLineR0, *edLineX1, *edLineR1, *edLineCount;
    QPushButton *btnAddLine, *btnClearLines;
    QPushButton *btnSavePicture, *btnExportField;
    QLabel *lbStatus, *lbReadout;

  public slots:
    void btnBuildClick();
    void btnCancelClick();
    void cbComponentChange();
    void cbStatisticChange();
    void btnApplyRangeClick();
    void btnAddLineClick();
    void btnClearLinesClick();
    void btnSavePictureClick();
    void btnExportFieldClick();

  signals:
    // A build ended: with a new picture (true) or cancelled (false).
    void buildFinished(bool built);

  protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void StartBuild(const FieldGrid& grid);
    void PollBuild();
    // Cancels a build under way and waits for its thread; its result is dropped.
    void StopBuild();
    void SetBuilding(bool building);
    void Redraw();
    void AddSeeds(const std::vector<PlanePoint>& seeds);
    void ShowReadout(QPointF pixel);
    void PictureClicked(QPointF from, QPointF to, bool shift);
    void LoadGrid(const FieldGrid& grid);
    // The range of the boxes into the options; false after its message.
    bool ReadRange();
    // The choice of the instant field or its averages, as the sample allows.
    void UpdateStatisticChoice();

    // The dots in their pixels, drawn over the picture.
    void DrawTracers(QPainter& painter) const;

    std::vector<TracerDot> dots_;
    const TubeModel* live_ = nullptr;
    std::optional<TubeModel> model_;
    std::optional<FieldSample> sample_;
    TubeParams sampleParams_;
    QString sampleTitle_;
    std::vector<double> values_;  // the chosen component at the sample's points
    QImage picture_;
    picture::FieldPictureOptions options_;

    QWidget* view_ = nullptr;
    // Where the file dialogs open: the folder of the last file chosen, at
    // first the home folder.
    QString folder_;

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::int64_t> done_{0}, total_{1};
    std::optional<FieldSample> result_;  // written by the worker before finished_
    QTimer poll_;
    bool screenWatched_ = false;
};

}  // namespace tarvelon::forms
