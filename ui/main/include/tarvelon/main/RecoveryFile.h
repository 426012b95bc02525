// The recovery file: a checkpoint written while a run goes on, so that a run
// cut short by a crash can be taken up at the next start. A run writes it
// every IntervalSeconds of running and when it stops; a normal exit removes
// it, and a file found at the start is what a crash left.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <optional>
#include <string>

#include "tarvelon/io/CaseFile.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon::ui {

class RecoveryFile {
  public:
    // $XDG_STATE_HOME/tarvelon/recovery.json when XDG_STATE_HOME is an
    // absolute path, else ~/.local/state/tarvelon/recovery.json.
    static QString DefaultPath();
    // Seconds of running between two writes: TARVELON_RECOVERY_INTERVAL (a
    // whole number, 0 = after every step), else 60.
    static int DefaultInterval();

    // At the default path and interval, as the environment says now.
    RecoveryFile() : RecoveryFile(DefaultPath(), DefaultInterval()) {}
    RecoveryFile(QString path, int intervalSeconds)
        : path_(std::move(path)), intervalSeconds_(intervalSeconds) {}

    const QString& Path() const { return path_; }
    int IntervalSeconds() const { return intervalSeconds_; }

    // A run has started: its running time counts from now.
    void RunStarted() { clock_.start(); }
    // The interval has passed since the run started or the file was last
    // written.
    bool Due() const;
    // The text written atomically, its folder made if need be; the interval
    // counts again from now. A fault is only reported (on stderr): the run
    // goes on without its recovery file.
    bool Write(const std::string& text);
    void Remove() const;

    // What a run that did not end normally left.
    struct LeftRun {
        Checkpoint checkpoint;
        TubeModel model;  // restored from the checkpoint
        QDateTime written;
    };
    // The file's checkpoint and its model restored in the precision `mode`
    // says (RestoreModel); nothing when there is no file. A file that does
    // not read as a checkpoint, or whose model cannot be restored, is removed.
    std::optional<LeftRun> ReadLeft(EvaluationMode mode) const;

  private:
    QString path_;
    int intervalSeconds_;
    QElapsedTimer clock_;  // running time since the run's start or the last write
};

}  // namespace tarvelon::ui
