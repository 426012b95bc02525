// The window as the desktop starts it: the file given on the command line and
// the files dropped on it (a case or a run's state, chosen by the file's
// format, with the messages of "Открыть…" and "Открыть состояние
// расчёта…"), a crash's recovery file kept when a file was given, and the
// program's icon, desktop id and "Справка → О программе".
//
// The program runs with HOME, XDG_STATE_HOME and XDG_CONFIG_HOME in a
// temporary folder of its own, so the user's settings and recovery file are
// never touched.
#include <QAction>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <functional>

#include "ModalScript.h"
#include "WindowScripts.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/io/CaseFile.h"
#include "tarvelon/io/FileIO.h"
#include "tarvelon/io/Json.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/model/Evaluation.h"

using namespace tarvelon::forms::test;  // the window scripts
using namespace tarvelon;
using namespace tarvelon::ui;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

void WriteText(const QString& path, const std::string& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// The window given the file as the command line gives it.
void OpenAtStart(TForm1* f, const QString& path) {
    f->OpenStartupFile(path);
}

// The file dragged onto the window and dropped there; the window opens it
// once the drop is over.
void DropOn(TForm1* f, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
    enter.setAccepted(false);
    QApplication::sendEvent(f, &enter);
    QVERIFY2(enter.isAccepted(), "the window refused the drag of a file");
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(f, &drop);
    QTest::qWait(200);
}

}  // namespace

// Takes the file URLs the window would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

class DesktopTest : public QObject {
    Q_OBJECT

  private:
    Windows w;
    TForm1* f = nullptr;
    QTemporaryDir files;

    QString File(const QString& name) const { return files.filePath(name); }

    static Windows NewWindows() {
        Windows n = CreateWindows();
        n.Form1->show();
        if (!QTest::qWaitForWindowExposed(n.Form1.get())) {
            qFatal("window not shown");
        }
        return n;
    }

    // What a refused file must leave as it was: the model, the panel, the
    // title and the file the window is tied to.
    static QString Fingerprint(TForm1* form) {
        QString out = Q(ModelJson(form->Model())) + form->windowTitle() + form->FilePath();
        for (const QLineEdit* e : form->findChildren<QLineEdit*>()) {
            out += e->objectName() + "=" + e->text() + ";";
        }
        return out;
    }

  private slots:
    void initTestCase() { QVERIFY(files.isValid()); }

    void init() {
        w = NewWindows();
        f = w.Form1.get();
    }

    void cleanup() {
        w = {};
        f = nullptr;
    }

    // Good and bad files, given at the start and dropped on the window: a
    // case and a checkpoint open as their menu items open them; a file that
    // does not read, is no JSON or has another format gives the one message
    // "Открыть…" gives, and the window keeps its default model.
    void filesOpenByTheirFormat() {
        CaseData longer;
        longer.params.TubeLength = 1.2L;
        WriteText(File("case.json"), WriteCase(longer));
        {
            Windows source = NewWindows();
            QVERIFY(StepOnce(source.Form1.get()));
            QVERIFY(StepOnce(source.Form1.get()));
            std::string message;
            WriteText(File("state.json"), WriteCheckpoint(*source.Form1->CurrentCase(message),
                                                          CaptureRunState(source.Form1->Model())));
        }
        WriteText(File("bad.json"), "{\"format\": \"tarvelon-case\", ");
        std::string other = WriteCase(longer);
        other.replace(other.find("tarvelon-case"), 13, "tarvelon-sweep");
        WriteText(File("other.json"), other);
        const QString missing = File("no-such-file.json");

        const struct {
            const char* name;
            bool opens;
            bool checkpoint;
            QString message;  // of a refused file
        } cases[] = {
            {"case.json", true, false, {}},
            {"state.json", true, true, {}},
            {"bad.json", false, false, Q(FileMessage(File("bad.json").toStdString(), "не JSON"))},
            {"other.json", false, false,
             Q(FileMessage(File("other.json").toStdString(),
                           "неизвестный формат (ожидался tarvelon-case)"))},
            {"no-such-file.json", false, false, Q(ReadTextFile(missing.toStdString()).message())},
        };
        const std::function<void(TForm1*, const QString&)> ways[] = {OpenAtStart, DropOn};
        for (const auto& c : cases) {
            for (int way = 0; way < 2; ++way) {
                const QString what = QString("%1, %2").arg(c.name, way == 0 ? "start" : "drop");
                Windows fresh = NewWindows();
                TForm1* form = fresh.Form1.get();
                const QString before = Fingerprint(form);
                const QString path = File(c.name);
                const QString shown = OneMessage([&] { ways[way](form, path); });
                if (c.opens) {
                    QVERIFY2(shown == "<no message box>", qPrintable(what + ": " + shown));
                    QCOMPARE(form->FilePath(), path);
                    QCOMPARE(form->FileIsCheckpoint(), c.checkpoint);
                    QVERIFY2(form->windowTitle().endsWith(" — " + QFileInfo(path).fileName()),
                             qPrintable(what + ": " + form->windowTitle()));
                    if (c.checkpoint) {
                        QCOMPARE(form->Model().ModelStep, 2);
                    } else {
                        QCOMPARE(Edit(form, "edTubeLength")->text(), QString("1.2"));
                        QVERIFY(form->Model().Params().TubeLength == 1.2L);
                        QCOMPARE(form->Model().ModelStep, 0);
                    }
                } else {
                    QVERIFY2(shown == c.message, qPrintable(what + ": " + shown));
                    QVERIFY2(Fingerprint(form) == before, qPrintable(what));
                    // Still usable: a step goes.
                    QVERIFY(StepOnce(form));
                }
            }
        }
    }

