// Answers to the modal windows the main window opens, for the window tests.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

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

// Calls act, expecting exactly one message box, answered with OK; its text,
// or "<no message box>", or "<a second window>" when another modal window
// follows it.
inline QString OneMessage(const std::function<void()>& act) {
    QString text;
    {
        ModalScript script;
        AnswerMessage(script, &text);
        act();
        if (!script.Finished() || script.TimedOut()) {
            return QStringLiteral("<no message box>");
        }
    }
    QTest::qWait(50);
    if (QApplication::activeModalWidget() != nullptr) {
        return QStringLiteral("<a second window>");
    }
    return text;
}

// Lets the window's events through until no step computes and no run goes
// on; false when that has not come within the time.
inline bool WaitIdle(ui::TForm1* f, int timeoutMs = 60000) {
    return QTest::qWaitFor([f] { return !f->Busy(); }, timeoutMs);
}

// "1 шаг" and its step to the end (the step computes on the worker thread).
inline bool StepOnce(ui::TForm1* f) {
    f->btnStep->click();
    return WaitIdle(f);
}

// Clicks a button that starts a run, and stops the run once the model
// reaches stopAt: the click on "Стоп" is queued, so it is handled before the
// next step starts, as a user's click between two steps would be (that step
// still follows it). Waits until the run has ended. Never hangs: after 60 s
// the run is stopped whatever happens, and the answer is false.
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
    const bool ended = WaitIdle(f, 90000);
    QObject::disconnect(c);
    return ended && watchdog.isActive();
}

}  // namespace tarvelon::forms::test
