#include "ChartSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <cmath>
#include <string_view>

#include "tarvelon/forms/Dialogs.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/io/FileIO.h"

namespace tarvelon::forms {

QValueAxis* AddAxis(QChart* chart, Qt::Alignment side, const QString& title) {
    // The chart owns the axis. Series are not attached here: the caller does that once they are in
    // the chart.
    auto* axis = new QValueAxis(chart);
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(axis, side);
    return axis;
}

void SetAxisRange(QValueAxis* axis, double lo, double hi) {
    // An infinite or NaN bound leaves the axis with the range it had.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return;
    }
    // Equal bounds are spread by 5 % of their size: 2 and 2 become 1.9 to 2.1. At zero that share
    // would be nothing, so 0 and 0 become -1 to 1.
    if (!(hi > lo)) {
        const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    axis->setRange(lo, hi);
    // Round ticks (0, 0.2, 0.4...) over a range that takes in lo..hi.
    axis->applyNiceNumbers();
}

bool SaveWidgetPng(QWidget* parent, QWidget* area, const QString& path) {
    const std::string name = path.toStdString();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into the buffer means a failed grab or encoding leaves the file at the path
    // untouched.
    if (!area->grab().save(&buffer, "PNG")) {
        ShowMessage(
            parent,
            QString::fromStdString(FileMessage(
                name, QCoreApplication::translate("tarvelon::forms::Charts",
                                                  "не удалось получить изображение графиков")
                          .toStdString())));
        return false;
    }
    // The size is passed along because PNG data holds zero bytes, at which a plain C string would
    // end.
    return SaveText(parent, path,
                    std::string(png.constData(), static_cast<std::size_t>(png.size())));
}

bool SaveText(QWidget* parent, const QString& path, const std::string& text) {
    std::string message;
    if (!WriteFileAtomically(path.toStdString(), text, message)) {
        ShowMessage(parent, QString::fromStdString(message));
        return false;
    }
    return true;
}

void AskAndSaveImage(QWidget* parent, const std::function<bool(const QString&)>& save) {
    const QString path =
        AskPath(parent, PathKind::SaveFile,
                QCoreApplication::translate("tarvelon::forms::Charts", "Сохранить изображение"),
                QDir::homePath(),
                {{QCoreApplication::translate("tarvelon::forms::Charts", "Изображение PNG (*.png)"),
                  QStringLiteral("png")}});
    // An empty path means the dialog was cancelled. The result of save is not used, so save itself
    // has to tell the user of a failure.
    if (!path.isEmpty()) {
        save(path);
    }
}

void AskAndSaveData(QWidget* parent, const std::function<bool(const QString&)>& save) {
    const QString path =
        AskPath(parent, PathKind::SaveFile,
                QCoreApplication::translate("tarvelon::forms::Charts", "Сохранить данные"),
                QDir::homePath(),
                {{QCoreApplication::translate("tarvelon::forms::Charts", "Таблица CSV (*.csv)"),
                  QStringLiteral("csv")}});
    if (!path.isEmpty()) {
        save(path);
    }
}

void SetUpChartWindow(QDialog* window, const QString& name, const QString& title) {
    window->setObjectName(name);
    window->setModal(false);
    window->setWindowTitle(title);
    window->setFont(WindowFont());
    // Changing window flags hides a window that is already shown, so this belongs in the
    // constructor, before the first show.
    window->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
}

void MakeSaveButtons(QDialog* window, QPushButton*& image, QPushButton*& data) {
    image = new QPushButton(
        QCoreApplication::translate("tarvelon::forms::Charts", "Сохранить изображение"), window);
    image->setObjectName(QStringLiteral("btnSaveImage"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them.
    image->setAutoDefault(false);
    data = new QPushButton(
        QCoreApplication::translate("tarvelon::forms::Charts", "Сохранить данные"), window);
    data->setObjectName(QStringLiteral("btnSaveData"));
    data->setAutoDefault(false);
}

}  // namespace tarvelon::forms
