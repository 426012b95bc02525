// The recent files: the case files and checkpoints last opened or saved, most
// recent first, at most kMaxRecentFiles. They are kept in the user's settings,
// so every window of the program, now and in later sessions, sees one list.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class QSettings;

namespace tarvelon::ui {

// At most this many recent files are kept.
inline constexpr int kMaxRecentFiles = 8;

class RecentFiles {
  public:
    struct Entry {
        QString path;  // absolute
        bool checkpoint = false;
        bool operator==(const Entry&) const = default;
    };

    // The list in the user's settings of the program.
    RecentFiles() = default;
    // The list in this settings file (INI) instead.
    explicit RecentFiles(QString settingsFile) : settingsFile_(std::move(settingsFile)) {}

    // The list as kept now: entries without a path are skipped, and no more
    // than kMaxRecentFiles are read.
    std::vector<Entry> List() const;
    QStringList Paths() const;
    // The file, made absolute, goes first; an entry of the same path, and the
    // oldest beyond the limit, go.
    void Add(const QString& path, bool checkpoint) const;
    // The entries of this path, as List gives it, go.
    void Remove(const QString& path) const;

  private:
    void Store(const std::vector<Entry>& list) const;
    std::unique_ptr<QSettings> Open() const;

    QString settingsFile_;
};

}  // namespace tarvelon::ui
