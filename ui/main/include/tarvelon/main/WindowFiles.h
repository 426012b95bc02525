// The main window's files: the case or checkpoint it is tied to, the case as
// last opened or saved and as the window started, the step whose run state
// was last written or read, the recent files and the recovery file. It holds
// what the title, the question on closing and the question before giving up
// a run are decided by; the window reads the controls into a case and asks
// it. No widget of its own.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "tarvelon/io/CaseFile.h"
#include "tarvelon/main/RecentFiles.h"
#include "tarvelon/main/RecoveryFile.h"

namespace tarvelon::ui {

class WindowFiles {
  public:
    // The case the window would save now; nothing when an input does not
    // read. Called only when the answer depends on it.
    using CaseNow = std::function<std::optional<CaseData>()>;

    WindowFiles() = default;
    // With the recent files and the recovery file elsewhere (tests).
    WindowFiles(RecentFiles recent, RecoveryFile recovery)
        : recent_(std::move(recent)), recovery_(std::move(recovery)) {}

    // The file the window is tied to (empty when none) and whether it is a
    // checkpoint.
    const QString& Path() const { return path_; }
    bool IsCheckpoint() const { return checkpoint_; }
    // Tied to `path` (empty: to none) with `saved` as its saved case; a file
    // goes first in the recent files.
    void TieTo(const QString& path, bool checkpoint, std::optional<CaseData> saved);
    // The case last opened or saved (nothing before any).
    const std::optional<CaseData>& SavedCase() const { return saved_; }
    void SetStartCase(std::optional<CaseData> start) { start_ = std::move(start); }

    // Unsaved changes, the title's "*": restored from the recovery file and
    // not saved since, or a file whose case now differs from its saved one
    // (or does not read).
    bool Modified(const CaseNow& now) const;
    // What closing asks about: Modified, and for a window tied to no file a
    // case changed since the window started (the view alone is no change).
    bool Unsaved(const CaseNow& now) const;
    // The caption, " — " and the file's name when tied to one, "*" when
    // modified.
    QString Title(const QString& caption, bool modified) const;
    // Where a file dialog starts: the folder of the window's file, else the
    // home folder.
    QString StartFolder() const;

    // The run state written or read at `step`; forgotten when the run begins
    // anew.
    void StateKeptAt(std::int32_t step) { stateSavedAt_ = step; }
    void ForgetState() { stateSavedAt_.reset(); }
    // Whether a run at `step` may be given up without asking: nothing run
    // yet, or nothing since its state was written or read.
    bool RunKept(std::int32_t step) const { return step == 0 || stateSavedAt_ == step; }

    // Restored from the recovery file and not saved since.
    bool Recovered() const { return recovered_; }
    void SetRecovered(bool recovered) { recovered_ = recovered; }
    // A crash's recovery file kept for the next start (the window was started
    // with a file); the window's first write of its own ends that.
    void KeepLeftRecovery(bool keep) { keepLeftRecovery_ = keep; }
    // At a normal close: the recovery file removed unless kept.
    void RemoveRecovery() const;

    RecentFiles& Recent() { return recent_; }
    RecoveryFile& Recovery() { return recovery_; }

  private:
    QString path_;
    bool checkpoint_ = false;
    std::optional<CaseData> saved_;  // as last opened or saved
    std::optional<CaseData> start_;  // as the window started
    std::optional<std::int32_t> stateSavedAt_;
    bool keepLeftRecovery_ = false;
    bool recovered_ = false;
    RecentFiles recent_;
    RecoveryFile recovery_;
};

}  // namespace tarvelon::ui
