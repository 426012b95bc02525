// Conversions between the window's texts and the layers below, and the
// window's questions, shared by the main window's source files.
#pragma once

#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <initializer_list>
#include <string>
#include <utility>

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

// The window menu item of the file output named by its batch option (the
// outputs table's), in the window's language.
QString OutputMenuItem(const char* option);

// The object named as the member that keeps it, so that it is found by its
// name (findChild) as a control is.
template <class T>
T* Named(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

// The questions' object names, by which the window tests tell them apart.
inline constexpr const char* kDiscardQuestionName = "discardQuestion";
inline constexpr const char* kSaveQuestionName = "saveQuestion";

// A modal question with the given buttons; the role of the one pressed
// (RejectRole when the box was closed otherwise). The box carries `name` as
// its objectName.
inline QMessageBox::ButtonRole Ask(
    QWidget* parent, const QString& text,
    std::initializer_list<std::pair<QString, QMessageBox::ButtonRole>> buttons,
    const char* name = nullptr) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::NoButton, parent);
    if (name != nullptr) {
        box.setObjectName(QLatin1String(name));
    }
    for (const auto& [caption, role] : buttons) {
        QPushButton* b = box.addButton(caption, role);
        if (role == QMessageBox::RejectRole) {
            box.setEscapeButton(b);
        }
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.buttonRole(clicked) : QMessageBox::RejectRole;
}

}  // namespace tarvelon::ui
