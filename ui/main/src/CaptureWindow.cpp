// The tracers in the main window: "Эффективность улавливания…" (the setup),
// the setup kept across the rebuilds, the finished tracers kept for the
// pictures, their dots in the 3D view and on the map, the chart of η(x)
// and its frozen-field estimate.
#include <QAction>
#include <QApplication>

#include "WindowText.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/forms/uCapture.h"
#include "tarvelon/io/Capture.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/plots/uCaptureChart.h"
#include "tarvelon/scene/SceneView.h"

namespace tarvelon::ui {

void TForm1::miCaptureClick() {
    if (Busy() || forms_.frmCapture == nullptr) {
        return;
    }
    forms_.frmCapture->Load(captureSetup_, model_.Params());
    if (forms_.frmCapture->exec() != QDialog::Accepted) {
        return;
    }
    const Result<std::optional<TracerSetup>> read = forms_.frmCapture->ReadSetup();
    if (!read.ok()) {
        return;
    }
    captureSetup_ = *read;
    model_.SetTracers(captureSetup_);
    TracersRestarted();
    UpdateStatus();
    // The setup belongs to the case.
    UpdateTitle();
}

void TForm1::ApplyTracers() {
    if (stepping_) {
        return;
    }
    if (captureSetup_) {
        const Result<TracerSetup> checked = CheckTracerSetup(*captureSetup_, model_.Params());
        if (!checked.ok()) {
            captureSetup_.reset();
            model_.SetTracers(std::nullopt);
            TracersRestarted();
            ShowError(tr("Меченые частицы отключены: ") + Q(checked.message()));
            return;
        }
    }
    model_.SetTracers(captureSetup_);
    TracersRestarted();
}

void TForm1::TracersRestarted() {
    trail_.Clear();
    if (forms_.frmCaptureChart != nullptr) {
        forms_.frmCaptureChart->Clear();
    }
    ShowTracers();
}

void TForm1::ShowTracers() {
    // Nothing to draw and nothing drawn: the view is left alone.
    if (model_.TracersSetup || tracersShown_) {
        scene_.RedrawTracers(model_.Tracers, trail_.Items());
        tracersShown_ = model_.TracersSetup.has_value();
        GLSceneViewer1->sceneChanged();
    }
    if (forms_.frmVelocityMap != nullptr) {
        forms_.frmVelocityMap->ShowTracers(model_.Tracers, trail_.Items());
    }
    if (forms_.frmCaptureChart != nullptr) {
        forms_.frmCaptureChart->Refresh(model_);
    }
}

void TForm1::miCaptureChartClick() {
    forms_.frmCaptureChart->show();
    forms_.frmCaptureChart->raise();
    forms_.frmCaptureChart->Refresh(model_);
}

void TForm1::FrozenCaptureClick() {
    if (!model_.TracersSetup) {
        ShowError(tr("Меченые частицы не заданы: Расчёт → Эффективность улавливания…"));
        return;
    }
    const std::optional<Real> dt = ReadStepSize();
    if (!dt) {
        return;
    }
    // The model is not the copy a step computes on: it may be read meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<CaptureFigures> frozen =
        model_.FrozenCapture(*model_.TracersSetup, *dt, kFrozenCaptureSteps);
    QApplication::restoreOverrideCursor();
    forms_.frmCaptureChart->SetFrozen(std::move(frozen));
    forms_.frmCaptureChart->Refresh(model_);
}

}  // namespace tarvelon::ui
