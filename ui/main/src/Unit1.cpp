#include "tarvelon/main/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <span>
#include <string_view>

#include "WindowText.h"
#include "tarvelon/analysis/Flux.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/forms/Dialogs.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/forms/ReportForm.h"
#include "tarvelon/forms/Unit2.h"
#include "tarvelon/forms/uAveraging.h"
#include "tarvelon/forms/uAvgSpeed.h"
#include "tarvelon/forms/uAvgSpeedResults.h"
#include "tarvelon/forms/uCapture.h"
#include "tarvelon/forms/uDiscrStepInfo.h"
#include "tarvelon/forms/uFieldExport.h"
#include "tarvelon/forms/uFlowLineCoords.h"
#include "tarvelon/forms/uFreeVortexes.h"
#include "tarvelon/forms/uParaViewExport.h"
#include "tarvelon/i18n/Translations.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/model/Evaluation.h"
#include "tarvelon/model/FlowLines.h"
#include "tarvelon/plots/uCaptureChart.h"
#include "tarvelon/plots/uCentreline.h"
#include "tarvelon/plots/uPlots.h"
#include "tarvelon/run/Outputs.h"
#include "tarvelon/scene/SceneView.h"

namespace tarvelon::ui {
namespace {

// The caption names the version: it has to be the one the build was given.
static_assert(std::string_view(TForm1::kCaption).find(kProgramVersion) != std::string_view::npos,
              "TForm1::kCaption must name the version project() sets");

constexpr int kClientWidth = 982;
constexpr int kClientHeight = 602;
// The left column of group boxes.
constexpr int kColumnX = 8;
constexpr int kColumnY = 1;
constexpr int kColumnWidth = 226;

// A magnifier with a plus or a minus, for the zoom buttons.
QIcon MagnifierIcon(bool plus) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(QColor(40, 40, 40), 2.5));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    p.setPen(QPen(QColor(0, 0, 0), 1.5));
    // The lens is a 9 by 9 circle that starts at 1.5, so its centre is (6, 6). The bar from 3.5 to
    // 8.5 and the upright one of the plus cross exactly there.
    p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
    if (plus) {
        p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
    }
    return QIcon(pixmap);
}

}  // namespace

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // A single arg() fills both %1 places: 16 gives ":/tarvelon/icons/16x16/tarvelon.png".
        // With a file for each size, Qt can pick a near match instead of scaling one picture.
        icon.addFile(QStringLiteral(":/tarvelon/icons/%1x%1/tarvelon.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

// The order of the calls matters. BuildControls measures the menu bar filled by BuildMenu,
// BuildRunParts connects edStep and so needs the controls, and FormCreate draws into the finished
// view. The other windows are handed over by CreateWindows after this constructor returns, so
// nothing called from here may count on them.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(Caption());
    setFont(forms::WindowFont());
    BuildMenu();
    BuildControls();
    BuildRunParts();
    BuildViewMenu();
    BuildChartsMenu();
    BuildLanguageMenu();
    BuildHelpMenu();
    // Case files and checkpoints dropped on the window are opened.
    setAcceptDrops(true);
    FormCreate();
}

QString TForm1::Caption() {
    // Only the subject is translated: the version in kCaption changes with
    // every release and the name never does.
    static const char* const subject = QT_TR_NOOP("Квазиосесимметричная задача с экраном");
    // Swaps the subject inside kCaption for its translation and keeps the rest. The subject must
    // match the words in kCaption letter for letter: if it does not, replace() finds nothing and
    // the title stays untranslated.
    return QString::fromUtf8(kCaption).replace(QString::fromUtf8(subject), tr(subject));
}

void TForm1::BuildHelpMenu() {
    QMenu* help = menuBar()->addMenu(tr("Справка"));
    miManual = Named(help->addAction(tr("Руководство"), this, &TForm1::miManualClick), "miManual");
    miManual->setShortcut(QKeySequence::HelpContents);
    miAbout = Named(help->addAction(tr("О программе"), this, &TForm1::miAboutClick), "miAbout");
}

QString TForm1::AboutText() {
    // The arg() with several strings fills all the places in one pass, so a percent sign inside an
    // inserted value is not taken for another place. qVersion() is the Qt library running now and
    // QT_VERSION_STR the one compiled against; the two can differ.
    return tr("Tarvelon %1\n\nКвазиосесимметричная задача с экраном: нестационарное течение "
              "воздуха у толстостенной всасывающей трубы, метод дискретных вихревых рамок.\n\n"
              "Сборка: %2\nБыстрый расчёт (double): %3\nQt %4 (собрано с Qt %5)")
        .arg(QString::fromLatin1(kProgramVersion), QString::fromLatin1(kBuildType),
             QString::fromLatin1(VectorPathName()), QString::fromLatin1(qVersion()),
             QStringLiteral(QT_VERSION_STR));
}

QStringList TForm1::ManualPlaces() {
    if (const QString own = qEnvironmentVariable("TARVELON_MANUAL"); !own.isEmpty()) {
        return {own};
    }
    const QDir app(QCoreApplication::applicationDirPath());
    return {QDir::cleanPath(app.filePath(QStringLiteral("../share/doc/tarvelon/html/index.html"))),
            QDir::cleanPath(app.filePath(QStringLiteral("../manual/index.html")))};
}

QString TForm1::ManualFile() {
    for (const QString& path : ManualPlaces()) {
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return {};
}

void TForm1::miManualClick() {
    const QString path = ManualFile();
    if (path.isEmpty()) {
        forms::ShowMessage(
            this,
            tr("Руководство не найдено. Оно ищется здесь:\n%1").arg(ManualPlaces().join('\n')));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        forms::ShowMessage(this, tr("Не удалось открыть руководство %1: нет программы для "
                                    "просмотра HTML.")
                                     .arg(QDir::toNativeSeparators(path)));
    }
}

void TForm1::miAboutClick() {
    QMessageBox box(QMessageBox::Information, tr("О программе"), AboutText(), QMessageBox::Ok,
                    this);
    box.setObjectName("aboutBox");
    // Without a window icon the box keeps the standard information icon.
    if (!windowIcon().isNull()) {
        box.setIconPixmap(windowIcon().pixmap(64, 64));
    }
    box.exec();
}

TForm1::~TForm1() {
    // A step still computing ends before the window's parts go (run_ is
    // the last member, so it goes first).
}

void TForm1::BuildMenu() {
    QMenu* n1 = menuBar()->addMenu(tr("Файл"));
    mnuFile = Named(n1, "mnuFile");
    miOpen = Named(n1->addAction(tr("Открыть…"), this, &TForm1::miOpenClick), "miOpen");
    miOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    miSave = Named(n1->addAction(tr("Сохранить"), this, &TForm1::miSaveClick), "miSave");
    miSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    miSaveAs = Named(n1->addAction(tr("Сохранить как…"), this, &TForm1::miSaveAsClick), "miSaveAs");
    miSaveState =
        Named(n1->addAction(OutputMenuItem("--save-state"), this, &TForm1::miSaveStateClick),
              "miSaveState");
    miOpenState =
        Named(n1->addAction(tr("Открыть состояние расчёта…"), this, &TForm1::miOpenStateClick),
              "miOpenState");
    BuildExportMenu(n1);
    // The recent files go between these two separators (RebuildRecentMenu).
    recentSeparator_ = n1->addSeparator();
    n1->addSeparator();
    miExit = Named(n1->addAction(tr("Выход"), this, &TForm1::miExitClick), "miExit");
    QMenu* n2 = menuBar()->addMenu(tr("Информация"));
    miInflowPoints = Named(
        n2->addAction(tr("Расч. точки и вихр. рамки"), this, &TForm1::btnInflowPointsInfoClick),
        "miInflowPoints");
    imChooseDiscrStep = Named(
        n2->addAction(tr("Подобрать шаг дискретности"), this, &TForm1::imChooseDiscrStepClick),
        "imChooseDiscrStep");
    N4 = Named(n2->addAction(tr("Свободные рамки"), this, &TForm1::N4Click), "N4");
    miFlux = Named(n2->addAction(tr("Расход через сечения трубы"), this, &TForm1::miFluxClick),
                   "miFlux");
    mnuRun = Named(menuBar()->addMenu(tr("Расчёт")), "mnuRun");
    miRunSteps = Named(mnuRun->addAction(tr("Выполнить шаги…"), this, &TForm1::miRunStepsClick),
                       "miRunSteps");
    miAveraging =
        Named(mnuRun->addAction(tr("Осреднение по времени…"), this, &TForm1::miAveragingClick),
              "miAveraging");
    miCapture =
        Named(mnuRun->addAction(tr("Эффективность улавливания…"), this, &TForm1::miCaptureClick),
              "miCapture");
    mnuRun->addSeparator();
    miLevel = Named(mnuRun->addAction(tr("Уровень измельчения…"), this, &TForm1::miLevelClick),
                    "miLevel");
    QMenu* order = mnuRun->addMenu(tr("Порядок шага"));
    order->setObjectName("mnuStepOrder");
    auto* orders = new QActionGroup(this);
    miStepOrder1 = Named(order->addAction(tr("1")), "miStepOrder1");
    miStepOrder2 = Named(order->addAction(tr("2 (Хойн)")), "miStepOrder2");
    for (QAction* item : {miStepOrder1, miStepOrder2}) {
        item->setCheckable(true);
        orders->addAction(item);
    }
    miStepOrder1->setChecked(true);
    connect(orders, &QActionGroup::triggered, this, [this] {
        ApplyStepOrder();
        UpdateStatus();
        // The order belongs to the case.
        UpdateTitle();
    });
    QMenu* n5 = menuBar()->addMenu(tr("Сред. скорость"));
    miAvgSpeed =
        Named(n5->addAction(tr("Задать параметры"), this, &TForm1::miAvgSpeedClick), "miAvgSpeed");
    miAvgSpeedResults =
        Named(n5->addAction(tr("Результат расчета"), this, &TForm1::miAvgSpeedResultsClick),
              "miAvgSpeedResults");
}

void TForm1::BuildControls() {
    Client = new QWidget(this);
    Client->setObjectName("Client");
    Client->resize(kClientWidth, kClientHeight);
    setCentralWidget(Client);
    anchors_ = new forms::AnchorKeeper(Client);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    const auto named = [](QWidget* w, const char* name) {
        w->setObjectName(name);
        return w;
    };
    // The left column: its group boxes one under the other, each as high as
    // its contents (the parameters' panel) or as it was drawn, 1 pixel apart
    // where they always were.
    auto* column = new QWidget(Client);
    column->setObjectName("LeftColumn");
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(kColumnX, kColumnY, 0, 0);
    stack->setSpacing(0);
    stack->setSizeConstraint(QLayout::SetFixedSize);
    const auto group = [&](const char* name, const QString& caption, QSize size, int gapAfter) {
        auto* box = new QGroupBox(caption, column);
        named(box, name);
        if (!size.isEmpty()) {
            box->setFixedSize(size);
        } else {
            box->setFixedWidth(kColumnWidth);
        }
        stack->addWidget(box);
        stack->addSpacing(gapAfter);
        return box;
    };
    const auto label = [&](QWidget* parent, const QString& caption, QRect rect,
                           Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        auto* l = new QLabel(caption, parent);
        l->setGeometry(rect);
        l->setAlignment(align);
        return l;
    };
    const auto edit = [&](QWidget* parent, const char* name, const char* text, QRect rect) {
        auto* e = new QLineEdit(text, parent);
        named(e, name);
        e->setGeometry(rect);
        return e;
    };
    // An edit box with its one-letter caption just left of it.
    const auto labelledEdit = [&](QWidget* parent, const QString& caption, const char* name,
                                  const char* text, QRect rect) {
        label(parent, caption, QRect(rect.x() - 14, rect.y(), 14, rect.height()));
        return edit(parent, name, text, rect);
    };
    const auto button = [&](QWidget* parent, const char* name, const QString& caption, QRect rect) {
        auto* b = new QPushButton(caption, parent);
        named(b, name);
        b->setGeometry(rect);
        return b;
    };

    // Parameters of the flow region, from the parameters' table; each
    // control starts with its parameter's default.
    GroupBox3 = group("GroupBox3", tr(" Параметры области течения "), QSize(), 1);
    panel_.Build(GroupBox3);
    btnSaveParams = button(GroupBox3, "btnSaveParams", tr("Применить"), QRect());
    panel_.AddApply(btnSaveParams);

    // The run of the simulation.
    GroupBox4 = group("GroupBox4", tr(" Сход и движение рамок "), QSize(kColumnWidth, 108), 0);
    label(GroupBox4, tr("Шаг по времени, c:"), QRect(8, 17, 148, 21));
    edStep = edit(GroupBox4, "edStep", "0.04", QRect(158, 17, 51, 21));
    btnStart = button(GroupBox4, "btnStart", tr("Старт"), QRect(8, 41, 44, 25));
    btnStop = button(GroupBox4, "btnStop", tr("Стоп"), QRect(53, 41, 43, 25));
    btnContinue = button(GroupBox4, "btnContinue", tr("Продолжить"), QRect(97, 41, 74, 25));
    btnStep = button(GroupBox4, "btnStep", tr("1 шаг"), QRect(172, 41, 44, 25));
    btnStop->setEnabled(false);
    btnContinue->setEnabled(false);
    lbModelStep = label(GroupBox4, "", QRect(45, 70, 80, 15));
    lbModelStep->setObjectName("lbModelStep");
    lbModelTime = label(GroupBox4, "", QRect(127, 70, 95, 15));
    lbModelTime->setObjectName("lbModelTime");
    label(GroupBox4, tr("Режим:"), QRect(8, 86, 60, 17));
    cbPrecision = new QComboBox(GroupBox4);
    named(cbPrecision, "cbPrecision");
    // In the order of PrecisionChoice.
    cbPrecision->addItems({tr("точный"), tr("быстрый (double)"), tr("дерево")});
    cbPrecision->setGeometry(QRect(70, 84, 148, 21));
    cbPrecision->setToolTip(
        tr("точный: 80 бит, одинаковый результат при любом числе потоков.\n"
           "быстрый: скорости шага в двойной точности на векторных регистрах,\n"
           "в десятки раз быстрее, результаты помечаются как double.\n"
           "дерево: быстрый, дальние кольца через дерево с допуском 1e-6\n"
           "(или допуском открытого файла); для тысяч свободных рамок."));

    // The velocity at a point.
    GroupBox1 = group("GroupBox1", tr(" Вычисление скорости в точке "), QSize(kColumnWidth, 82), 1);
    label(GroupBox1, tr("Координаты точки:"), QRect(8, 15, 200, 15));
    edSpeedX = labelledEdit(GroupBox1, "X:", "edSpeedX", "1.0", QRect(26, 31, 40, 21));
    edSpeedY = labelledEdit(GroupBox1, "Y:", "edSpeedY", "0.0", QRect(98, 31, 40, 21));
    edSpeedZ = labelledEdit(GroupBox1, "Z:", "edSpeedZ", "0.0", QRect(173, 31, 40, 21));
    btnCountSpeed = button(GroupBox1, "btnCountSpeed", tr("Вычислить"), QRect(144, 53, 75, 25));

    // The flow line.
    GroupBox2 = group("GroupBox2", tr(" Построение линии тока "), QSize(kColumnWidth, 116), 0);
    label(GroupBox2, tr("Координаты начальной точки:"), QRect(8, 15, 210, 15));
    edFlowLineX = labelledEdit(GroupBox2, "X:", "edFlowLineX", "1.0", QRect(26, 33, 40, 21));
    edFlowLineY = labelledEdit(GroupBox2, "Y:", "edFlowLineY", "0.0", QRect(99, 33, 40, 21));
    edFlowLineZ = labelledEdit(GroupBox2, "Z:", "edFlowLineZ", "0.0", QRect(173, 33, 40, 21));
    label(GroupBox2, tr("Длина:"), QRect(8, 60, 43, 21));
    edFlowLineLength = edit(GroupBox2, "edFlowLineLength", "1.0", QRect(51, 60, 43, 21));
    label(GroupBox2, tr("Шаг по-\nстроения:"), QRect(110, 56, 57, 28));
    edFlowLineStep = edit(GroupBox2, "edFlowLineStep", "0.02", QRect(167, 60, 46, 21));
    btnFlowLine = button(GroupBox2, "btnFlowLine", tr("Построить"), QRect(6, 85, 66, 25));
    btnFlowLineCoords =
        button(GroupBox2, "btnFlowLineCoords", tr("Координаты"), QRect(75, 85, 79, 25));
    btnDeleteFlowLines =
        button(GroupBox2, "btnDeleteFlowLines", tr("Удалить"), QRect(157, 85, 62, 25));

    // The column keeps its place; a column taller than the window's client
    // area (more parameters) makes the window taller, with the column's
    // margin under it as over it.
    column->adjustSize();
    anchors_->Place(column, QRect(QPoint(0, 0), column->size()));
    if (const int need = column->height() + kColumnY; need > Client->height()) {
        Client->setMinimumHeight(need);
        resize(width(), height() + need - Client->height());
    }

    // The top strip: display switches and view buttons.
    anchors_->Place(label(Client, tr("Показывать:"), QRect(243, 1, 100, 13)),
                    QRect(243, 1, 100, 13));
    const auto check = [&](const char* name, const QString& caption, QRect rect) {
        auto* c = new QCheckBox(caption, Client);
        named(c, name);
        c->setChecked(true);
        anchors_->Place(c, rect);
        return c;
    };
    CheckBox1 = check("CheckBox1", tr("дискретизацию"), QRect(242, 14, 110, 17));
    cbShowTube = check("cbShowTube", tr("трубу"), QRect(242, 29, 71, 17));
    cbShowFreeFrames = check("cbShowFreeFrames", tr("своб. рамки"), QRect(362, 14, 95, 17));
    cbShowFlowLines = check("cbShowFlowLines", tr("линии тока"), QRect(362, 29, 95, 17));
    QLabel* label5 = label(Client, tr("Точка\nобзора"), QRect(541, 7, 75, 26),
                           Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned to the view buttons, with room to its left for a longer
    // caption.
    label5->setWordWrap(true);
    anchors_->Place(label5, QRect(541, 7, 75, 26));
    const auto picture = [&](const char* name, const QIcon& icon, QRect rect) {
        auto* b = new QToolButton(Client);
        named(b, name);
        b->setIcon(icon);
        b->setIconSize(QSize(16, 16));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        anchors_->Place(b, rect);
        return b;
    };
    QStyle* s = style();
    btnViewLeft =
        picture("btnViewLeft", s->standardIcon(QStyle::SP_ArrowLeft), QRect(619, 10, 23, 22));
    btnViewUp = picture("btnViewUp", s->standardIcon(QStyle::SP_ArrowUp), QRect(641, 0, 23, 22));
    SpeedButton1 =
        picture("SpeedButton1", s->standardIcon(QStyle::SP_ArrowDown), QRect(641, 21, 23, 22));
    btnViewRight =
        picture("btnViewRight", s->standardIcon(QStyle::SP_ArrowRight), QRect(663, 10, 23, 22));
    anchors_->Place(label(Client, tr("Масштаб"), QRect(718, 16, 50, 13)), QRect(718, 16, 50, 13));
    SpeedButton4 = picture("SpeedButton4", MagnifierIcon(true), QRect(769, 0, 23, 22));
    SpeedButton3 = picture("SpeedButton3", MagnifierIcon(false), QRect(769, 21, 23, 22));

    // The 3D view and its frame follow the window's size.
    Bevel1 = new QFrame(Client);
    named(Bevel1, "Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    anchors_->Place(Bevel1, QRect(240, 47, 737, 552), forms::akAll);
    GLSceneViewer1 = new scene::SceneView(Client);
    named(GLSceneViewer1, "GLSceneViewer1");
    anchors_->Place(GLSceneViewer1, QRect(245, 51, 729, 543), forms::akAll);
    GLSceneViewer1->setScene(&view_.Scene());

    connect(btnSaveParams, &QPushButton::clicked, this, &TForm1::btnSaveParamsClick);
    for (QCheckBox* box : panel_.Checks()) {
        connect(box, &QCheckBox::clicked, this, &TForm1::cbHasInflowClick);
    }
    connect(btnStart, &QPushButton::clicked, this, &TForm1::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TForm1::btnStopClick);
    connect(btnContinue, &QPushButton::clicked, this, &TForm1::btnContinueClick);
    connect(btnStep, &QPushButton::clicked, this, &TForm1::btnStepClick);
    connect(cbPrecision, &QComboBox::currentIndexChanged, this, &TForm1::cbPrecisionChange);
    connect(btnCountSpeed, &QPushButton::clicked, this, &TForm1::btnCountSpeedClick);
    connect(btnFlowLine, &QPushButton::clicked, this, &TForm1::btnFlowLineClick);
    connect(btnFlowLineCoords, &QPushButton::clicked, this, &TForm1::btnFlowLineCoordsClick);
    connect(btnDeleteFlowLines, &QPushButton::clicked, this, &TForm1::btnDeleteFlowLinesClick);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);
    connect(cbShowTube, &QCheckBox::clicked, this, &TForm1::cbShowTubeClick);
    connect(cbShowFreeFrames, &QCheckBox::clicked, this, &TForm1::cbShowFreeFramesClick);
    connect(cbShowFlowLines, &QCheckBox::clicked, this, &TForm1::cbShowFlowLinesClick);
    scene::SceneView* view = GLSceneViewer1;
    connect(btnViewLeft, &QToolButton::clicked, view, &scene::SceneView::btnViewLeftClick);
    connect(btnViewRight, &QToolButton::clicked, view, &scene::SceneView::btnViewRightClick);
    connect(btnViewUp, &QToolButton::clicked, view, &scene::SceneView::btnViewUpClick);
    connect(SpeedButton1, &QToolButton::clicked, view, &scene::SceneView::SpeedButton1Click);
    connect(SpeedButton4, &QToolButton::clicked, view, &scene::SceneView::SpeedButton4Click);
    connect(SpeedButton3, &QToolButton::clicked, view, &scene::SceneView::SpeedButton3Click);
    // The run inputs and the view belong to the case: the title follows them.
    for (QLineEdit* e : {edStep, edSpeedX, edSpeedY, edSpeedZ, edFlowLineX, edFlowLineY,
                         edFlowLineZ, edFlowLineLength, edFlowLineStep}) {
        connect(e, &QLineEdit::textChanged, this, &TForm1::UpdateTitle);
    }
    connect(view, &scene::SceneView::viewChanged, this, &TForm1::UpdateTitle);
}

void TForm1::FormCreate() {
    // Every number the window reads or writes uses "." (the number rule of
    // core does so whatever the locale; Qt's own conversions follow this).
    QLocale::setDefault(QLocale::c());
    // The model was built, discretized and solved with the default
    // parameters when it was made; draw it.
    AfterRebuild();
    RebuildRecentMenu();
    std::string message;
    files_.SetStartCase(CurrentCase(message));
}

void TForm1::AfterRebuild() {
    lbModelStep->clear();
    lbModelTime->clear();
    view_.Scene().RefreshScene(model_);
    GLSceneViewer1->sceneChanged();
}

void TForm1::ShowError(const QString& text) {
    forms::ShowMessage(this, text);
}

void TForm1::FillPanel(const TubeParams& params) {
    panel_.Fill(params);
}

PanelInput TForm1::ReadPanel() const {
    PanelInput panel = PanelInput::Defaults();
    // A parameter without a control on the panel (the disk's, set by a case
    // file or the batch tool) keeps the model's value.
    for (const ParamInfo& info : ParamTable()) {
        const ParamValueType value = ParamValue(model_.Params(), info);
        if (const std::int32_t* i = std::get_if<std::int32_t>(&value)) {
            panel.text(info.name) = std::to_string(*i);
        } else if (const Real* r = std::get_if<Real>(&value)) {
            panel.text(info.name) = FormatShortest(*r);
        }
    }
    panel_.Read(panel);
    return panel;
}

void TForm1::btnSaveParamsClick() {
    if (HoldDuringStep(&TForm1::btnSaveParamsClick)) {
        return;
    }
    const Result<TubeParams> checked = CheckPanel(ReadPanel());
    if (!checked.ok()) {
        ShowError(Q(checked.message()));
        return;
    }
    // Parameters other than the applied ones are no level of the case; the
    // same ones applied again keep it.
    InstallParams(*checked, std::nullopt, *checked == model_.Params() ? level_ : 0);
}

bool TForm1::InstallParams(const TubeParams& params, std::optional<Real> dt, std::int32_t level) {
    // A singular system leaves the model, the picture and the captions as
    // they were; the run is given up only for a model that solves.
    TubeModel next = model_.CopyForStep();
    if (next.ApplyParams(params) != SolveStatus::Solved) {
        ShowError(Msg(kSingularSystemMessage));
        return false;
    }
    if (!ConfirmDiscardRun()) {
        return false;
    }
    if (dt) {
        FillPanel(params);
        edStep->setText(Q(FormatShortest(*dt)));
    }
    model_ = std::move(next);
    files_.ForgetState();
    SetLevel(level, dt.value_or(levelDt_));
    AfterRebuild();
    // The rebuild restarted the averages; the axis moves with the face.
    ApplyAveraging();
    // The tracers start over with the window's setup, if it still fits.
    ApplyTracers();
    UpdateTitle();
    RestartSeries();
    return true;
}

void TForm1::cbHasInflowClick() {
    panel_.FollowChecks();
}

void TForm1::btnCountSpeedClick() {
    // Reads the model without changing it and so is not held back during a step: asked then, it
    // answers for the last finished step, which model_ still holds.
    const Result<T3dPoint> checked =
        CheckProbeInput(Text(edSpeedX), Text(edSpeedY), Text(edSpeedZ));
    if (!checked.ok()) {
        ShowError(Q(checked.message()));
        return;
    }
    forms::ShowMessage(this, Q(ProbeMessage(model_, *checked)));
}

void TForm1::btnInflowPointsInfoClick() {
    forms_.Form2->ShowReport(CalcPointsReport(model_));
}

void TForm1::btnFlowLineClick() {
    const Result<FlowLineRequest> checked =
        CheckFlowLineInput(Text(edFlowLineX), Text(edFlowLineY), Text(edFlowLineZ),
                           Text(edFlowLineLength), Text(edFlowLineStep));
    if (!checked.ok()) {
        ShowError(Q(checked.message()));
        return;
    }
    const FlowLineRequest& r = *checked;
    const T3dPointArray points = TraceFlowLine(model_, r.start, r.length, r.step);
    view_.Scene().AddFlowLine(points);
    exports_.AddFlowLine(points);
    GLSceneViewer1->sceneChanged();
    forms_.fFlowLineCoords->SetLines(FlowLineCoordsLines(points));
}

void TForm1::btnDeleteFlowLinesClick() {
    view_.Scene().DeleteFlowLines();
    exports_.ClearFlowLines();
    GLSceneViewer1->sceneChanged();
}

void TForm1::btnFlowLineCoordsClick() {
    // exec() is modal. NextRunStep sees a modal window and starts no further step until it is
    // closed, so a run pauses behind this list.
    forms_.fFlowLineCoords->exec();
}

void TForm1::miAvgSpeedClick() {
    // The dialog stores its settings in model_, so it waits for the end of a step for the same
    // reason as btnSaveParamsClick. During a run it then opens between two steps.
    if (HoldDuringStep(&TForm1::miAvgSpeedClick)) {
        return;
    }
    if (forms_.frmAvgSpeed->ShowAndStore(model_)) {
        UpdateTitle();
    }
}

void TForm1::miAvgSpeedResultsClick() {
    forms_.frmAvgSpeedResults->ShowReport(AvgSpeedResultsReport(model_));
}

void TForm1::N4Click() {
    // This and the other reports take their text from model_ as it is at the click; an open report
    // does not follow the steps of a later run.
    forms_.frmFreeVortexes->ShowReport(FreeFramesReport(model_));
}

void TForm1::miFluxClick() {
    forms_.frmFlux->ShowReport(FluxReport(model_));
}

void TForm1::imChooseDiscrStepClick() {
    forms_.frmDiscrStepInfo->ShowTexts(DiscrStepInfo(model_));
}

void TForm1::ApplySwitch(void (scene::TubeScene::*show)(bool), const QCheckBox* box) {
    (view_.Scene().*show)(box->isChecked());
    GLSceneViewer1->sceneChanged();
    UpdateTitle();
}

void TForm1::CheckBox1Click() {
    ApplySwitch(&scene::TubeScene::ShowDiscretization, CheckBox1);
}

void TForm1::cbShowTubeClick() {
    ApplySwitch(&scene::TubeScene::ShowTube, cbShowTube);
}

void TForm1::cbShowFreeFramesClick() {
    ApplySwitch(&scene::TubeScene::ShowFreeFrames, cbShowFreeFrames);
}

void TForm1::cbShowFlowLinesClick() {
    ApplySwitch(&scene::TubeScene::ShowFlowLines, cbShowFlowLines);
}

void TForm1::miExitClick() {
    // Goes through closeEvent like the window's own close button: a step under way is finished
    // first, and ConfirmClose can still keep the window open.
    close();
}

Windows CreateWindows() {
    Windows w;
    // The main window has to come first, because the windows below take it as their owner. It
    // alone is held by a unique_ptr; the others are plain pointers and are not deleted through
    // Windows.
    w.Form1 = std::make_unique<TForm1>();
    TForm1* owner = w.Form1.get();
    w.forms.Form2 = new forms::TForm2(owner);
    w.forms.frmDiscrStepInfo = new forms::TfrmDiscrStepInfo(owner);
    w.forms.fFlowLineCoords = new forms::TfFlowLineCoords(owner);
    w.forms.frmFreeVortexes = new forms::TfrmFreeVortexes(owner);
    // The flux report has no class of its own. Its title and layout are passed to the general
    // report form here, and its object name is set by hand for the same reason.
    w.forms.frmFlux = new forms::TReportForm(
        owner, {TForm1::tr("Расход через сечения трубы"), QSize(585, 429), QRect(8, 8, 569, 385),
                forms::MemoScrollBars::Both, QRect(502, 399, 75, 25)});
    w.forms.frmFlux->setObjectName(QStringLiteral("frmFlux"));
    w.forms.frmAvgSpeed = new forms::TfrmAvgSpeed(owner);
    w.forms.frmAvgSpeedResults = new forms::TfrmAvgSpeedResults(owner);
    w.forms.frmParaViewExport = new forms::TfrmParaViewExport(owner);
    w.forms.frmFieldExport = new forms::TfrmFieldExport(owner);
    w.forms.frmRunSteps = new forms::TfrmRunSteps(owner);
    w.forms.frmAveraging = new forms::TfrmAveraging(owner);
    w.forms.frmVelocityMap = new forms::TfrmVelocityMap(owner);
    w.forms.frmPlots = new forms::TfrmPlots(owner);
    w.forms.frmCentreline = new forms::TfrmCentreline(owner);
    w.forms.frmCapture = new forms::TfrmCapture(owner);
    w.forms.frmCaptureChart = new forms::TfrmCaptureChart(owner);
    QObject::connect(w.forms.frmCaptureChart, &forms::TfrmCaptureChart::frozenRequested, owner,
                     &TForm1::FrozenCaptureClick);
    // Called last, when the pointers are filled in. Code that may run before this, such as
    // AveragingFor, tests the window pointers for null and falls back to default ranges and grids.
    owner->SetForms(w.forms);
    return w;
}

bool SetUpApplication() {
    return SetUpApplication(Language::Russian);
}

// Has to run before CreateWindows: menus and labels fetch their texts once, while they are built,
// and would keep the earlier language. A false result means that some texts were not loaded; the
// name, version and icon are set by then, and the program can go on.
bool SetUpApplication(Language language) {
    // The name message boxes take as their title (applicationDisplayName()
    // falls back to it). Not set as the display name: the xcb platform appends
    // a display name to every window title, and the main window's caption is
    // to read exactly TForm1::kCaption (tests/main/x11_title.sh).
    QApplication::setApplicationName(QStringLiteral("Tarvelon"));
    QApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
    // The desktop finds the window's entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QApplication::setWindowIcon(ApplicationIcon());
    if (language == Language::English) {
        // Qt's own texts are English already: nothing of Qt's is loaded.
        if (!i18n::InstallEnglishTexts()) {
            qWarning("tarvelon: the English texts could not be loaded; the window stays Russian");
            return false;
        }
        // Reached only when the texts are installed. After a failure the language is left unset
        // here, so the program's messages do not turn English beside a Russian window.
        SetLanguage(Language::English);
        return true;
    }
    // The source texts are Russian, so none of the program's own have to be loaded. The language
    // is set before Qt's texts are tried, and it holds even if those are not found.
    SetLanguage(Language::Russian);
    if (!forms::LoadQtTranslations()) {
        qWarning(
            "tarvelon: Qt's Russian texts (qtbase_ru.qm) not found in %s; Qt's buttons and "
            "file dialogs stay English",
            qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        return false;
    }
    return true;
}

}  // namespace tarvelon::ui
