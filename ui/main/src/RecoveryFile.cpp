#include "tarvelon/main/RecoveryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <utility>

#include "tarvelon/core/Numbers.h"
#include "tarvelon/io/FileIO.h"

namespace tarvelon::ui {

QString RecoveryFile::DefaultPath() {
    // The XDG rule: a relative XDG_STATE_HOME is to be ignored.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return base + QStringLiteral("/tarvelon/recovery.json");
}

int RecoveryFile::DefaultInterval() {
    const std::optional<std::int32_t> seconds =
        ParseInt(qEnvironmentVariable("TARVELON_RECOVERY_INTERVAL").toStdString());
    // Text that is no number, or a negative one, gives 60 seconds; 0 is accepted and makes Due
    // true as soon as the clock runs.
    return seconds && *seconds >= 0 ? *seconds : 60;
}

bool RecoveryFile::Due() const {
    return clock_.isValid() && clock_.elapsed() >= qint64{intervalSeconds_} * 1000;
}

bool RecoveryFile::Write(const std::string& text) {
    std::string message;
    const bool written = QDir().mkpath(QFileInfo(path_).absolutePath()) &&
                         WriteFileAtomically(path_.toStdString(), text, message);
    if (!written) {
        qWarning("%s", message.empty() ? qPrintable(path_) : message.c_str());
    }
    // Restarted after a failed write too: a run asks Due between steps, and a full disk would
    // otherwise be tried again at each one.
    clock_.start();
    return written;
}

void RecoveryFile::Remove() const {
    QFile::remove(path_);
}

std::optional<RecoveryFile::LeftRun> RecoveryFile::ReadLeft(EvaluationMode mode) const {
    if (!QFileInfo::exists(path_)) {
        return std::nullopt;
    }
    const Result<std::string> text = ReadTextFile(path_.toStdString());
    std::optional<Checkpoint> checkpoint;
    std::optional<TubeModel> model;
    if (text.ok()) {
        Result<Checkpoint> read = ReadCheckpoint(*text);
        if (read.ok()) {
            Result<TubeModel> restored = RestoreModel(*read, mode);
            if (restored.ok()) {
                checkpoint = std::move(*read);
                model = std::move(*restored);
            }
        }
    }
    // A file that cannot be read, parsed or restored is deleted, so the next start does not meet
    // it again.
    if (!model) {
        Remove();
        return std::nullopt;
    }
    return LeftRun{std::move(*checkpoint), std::move(*model), QFileInfo(path_).lastModified()};
}

}  // namespace tarvelon::ui
