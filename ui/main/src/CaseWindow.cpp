// The main window's files: case files and checkpoints opened and saved from
// "Файл", the menu of the recent files (the list itself: RecentFiles), the
// title with its unsaved-changes mark, the question on closing, and the
// window's part of the recovery file (the file itself: RecoveryFile).
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>
#include <variant>

#include "WindowText.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/Dialogs.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Reports.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/model/FlowLines.h"
#include "tarvelon/plots/uPlots.h"
#include "tarvelon/scene/SceneView.h"

namespace tarvelon::ui {
namespace {

// "Файл "<path>": <what>", for a message of the tools that does not name it.
QString InFile(const QString& path, const std::string& what) {
    return Q(FileMessage(Path(path), what));
}

// The file as read(text) makes it, or nothing after one message box naming
// the file.
template <class T, class Read>
std::optional<T> ReadOrShow(QWidget* window, const QString& path, const Read& read) {
    // Only the second of the two failures is wrapped in InFile: the message of ReadTextFile is
    // shown as it comes, while a parser's message speaks of the content alone and needs the path
    // put before it.
    const Result<std::string> text = ReadTextFile(Path(path));
    if (!text.ok()) {
        forms::ShowMessage(window, Q(text.message()));
        return std::nullopt;
    }
    Result<T> result = read(*text);
    if (!result.ok()) {
        forms::ShowMessage(window, InFile(path, result.message()));
        return std::nullopt;
    }
    return std::move(*result);
}

// The one local file a drag carries, or an empty path.
QString DraggedFile(const QMimeData* data) {
    // Exactly one URL is taken: dragging two files gives an empty path, the same answer as for a
    // drag with no files.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl& url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// Case files and checkpoints.
const QString kJsonFilter = QStringLiteral("JSON (*.json)");

}  // namespace

// --- the case ---

ViewState TForm1::CurrentView() const {
    return view_.Capture(CheckBox1->isChecked(), cbShowTube->isChecked(),
                         cbShowFreeFrames->isChecked(), cbShowFlowLines->isChecked());
}

std::optional<CaseData> TForm1::CollectCase(std::string& message, bool lenient) const {
    const RunSettings fallback = files_.SavedCase() ? files_.SavedCase()->run : RunSettings{};
    CaseData data;
    data.params = model_.Params();
    RunSettings& run = data.run;

    const Result<Real> dt = tarvelon::ReadStepSize(Text(edStep));
    if (dt.ok()) {
        run.dt = *dt;
    } else if (lenient) {
        run.dt = fallback.dt;
    } else {
        message = Msg(kStepSizeMessage);
        return std::nullopt;
    }
    const Result<T3dPoint> probe = CheckProbeInput(Text(edSpeedX), Text(edSpeedY), Text(edSpeedZ));
    if (probe.ok()) {
        run.probe = *probe;
    } else if (lenient) {
        run.probe = fallback.probe;
    } else {
        message = probe.message();
        return std::nullopt;
    }
    const Result<FlowLineRequest> line =
        CheckFlowLineInput(Text(edFlowLineX), Text(edFlowLineY), Text(edFlowLineZ),
                           Text(edFlowLineLength), Text(edFlowLineStep));
    if (line.ok()) {
        run.flowLine = *line;
    } else if (lenient) {
        run.flowLine = fallback.flowLine;
    } else {
        message = line.message();
        return std::nullopt;
    }
    run.avgEnabled = model_.AvgSpeedEnabled;
    run.avgPoints = model_.AvgSpeedPoints;
    run.averageFrom = averageFrom_;
    run.averageEvery = averageEvery_;
    run.tracers = captureSetup_;
    run.mode = model_.GetRunMode();
    run.stepOrder = model_.GetStepOrder();
    data.view = CurrentView();
    return data;
}

std::optional<CaseData> TForm1::CurrentCase(std::string& message) const {
    return CollectCase(message, false);
}

bool TForm1::Modified() const {
    return files_.Modified(CaseNow());
}

WindowFiles::CaseNow TForm1::CaseNow() const {
    return [this] {
        std::string message;
        return CurrentCase(message);
    };
}

void TForm1::UpdateTitle() {
    if (filling_) {
        return;
    }
    const QString title = files_.Title(Caption(), Modified());
    if (windowTitle() != title) {
        setWindowTitle(title);
    }
}

void TForm1::ApplyView(const ViewState& v) {
    CheckBox1->setChecked(v.showDiscretization);
    cbShowTube->setChecked(v.showTube);
    cbShowFreeFrames->setChecked(v.showFreeFrames);
    cbShowFlowLines->setChecked(v.showFlowLines);
    view_.Apply(v);
}

// Puts a case into the controls without touching the model, which the callers have already
// changed. filling_ is held for the whole of it and must be cleared on every way out, or the title
// would stop updating.
void TForm1::FillControls(const CaseData& data) {
    filling_ = true;
    FillPanel(data.params);
    const RunSettings& run = data.run;
    edStep->setText(Q(FormatShortest(run.dt)));
    edSpeedX->setText(Q(FormatShortest(run.probe.x)));
    edSpeedY->setText(Q(FormatShortest(run.probe.y)));
    edSpeedZ->setText(Q(FormatShortest(run.probe.z)));
    edFlowLineX->setText(Q(FormatShortest(run.flowLine.start.x)));
    edFlowLineY->setText(Q(FormatShortest(run.flowLine.start.y)));
    edFlowLineZ->setText(Q(FormatShortest(run.flowLine.start.z)));
    edFlowLineLength->setText(Q(FormatShortest(run.flowLine.length)));
    edFlowLineStep->setText(Q(FormatShortest(run.flowLine.step)));
    averageFrom_ = run.averageFrom;
    averageEvery_ = run.averageEvery;
    // The view is optional in the data; without one the camera and the check boxes stay as the
    // user left them.
    if (data.view) {
        ApplyView(*data.view);
    }
    filling_ = false;
}

void TForm1::TieToFile(const QString& path, bool checkpoint) {
    std::string message;
    files_.TieTo(path, checkpoint, CurrentCase(message));
    if (!path.isEmpty()) {
        RebuildRecentMenu();
    }
    UpdateTitle();
}

// --- opening ---

bool TForm1::OpenCase(const QString& path) {
    if (Busy()) {
        return false;
    }
    const std::optional<CaseData> read = ReadOrShow<CaseData>(this, path, ReadCase);
    if (!read) {
        return false;
    }
    const CaseData& data = *read;
    // As "Применить": a singular system leaves everything as it was; the
    // run is given up only once the case is known to open.
    TubeModel next = model_.CopyForStep();
    if (next.ApplyParams(data.params) != SolveStatus::Solved) {
        ShowError(InFile(path, Msg(kSingularSystemMessage)));
        return false;
    }
    if (!ConfirmDiscardRun()) {
        return false;
    }
    model_ = std::move(next);
    files_.ForgetState();
    model_.SetAvgSpeedPoints(data.run.avgEnabled, data.run.avgPoints);
    ApplyMode(data.run.mode);
    SetStepOrder(data.run.stepOrder);
    FillControls(data);
    AfterRebuild();
    // A case averages from its T0 on the points of now; a checkpoint keeps
    // the averages and the points it was written with.
    ApplyAveraging();
    // The case's tracers (checked against its parameters when it was read).
    captureSetup_ = data.run.tracers;
    ApplyTracers();
    // A case is a level of nothing: its levels count from it.
    SetLevel(0, data.run.dt);
    files_.SetRecovered(false);
    TieToFile(path, false);
    RestartSeries();
    // The charts follow the opened run from here, not the one before it.
    if (forms_.frmPlots != nullptr) {
        forms_.frmPlots->Clear();
    }
    return true;
}

// The kind is judged by the content, as cases and checkpoints share the .json suffix. The text
// read here serves only this test: the method called reads the file again.
bool TForm1::OpenFile(const QString& path) {
    // A file that does not read, or is no checkpoint, goes to OpenCase,
    // whose checks name what is wrong with it.
    const Result<std::string> text = ReadTextFile(Path(path));
    if (text.ok() && IsCheckpointText(*text)) {
        return OpenCheckpoint(path);
    }
    return OpenCase(path);
}

bool TForm1::OpenStartupFile(const QString& path) {
    files_.KeepLeftRecovery(true);
    return OpenFile(path);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here brings no drop, so a busy window refuses the file while it
    // is still being dragged.
    if (!Busy() && !DraggedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

// The path is copied into the delayed call because the event and its data are gone by then. Busy()
// is checked again by the method that opens the file, as the window's state may have changed in
// between.
void TForm1::dropEvent(QDropEvent* event) {
    const QString path = DraggedFile(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over: the source waits for the answer, and the
    // message box of a bad file would hold it.
    QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
}

bool TForm1::InstallRestored(const Checkpoint& checkpoint, TubeModel model) {
    model_ = std::move(model);
    // A checkpoint goes on in the precision and the step order it was
    // written in.
    ShowFastMode();
    ShowStepOrder();
    FillControls(checkpoint.caseData);
    view_.Scene().RefreshScene(model_);
    view_.Scene().RedrawFreeFrames(model_);
    // A checkpoint goes on with its own tracers.
    captureSetup_ = model_.TracersSetup;
    TracersRestarted();
    GLSceneViewer1->sceneChanged();
    lbModelStep->setText(tr("Шаг: ") + Q(std::to_string(model_.ModelStep)));
    lbModelTime->setText(tr("Время: ") + Q(FormatGeneral(model_.ModelTime)));
    // "Продолжить" goes on from the restored state, at its level.
    ShowStopped();
    SetLevel(checkpoint.state.Level, checkpoint.caseData.run.dt);
    RestartSeries();
    // The charts follow the opened run from here, not the one before it.
    if (forms_.frmPlots != nullptr) {
        forms_.frmPlots->Clear();
    }
    return true;
}

bool TForm1::InstallCheckpoint(const Checkpoint& checkpoint, const QString& path) {
    Result<TubeModel> restored = RestoreModel(checkpoint, model_.GetEvaluationMode());
    if (!restored.ok()) {
        ShowError(InFile(path, restored.message()));
        return false;
    }
    if (!ConfirmDiscardRun()) {
        return false;
    }
    return InstallRestored(checkpoint, std::move(*restored));
}

bool TForm1::OpenCheckpoint(const QString& path) {
    if (Busy()) {
        return false;
    }
    const std::optional<Checkpoint> read = ReadOrShow<Checkpoint>(this, path, ReadCheckpoint);
    if (!read || !InstallCheckpoint(*read, path)) {
        return false;
    }
    files_.SetRecovered(false);
    files_.StateKeptAt(model_.ModelStep);
    TieToFile(path, true);
    return true;
}

bool TForm1::ConfirmDiscardRun() {
    // Nothing run yet, or nothing since the state was written or read.
    if (files_.RunKept(model_.ModelStep)) {
        return true;
    }
    const QString text =
        tr("Текущий расчёт будет потерян: шаг %1, время %2 с. Сохранить состояние расчёта?")
            .arg(model_.ModelStep)
            .arg(forms::Readable(model_.ModelTime));
    switch (Ask(this, text,
                {{tr("Сохранить…"), QMessageBox::YesRole},
                 {tr("Не сохранять"), QMessageBox::DestructiveRole},
                 {tr("Отмена"), QMessageBox::RejectRole}},
                kDiscardQuestionName)) {
        case QMessageBox::YesRole:
            return miSaveStateClick();
        case QMessageBox::DestructiveRole:
            return true;
        default:
            return false;
    }
}

// --- saving ---

bool TForm1::SaveCase(const QString& path) {
    return SaveFile(path, false);
}

bool TForm1::SaveCheckpoint(const QString& path) {
    return SaveFile(path, true);
}

bool TForm1::SaveFile(const QString& path, bool checkpoint) {
    std::string message;
    const std::optional<CaseData> data = CurrentCase(message);
    if (!data) {
        ShowError(Q(message));
        return false;
    }
    const std::string text =
        checkpoint ? CheckpointText(*data, model_, LevelFor(data->run.dt)) : WriteCase(*data);
    if (!WriteFileAtomically(Path(path), text, message)) {
        ShowError(Q(message));
        return false;
    }
    files_.SetRecovered(false);
    if (checkpoint) {
        files_.StateKeptAt(model_.ModelStep);
    }
    TieToFile(path, checkpoint);
    return true;
}

// --- the menu ---

QString TForm1::AskPath(PathKind kind, const QString& caption, const QString& filter,
                        const QString& suffix) {
    const QString start = files_.StartFolder();
    std::vector<forms::FileType> types;
    if (!filter.isEmpty()) {
        types.push_back({filter, suffix});
    }
    return forms::AskPath(this, kind, caption, start, types);
}

void TForm1::miOpenClick() {
    if (Busy()) {
        return;
    }
    const QString path = AskPath(PathKind::OpenFile, tr("Открыть"), kJsonFilter);
    if (!path.isEmpty()) {
        OpenCase(path);
    }
}

bool TForm1::miSaveClick() {
    if (!files_.Path().isEmpty() && !files_.IsCheckpoint()) {
        return SaveCase(files_.Path());
    }
    // A restored calculation, tied to no file, is saved with its run state
    // where the user says. A state file is never written over by "Сохранить":
    // its case goes to a file chosen.
    return files_.Path().isEmpty() && files_.IsCheckpoint() ? miSaveStateClick() : miSaveAsClick();
}

bool TForm1::miSaveAsClick() {
    const QString path = AskPath(PathKind::SaveFile, tr("Сохранить как"), kJsonFilter, "json");
    return !path.isEmpty() && SaveCase(path);
}

bool TForm1::miSaveStateClick() {
    const QString path =
        AskPath(PathKind::SaveFile, tr("Сохранить состояние расчёта"), kJsonFilter, "json");
    return !path.isEmpty() && SaveCheckpoint(path);
}

void TForm1::miOpenStateClick() {
    if (Busy()) {
        return;
    }
    const QString path = AskPath(PathKind::OpenFile, tr("Открыть состояние расчёта"), kJsonFilter);
    if (!path.isEmpty()) {
        OpenCheckpoint(path);
    }
}

void TForm1::SetOpenEnabled(bool enabled) {
    miOpen->setEnabled(enabled);
    miOpenState->setEnabled(enabled);
    for (QAction* a : recentActions_) {
        a->setEnabled(enabled);
    }
}

// --- recent files ---

void TForm1::RebuildRecentMenu() {
    for (QAction* a : recentActions_) {
        mnuFile->removeAction(a);
        delete a;
    }
    recentActions_.clear();
    const std::vector<RecentFiles::Entry> list = files_.Recent().List();
    QAction* before = mnuFile->actions().at(mnuFile->actions().indexOf(recentSeparator_) + 1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(
            QString(list[i].path).replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (list[i].checkpoint) {
            text += tr(" (состояние расчёта)");
        }
        auto* a = new QAction(text, mnuFile);
        a->setData(list[i].path);
        a->setEnabled(!Busy());
        const int index = static_cast<int>(i);
        connect(a, &QAction::triggered, this, [this, index] { OpenRecent(index); });
        mnuFile->insertAction(before, a);
        recentActions_.push_back(a);
    }
    recentSeparator_->setVisible(!list.empty());
}

void TForm1::OpenRecent(int index) {
    if (Busy()) {
        return;
    }
    const std::vector<RecentFiles::Entry> list = files_.Recent().List();
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return;
    }
    const RecentFiles::Entry file = list[static_cast<std::size_t>(index)];
    if (!QFileInfo::exists(file.path)) {
        files_.Recent().Remove(file.path);
        RebuildRecentMenu();
        ShowError(InFile(file.path, Path(tr("файла больше нет, он убран из списка"))));
        return;
    }
    if (file.checkpoint) {
        OpenCheckpoint(file.path);
    } else {
        OpenCase(file.path);
    }
}

// --- closing ---

bool TForm1::Unsaved() const {
    return files_.Unsaved(CaseNow());
}

bool TForm1::ConfirmClose() {
    if (!Unsaved()) {
        return true;
    }
    switch (Ask(this, tr("Сохранить изменения?"),
                {{tr("Да"), QMessageBox::YesRole},
                 {tr("Нет"), QMessageBox::NoRole},
                 {tr("Отмена"), QMessageBox::RejectRole}},
                kSaveQuestionName)) {
        case QMessageBox::YesRole:
            return miSaveClick();
        case QMessageBox::NoRole:
            return true;
        default:
            return false;
    }
}

// --- recovery ---

void TForm1::WriteRecovery() {
    std::string message;
    const std::optional<CaseData> data = CollectCase(message, true);
    if (!data) {
        qWarning("%s", message.c_str());
        return;
    }
    // From here the file is this window's own, removed on a normal exit.
    files_.KeepLeftRecovery(false);
    files_.Recovery().Write(CheckpointText(*data, model_, LevelFor(data->run.dt)));
}

void TForm1::OfferRecovery() {
    if (Busy()) {
        return;
    }
    std::optional<RecoveryFile::LeftRun> left =
        files_.Recovery().ReadLeft(model_.GetEvaluationMode());
    if (!left) {
        return;
    }
    const QString when = left->written.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (Ask(this, tr("Восстановить незавершённый расчёт от %1?").arg(when),
            {{tr("Да"), QMessageBox::YesRole}, {tr("Нет"), QMessageBox::NoRole}}) !=
        QMessageBox::YesRole) {
        return;
    }
    InstallRestored(left->checkpoint, std::move(left->model));
    // Tied to no file, and unsaved until saved ("Сохранить" writes a
    // checkpoint).
    files_.SetRecovered(true);
    TieToFile(QString(), true);
}

}  // namespace tarvelon::ui
