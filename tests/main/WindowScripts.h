// Answers to the modal windows the main window opens, for the window tests.
#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ModalScript.h"
#include "tarvelon/main/Unit1.h"

namespace tarvelon::forms::test {

// Answers the next message box with OK and keeps its text.
inline void AnswerMessage(ModalScript& script, QString* text) {
    script.Then<QMessageBox>([text](QMessageBox* box) {
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

// Answers the next file dialog with this file or folder: its parent folder,
// then its name typed into the name box (selectFile leaves a box that has the
// focus alone), then the dialog's own accept, as its button does.
inline void AnswerFileDialog(ModalScript& script, const QString& path) {
    script.Then<QFileDialog>([path](QFileDialog* d) {
        d->setDirectory(QFileInfo(path).absolutePath());
        if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(QFileInfo(path).fileName());
        }
        static_cast<QDialog*>(d)->accept();
    });
}

// Clicks a button whose handler runs a run loop, and stops the run once the
// model reaches stopAt: the click on "Стоп" is queued, so it is handled at
// the top of the next iteration, as a user's click would be (one more step
// follows it). Never hangs: after 60 s the run is stopped whatever happens,
// and the answer is false.
inline bool RunUntil(ui::TForm1* f, QPushButton* button, int stopAt) {
    const QMetaObject::Connection c =
        QObject::connect(f, &ui::TForm1::stepDone, f, [f, stopAt](int step) {
            if (step == stopAt) {
                QTimer::singleShot(0, f->btnStop, &QPushButton::click);
            }
        });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, f, [f] { f->btnStopClick(); });
    watchdog.start(60000);
    button->click();
    QObject::disconnect(c);
    return watchdog.isActive();
}

}  // namespace tarvelon::forms::test
