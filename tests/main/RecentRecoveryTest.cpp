// The recent files' list and the recovery file on their own, without a
// window: the list's order, repeats, limit and a hand-edited settings file;
// the recovery file's path rule, its interval and when a run is due to write
// it; the window's files concern (WindowFiles): what the title's "*", the
// question on closing and the question before giving up a run are decided by.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "tarvelon/main/RecentFiles.h"
#include "tarvelon/main/RecoveryFile.h"
#include "tarvelon/main/WindowFiles.h"

using namespace tarvelon::ui;

namespace {

// An environment variable set, or unset for a null value, until the end of
// the scope.
class EnvScope {
  public:
    EnvScope(const char* name, const QString& value) : name_(name), old_(qgetenv(name)) {
        had_ = qEnvironmentVariableIsSet(name);
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value.toLocal8Bit());
        }
    }
    ~EnvScope() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

  private:
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

}  // namespace

class RecentRecoveryTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;

    QString File(const QString& name) const { return dir_.filePath(name); }
    // A list of its own in a fresh settings file.
    RecentFiles FreshList(const QString& name) const {
        QFile::remove(File(name));
        return RecentFiles(File(name));
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Most recent first; a file added again moves to the front with its new
    // kind instead of showing twice; the oldest go beyond the limit.
    void recentOrderRepeatsAndLimit() {
        const RecentFiles recent = FreshList("order.ini");
        QVERIFY(recent.List().empty());
        recent.Add(File("a.json"), false);
        recent.Add(File("b.json"), false);
        recent.Add(File("c.json"), false);
        recent.Add(File("a.json"), true);
        const std::vector<RecentFiles::Entry> expected{
            {File("a.json"), true}, {File("c.json"), false}, {File("b.json"), false}};
        QVERIFY(recent.List() == expected);

        for (int i = 0; i < kMaxRecentFiles + 2; ++i) {
            recent.Add(File(QString("n%1.json").arg(i)), false);
        }
        QStringList newest;
        for (int i = kMaxRecentFiles + 1; i >= 2; --i) {
            newest << File(QString("n%1.json").arg(i));
        }
        QCOMPARE(recent.Paths(), newest);
        // Another list on the same settings sees the same files.
        QCOMPARE(RecentFiles(File("order.ini")).Paths(), newest);
    }

    // A relative path is kept absolute; removing takes out that entry only,
    // and an unlisted path changes nothing.
    void recentPathsAndRemoval() {
        const RecentFiles recent = FreshList("remove.ini");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        recent.Add(QStringLiteral("rel.json"), false);
        QVERIFY(QDir::setCurrent(previous));
        recent.Add(File("x.json"), true);
        QCOMPARE(recent.Paths(), QStringList({File("x.json"), File("rel.json")}));
        recent.Remove(File("nothing.json"));
        QCOMPARE(recent.Paths(), QStringList({File("x.json"), File("rel.json")}));
        recent.Remove(File("x.json"));
        QCOMPARE(recent.Paths(), QStringList({File("rel.json")}));
    }

    // A settings file edited by hand: entries without a path are skipped and
    // no more than the limit is read, so the menu stays bounded.
    void recentHandEditedSettings() {
        const QString ini = File("edited.ini");
        QFile::remove(ini);
        {
            QSettings s(ini, QSettings::IniFormat);
            s.beginWriteArray(QStringLiteral("recent"), 20);
            for (int i = 0; i < 20; ++i) {
                s.setArrayIndex(i);
                s.setValue(QStringLiteral("path"), i == 1 ? QString() : File(QString::number(i)));
            }
            s.endArray();
        }
        const std::vector<RecentFiles::Entry> list = RecentFiles(ini).List();
        QCOMPARE(static_cast<int>(list.size()), kMaxRecentFiles);
        QCOMPARE(list[0].path, File("0"));
        QCOMPARE(list[1].path, File("2"));
        QVERIFY(!list[0].checkpoint);
    }

    void recoveryPath_data() {
        QTest::addColumn<QString>("stateHome");  // null: unset
        QTest::addColumn<QString>("expected");   // "~" stands for HOME
        QTest::newRow("absolute XDG_STATE_HOME") << "/srv/state"
                                                 << "/srv/state/tarvelon/recovery.json";
        QTest::newRow("relative XDG_STATE_HOME ignored") << "state"
                                                         << "~/.local/state/tarvelon/recovery.json";
        QTest::newRow("empty XDG_STATE_HOME") << ""
                                              << "~/.local/state/tarvelon/recovery.json";
        QTest::newRow("no XDG_STATE_HOME") << QString() << "~/.local/state/tarvelon/recovery.json";
    }
    void recoveryPath() {
        QFETCH(QString, stateHome);
        QFETCH(QString, expected);
        const EnvScope home("HOME", dir_.path());
        const EnvScope state("XDG_STATE_HOME", stateHome);
        expected.replace(QStringLiteral("~"), dir_.path());
        QCOMPARE(RecoveryFile::DefaultPath(), expected);
        QCOMPARE(RecoveryFile().Path(), expected);
    }

    void recoveryInterval_data() {
        QTest::addColumn<QString>("value");  // null: unset
        QTest::addColumn<int>("seconds");
        QTest::newRow("unset") << QString() << 60;
        QTest::newRow("after every step") << "0" << 0;
        QTest::newRow("whole number") << "15" << 15;
        QTest::newRow("negative") << "-5" << 60;
        QTest::newRow("not whole") << "1.5" << 60;
        QTest::newRow("not a number") << "soon" << 60;
    }
    void recoveryInterval() {
        QFETCH(QString, value);
        QFETCH(int, seconds);
        const EnvScope interval("TARVELON_RECOVERY_INTERVAL", value);
        QCOMPARE(RecoveryFile::DefaultInterval(), seconds);
        QCOMPARE(RecoveryFile().IntervalSeconds(), seconds);
    }

    // Due once the interval has run since the run's start, and again only an
    // interval after each write; the folder is made on the first write.
    void recoveryDueAndWrite() {
        const QString path = File("state/tarvelon/recovery.json");
        RecoveryFile every(path, 0);
        QVERIFY(!every.Due());  // no run yet
        every.RunStarted();
        QVERIFY(every.Due());

        RecoveryFile recovery(path, 1);
        recovery.RunStarted();
        QVERIFY(!recovery.Due());
        QTest::qWait(1100);
        QVERIFY(recovery.Due());
        QVERIFY(recovery.Write("{}\n"));
        QVERIFY(!recovery.Due());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("{}\n"));
        recovery.Remove();
        QVERIFY(!QFile::exists(path));
    }

    // Modified and Unsaved over the states a window can be in: tied to a
    // file or not, restored from the recovery file, the case as it reads now
    // (nothing: an input does not read) against the saved and starting ones.
    void filesModifiedAndUnsaved() {
        using tarvelon::CaseData;
        CaseData base;
        CaseData changed = base;
        changed.params.TubeLength = 1.5;
        // Only the view differs from the start: no change to keep.
        CaseData turned = base;
        turned.view = tarvelon::ViewState{};
        turned.view->sceneScale = 2;
        struct Row {
            const char* name;
            bool tied;
            bool recovered;
            std::optional<CaseData> now;
            bool modified;
            bool unsaved;
        };
        const Row rows[] = {
            {"tied, as saved", true, false, base, false, false},
            {"tied, changed", true, false, changed, true, true},
            {"tied, an input unread", true, false, std::nullopt, true, true},
            {"untied, as started", false, false, base, false, false},
            {"untied, changed", false, false, changed, false, true},
            {"untied, view turned only", false, false, turned, false, false},
            {"untied, an input unread", false, false, std::nullopt, false, true},
            {"recovered, as saved", false, true, base, true, true},
        };
        for (const Row& r : rows) {
            WindowFiles files(FreshList("files.ini"), RecoveryFile(File("files-rec.json"), 60));
            files.SetStartCase(base);
            files.TieTo(r.tied ? File("case.json") : QString(), false, base);
            files.SetRecovered(r.recovered);
            int asked = 0;
            const WindowFiles::CaseNow now = [&] {
                ++asked;
                return r.now;
            };
            QVERIFY2(files.Modified(now) == r.modified, r.name);
            QVERIFY2(files.Unsaved(now) == r.unsaved, r.name);
            if (r.recovered) {
                // Decided without reading the controls.
                QCOMPARE(asked, 0);
            }
        }
    }

    // The title names the tied file and marks changes; a file goes first in
    // the recent files; dialogs start in its folder.
    void filesTitleRecentAndFolder() {
        WindowFiles files(FreshList("title.ini"), RecoveryFile(File("title-rec.json"), 60));
        QCOMPARE(files.Title("T", false), QString("T"));
        QCOMPARE(files.Title("T", true), QString("T*"));
        QCOMPARE(files.StartFolder(), QDir::homePath());
        files.TieTo(File("run.json"), true, std::nullopt);
        QCOMPARE(files.Title("T", true), QString("T — run.json*"));
        QCOMPARE(files.StartFolder(), QFileInfo(File("run.json")).absolutePath());
        QCOMPARE(files.Recent().List().size(), std::size_t{1});
        QVERIFY(files.Recent().List()[0].checkpoint);
        // Tied to none (a recovered run): the list keeps what it had.
        files.TieTo(QString(), true, std::nullopt);
        QCOMPARE(files.Recent().List().size(), std::size_t{1});
        QCOMPARE(files.Title("T", false), QString("T"));
    }

    // A run may be given up without asking at step 0 and at the step whose
    // state was written or read, until the run begins anew; a crash's
    // recovery file is kept at close only while the window has written none.
    void filesRunKeptAndRecovery() {
        WindowFiles files(FreshList("kept.ini"), RecoveryFile(File("kept-rec.json"), 0));
        QVERIFY(files.RunKept(0));
        QVERIFY(!files.RunKept(3));
        files.StateKeptAt(3);
        QVERIFY(files.RunKept(3));
        QVERIFY(!files.RunKept(4));
        files.ForgetState();
        QVERIFY(!files.RunKept(3));

        QVERIFY(files.Recovery().Write("{}\n"));
        files.KeepLeftRecovery(true);
        files.RemoveRecovery();
        QVERIFY(QFile::exists(files.Recovery().Path()));
        files.KeepLeftRecovery(false);
        files.RemoveRecovery();
        QVERIFY(!QFile::exists(files.Recovery().Path()));
    }

    // A place that cannot be written (under a plain file) gives false and
    // leaves no file.
    void recoveryWriteFailure() {
        QFile blocker(File("plain"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RecoveryFile recovery(File("plain/tarvelon/recovery.json"), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("plain"));
        QVERIFY(!recovery.Write("{}\n"));
        QVERIFY(!QFile::exists(recovery.Path()));
    }
};

QTEST_GUILESS_MAIN(RecentRecoveryTest)
#include "RecentRecoveryTest.moc"