    // A drag of no file, or of two, is not taken.
    void onlyOneLocalFileIsTaken() {
        QMimeData text;
        text.setText("case.json");
        QMimeData two;
        two.setUrls({QUrl::fromLocalFile(File("a.json")), QUrl::fromLocalFile(File("b.json"))});
        QMimeData remote;
        remote.setUrls({QUrl("https://example.org/case.json")});
        for (QMimeData* data : {&text, &two, &remote}) {
            QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, data, Qt::LeftButton, {});
            enter.setAccepted(false);
            QApplication::sendEvent(f, &enter);
            QVERIFY(!enter.isAccepted());
        }
    }

    // A file on the command line wins over the offer of a crash's recovery
    // file, which is kept for the next start without a file.
    void aStartFileKeepsTheRecoveryFile() {
        const QString recovery = RecoveryFile::DefaultPath();
        QVERIFY(QDir().mkpath(QFileInfo(recovery).absolutePath()));
        std::string message;
        WriteText(recovery, WriteCheckpoint(*f->CurrentCase(message), CaptureRunState(f->Model())));
        WriteText(File("start.json"), WriteCase(CaseData{}));

        Windows started = NewWindows();
        {
            // Neither a question nor a message.
            ModalScript guard(1000);
            QVERIFY(started.Form1->OpenStartupFile(File("start.json")));
            QTest::qWait(100);
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
        QVERIFY(started.Form1->close());
        started = {};
        QVERIFY(QFileInfo::exists(recovery));

        // The next start without a file offers it.
        Windows next = NewWindows();
        QString question;
        {
            ModalScript script;
            script.Then<QMessageBox>([&question](QMessageBox* box) {
                question = box->text();
                box->reject();
            });
            next.Form1->OfferRecovery();
            QVERIFY(script.Finished());
        }
        QVERIFY(question.startsWith("Восстановить незавершённый расчёт от "));
        QVERIFY(next.Form1->close());
        QVERIFY(!QFileInfo::exists(recovery));
    }

    // "Справка → О программе" names the version, the build, the fast mode's
    // vector path and Qt; the application carries its icon and desktop id.
    void aboutIconAndDesktopId() {
        QMenu* help = nullptr;
        for (QAction* a : f->menuBar()->actions()) {
            if (a->text() == "Справка") {
                help = a->menu();
            }
        }
        QVERIFY(help != nullptr);
        QVERIFY(help->actions().contains(Item(f, "miAbout")));
        QCOMPARE(Item(f, "miAbout")->text(), QString("О программе"));
        QString title, text;
        {
            ModalScript script;
            script.Then<QMessageBox>([&](QMessageBox* box) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            });
            Item(f, "miAbout")->trigger();
            QVERIFY(script.Finished());
        }
        QCOMPARE(title, QString("О программе"));
        for (const QString& part :
             {QString("Tarvelon ") + kProgramVersion, QString("Сборка: ") + kBuildType,
              QString(VectorPathName()), QString("Qt ") + qVersion()}) {
            QVERIFY2(text.contains(part), qPrintable(part + " not in " + text));
        }
        QCOMPARE(QGuiApplication::desktopFileName(), QString(kDesktopId));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 48, 256}) {
            QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
        }
        QVERIFY(!f->windowIcon().isNull());
    }

    // "Справка → Руководство" (F1) opens the manual's local copy; without
    // one it says where it looked and opens nothing.
    void manualOpensItsLocalCopy() {
        QTemporaryDir dir;
        const QString index = dir.filePath("index.html");
        WriteText(index, "<html></html>");
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        qputenv("TARVELON_MANUAL", index.toLocal8Bit());
        QCOMPARE(Item(f, "miManual")->text(), QString("Руководство"));
        QCOMPARE(Item(f, "miManual")->shortcut(), QKeySequence(QKeySequence::HelpContents));
        Item(f, "miManual")->trigger();
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(index)});

        const QString missing = dir.filePath("none/index.html");
        qputenv("TARVELON_MANUAL", missing.toLocal8Bit());
        QString text;
        {
            ModalScript script;
            script.Then<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                box->accept();
            });
            Item(f, "miManual")->trigger();
            QVERIFY(script.Finished());
        }
        QVERIFY2(text.startsWith("Руководство не найдено") && text.contains(missing),
                 qPrintable(text));
        QCOMPARE(catcher.urls.size(), 1);
        QDesktopServices::unsetUrlHandler("file");
        qunsetenv("TARVELON_MANUAL");
    }
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QApplication app(argc, argv);
    SetUpApplication();
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopTest.moc"
