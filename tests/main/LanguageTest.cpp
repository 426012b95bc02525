// The window in the language chosen at start (TARVELON_LANG through
// ChooseLanguage: CTest runs this binary once with TARVELON_LANG=en and once
// without it): every window the program has is shown at its default size and
// looked over. No label, button, check box, group box title, list or menu bar
// may cut its text off, in either language; in English no Russian text may be
// left in a window title, caption, tooltip, placeholder, list item, menu item,
// chart title, axis title or series name (the menu "Язык / Language" and its
// "Русский" excepted). The choice itself (the order of --lang, TARVELON_LANG,
// the saved choice and Russian, the menu) is tested here too.
#include <QAbstractAxis>
#include <QAbstractButton>
#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>
#include <chrono>
#include <thread>

#include "WindowScripts.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/fieldmap/uVelocityMap.h"
#include "tarvelon/main/LanguageChoice.h"
#include "tarvelon/main/Unit1.h"
#include "tarvelon/picture/FieldPicture.h"

using namespace tarvelon;
using namespace tarvelon::ui;
using namespace tarvelon::forms::test;

namespace {

bool HasCyrillic(const QString& text) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(cyrillic);
}

// The language menu names itself and Russian in Russian on purpose.
bool Excepted(const QString& text) {
    return text == QStringLiteral("Язык / Language") || text == QStringLiteral("Русский");
}

QString Describe(const QObject* o) {
    const QString name = o->objectName().isEmpty() ? QStringLiteral("?") : o->objectName();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(o->metaObject()->className()), name);
}

// What the whole text of a widget needs, against what it has: a label's and
// a box's size hint (a label that wraps: the height its width needs), a push
// button's text with the style's margins (its size hint has a minimum width
// of the style's, not of the text), a group box's title.
std::optional<QString> Clipped(QWidget* w) {
    const auto tooNarrow = [&](int need, const QString& text) -> std::optional<QString> {
        if (need > w->width()) {
            return QStringLiteral("%1 \"%2\": needs %3 px, has %4")
                .arg(Describe(w), text)
                .arg(need)
                .arg(w->width());
        }
        return std::nullopt;
    };
    if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && !l->text().isEmpty()) {
        if (l->wordWrap()) {
            const int need = l->heightForWidth(l->width());
            if (need > l->height()) {
                return QStringLiteral("%1 \"%2\": wrapped, needs %3 px of height, has %4")
                    .arg(Describe(w), l->text())
                    .arg(need)
                    .arg(l->height());
            }
            return std::nullopt;
        }
        return tooNarrow(l->sizeHint().width(), l->text());
    }
    if (auto* b = qobject_cast<QPushButton*>(w); b != nullptr && !b->text().isEmpty()) {
        const int margins = 2 * (b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) / 2 +
                                 b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        return tooNarrow(b->fontMetrics().horizontalAdvance(b->text()) + margins + icon, b->text());
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w);
        b != nullptr && qobject_cast<QToolButton*>(w) == nullptr && !b->text().isEmpty()) {
        return tooNarrow(b->sizeHint().width(), b->text());
    }
    if (auto* g = qobject_cast<QGroupBox*>(w); g != nullptr && !g->title().isEmpty()) {
        // The title starts a frame's margin in and keeps one at its end.
        return tooNarrow(g->fontMetrics().horizontalAdvance(g->title()) + 16, g->title());
    }
    if (auto* c = qobject_cast<QComboBox*>(w); c != nullptr && c->count() > 0) {
        return tooNarrow(c->sizeHint().width(), c->currentText());
    }
    // A chart's legend elides the names it has no room for: its drawn texts
    // are then not the names.
    if (auto* view = qobject_cast<QChartView*>(w);
        view != nullptr && view->chart()->legend()->isVisible()) {
        const QLegend* legend = view->chart()->legend();
        QStringList names;
        for (const QLegendMarker* m : legend->markers()) {
            names << m->label();
        }
        QList<QGraphicsItem*> items = legend->childItems();
        while (!items.isEmpty()) {
            const QGraphicsItem* item = items.takeFirst();
            items << item->childItems();
            const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
            if (text != nullptr && item->isVisible() && !text->toPlainText().isEmpty() &&
                !names.contains(text->toPlainText())) {
                return QStringLiteral("%1 legend: \"%2\" drawn for one of \"%3\"")
                    .arg(Describe(w), text->toPlainText(), names.join(QStringLiteral("\", \"")));
            }
        }
    }
    return std::nullopt;
}

