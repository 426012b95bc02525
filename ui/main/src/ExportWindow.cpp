// The main window's exports in "Файл": the ParaView series of a run, the
// velocity field on a grid of the half-plane, and the history of the runs at
// the probe points. The files themselves are written by tools (Export.h).
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>

#include "WindowText.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/forms/uFieldExport.h"
#include "tarvelon/forms/uParaViewExport.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/run/Outputs.h"

namespace tarvelon::ui {
namespace {

// The progress window's bar runs over this many parts, whatever the grid.
constexpr int kProgressParts = 1000;
// A sampling that is done sooner shows no progress window.
constexpr int kProgressDelayMs = 300;

// The outputs table's window menu items (run/src/Outputs.cpp), listed for
// the translation file; translated in this context where they are shown.
[[maybe_unused]] constexpr const char* kOutputMenuItems[] = {
    QT_TRANSLATE_NOOP("tarvelon::ui::Outputs", "Сохранить состояние расчёта…"),
    QT_TRANSLATE_NOOP("tarvelon::ui::Outputs", "Экспорт для ParaView…"),
    QT_TRANSLATE_NOOP("tarvelon::ui::Outputs", "Экспорт истории (CSV)…"),
    QT_TRANSLATE_NOOP("tarvelon::ui::Outputs", "Экспорт поля скоростей…"),
};

}  // namespace

QString OutputMenuItem(const char* option) {
    return QCoreApplication::translate("tarvelon::ui::Outputs", FileOutput(option).menuItem);
}

void TForm1::BuildExportMenu(QMenu* file) {
    file->addSeparator();
    // The items' texts are the outputs table's.
    const auto item = [](const char* option) { return OutputMenuItem(option); };
    miExportParaView = Named(file->addAction(item("--vtk"), this, &TForm1::miExportParaViewClick),
                             "miExportParaView");
    miExportField = Named(file->addAction(item("--field-csv"), this, &TForm1::miExportFieldClick),
                          "miExportField");
    miExportHistory = Named(file->addAction(item("--history"), this, &TForm1::miExportHistoryClick),
                            "miExportHistory");
}

void TForm1::SetExportEnabled(bool enabled) {
    // The velocity field only reads the model: it may be written during a run.
    miExportParaView->setEnabled(enabled);
    miExportHistory->setEnabled(enabled);
}

// --- the ParaView series ---

void TForm1::miExportParaViewClick() {
    if (Busy()) {
        return;
    }
    const QString folder = AskPath(PathKind::Folder, tr("Экспорт для ParaView"));
    if (folder.isEmpty()) {
        return;
    }
    forms_.frmParaViewExport->Load(folder);
    if (forms_.frmParaViewExport->exec() != QDialog::Accepted) {
        return;
    }
    ExportParaView(folder, forms_.frmParaViewExport->Every());
}

bool TForm1::ExportParaView(const QString& folder, int every) {
    if (Busy() || every < 0) {
        return false;
    }
    return ShowExportFailure(exports_.StartSeries(model_, Path(folder), every, level_));
}

bool TForm1::ShowExportFailure(const std::optional<std::string>& failure) {
    if (failure) {
        ShowError(Q(*failure));
    }
    return !failure;
}

bool TForm1::RestartSeries() {
    return ShowExportFailure(exports_.RestartSeries(model_, level_));
}

bool TForm1::ExportAfterStep() {
    return ShowExportFailure(exports_.AfterStep(model_));
}

void TForm1::ExportRunEnded() {
    ShowExportFailure(exports_.RunEnded(model_));
}

// --- the velocity field ---

void TForm1::miExportFieldClick() {
    forms::TfrmFieldExport* form = forms_.frmFieldExport;
    form->LoadGrid(DefaultFieldGrid(model_.Params()));
    if (form->exec() != QDialog::Accepted) {
        return;
    }
    const Result<FieldGrid> checked = form->ReadGrid();
    if (!checked.ok()) {
        ShowError(Q(checked.message()));
        return;
    }
    const bool vti = form->Kind() == forms::FieldFileKind::Vti;
    const QString path =
        AskPath(PathKind::SaveFile, tr("Экспорт поля скоростей"),
                vti ? QStringLiteral("VTI (*.vti)") : QStringLiteral("CSV (*.csv)"),
                vti ? QStringLiteral("vti") : QStringLiteral("csv"));
    if (!path.isEmpty()) {
        ExportField(path, *checked, form->Kind());
    }
}

bool TForm1::ExportField(const QString& path, const FieldGrid& grid, forms::FieldFileKind kind) {
    if (const Result<FieldGrid> checked = CheckFieldGrid(grid); !checked.ok()) {
        ShowError(Q(checked.message()));
        return false;
    }
    std::optional<FieldSample> field;
    {
        QProgressDialog progress(tr("Расчёт поля скоростей…"), tr("Отмена"), 0, kProgressParts,
                                 this);
        progress.setWindowTitle(tr("Экспорт поля скоростей"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(kProgressDelayMs);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setValue(0);
        const auto onProgress = [&progress](std::int64_t done, std::int64_t total) {
            const std::int64_t part = total > 0 ? done * kProgressParts / total : kProgressParts;
            progress.setValue(static_cast<int>(part));
            // "Отмена" and the window's repaint come through here.
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        };
        // The progress window lets events through: a step that ends meanwhile
        // replaces the model, so the field is sampled from a copy.
        const TubeModel snapshot = model_.CopyForStep();
        field = SampleField(snapshot, grid, onProgress);
    }
    if (!field) {
        return false;  // cancelled: nothing written
    }
    std::string message;
    const bool written = kind == forms::FieldFileKind::Vti
                             ? WriteFieldVti(Path(path), *field, message)
                             : WriteFieldCsv(Path(path), *field, message);
    if (!written) {
        ShowError(Q(message));
    }
    return written;
}

// --- the history ---

void TForm1::miExportHistoryClick() {
    if (Busy()) {
        return;
    }
    // The probe point is checked before a file is asked for.
    const Result<T3dPoint> probe = CheckProbeInput(Text(edSpeedX), Text(edSpeedY), Text(edSpeedZ));
    if (!probe.ok()) {
        ShowError(Q(probe.message()));
        return;
    }
    const QString path = AskPath(PathKind::SaveFile, tr("Экспорт истории"),
                                 QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    if (!path.isEmpty()) {
        StartHistory(path);
    }
}

bool TForm1::StartHistory(const QString& path) {
    if (Busy()) {
        return false;
    }
    const Result<T3dPoint> probe = CheckProbeInput(Text(edSpeedX), Text(edSpeedY), Text(edSpeedZ));
    if (!probe.ok()) {
        ShowError(Q(probe.message()));
        return false;
    }
    return ShowExportFailure(exports_.StartHistory(model_, Path(path), *probe, level_));
}

}  // namespace tarvelon::ui
