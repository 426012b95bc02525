// Answers the modal windows a test opens, from the event loop, while the test
// itself waits inside exec().
//
// Steps run in order. Each waits until the active modal widget is one it
// accepts, then acts on it. The act is queued rather than run from the
// polling timer, so it may open a modal box of its own (a click on a button
// that shows a message) and the next step answers that box.
//
// A watchdog closes every modal widget still open after the time limit and
// marks the script as timed out, so an unanswered or unexpected window fails
// the test instead of hanging it.
//
// File dialogs are answered through the widgets of Qt's own dialog: a test
// that opens one sets Qt::AA_DontUseNativeDialogs before its application is
// made (initMain), so that no desktop's dialog takes its place.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace tarvelon::forms::test {

class ModalScript {
  public:
    using Act = std::function<void(QWidget*)>;

    explicit ModalScript(int timeoutMs = 5000) {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        watchdog_.setSingleShot(true);
        watchdog_.setInterval(timeoutMs);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] { GiveUp(); });
        poll_.start();
        watchdog_.start();
    }
    ~ModalScript() {
        poll_.stop();
        watchdog_.stop();
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // Waits for a modal widget of type T, then runs act on it.
    template <class T>
    ModalScript& Then(std::function<void(T*)> act) {
        steps_.push_back({[](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                          [act](QWidget* w) { act(qobject_cast<T*>(w)); }});
        return *this;
    }

    bool Finished() const { return steps_.empty() && !pending_; }
    bool TimedOut() const { return timedOut_; }

  private:
    struct Step {
        std::function<bool(QWidget*)> match;
        Act act;
    };

    void Poll() {
        if (pending_ || steps_.empty()) {
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !steps_.front().match(w)) {
            return;
        }
        Act act = steps_.front().act;
        steps_.pop_front();
        pending_ = true;
        QTimer::singleShot(0, w, [this, act, w] {
            pending_ = false;
            act(w);
        });
    }

    void GiveUp() {
        timedOut_ = true;
        poll_.stop();
        for (int i = 0; i < 20; ++i) {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) {
                break;
            }
            if (auto* dialog = qobject_cast<QDialog*>(w)) {
                dialog->reject();
            } else {
                w->close();
            }
        }
    }

    QTimer poll_;
    QTimer watchdog_;
    std::deque<Step> steps_;
    bool pending_ = false;
    bool timedOut_ = false;
};

// Answers the next file dialog with this file or folder, as a person would:
// its parent folder, then its name typed into the name box (selectFile leaves
// a box that has the focus alone), then the dialog's own accept, as its button
// does.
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