// Every text a person reads on the widget itself.
QStringList TextsOf(QWidget* w) {
    QStringList texts{w->toolTip()};
    if (w->isWindow()) {
        texts << w->windowTitle();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        texts << l->text();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        texts << b->text();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        texts << g->title();
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        texts << e->placeholderText();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i) {
            texts << c->itemText(i);
        }
    } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
        for (int r = 0; r < t->rowCount(); ++r) {
            for (int c = 0; c < t->columnCount(); ++c) {
                if (const QTableWidgetItem* item = t->item(r, c)) {
                    texts << item->text();
                }
            }
        }
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i) {
            texts << list->item(i)->text();
        }
    } else if (auto* view = qobject_cast<QChartView*>(w)) {
        const QChart* chart = view->chart();
        texts << chart->title();
        for (const QAbstractAxis* axis : chart->axes()) {
            texts << axis->titleText();
        }
        for (const QAbstractSeries* series : chart->series()) {
            texts << series->name();
        }
    }
    return texts;
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

    Windows w;
    TForm1* f = nullptr;
    bool english = false;

    // The problems of one window as shown now: its cut-off texts and, in
    // English, its Russian ones.
    QStringList Look(QWidget* window) {
        QStringList problems;
        const auto russian = [&](const QObject* o, const QString& text) {
            if (english && HasCyrillic(text) && !Excepted(text)) {
                problems << QStringLiteral("%1: Russian text \"%2\"").arg(Describe(o), text);
            }
        };
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* c : widgets) {
            if (!c->isVisibleTo(window) || (c != window && c->window() != window)) {
                continue;
            }
            if (const std::optional<QString> clipped = Clipped(c)) {
                problems << *clipped;
            }
            for (const QString& text : TextsOf(c)) {
                russian(c, text);
            }
        }
        for (const QAction* a : window->findChildren<QAction*>()) {
            russian(a, a->text());
            russian(a, a->toolTip());
        }
        for (const QMenu* m : window->findChildren<QMenu*>()) {
            russian(m, m->title());
        }
        return problems;
    }

    // A picture of the window where TARVELON_SCREENSHOT_DIR says, if it does.
    void Shoot(QWidget* window, const char* name) const {
        const QString dir = qEnvironmentVariable("TARVELON_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            window->grab().save(QStringLiteral("%1/%2-%3.png")
                                    .arg(dir, QString::fromLatin1(name),
                                         english ? QStringLiteral("en") : QStringLiteral("ru")));
        }
    }

    void Expect(QWidget* window) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QStringList problems = Look(window);
        if (!problems.isEmpty()) {
            QFAIL(qPrintable(QStringLiteral("%1:\n  %2")
                                 .arg(Describe(window), problems.join(QStringLiteral("\n  ")))));
        }
    }

  private slots:
    void initTestCase() {
        english = ChooseLanguage(std::nullopt) == Language::English;
        QVERIFY(SetUpApplication(ChooseLanguage(std::nullopt)));
        QCOMPARE(CurrentLanguage() == Language::English, english);
        w = CreateWindows();
        f = w.Form1.get();
    }

    // The main window after a step (its captions and status bar filled), its
    // menus included; the menu bar shows every menu (no overflow button).
    void mainWindow() {
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QTest::mouseClick(Button(f, "btnStep"), Qt::LeftButton);
        QVERIFY(WaitIdle(f));
        QVERIFY(!Label(f, "lbModelStep")->text().isEmpty());
        Expect(f);
        const auto* overflow = f->menuBar()->findChild<QToolButton*>();
        QVERIFY(overflow == nullptr || !overflow->isVisible());
        if (english) {
            QCOMPARE(f->windowTitle(),
                     QString("Tarvelon - Quasi-axisymmetric problem with a screen (v. %1)")
                         .arg(QString::fromLatin1(kProgramVersion)));
            QVERIFY(!HasCyrillic(TForm1::AboutText()));
        }
    }

    // The status bar at the window's default size with every field it has:
    // the run's pace in the longest mode's label, the averages, the tracers
    // in flight and the step under way; room left for a short mark more.
    void statusBarWhole() {
        CaseData c;
        c.run.averageFrom = 0;
        c.run.mode.evaluation = EvaluationMode::Tree;
        TracerSetup tracers;
        tracers.sources = {TracerSource{TracerSourceKind::Disk, 0.05L, 0.3L}};
        tracers.count = 600;
        tracers.timeLimit = 0.04L;  // the oldest ones out: η has figures
        c.run.tracers = tracers;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("status.json"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(WriteCase(c)));
        }
        QVERIFY(f->OpenCase(path));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(StepOnce(f));
        }
        f->SetStepHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
        Button(f, "btnStep")->click();
        QVERIFY(f->Stepping());
        QLabel* status = Label(f, "lbStatus");
        const QString text = status->text();
        const struct {
            const char *ru, *en;
        } fields[] = {{"Режим: быстрый, tree", "Mode: fast, tree"},
                      {"Осреднение с t = 0 с", "Averaging from t = 0 s"},
                      {"Улавливание: η = ", "Capture: η = "},
                      {", в полёте ", ", in flight "},
                      {"Расчёт шага 4…", "Computing step 4…"}};
        for (const auto& field : fields) {
            const QString shown = QString::fromUtf8(english ? field.en : field.ru);
            QVERIFY2(text.contains(shown), qPrintable(shown + " not in " + text));
        }
        Expect(f);
        // The mark of a flow that stopped changing fits on either line as well.
        const QString mark =
            QStringLiteral(" | ") + QString::fromStdString(FlowStoppedText(std::int32_t{123456}));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const int need = status->fontMetrics().horizontalAdvance(line + mark);
            QVERIFY2(need <= status->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: needs %2 px, has %3")
                                    .arg(line)
                                    .arg(need)
                                    .arg(status->contentsRect().width())));
        }
        QVERIFY(WaitIdle(f));
        f->SetStepHook({});
        Shoot(f, "main-window");
        // The charts of the run, each at its default size.
        for (const char* item : {"miCentreline", "miPlots", "miCaptureChart"}) {
            Item(f, item)->trigger();
        }
        QTest::qWait(200);
        for (QDialog* d : f->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
            if (d->isVisible()) {
                Shoot(d, d->objectName().toLatin1().constData());
                d->hide();
            }
        }
    }

    // Every secondary window (the main window's dialogs) at its own size.
    void secondaryWindows() {
        int shown = 0;
        for (QDialog* d : f->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
            Expect(d);
            d->hide();
            ++shown;
        }
        QVERIFY(shown >= 16);
    }

    // The velocity map with a map built: its status line and the picture's
    // own captions.
    void velocityMap() {
        auto* map = f->findChild<forms::TfrmVelocityMap*>();
        QVERIFY(map != nullptr);
        Item(f, "miVelocityMap")->trigger();
        QVERIFY(QTest::qWaitFor([map] { return map->Sample().has_value() && !map->Computing(); },
                                60000));
        Expect(map);
        if (english) {
            for (const picture::FieldComponent c : picture::kFieldComponents) {
                for (const auto s :
                     {picture::FieldStatistic::Instant, picture::FieldStatistic::Mean,
                      picture::FieldStatistic::Deviation}) {
                    QVERIFY2(!HasCyrillic(picture::StatisticCaption(c, s)),
                             qPrintable(picture::StatisticCaption(c, s)));
                }
            }
            for (const auto k :
                 {picture::ColorScale::Kind::Percentiles, picture::ColorScale::Kind::AllValues,
                  picture::ColorScale::Kind::Fixed}) {
                QVERIFY2(!HasCyrillic(picture::ScaleCaption(k)),
                         qPrintable(picture::ScaleCaption(k)));
            }
        }
        // A message of the window's own.
        map->edLineCount->setText(QStringLiteral("0"));
        const QString message = OneMessage([map] { map->btnAddLine->click(); });
        QVERIFY(!message.startsWith(QLatin1Char('<')));
        QCOMPARE(HasCyrillic(message), !english);
        map->hide();
    }

    // The menu "Язык / Language": its items are checked as the window speaks;
    // choosing the other one saves it and says it applies at the next start,
    // in the language chosen; choosing the current one says nothing.
    void languageMenu() {
        QAction* ru = Item(f, "miRussian");
        QAction* en = Item(f, "miEnglish");
        QCOMPARE(ru->isChecked(), !english);
        QCOMPARE(en->isChecked(), english);
        QAction* other = english ? ru : en;
        const QString said = OneMessage([other] { other->trigger(); });
        QCOMPARE(HasCyrillic(said), english);  // the other language's
        QCOMPARE(SavedLanguage(), english ? Language::Russian : Language::English);
        QAction* same = english ? en : ru;
        QCOMPARE(OneMessage([same] { same->trigger(); }), QString("<no message box>"));
        QCOMPARE(SavedLanguage(), english ? Language::English : Language::Russian);
    }

    // The picture of the velocity map follows the language set for the
    // program even where nothing installed the English texts (the batch
    // tool's --field-png). After the windows' checks: in the Russian run it
    // turns the texts English.
    void pictureFollowsLanguage() {
        QVERIFY(HasCyrillic(picture::ScaleCaption(picture::ColorScale::Kind::Fixed)) != english);
        SetLanguage(Language::English);
        QCOMPARE(picture::ScaleCaption(picture::ColorScale::Kind::Fixed),
                 QString("scale: set by hand"));
        QCOMPARE(picture::StatisticCaption(picture::FieldComponent::Speed,
                                           picture::FieldStatistic::Mean),
                 QString("mean |V|"));
    }

    // --lang, then TARVELON_LANG, then the saved choice, then Russian; an
    // unknown saved name counts as none.
    void choiceOrder() {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("settings.ini"));
        const QByteArray environment = qgetenv("TARVELON_LANG");
        const std::optional<Language> none;
        struct Case {
            std::optional<Language> commandLine;
            const char* environment;  // null: unset
            const char* saved;        // null: nothing saved
            Language expected;
        } cases[] = {
            {none, nullptr, nullptr, Language::Russian},
            {none, nullptr, "en", Language::English},
            {none, nullptr, "de", Language::Russian},
            {none, "en", nullptr, Language::English},
            {none, "ru", "en", Language::Russian},
            {none, "fr", "en", Language::English},
            {Language::Russian, "en", "en", Language::Russian},
            {Language::English, "ru", "ru", Language::English},
        };
        for (const Case& c : cases) {
            QFile::remove(settings);
            if (c.saved != nullptr) {
                QSettings(settings, QSettings::IniFormat)
                    .setValue(QStringLiteral("language"), QString::fromLatin1(c.saved));
            }
            if (c.environment != nullptr) {
                qputenv("TARVELON_LANG", c.environment);
            } else {
                qunsetenv("TARVELON_LANG");
            }
            QCOMPARE(ChooseLanguage(c.commandLine, settings), c.expected);
        }
        SaveLanguage(Language::English, settings);
        QCOMPARE(SavedLanguage(settings), Language::English);
        if (environment.isNull()) {
            qunsetenv("TARVELON_LANG");
        } else {
            qputenv("TARVELON_LANG", environment);
        }
    }
};

QTEST_MAIN(LanguageTest)
#include "LanguageTest.moc"
