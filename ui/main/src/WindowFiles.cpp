#include "tarvelon/main/WindowFiles.h"

#include <QDir>
#include <QFileInfo>

namespace tarvelon::ui {

void WindowFiles::TieTo(const QString& path, bool checkpoint, std::optional<CaseData> saved) {
    path_ = path;
    checkpoint_ = checkpoint;
    saved_ = std::move(saved);
    if (!path.isEmpty()) {
        recent_.Add(path, checkpoint);
    }
}

bool WindowFiles::Modified(const CaseNow& now) const {
    if (recovered_) {
        return true;
    }
    if (path_.isEmpty() || !saved_) {
        return false;
    }
    const std::optional<CaseData> current = now();
    return !current || *current != *saved_;
}

bool WindowFiles::Unsaved(const CaseNow& now) const {
    if (Modified(now)) {
        return true;
    }
    if (!path_.isEmpty() || !start_) {
        return false;
    }
    std::optional<CaseData> current = now();
    if (!current) {
        return true;
    }
    current->view = start_->view;
    return *current != *start_;
}

QString WindowFiles::Title(const QString& caption, bool modified) const {
    QString title = caption;
    if (!path_.isEmpty()) {
        title += QStringLiteral(" — ") + QFileInfo(path_).fileName();
    }
    if (modified) {
        title += QStringLiteral("*");
    }
    return title;
}

QString WindowFiles::StartFolder() const {
    return path_.isEmpty() ? QDir::homePath() : QFileInfo(path_).absolutePath();
}

void WindowFiles::RemoveRecovery() const {
    if (!keepLeftRecovery_) {
        recovery_.Remove();
    }
}

}  // namespace tarvelon::ui
