// What the chart windows share: axes with titles, ranges that never collapse,
// the files to save asked for and the atomic writes of a picture or a text
// with a message naming the file on failure.
#pragma once

#include <QChart>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QValueAxis>
#include <QWidget>
#include <functional>
#include <string>

namespace tarvelon::forms {

// A chart window: not modal, the window font, a maximize button and no help
// button.
void SetUpChartWindow(QDialog* window, const QString& name, const QString& title);

// The two buttons of a chart window, "Сохранить изображение" and
// "Сохранить данные", named btnSaveImage and btnSaveData.
void MakeSaveButtons(QDialog* window, QPushButton*& image, QPushButton*& data);

// A value axis with its title, added to the chart at the side given.
QValueAxis* AddAxis(QChart* chart, Qt::Alignment side, const QString& title);

// lo..hi, widened a little when the two are equal so the axis stays usable,
// then to round numbers.
void SetAxisRange(QValueAxis* axis, double lo, double hi);

// "Сохранить изображение" and "Сохранить данные" of a chart window: the file
// asked for (PNG, CSV), then given to save; nothing when cancelled.
void AskAndSaveImage(QWidget* parent, const std::function<bool(const QString&)>& save);
void AskAndSaveData(QWidget* parent, const std::function<bool(const QString&)>& save);

// The widget as drawn, into a PNG file written atomically; false after a
// message naming the file.
bool SaveWidgetPng(QWidget* parent, QWidget* area, const QString& path);

// The text written atomically; false after a message naming the file.
bool SaveText(QWidget* parent, const QString& path, const std::string& text);

}  // namespace tarvelon::forms
