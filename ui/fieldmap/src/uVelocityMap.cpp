#include "tarvelon/fieldmap/uVelocityMap.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <functional>
#include <string>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/Dialogs.h"
#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {
namespace {

// The picture at its own size; the mouse reported in its pixels.
class PictureWidget : public QWidget {
  public:
    explicit PictureWidget(QWidget* parent) : QWidget(parent) {
        // Without tracking, Qt reports moves only while a button is held, and the readout would
        // not follow a free mouse.
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
    }
    void SetImage(const QImage& image) {
        image_ = image;
        // The size is in logical pixels: an image of 1800 × 1200 at pixel ratio 2 takes 900 × 600.
        // Mouse positions are in the same units, so they can go straight to the layout.
        setFixedSize(image.isNull() ? QSize(900, 600) : image.deviceIndependentSize().toSize());
        update();
    }

    std::function<void(QPainter&)> overlay;  // drawn over the picture
    std::function<void(QPointF)> moved;
    // From where the button went down to where it came up; shift: held at the press.
    std::function<void(QPointF, QPointF, bool)> clicked;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (image_.isNull()) {
            painter.fillRect(rect(), Qt::white);
        } else {
            painter.drawImage(0, 0, image_);
            // The overlay is painted anew at each repaint and is not part of image_, so the dots
            // can move without rendering the map again.
            if (overlay) {
                overlay(painter);
            }
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            press_ = e->position();
            shift_ = (e->modifiers() & Qt::ShiftModifier) != 0;
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // press_ is empty when the button did not go down on this widget, and such a release is
        // ignored.
        if (e->button() == Qt::LeftButton && press_ && clicked) {
            const QPointF from = *press_;
            // Cleared before the callback, so that the press is used up whatever the callback goes
            // on to do.
            press_.reset();
            clicked(from, e->position(), shift_);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (moved) {
            moved(e->position());
        }
    }

  private:
    QImage image_;
    std::optional<QPointF> press_;
    bool shift_ = false;
};

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

QString RealText(double v) {
    return Text(Format("%.3f", v));
}

}  // namespace

// Builds the controls first and connects them at the end: filling a combo box changes its current
// index from -1 to 0, which would otherwise call Redraw on a half-built window.
TfrmVelocityMap::TfrmVelocityMap(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmVelocityMap"));
    setWindowTitle(tr(kCaption));
    setModal(false);
    setFont(WindowFont());
    setSizeGripEnabled(true);

    auto* side = new QVBoxLayout;
    auto* gridBox = new QGroupBox(tr("Сетка (z = 0, r = y ≥ 0)"), this);
    auto* gridLayout = new QGridLayout(gridBox);
    const auto edit = [this](const char* name, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf8(name));
        e->setMaximumWidth(width);
        return e;
    };
    // Each caption and field pair takes two grid columns: c = 1 puts the caption in column 2 and
    // the field in column 3.
    const auto row = [&](int r, int c, const QString& caption, QLineEdit* e) {
        auto* l = new QLabel(caption, gridBox);
        l->setBuddy(e);
        gridLayout->addWidget(l, r, c * 2, Qt::AlignRight);
        gridLayout->addWidget(e, r, c * 2 + 1);
    };
    edX0 = edit("edX0", 70);
    edX1 = edit("edX1", 70);
    edNX = edit("edNX", 70);
    edR0 = edit("edR0", 70);
    edR1 = edit("edR1", 70);
    edNR = edit("edNR", 70);
    row(0, 0, tr("X0, м:"), edX0);
    row(1, 0, tr("X1, м:"), edX1);
    row(2, 0, "NX:", edNX);
    row(0, 1, tr("R0, м:"), edR0);
    row(1, 1, tr("R1, м:"), edR1);
    row(2, 1, "NR:", edNR);
    side->addWidget(gridBox);

