// The four read-only windows: the calculation points report, the free frames
// report, the average speed results and the discretization step window.
#include <QFontInfo>
#include <QScrollBar>
#include <QtTest>
#include <functional>
#include <memory>

#include "ModalScript.h"
#include "tarvelon/forms/Unit2.h"
#include "tarvelon/forms/uAvgSpeedResults.h"
#include "tarvelon/forms/uDiscrStepInfo.h"
#include "tarvelon/forms/uFreeVortexes.h"
#include "tarvelon/io/Reports.h"

using namespace tarvelon;
using namespace tarvelon::forms;
using tarvelon::forms::test::ModalScript;

namespace {

// Selects one of the three windows that share TReportForm, so that the same tests can run over all
// of them through data rows.
enum class Kind { CalcPoints, FreeFrames, AvgResults };

// The caller owns the form and works with it through the base class. The final return serves only
// a value outside the enumeration.
std::unique_ptr<TReportForm> MakeForm(Kind kind) {
    switch (kind) {
        case Kind::CalcPoints:
            return std::make_unique<TForm2>();
        case Kind::FreeFrames:
            return std::make_unique<TfrmFreeVortexes>();
        case Kind::AvgResults:
            return std::make_unique<TfrmAvgSpeedResults>();
    }
    return nullptr;
}

// A free frame: a square ring of radius r at abscissa x.
TVortexFrame Ring(Real x, Real r, Real gamma) {
    // The corners lie on the Y and Z axes at distance r from the centre. Rib i runs from corner i
    // to corner (i + 1) % 4, so rib 3 leads from the last corner back to corner 0 and closes the
    // ring. RibsCount has to agree with the number of ribs added.
    TVortexFrame f;
    const T3dPoint p[4] = {MakePoint(x, r, 0), MakePoint(x, 0, r), MakePoint(x, -r, 0),
                           MakePoint(x, 0, -r)};
    for (int i = 0; i < 4; ++i) {
        f.Ribs.push_back(TRib{p[i], p[(i + 1) % 4]});
    }
    f.RibsCount = 4;
    f.Gamma = gamma;
    return f;
}

// The report each window is given by the main window, from a small model.
ReportLines ReportFor(Kind kind) {
    // The model is built once, at the first call, and shared by later calls; being const, it gives
    // the same report each time. The points and the means are lists of equal length, with the mean
    // at an index belonging to the point at that index.
    static const TubeModel model = [] {
        TubeModel m;
        m.FreeFrames = {Ring(0.45L, 0.2L, 0.0125L), Ring(0.5L, 0.25L, -123.5L)};
        m.AvgSpeedPoints = {MakePoint(0.6L, 0.1L, 0), MakePoint(-0.25L, 10.5L, 0.05L)};
        m.AvgSpeedMeans = {MakeVector(1.5L, -0.25L, 0), MakeVector(0.0625L, 2, -3)};
        m.AvgSpeedEnabled = true;
        return m;
    }();
    switch (kind) {
        case Kind::CalcPoints:
            return CalcPointsReport(model);
        case Kind::FreeFrames:
            return FreeFramesReport(model);
        case Kind::AvgResults:
            return AvgSpeedResultsReport(model);
    }
    // Reached only for a value outside the enumeration; the empty report would then fail the size
    // check in showsReportAndCloses.
    return {};
}

// Gives the text that the memo should show for these lines, for comparison with toPlainText. The
// lines are taken as UTF-8.
QString Joined(const ReportLines& lines) {
    return QString::fromStdString(JoinLines(lines));
}

// A window of fixed size has equal minimum and maximum sizes, so any difference between them means
// that it can be resized.
bool IsResizable(const QWidget* w) {
    return w->minimumSize() != w->maximumSize();
}

}  // namespace

class ReportFormsTest : public QObject {
    Q_OBJECT

  private slots:
    void layout_data();
    void layout();
    void showsReportAndCloses_data();
    void showsReportAndCloses();
    void discrStepLayout();
    void discrStepShowsLengthsAndCloses();
};

void ReportFormsTest::layout_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<QRect>("memoRect");
    QTest::addColumn<QRect>("buttonRect");
    QTest::addColumn<bool>("scrollBars");

    // The rectangles are relative to the client area. In each window the memo and the button end
    // at the same right edge, 8 pixels inside the window: here 8 + 633 and 566 + 75 both give 641
    // of 649.
    QTest::newRow("TForm2") << Kind::CalcPoints
                            << QString("Информация о расчетных точках и присоед. вихревых рамках")
                            << QSize(649, 329) << QRect(8, 8, 633, 281) << QRect(566, 296, 75, 25)
                            << true;
    QTest::newRow("TfrmFreeVortexes")
        << Kind::FreeFrames << QString("Свободные рамки") << QSize(585, 429)
        << QRect(8, 8, 569, 385) << QRect(502, 399, 75, 25) << true;
    QTest::newRow("TfrmAvgSpeedResults")
        << Kind::AvgResults << QString("Результат расчета средней скорости") << QSize(616, 367)
        << QRect(8, 8, 600, 321) << QRect(522, 334, 86, 25) << true;
}

