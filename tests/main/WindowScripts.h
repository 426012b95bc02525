// Answers to the modal windows the main window opens, for the window tests.
#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "ModalScript.h"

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

}  // namespace tarvelon::forms::test
