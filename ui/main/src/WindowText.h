// Conversions between the window's texts and the layers below, shared by the
// main window's source files.
#pragma once

#include <QLineEdit>
#include <QString>
#include <string>

namespace tarvelon::ui {

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

inline std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

inline std::string Path(const QString& path) {
    return path.toStdString();
}

}  // namespace tarvelon::ui
