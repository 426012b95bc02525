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

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace tarvelon::forms::test {

// The main window's questions before it gives up a run and before it closes
// with unsaved changes (their boxes' object names).
inline constexpr const char* kDiscardQuestion = "discardQuestion";
inline constexpr const char* kSaveQuestion = "saveQuestion";

class ModalScript {
  public:
    using Act = std::function<void(QWidget*)>;

    explicit ModalScript(int timeoutMs = 5000) {
        Live().push_back(this);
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
        std::erase(Live(), this);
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

    // Waits for the question "Текущий расчёт будет потерян…", then runs act
    // on it. A script without such a step leaves that question to the
    // standing answer (StandingAnswers), which gives up the run.
    ModalScript& ThenDiscardQuestion(std::function<void(QMessageBox*)> act) {
        steps_.push_back({[](QWidget* w) { return IsQuestion(w, kDiscardQuestion); },
                          [act](QWidget* w) { act(qobject_cast<QMessageBox*>(w)); }, true});
        return *this;
    }

    static bool IsQuestion(const QWidget* w, const char* name) {
        return qobject_cast<const QMessageBox*>(w) != nullptr &&
               w->objectName() == QLatin1String(name);
    }
    // Some script alive; some script waiting for the discard question next.
    static bool AnyLive() { return !Live().empty(); }
    // (A script whose act is queued still holds the box it took.)
    static bool AnyWantsDiscardQuestion() {
        return std::any_of(Live().begin(), Live().end(), [](const ModalScript* s) {
            return s->pending_ || (!s->steps_.empty() && s->steps_.front().discardQuestion);
        });
    }

    bool Finished() const { return steps_.empty() && !pending_; }
    bool TimedOut() const { return timedOut_; }

  private:
    struct Step {
        std::function<bool(QWidget*)> match;
        Act act;
        bool discardQuestion = false;
    };

    static std::vector<ModalScript*>& Live() {
        static std::vector<ModalScript*> live;
        return live;
    }

    void Poll() {
        if (pending_ || steps_.empty()) {
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !steps_.front().match(w)) {
            return;
        }
        // The discard question is only for a step that asks for it.
        if (IsQuestion(w, kDiscardQuestion) && !steps_.front().discardQuestion) {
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

// The answers every test gets without asking, from the event loop, so that
// the tests written before the main window asked these questions go on as
// they did: "Не сохранять" to "Текущий расчёт будет потерян…" unless a
// script waits for it (ThenDiscardQuestion), and "Нет" to "Сохранить
// изменения?" while no script runs. Started with the application.
class StandingAnswers {
  public:
    // The discard questions answered so far.
    static int DiscardsAnswered() { return Count(); }

    static void Start() {
        static bool started = false;
        if (started) {
            return;
        }
        started = true;
        auto* poll = new QTimer(QCoreApplication::instance());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [] { Poll(); });
        poll->start();
    }

  private:
    static int& Count() {
        static int count = 0;
        return count;
    }
    static bool& Pending() {
        static bool pending = false;
        return pending;
    }
    static void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (Pending() || w == nullptr || !w->isVisible()) {
            return;
        }
        QMessageBox::ButtonRole role;
        if (ModalScript::IsQuestion(w, kDiscardQuestion) &&
            !ModalScript::AnyWantsDiscardQuestion()) {
            role = QMessageBox::DestructiveRole;
            ++Count();
        } else if (ModalScript::IsQuestion(w, kSaveQuestion) && !ModalScript::AnyLive()) {
            // No script runs: none holds it.
            role = QMessageBox::NoRole;
        } else {
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(w);
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == role) {
                Pending() = true;
                QTimer::singleShot(0, QCoreApplication::instance(),
                                   [button = QPointer<QAbstractButton>(b)] {
                                       Pending() = false;
                                       if (button) {
                                           button->click();
                                       }
                                   });
                return;
            }
        }
    }
};

inline void StartStandingAnswers() {
    StandingAnswers::Start();
}
Q_COREAPP_STARTUP_FUNCTION(StartStandingAnswers)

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