void ReportFormsTest::layout() {
    QFETCH(Kind, kind);
    QFETCH(QString, caption);
    QFETCH(QSize, clientSize);
    QFETCH(QRect, memoRect);
    QFETCH(QRect, buttonRect);
    QFETCH(bool, scrollBars);

    std::unique_ptr<TReportForm> form = MakeForm(kind);
    QVERIFY(form->isHidden());
    QVERIFY(form->isModal());
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->size(), clientSize);
    QCOMPARE(form->Memo1->geometry(), memoRect);
    QCOMPARE(form->Button1->geometry(), buttonRect);
    QCOMPARE(form->Button1->text(), QString("Закрыть"));
    // The memo accepts typing, unlike the edits of the discretization step window, which are
    // read-only.
    QVERIFY(!form->Memo1->isReadOnly());
    QVERIFY(form->Memo1->toPlainText().isEmpty());

    // Tahoma, or a close sans-serif face where the system has no Tahoma.
    const QFontInfo windowFont(form->font());
    QCOMPARE(windowFont.pixelSize(), 11);
    QVERIFY(!windowFont.fixedPitch());
    QCOMPARE(QFontInfo(form->Button1->font()).pixelSize(), 11);
    const QFontInfo memoFont(form->Memo1->font());
    QCOMPARE(memoFont.pixelSize(), 13);
    QVERIFY(memoFont.fixedPitch());

    // Tables with scroll bars keep their lines whole; without, the text wraps.
    const Qt::ScrollBarPolicy policy = scrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    QCOMPARE(form->Memo1->horizontalScrollBarPolicy(), policy);
    QCOMPARE(form->Memo1->verticalScrollBarPolicy(), policy);
    QCOMPARE(form->Memo1->lineWrapMode(),
             scrollBars ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);

    // The text box follows all four edges, the button the right and bottom.
    QVERIFY(IsResizable(form.get()));
    // The new size is set before the window is first shown; waiting for the exposure makes sure
    // that the layout has been applied before the geometry is read.
    form->resize(clientSize + QSize(100, 60));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->size(), clientSize + QSize(100, 60));
    // adjusted moves only the right and bottom edges, so a memo of 633 by 281 becomes 733 by 341
    // at the same corner. translated moves the button without changing its size, from (566, 296)
    // to (666, 356).
    QCOMPARE(form->Memo1->geometry(), memoRect.adjusted(0, 0, 100, 60));
    QCOMPARE(form->Button1->geometry(), buttonRect.translated(100, 60));
    form->hide();
}

void ReportFormsTest::showsReportAndCloses_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("TForm2") << Kind::CalcPoints;
    QTest::newRow("TfrmFreeVortexes") << Kind::FreeFrames;
    QTest::newRow("TfrmAvgSpeedResults") << Kind::AvgResults;
}

