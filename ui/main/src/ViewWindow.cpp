// The main window's view menu ("Вид": the view presets), the picture of the
// 3D view ("Файл → Сохранить изображение…") and the menu of the windows that
// draw the flow ("Графики").
#include <QAction>
#include <QBuffer>
#include <QByteArray>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <cmath>

#include "WindowText.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uCentreline.h"
#include "tarvelon/plots/uPlots.h"
#include "tarvelon/scene/SceneView.h"

namespace tarvelon::ui {

// Builds two menus beside the Run menu and handles their items. The preset items all lead to
// ApplyViewPreset, which rewrites the camera, target, scale and tube rotation in scene_ and then
// tells GLSceneViewer1 that the scene changed. The chart items bring up windows held in forms_,
// two of which are handed model_. The picture item asks for a path, then a size, and SavePicture
// renders, encodes and writes the PNG. The builders place their entries relative to mnuRun,
// mnuFile and recentSeparator_, so those must be set up first.
void TForm1::BuildViewMenu() {
    mnuView = Named(new QMenu(tr("Вид"), this), "mnuView");
    menuBar()->insertMenu(mnuRun->menuAction(), mnuView);
    const auto preset = [this](const QString& caption, ViewPreset p) {
        // The inner lambda copies p because it runs on a later click, after this call and its
        // argument are gone.
        return mnuView->addAction(caption, this, [this, p] { ApplyViewPreset(p); });
    };
    miViewEndFace = Named(preset(tr("С торца"), ViewPreset::EndFace), "miViewEndFace");
    miViewSide = Named(preset(tr("Сбоку"), ViewPreset::Side), "miViewSide");
    miViewThreeQuarter =
        Named(preset(tr("Три четверти"), ViewPreset::ThreeQuarter), "miViewThreeQuarter");
    mnuView->addSeparator();
    miViewStartUp = Named(preset(tr("Начальный вид"), ViewPreset::StartUp), "miViewStartUp");
    miViewStartUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

    miSavePicture = Named(new QAction(tr("Сохранить изображение…"), this), "miSavePicture");
    connect(miSavePicture, &QAction::triggered, this, &TForm1::miSavePictureClick);
    mnuFile->insertAction(recentSeparator_, miSavePicture);
}

// Inserts before mnuRun just as BuildViewMenu does, so whichever builder runs later puts its menu
// nearer to Run.
void TForm1::BuildChartsMenu() {
    mnuCharts = Named(new QMenu(tr("Графики"), this), "mnuCharts");
    menuBar()->insertMenu(mnuRun->menuAction(), mnuCharts);
    miPlots = Named(mnuCharts->addAction(tr("Графики"), this, &TForm1::miPlotsClick), "miPlots");
    miVelocityMap =
        Named(mnuCharts->addAction(tr("Поле скоростей"), this, &TForm1::miVelocityMapClick),
              "miVelocityMap");
    miCentreline =
        Named(mnuCharts->addAction(tr("Скорость на оси"), this, &TForm1::miCentrelineClick),
              "miCentreline");
    miCaptureChart = Named(mnuCharts->addAction(tr("Эффективность улавливания η(x)"), this,
                                                &TForm1::miCaptureChartClick),
                           "miCaptureChart");
}

void TForm1::miPlotsClick() {
    forms_.frmPlots->show();
    // On a window that is already open show() changes nothing; raise() lifts it above the others
    // and activateWindow() asks for keyboard focus.
    forms_.frmPlots->raise();
    forms_.frmPlots->activateWindow();
}

void TForm1::miVelocityMapClick() {
    // "Построить" takes the model as it is then.
    forms_.frmVelocityMap->Follow(&model_);
    forms_.frmVelocityMap->ShowFor(model_);
    // The tracers there are, drawn on the map from the start.
    ShowTracers();
}

void TForm1::miCentrelineClick() {
    forms_.frmCentreline->Follow(&model_);
    forms_.frmCentreline->ShowFor(model_);
}

void TForm1::ApplyViewPreset(ViewPreset preset) {
    // Every preset starts from the start-up view (camera, target, scale, the
    // tube group unturned) and moves the camera round the target at the
    // start-up distance; the display switches stay.
    const scene::TubeScene startUp;
    scene_.GLCamera1.Position = startUp.GLCamera1.Position;
    scene_.GLDummyCube1.Position = startUp.GLDummyCube1.Position;
    scene_.GLCamera1.As<scene::CameraData>().SceneScale =
        startUp.GLCamera1.As<scene::CameraData>().SceneScale;
    scene_.GLBaseControl1.Rotation = startUp.GLBaseControl1.Rotation;
    // Both points come from startUp, not from scene_, so the distance d is the same however the
    // user has moved the camera, and repeated presets do not drift.
    const scene::Vec3f t = startUp.GLDummyCube1.Position;
    const scene::Vec3f c = startUp.GLCamera1.Position;
    const float d = std::sqrt((c.x - t.x) * (c.x - t.x) + (c.y - t.y) * (c.y - t.y) +
                              (c.z - t.z) * (c.z - t.z));
    // The direction from the target to the camera.
    scene::Vec3f dir{0, 0, 0};
    switch (preset) {
        case ViewPreset::EndFace:  // along the axis, facing the end face
            dir = {1, 0, 0};
            break;
        case ViewPreset::Side:  // square to the axis
            dir = {0, 0, 1};
            break;
        case ViewPreset::ThreeQuarter:  // the end face and the tube's side
            dir = {0.62f, 0.34f, 0.71f};
            break;
        // Leaves dir at zero, which is why the block below is skipped for StartUp: n would be 0
        // and the division would give no usable position.
        case ViewPreset::StartUp:
            break;
    }
    if (preset != ViewPreset::StartUp) {
        // Dividing by the length keeps the camera exactly d from the target whatever dir's length.
        // For ThreeQuarter n is about 1.002, so d = 10 gives offsets of about 6.19, 3.39 and 7.09.
        const float n = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        scene_.GLCamera1.Position = {t.x + d * dir.x / n, t.y + d * dir.y / n, t.z + d * dir.z / n};
    }
    GLSceneViewer1->sceneChanged();
    UpdateTitle();
}

// Returns true only once the file is written; failures have already been shown to the user, so a
// caller need not report them again.
bool TForm1::SavePicture(const QString& path, int scale) {
    const QImage image = GLSceneViewer1->renderImage(scale);
    std::string message;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The PNG is encoded in memory first, so a failed rendering or encoding returns before the
    // target file is touched.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        ShowError(Q(FileMessage(Path(path), Path(tr("не удалось нарисовать изображение вида")))));
        return false;
    }
    if (!WriteFileAtomically(Path(path), bytes.toStdString(), message)) {
        ShowError(Q(message));
        return false;
    }
    return true;
}

void TForm1::miSavePictureClick() {
    const QString path = AskPath(PathKind::SaveFile, tr("Сохранить изображение"),
                                 tr("Изображения PNG (*.png)"), "png");
    if (path.isEmpty()) {
        return;
    }
    const QSize s = GLSceneViewer1->surfaceSize();
    const QString once = tr("Как на экране (%1 × %2)").arg(s.width()).arg(s.height());
    // The doubled numbers match the scale of 2 passed below: an 800 × 600 surface is offered as
    // 1600 × 1200.
    const QString twice = tr("Вдвое больше (%1 × %2)").arg(2 * s.width()).arg(2 * s.height());
    // The roles serve as the answer's identifiers, so each button needs its own; Cancel and
    // closing the box both give RejectRole and end in default, with nothing saved.
    switch (Ask(this, tr("Размер изображения:"),
                {{once, QMessageBox::AcceptRole},
                 {twice, QMessageBox::ApplyRole},
                 {tr("Отмена"), QMessageBox::RejectRole}})) {
        case QMessageBox::AcceptRole:
            SavePicture(path, 1);
            break;
        case QMessageBox::ApplyRole:
            SavePicture(path, 2);
            break;
        default:
            break;
    }
}

}  // namespace tarvelon::ui
