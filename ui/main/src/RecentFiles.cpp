/*
 * Keeps the list of recently opened files in the settings, newest first. No copy is held in
 * memory: each call opens the settings anew, and a change reads the whole list, edits it and
 * writes it back through Store. Add puts absolute paths in, and the length is capped both on
 * reading and on adding.
 */
#include "tarvelon/main/RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace tarvelon::ui {

std::unique_ptr<QSettings> RecentFiles::Open() const {
    if (!settingsFile_.isEmpty()) {
        return std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("tarvelon"), QStringLiteral("tarvelon"));
}

std::vector<RecentFiles::Entry> RecentFiles::List() const {
    const std::unique_ptr<QSettings> s = Open();
    std::vector<Entry> list;
    const int n = s->beginReadArray(QStringLiteral("recent"));
    for (int i = 0; i < n && static_cast<int>(list.size()) < kMaxRecentFiles; ++i) {
        s->setArrayIndex(i);
        const QString path = s->value(QStringLiteral("path")).toString();
        // Entries without a path are skipped and do not count towards the limit.
        if (!path.isEmpty()) {
            list.push_back({path, s->value(QStringLiteral("checkpoint")).toBool()});
        }
    }
    s->endArray();
    return list;
}

QStringList RecentFiles::Paths() const {
    QStringList paths;
    for (const Entry& e : List()) {
        paths << e.path;
    }
    return paths;
}

void RecentFiles::Store(const std::vector<Entry>& list) const {
    const std::unique_ptr<QSettings> s = Open();
    // The old array goes first: writing two entries over five would leave the keys of the other
    // three behind.
    s->remove(QStringLiteral("recent"));
    s->beginWriteArray(QStringLiteral("recent"), static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        s->setArrayIndex(static_cast<int>(i));
        s->setValue(QStringLiteral("path"), list[i].path);
        s->setValue(QStringLiteral("checkpoint"), list[i].checkpoint);
    }
    s->endArray();
    s->sync();
}

void RecentFiles::Add(const QString& path, bool checkpoint) const {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    std::vector<Entry> list = List();
    // A file already listed moves to the front and takes the new flag instead of appearing twice.
    std::erase_if(list, [&](const Entry& e) { return e.path == absolute; });
    list.insert(list.begin(), {absolute, checkpoint});
    if (static_cast<int>(list.size()) > kMaxRecentFiles) {
        list.resize(kMaxRecentFiles);
    }
    Store(list);
}

void RecentFiles::Remove(const QString& path) const {
    std::vector<Entry> list = List();
    // Compares the path as given, so pass it as List returned it.
    if (std::erase_if(list, [&](const Entry& e) { return e.path == path; }) > 0) {
        Store(list);
    }
}

}  // namespace tarvelon::ui