void ReportFormsTest::showsReportAndCloses() {
    QFETCH(Kind, kind);
    std::unique_ptr<TReportForm> form = MakeForm(kind);
    const ReportLines report = ReportFor(kind);
    // Ensures that the two-line report used later is really shorter than the first one, and that
    // its two lines exist.
    QVERIFY(report.size() >= 4);

    // First opening: the report, closed with "Закрыть".
    QString shown;
    int shownLines = 0;
    bool wasVisible = false;
    {
        ModalScript script;
        // The step accepts any window derived from TReportForm, so one script serves all three
        // kinds. Results are kept in variables and checked afterwards, because a failing QVERIFY
        // inside the lambda would leave only the lambda.
        script.Then<TReportForm>([&](TReportForm* w) {
            wasVisible = w->isVisible();
            shown = w->Memo1->toPlainText();
            shownLines = w->Memo1->document()->blockCount();
            QTest::mouseClick(w->Button1, Qt::LeftButton);
        });
        // Returns only once the window is closed, so the script has to be set up before this call.
        form->ShowReport(report);
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    QVERIFY(wasVisible);
    QCOMPARE(shown, Joined(report));
    // The memo holds one block per line. A line break after the last line would add an empty block
    // and make this count too high.
    QCOMPARE(shownLines, static_cast<int>(report.size()));
    QVERIFY(form->isHidden());

    // The window is reused: a shorter report replaces the text entirely, and
    // the close box closes it as well.
    const ReportLines second(report.begin(), report.begin() + 2);
    {
        ModalScript script;
        script.Then<TReportForm>([&](TReportForm* w) {
            shown = w->Memo1->toPlainText();
            w->close();
        });
        form->ShowReport(second);
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    QCOMPARE(shown, Joined(second));
    QVERIFY(form->isHidden());
    // Closing only hides the window; its text stays until the next report.
    QCOMPARE(form->Memo1->toPlainText(), Joined(second));
}

void ReportFormsTest::discrStepLayout() {
    TfrmDiscrStepInfo form;
    QVERIFY(form.isHidden());
    QCOMPARE(form.windowTitle(), QString("Подбор шага дискретности"));
    QCOMPARE(form.size(), QSize(398, 258));
    QVERIFY(!IsResizable(&form));
    QCOMPARE(QFontInfo(form.font()).pixelSize(), 11);

    struct LabelCase {
        QLabel* label;
        QPoint at;
        const char* text;
    };
    const LabelCase labels[] = {
        {form.Label1, {15, 12}, "Шаг дискретности (h) - это расстояние, на которое отодвигаются"},
        {form.Label2, {15, 27}, "точки свободных вихревых рамок от твердой границы."},
        {form.Label3,
         {15, 46},
         "Также шаг дискретности учитывается при расчете влияния вихревой рамки на "
         "произвольную точку."},
        {form.Label4,
         {16, 73},
         "Если расстояние между некоторой точкой p и одной из точек вихревой рамки R меньше h, "
         "то влияние рамки R на точку p не учитывается."},
        {form.Label5,
         {16, 111},
         "При выборе шага дискретности можно учитывать следующие величины:"},
    };
    for (const LabelCase& c : labels) {
        QCOMPARE(c.label->text(), QString(c.text));
        QCOMPARE(c.label->pos(), c.at);
    }
    // The one-line texts fit into the window in the font it uses.
    for (QLabel* label : {form.Label1, form.Label2, form.Label6, form.Label7, form.Label8}) {
        // sizeHint gives the width that the text needs in the font in use, so a wider substitute
        // font that pushed a text past the window edge would be caught here.
        QVERIFY2(label->x() >= 0 && label->x() + label->sizeHint().width() <= form.width(),
                 qPrintable(label->objectName()));
    }
    // The wrapping texts keep their widths and are never cut off below.
    const std::pair<QLabel*, QSize> wrapping[] = {
        {form.Label3, {362, 26}}, {form.Label4, {375, 31}}, {form.Label5, {356, 26}}};
    // The width is fixed but the height is only a minimum, since another font may need more lines.
    // heightForWidth gives the height for the wrapped text at that width, and the label must not
    // be lower than that.
    for (const auto& [label, size] : wrapping) {
        QVERIFY(label->wordWrap());
        QCOMPARE(label->width(), size.width());
        QVERIFY(label->height() >= size.height());
        QVERIFY(label->height() >= label->heightForWidth(size.width()));
    }

    // The three lengths: labels ending at x = 306, read-only edits beside them.
    struct LengthCase {
        QLabel* label;
        QLineEdit* edit;
        const char* text;
        int labelTop;
        QRect editRect;
    };
    const LengthCase lengths[] = {
        {form.Label6, form.edCircleRibLength, "Длина ребра многоугольных рамок:", 146,
         QRect(312, 143, 60, 21)},
        {form.Label7, form.edCircleDistance, "Расстояние между многоугольными рамками:", 170,
         QRect(312, 167, 60, 21)},
        {form.Label8, form.edMinCalcPointRibDistance,
         "Мин. расстояние между расч. точкой и ребром вихря:", 195, QRect(312, 192, 60, 21)},
    };
    for (const LengthCase& c : lengths) {
        QCOMPARE(c.label->text(), QString(c.text));
        QCOMPARE(c.label->y(), c.labelTop);
        // Only the right edge is fixed, 6 pixels before the edits at 312. The left edge and the
        // width may vary with the font as long as they add up to 306.
        QCOMPARE(c.label->x() + c.label->width(), 306);
        QVERIFY(c.label->alignment() & Qt::AlignRight);
        QCOMPARE(c.edit->geometry(), c.editRect);
        QVERIFY(c.edit->isReadOnly());
        // The edits show this text until ShowTexts supplies the real lengths.
        QCOMPARE(c.edit->text(), QString("0.0"));
    }
    QCOMPARE(form.SpeedButton1->text(), QString("Закрыть"));
    QCOMPARE(form.SpeedButton1->geometry(), QRect(267, 220, 105, 25));
}

void ReportFormsTest::discrStepShowsLengthsAndCloses() {
    TfrmDiscrStepInfo form;
    const TubeModel model;  // the default tube
    QStringList shown;
    QString afterTyping;
    {
        ModalScript script;
        script.Then<TfrmDiscrStepInfo>([&](TfrmDiscrStepInfo* w) {
            shown = {w->edCircleRibLength->text(), w->edCircleDistance->text(),
                     w->edMinCalcPointRibDistance->text()};
            // The texts can be selected but not changed.
            QTest::keyClicks(w->edCircleRibLength, "9");
            // The key press would have put a 9 into an editable box; the text read here must still
            // be the one that was shown.
            afterTyping = w->edCircleRibLength->text();
            QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
        });
        form.ShowTexts(DiscrStepInfo(model));
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    // The three lengths follow from the default tube and are written with five decimals. A change
    // to the defaults of TubeModel changes these numbers too.
    QCOMPARE(shown, (QStringList{"0.07804", "0.08333", "0.02121"}));
    QCOMPARE(afterTyping, QString("0.07804"));
    QVERIFY(form.isHidden());
    // The texts stay after closing.
    QCOMPARE(form.edMinCalcPointRibDistance->text(), QString("0.02121"));
}

QTEST_MAIN(ReportFormsTest)
#include "ReportFormsTest.moc"