    auto* buttons = new QHBoxLayout;
    btnBuild = new QPushButton(tr("Построить"), this);
    btnBuild->setObjectName(QStringLiteral("btnBuild"));
    // Enter in a text field builds the map. The other buttons have autoDefault turned off, since
    // in a dialog a focused autoDefault button would take Enter over.
    btnBuild->setDefault(true);
    btnCancel = new QPushButton(tr("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    btnCancel->setEnabled(false);
    buttons->addWidget(btnBuild);
    buttons->addWidget(btnCancel);
    side->addLayout(buttons);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    // Progress is counted in thousandths, as PollBuild computes it.
    pbProgress->setRange(0, 1000);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    side->addWidget(pbProgress);

    auto* componentRow = new QHBoxLayout;
    auto* componentLabel = new QLabel(tr("Компонента:"), this);
    cbComponent = new QComboBox(this);
    cbComponent->setObjectName(QStringLiteral("cbComponent"));
    for (const picture::FieldComponent c : picture::kFieldComponents) {
        // The enum value travels as the item's data, and Redraw reads that instead of the item's
        // position.
        cbComponent->addItem(picture::ComponentCaption(c), static_cast<int>(c));
    }
    componentLabel->setBuddy(cbComponent);
    componentRow->addWidget(componentLabel);
    componentRow->addWidget(cbComponent, 1);
    side->addLayout(componentRow);

    auto* statisticRow = new QHBoxLayout;
    auto* statisticLabel = new QLabel(tr("Показать:"), this);
    cbStatistic = new QComboBox(this);
    cbStatistic->setObjectName(QStringLiteral("cbStatistic"));
    // The instant field must stay the first item: UpdateStatisticChoice falls back to index 0 when
    // there are no averages.
    cbStatistic->addItem(tr("Мгновенное поле"), static_cast<int>(picture::FieldStatistic::Instant));
    cbStatistic->addItem(tr("Среднее по времени"), static_cast<int>(picture::FieldStatistic::Mean));
    cbStatistic->addItem(tr("Ст. отклонение"),
                         static_cast<int>(picture::FieldStatistic::Deviation));
    statisticLabel->setBuddy(cbStatistic);
    statisticRow->addWidget(statisticLabel);
    statisticRow->addWidget(cbStatistic, 1);
    side->addLayout(statisticRow);

    auto* rangeBox = new QGroupBox(tr("Шкала цвета, м/с"), this);
    auto* rangeLayout = new QGridLayout(rangeBox);
    edRangeMin = edit("edRangeMin", 70);
    edRangeMax = edit("edRangeMax", 70);
    const auto rangeRow = [&](int c, const QString& caption, QLineEdit* e) {
        auto* l = new QLabel(caption, rangeBox);
        l->setBuddy(e);
        rangeLayout->addWidget(l, 0, c * 2, Qt::AlignRight);
        rangeLayout->addWidget(e, 0, c * 2 + 1);
    };
    rangeRow(0, tr("Мин.:"), edRangeMin);
    rangeRow(1, tr("Макс.:"), edRangeMax);
    auto* rangeHint = new QLabel(tr("Пусто — по 2–98 % значений."), rangeBox);
    rangeHint->setWordWrap(true);
    rangeLayout->addWidget(rangeHint, 1, 0, 1, 4);
    btnApplyRange = new QPushButton(tr("Применить шкалу"), rangeBox);
    btnApplyRange->setObjectName(QStringLiteral("btnApplyRange"));
    btnApplyRange->setAutoDefault(false);
    rangeLayout->addWidget(btnApplyRange, 2, 0, 1, 4);
    side->addWidget(rangeBox);

    auto* linesBox = new QGroupBox(tr("Линии тока"), this);
    auto* linesLayout = new QGridLayout(linesBox);
    auto* hint = new QLabel(tr("Щелчок по карте — линия тока из этой точки; Shift и протяжка — "
                               "линия затравок."),
                            linesBox);
    hint->setWordWrap(true);
    linesLayout->addWidget(hint, 0, 0, 1, 4);
    edLineX0 = edit("edLineX0", 70);
    edLineR0 = edit("edLineR0", 70);
    edLineX1 = edit("edLineX1", 70);
    edLineR1 = edit("edLineR1", 70);
    edLineCount = edit("edLineCount", 70);
    edLineCount->setText(QStringLiteral("5"));
    const auto lineRow = [&](int r, int c, const QString& caption, QLineEdit* e) {
        auto* l = new QLabel(caption, linesBox);
        l->setBuddy(e);
        linesLayout->addWidget(l, r, c * 2, Qt::AlignRight);
        linesLayout->addWidget(e, r, c * 2 + 1);
    };
    lineRow(1, 0, tr("x1, м:"), edLineX0);
    lineRow(1, 1, tr("r1, м:"), edLineR0);
    lineRow(2, 0, tr("x2, м:"), edLineX1);
    lineRow(2, 1, tr("r2, м:"), edLineR1);
    lineRow(3, 0, tr("Линий:"), edLineCount);
    btnAddLine = new QPushButton(tr("Добавить линии"), linesBox);
    btnAddLine->setObjectName(QStringLiteral("btnAddLine"));
    btnAddLine->setAutoDefault(false);
    btnClearLines = new QPushButton(tr("Очистить линии"), linesBox);
    btnClearLines->setObjectName(QStringLiteral("btnClearLines"));
    btnClearLines->setAutoDefault(false);
    linesLayout->addWidget(btnAddLine, 4, 0, 1, 2);
    linesLayout->addWidget(btnClearLines, 4, 2, 1, 2);
    side->addWidget(linesBox);

    btnSavePicture = new QPushButton(tr("Сохранить изображение"), this);
    btnSavePicture->setObjectName(QStringLiteral("btnSavePicture"));
    btnSavePicture->setAutoDefault(false);
    btnExportField = new QPushButton(tr("Экспорт поля…"), this);
    btnExportField->setObjectName(QStringLiteral("btnExportField"));
    btnExportField->setAutoDefault(false);
    side->addWidget(btnSavePicture);
    side->addWidget(btnExportField);
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setWordWrap(true);
    side->addWidget(lbStatus);
    side->addStretch(1);

    auto* pictureWidget = new PictureWidget(this);
    pictureWidget->setObjectName(QStringLiteral("imgPicture"));
    // A null image gives the blank 900 × 600 placeholder, so the scroll area has its proper extent
    // before the first build.
    pictureWidget->SetImage({});
    pictureWidget->moved = [this](QPointF p) { ShowReadout(p); };
    pictureWidget->clicked = [this](QPointF a, QPointF b, bool shift) {
        PictureClicked(a, b, shift);
    };
    pictureWidget->overlay = [this](QPainter& p) { DrawTracers(p); };
    // Kept as a plain QWidget because PictureWidget is local to this source. Redraw casts it back,
    // so view_ must not point to any other kind of widget.
    view_ = pictureWidget;
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(pictureWidget);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbReadout = new QLabel(this);
    lbReadout->setObjectName(QStringLiteral("lbReadout"));
    lbReadout->setMinimumHeight(20);

    auto* right = new QVBoxLayout;
    right->addWidget(scroll, 1);
    right->addWidget(lbReadout);
    auto* outer = new QHBoxLayout(this);
    auto* sideWidget = new QWidget(this);
    sideWidget->setLayout(side);
    sideWidget->setFixedWidth(260);
    outer->addWidget(sideWidget);
    outer->addLayout(right, 1);
    resize(260 + 900 + 50, 600 + 70);

    connect(btnBuild, &QPushButton::clicked, this, &TfrmVelocityMap::btnBuildClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmVelocityMap::btnCancelClick);
    connect(cbComponent, &QComboBox::currentIndexChanged, this,
            &TfrmVelocityMap::cbComponentChange);
    connect(cbStatistic, &QComboBox::currentIndexChanged, this,
            &TfrmVelocityMap::cbStatisticChange);
    connect(btnApplyRange, &QPushButton::clicked, this, &TfrmVelocityMap::btnApplyRangeClick);
    connect(btnAddLine, &QPushButton::clicked, this, &TfrmVelocityMap::btnAddLineClick);
    connect(btnClearLines, &QPushButton::clicked, this, &TfrmVelocityMap::btnClearLinesClick);
    connect(btnSavePicture, &QPushButton::clicked, this, &TfrmVelocityMap::btnSavePictureClick);
    connect(btnExportField, &QPushButton::clicked, this, &TfrmVelocityMap::btnExportFieldClick);
    folder_ = QDir::homePath();
    // With no sample yet this disables the choice of statistic and sets the tooltip that explains
    // why.
    UpdateStatisticChoice();
    poll_.setInterval(30);
    connect(&poll_, &QTimer::timeout, this, &TfrmVelocityMap::PollBuild);
    SetBuilding(false);
}

// The worker uses this object's members, and destroying a joinable std::thread ends the program,
// so the thread is joined before any member goes.
TfrmVelocityMap::~TfrmVelocityMap() {
    StopBuild();
}

// The grid is passed on as text: btnBuildClick reads these boxes again, the same way for a default
// grid as for a typed one.
void TfrmVelocityMap::LoadGrid(const FieldGrid& grid) {
    const auto real = [](Real r) { return Text(FormatShortest(r)); };
    edX0->setText(real(grid.x0));
    edX1->setText(real(grid.x1));
    edNX->setText(QString::number(grid.nx));
    edR0->setText(real(grid.r0));
    edR1->setText(real(grid.r1));
    edNR->setText(QString::number(grid.nr));
}

void TfrmVelocityMap::ShowFor(const TubeModel& model) {
    // Must come first: the worker holds a pointer into model_, which is replaced below.
    StopBuild();
    // With unchanged parameters the typed grid and the user's seeds stay, so showing the window
    // for a later step of the same model repeats the same view.
    if (!model_ || !(model_->Params() == model.Params())) {
        LoadGrid(DefaultFieldGrid(model.Params()));
        options_.seeds = DefaultFieldSeeds(model.Params());
    }
    model_ = model.CopyForStep();
    show();
    raise();
    activateWindow();
    // Called once the window is visible, so a message about a bad box appears over a window that
    // shows the box.
    btnBuildClick();
}

std::optional<picture::FieldPictureLayout> TfrmVelocityMap::Layout() const {
    if (!sample_) {
        return std::nullopt;
    }
    // Uses the sample's grid and the size the picture was drawn with, not the text boxes, which
    // may have been edited since the build.
    return picture::FieldPictureLayout(sample_->grid, options_.size);
}

// --- the tracers ---

QColor TracerDotColour(TracerState state) {
    switch (state) {
        case TracerState::InFlight:
            // Tracers in flight take the colour after the switch, as would any value outside the
            // three enumerators.
            break;
        case TracerState::Captured:
            return QColor::fromRgbF(0.0f, 0.6f, 0.15f);
        case TracerState::Escaped:
            return QColor::fromRgbF(0.9f, 0.1f, 0.1f);
    }
    return QColor::fromRgbF(0.85f, 0.0f, 0.85f);
}

// Replaces all the dots with the given tracers. Those in flight are thinned by a fixed stride,
// while the finished ones are all kept.
void TfrmVelocityMap::ShowTracers(std::span<const Tracer> inFlight,
                                  std::span<const Tracer> finished) {
    const bool had = !dots_.empty();
    // Cleared before the visibility test, so a call to a hidden window also drops the dots it had.
    dots_.clear();
    if (!isVisible()) {
        return;
    }
    const auto dot = [](const Tracer& t) {
        const double y = static_cast<double>(t.p.y);
        const double z = static_cast<double>(t.p.z);
        return TracerDot{static_cast<double>(t.p.x), std::hypot(y, z), t.state};
    };
    // Rounded up so that the limit holds: 20000 tracers give stride 1 and are all drawn, 20001
    // give 2 and 10001 dots, 50000 give 3 and 16667 dots.
    const std::size_t stride = (inFlight.size() + kMaxMapTracerDots - 1) / kMaxMapTracerDots;
    // No tracers in flight give stride 0, which must not divide here; the loop below is then not
    // entered at all.
    dots_.reserve((stride > 0 ? inFlight.size() / stride + 1 : 0) + finished.size());
    for (std::size_t i = 0; i < inFlight.size(); i += stride) {
        dots_.push_back(dot(inFlight[i]));
    }
    for (const Tracer& t : finished) {
        dots_.push_back(dot(t));
    }
    // The widget is also repainted when the last dots have just gone, or they would stay on the
    // screen.
    if (had || !dots_.empty()) {
        view_->update();  // the picture alone, not the window
    }
}

// Runs inside the picture widget's paint event and places the dots by the layout of the current
// sample.
void TfrmVelocityMap::DrawTracers(QPainter& painter) const {
    const std::optional<picture::FieldPictureLayout> layout = Layout();
    if (dots_.empty() || !layout) {
        return;
    }
    painter.save();
    // Tracers may be outside the sampled grid; the clip keeps them off the axes and margins.
    painter.setClipRect(layout->PlotRect());
    // One batch of points a state: a dark rim under a dot of the colour, so
    // that the dots stand out on every colour of the map.
    for (const TracerState state :
         {TracerState::Escaped, TracerState::Captured, TracerState::InFlight}) {
        // Later batches cover earlier ones, so where dots overlap those in flight are on top and
        // the escaped ones at the bottom.
        QList<QPointF> points;
        for (const TracerDot& d : dots_) {
            if (d.state == state) {
                points.append(layout->ToPixel(d.x, d.r));
            }
        }
        if (points.isEmpty()) {
            continue;
        }
        // A round cap turns each point into a disc. The 5 wide disc under the 3 wide one leaves a
        // rim of 1, and drawing a state's rims before its colours keeps a rim from covering a
        // neighbour's colour.
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawPoints(points.constData(), static_cast<int>(points.size()));
        painter.setPen(QPen(TracerDotColour(state), 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawPoints(points.constData(), static_cast<int>(points.size()));
    }
    painter.restore();
}

// --- the build ---

void TfrmVelocityMap::btnBuildClick() {
    if (Computing() || !model_) {
        return;
    }
    const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
    const Result<FieldGrid> checked =
        ReadFieldGrid(text(edX0), text(edX1), text(edNX), text(edR0), text(edR1), text(edNR));
    if (!checked.ok()) {
        ShowMessage(this, Text(checked.message()));
        return;
    }
    if (!ReadRange()) {
        return;
    }
    // The state as it is now.
    if (live_ != nullptr) {
        model_ = live_->CopyForStep();
    }
    StartBuild(*checked);
}

// The new range takes effect at the next Redraw: at once for btnApplyRangeClick, after the
// sampling for btnBuildClick.
bool TfrmVelocityMap::ReadRange() {
    const Result<std::optional<FieldRange>> range =
        ReadFieldRange(edRangeMin->text().toStdString(), edRangeMax->text().toStdString());
    if (!range.ok()) {
        ShowMessage(this, Text(range.message()));
        return false;
    }
    // Reset only after the texts were accepted. Two empty boxes give a result that holds no range,
    // which leaves the option empty and the scale automatic.
    options_.range.reset();
    if (*range) {
        options_.range = picture::ValueRange{(*range)->lo, (*range)->hi};
    }
    return true;
}

void TfrmVelocityMap::btnApplyRangeClick() {
    if (ReadRange()) {
        Redraw();
    }
}

// Expects no joinable thread in worker_, as btnBuildClick checks: assigning to a joinable
// std::thread ends the program.
void TfrmVelocityMap::StartBuild(const FieldGrid& grid) {
    // The flags and counters are reset before the thread exists; a finished_ left from the last
    // build would make PollBuild take this one as done.
    cancel_ = false;
    finished_ = false;
    done_ = 0;
    // Widened before multiplying, as 50000 × 50000 points would not fit in 32 bits.
    total_ = static_cast<std::int64_t>(grid.nx) * grid.nr;
    result_.reset();
    const TubeModel* model = &*model_;
    // The grid is captured by value because the caller's object may be gone while the thread runs.
    // The model is passed by pointer and lasts, since ShowFor joins the thread before replacing
    // it.
    worker_ = std::thread([this, model, grid] {
        result_ = SampleField(*model, grid, [this](std::int64_t done, std::int64_t total) {
            done_ = done;
            total_ = total;
            // Returning false asks the sampling to stop; both the cancel button and StopBuild end
            // a build through this flag.
            return !cancel_.load();
        });
        // Released after result_ is written and read with acquire in PollBuild, so a poll that
        // sees true also sees the complete result.
        finished_.store(true, std::memory_order_release);
    });
    SetBuilding(true);
    lbStatus->setText(Text(Format(qUtf8Printable(tr("Построение: %lld точек…")),
                                  static_cast<long long>(total_.load()))));
    poll_.start();
}

void TfrmVelocityMap::PollBuild() {
    // At least 1, so that the division below cannot be by zero.
    const std::int64_t total = std::max<std::int64_t>(total_.load(), 1);
    // For example, 2500 of 10000 points done set the bar to 250 of 1000.
    pbProgress->setValue(static_cast<int>(done_.load() * 1000 / total));
    if (!finished_.load(std::memory_order_acquire)) {
        return;
    }
    poll_.stop();
    // The worker has nothing left to do, so this hardly waits. It is still needed: it makes
    // Computing() false and lets worker_ take a new thread.
    worker_.join();
    // The result alone decides, not cancel_: a cancel that came too late to stop the sampling
    // still gives a new picture.
    const bool built = result_.has_value();
    if (built) {
        sample_ = std::move(*result_);
        result_.reset();
        // Parameters and title are stored with the sample, because ShowFor may replace model_
        // while this sample is still on show and being redrawn.
        sampleParams_ = model_->Params();
        sampleTitle_ = Text(Format(qUtf8Printable(tr("Шаг %d, время %.3Lf с")), model_->ModelStep,
                                   model_->ModelTime));
        // Seeds off the new grid go.
        std::erase_if(options_.seeds, [this](const PlanePoint& s) {
            return !LocateInGrid(sample_->grid, s.x, s.r);
        });
        // Follows the change of sample_ within the same call, so no mouse event can meet the new
        // grid with the old values_.
        Redraw();
        lbStatus->setText(Text(Format(qUtf8Printable(tr("Построено: %d × %d точек.")),
                                      sample_->grid.nx, sample_->grid.nr)));
    } else {
        lbStatus->setText(picture_.isNull()
                              ? tr("Построение отменено.")
                              : tr("Построение отменено: показано прежнее изображение."));
    }
    SetBuilding(false);
    // Emitted last, when the thread is joined and the buttons are set, so a receiver may start
    // another build at once.
    emit buildFinished(built);
}

// Unlike btnCancelClick, this blocks until the worker has ended. Without a build under way it does
// nothing and sends no signal.
void TfrmVelocityMap::StopBuild() {
    if (!worker_.joinable()) {
        return;
    }
    cancel_ = true;
    worker_.join();
    // The timer must stop here, or a later PollBuild would see finished_ set and join a thread
    // already joined.
    poll_.stop();
    // A result that was complete but not yet polled is dropped too, so the old picture stays.
    result_.reset();
    SetBuilding(false);
    lbStatus->setText(picture_.isNull() ? tr("Построение отменено.")
                                        : tr("Построение отменено: показано прежнее изображение."));
    emit buildFinished(false);
}

// Sets the flag and returns, so the window stays responsive while the worker winds down.
void TfrmVelocityMap::btnCancelClick() {
    // The worker stops after its current slice; PollBuild then tidies up.
    cancel_ = true;
}

void TfrmVelocityMap::hideEvent(QHideEvent* event) {
    // Closing the window (or hiding it) ends a build; minimizing does not.
    if (!event->spontaneous()) {
        StopBuild();
    }
    QDialog::hideEvent(event);
}

void TfrmVelocityMap::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window moved to a screen of another pixel ratio draws its picture anew.
    if (!screenWatched_ && windowHandle() != nullptr) {
        // The native window exists once the dialog has been shown, hence the connection here and
        // not in the constructor; the flag keeps a later show from connecting again.
        screenWatched_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { Redraw(); });
    }
}

void TfrmVelocityMap::SetBuilding(bool building) {
    btnBuild->setEnabled(!building);
    btnCancel->setEnabled(building);
    pbProgress->setVisible(building);
    if (!building) {
        pbProgress->setValue(0);
    }
    // Saving and exporting depend on having a sample, not on a build: the worker writes to
    // result_, so the previous sample can be exported while a new one is computed.
    const bool shown = sample_.has_value();
    btnSavePicture->setEnabled(shown);
    btnExportField->setEnabled(shown);
}

// --- the picture ---

void TfrmVelocityMap::UpdateStatisticChoice() {
    const bool averaged = sample_ && picture::HasTimeAverages(*sample_);
    if (!averaged && cbStatistic->currentIndex() != 0) {
        // Without the blocker the change of index would call cbStatisticChange and enter Redraw
        // again from within Redraw.
        const QSignalBlocker quiet(cbStatistic);
        cbStatistic->setCurrentIndex(0);
    }
    cbStatistic->setEnabled(averaged);
    cbStatistic->setToolTip(averaged
                                ? QString()
                                : tr("Среднее по времени появится, когда задано начало осреднения "
                                     "(«Расчёт» → «Осреднение по времени…») и расчёт после него "
                                     "осреднил поле на этой сетке; затем постройте карту заново."));
    // The deviation is of |V|, whatever the component.
    cbComponent->setEnabled(
        static_cast<picture::FieldStatistic>(cbStatistic->currentData().toInt()) !=
        picture::FieldStatistic::Deviation);
}

void TfrmVelocityMap::Redraw() {
    UpdateStatisticChoice();
    if (!sample_) {
        return;
    }
    options_.component = static_cast<picture::FieldComponent>(cbComponent->currentData().toInt());
    options_.statistic = static_cast<picture::FieldStatistic>(cbStatistic->currentData().toInt());
    options_.title = sampleTitle_;
    if (options_.statistic != picture::FieldStatistic::Instant) {
        options_.title += (options_.statistic == picture::FieldStatistic::Mean
                               ? tr(" | среднее по времени с t = %1 с, %2 отсчётов")
                               : tr(" | ст. отклонение по времени с t = %1 с, %2 отсчётов"))
                              .arg(Readable(sample_->averageFrom))
                              .arg(sample_->averages->Samples());
    }
    options_.pixelRatio = devicePixelRatioF();
    values_ = picture::ComponentValues(*sample_, options_.component, options_.statistic);
    picture_ = picture::RenderFieldPicture(*sample_, sampleParams_, options_);
    static_cast<PictureWidget*>(view_)->SetImage(picture_);
}

void TfrmVelocityMap::cbComponentChange() {
    Redraw();
}

void TfrmVelocityMap::cbStatisticChange() {
    Redraw();
}

// Points off the sampled grid are dropped without a message; a line that runs partly outside keeps
// its inner points.
void TfrmVelocityMap::AddSeeds(const std::vector<PlanePoint>& seeds) {
    if (!sample_) {
        return;
    }
    for (const PlanePoint& s : seeds) {
        if (LocateInGrid(sample_->grid, s.x, s.r)) {
            options_.seeds.push_back(s);
        }
    }
    Redraw();
}

void TfrmVelocityMap::btnClearLinesClick() {
    options_.seeds.clear();
    Redraw();
}

// Serves both the typed line and the dragged one, which PictureClicked writes into the same boxes.
void TfrmVelocityMap::btnAddLineClick() {
    const auto real = [](const QLineEdit* e) { return ParseReal(e->text().toStdString()); };
    const std::optional<Real> x0 = real(edLineX0), r0 = real(edLineR0), x1 = real(edLineX1),
                              r1 = real(edLineR1);
    const std::optional<std::int32_t> count = ParseInt(edLineCount->text().toStdString());
    if (!x0 || !r0 || !x1 || !r1) {
        ShowMessage(this, tr("Введите корректные координаты концов линии!"));
        return;
    }
    // ParseInt gives no value for a text that is not a number; such a text gets the same message
    // as a count out of range.
    if (!count || *count < 1 || *count > 100) {
        ShowMessage(this, tr("Число линий должно быть от 1 до 100!"));
        return;
    }
    AddSeeds(SeedsAlong({static_cast<double>(*x0), static_cast<double>(*r0)},
                        {static_cast<double>(*x1), static_cast<double>(*r1)}, *count));
}

void TfrmVelocityMap::PictureClicked(QPointF from, QPointF to, bool shift) {
    const std::optional<picture::FieldPictureLayout> layout = Layout();
    if (!layout) {
        return;
    }
    // The distance is |dx| + |dy|: a move of 2 and 1 gives 3 and still counts as a click, 2 and 2
    // give 4 and make a line. Without Shift even a long drag starts one streamline, where the
    // button came up.
    if (shift && (to - from).manhattanLength() > 3) {
        const PlanePoint a = layout->FromPixel(from), b = layout->FromPixel(to);
        // The ends pass through the boxes as text with three decimals, so 0.12345 becomes 0.123,
        // and the line uses the count typed there. The ends may be off the grid, as AddSeeds
        // filters the points.
        edLineX0->setText(RealText(a.x));
        edLineR0->setText(RealText(a.r));
        edLineX1->setText(RealText(b.x));
        edLineR1->setText(RealText(b.r));
        btnAddLineClick();
        return;
    }
    if (layout->OnGrid(to)) {
        AddSeeds({layout->FromPixel(to)});
    }
}

// Clears the label wherever there is no value to show: before the first build, off the grid, or
// where the interpolation gives none.
void TfrmVelocityMap::ShowReadout(QPointF pixel) {
    const std::optional<picture::FieldPictureLayout> layout = Layout();
    if (!layout || !layout->OnGrid(pixel)) {
        lbReadout->clear();
        return;
    }
    const PlanePoint p = layout->FromPixel(pixel);
    // Interpolates the stored values instead of evaluating the model, so a mouse move costs little
    // and agrees with the map.
    const std::optional<double> v = InterpolateOnGrid(sample_->grid, values_, p.x, p.r);
    if (!v) {
        lbReadout->clear();
        return;
    }
    lbReadout->setText(Text(Format(qUtf8Printable(tr("x = %.3f м, r = %.3f м, ")), p.x, p.r)) +
                       picture::StatisticCaption(options_.component, options_.statistic) +
                       Text(Format(qUtf8Printable(tr(" = %.3f м/с")), *v)));
}

// --- files ---

void TfrmVelocityMap::btnSavePictureClick() {
    if (picture_.isNull()) {
        return;
    }
    const QString path = AskPath(this, PathKind::SaveFile, tr("Сохранить изображение"), folder_,
                                 {{QStringLiteral("PNG (*.png)"), QStringLiteral("png")}});
    if (path.isEmpty()) {
        return;
    }
    // The folder is remembered before writing, so the next dialog opens there even if this write
    // fails.
    folder_ = QFileInfo(path).absolutePath();
    std::string message;
    // Writes the rendered picture alone; the tracer dots are painted on the widget and do not get
    // into the file.
    if (!picture::WritePng(path.toStdString(), picture_, message)) {
        ShowMessage(this, Text(message));
    }
}

// Exports the whole sample behind the picture, whatever component or statistic is chosen and
// whatever the grid boxes now say.
void TfrmVelocityMap::btnExportFieldClick() {
    if (!sample_) {
        return;
    }
    const QString path = AskPath(this, PathKind::SaveFile, tr("Экспорт поля"), folder_,
                                 {{QStringLiteral("CSV (*.csv)"), QStringLiteral("csv")},
                                  {QStringLiteral("VTI (*.vti)"), QStringLiteral("vti")}});
    if (path.isEmpty()) {
        return;
    }
    folder_ = QFileInfo(path).absolutePath();
    // The kind follows the name's suffix (a name typed without one has the
    // chosen type's).
    const QString suffix = QFileInfo(path).suffix().toLower();
    std::string message;
    // The suffix was lowered, so map.VTI is written as VTI; any other suffix, such as map.txt,
    // gives CSV.
    const bool written = suffix == QStringLiteral("vti")
                             ? WriteFieldVti(path.toStdString(), *sample_, message)
                             : WriteFieldCsv(path.toStdString(), *sample_, message);
    if (!written) {
        ShowMessage(this, Text(message));
    }
}

}  // namespace tarvelon::forms
