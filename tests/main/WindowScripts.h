// For the window tests: the main window's controls found by their names, and
// answers to the modal windows the window opens.
#pragma once

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <functional>
#include <vector>

#include "ModalScript.h"
#include "tarvelon/main/Unit1.h"

namespace tarvelon::forms::test {

// The window a control belongs to: the first window up from it that is not a
// menu (a menu is a window of its own while it is open).
inline const QObject* WindowOf(const QObject* control) {
    for (const QObject* o = control; o != nullptr; o = o->parent()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (w != nullptr && w->isWindow() && qobject_cast<const QMenu*>(w) == nullptr) {
            return w;
        }
    }
    return nullptr;
}

// A control of the main window by its name (its objectName), found as a
// person finds it: in the main window itself, not in a window it opens (some
// of those reuse a name, "SpeedButton1"). The test stops unless there is
// exactly one.
template <class T>
T* Find(const ui::TForm1* f, const char* name) {
    T* found = nullptr;
    for (T* c : f->findChildren<T*>(QString::fromLatin1(name))) {
        if (WindowOf(c) != f) {
            continue;
        }
        if (found != nullptr) {
            qFatal("two controls named %s in the main window", name);
        }
        found = c;
    }
    if (found == nullptr) {
        qFatal("no control named %s in the main window", name);
    }
    return found;
}
inline QPushButton* Button(const ui::TForm1* f, const char* name) {
    return Find<QPushButton>(f, name);
}
inline QToolButton* Tool(const ui::TForm1* f, const char* name) {
    return Find<QToolButton>(f, name);
}
inline QLineEdit* Edit(const ui::TForm1* f, const char* name) {
    return Find<QLineEdit>(f, name);
}
inline QCheckBox* Check(const ui::TForm1* f, const char* name) {
    return Find<QCheckBox>(f, name);
}
inline QComboBox* Combo(const ui::TForm1* f, const char* name) {
    return Find<QComboBox>(f, name);
}
// "Режим:": 0 точный, 1 быстрый (double), 2 дерево.
inline void ChooseMode(const ui::TForm1* f, int index) {
    Combo(f, "cbPrecision")->setCurrentIndex(index);
}
inline QLabel* Label(const ui::TForm1* f, const char* name) {
    return Find<QLabel>(f, name);
}
// A menu item.
inline QAction* Item(const ui::TForm1* f, const char* name) {
    return Find<QAction>(f, name);
}

// The recent files' items of "Файл", in their order (the items that carry a
// path).
inline std::vector<QAction*> RecentItems(const ui::TForm1* f) {
    std::vector<QAction*> items;
    for (QAction* a : Find<QMenu>(f, "mnuFile")->actions()) {
        if (a->data().isValid()) {
            items.push_back(a);
        }
    }
    return items;
}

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
    Button(f, "btnStep")->click();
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
                QTimer::singleShot(0, Button(f, "btnStop"), &QPushButton::click);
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
