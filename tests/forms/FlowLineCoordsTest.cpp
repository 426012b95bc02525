// The flow line coordinates window and its ". <-> ," button.
#include <QFontInfo>
#include <QtTest>

#include "ModalScript.h"
#include "tarvelon/forms/uFlowLineCoords.h"
#include "tarvelon/io/Reports.h"

using namespace tarvelon;
using namespace tarvelon::forms;
using tarvelon::forms::test::ModalScript;

class FlowLineCoordsTest : public QObject {
    Q_OBJECT

  private slots:
    void layout();
    void linesWrittenByATrace();
    void commaButtonTurnsPointsIntoCommas();
};

// Checks the window as constructed, then enlarged, with sizes given as the original value plus the
// growth so that the anchoring can be read off.
void FlowLineCoordsTest::layout() {
    TfFlowLineCoords form;
    QVERIFY(form.isHidden());
    QVERIFY(form.isModal());
    QCOMPARE(form.windowTitle(), QString("Координаты последней линии тока"));
    QCOMPARE(form.size(), QSize(409, 390));
    QCOMPARE(QFontInfo(form.font()).pixelSize(), 11);

    QPlainTextEdit* memo = form.mmFlowLineCoords;
    QCOMPARE(memo->geometry(), QRect(8, 8, 393, 342));
    QVERIFY(!memo->isReadOnly());
    QVERIFY(memo->toPlainText().isEmpty());  // before the first trace
    // These checks use the font that was actually resolved, so a substitute for a missing typeface
    // passes as long as it has this size and a fixed pitch.
    QCOMPARE(QFontInfo(memo->font()).pixelSize(), 13);
    QVERIFY(QFontInfo(memo->font()).fixedPitch());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QCOMPARE(form.btnComma->text(), QString(". <-> ,"));
    QCOMPARE(form.btnComma->toolTip(), QString("Поменять точку на запятую"));
    QCOMPARE(form.btnComma->geometry(), QRect(8, 358, 65, 25));

    // Resizable; the text box follows all edges, the button the lower left.
    QVERIFY(form.minimumSize() != form.maximumSize());
    form.resize(409 + 80, 390 + 40);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The box grows by the full 80 by 40, to 473 by 382. The button keeps its size and left edge
    // and only moves down, from 358 to 398.
    QCOMPARE(memo->geometry(), QRect(8, 8, 393 + 80, 342 + 40));
    QCOMPARE(form.btnComma->geometry(), QRect(8, 358 + 40, 65, 25));
    form.hide();
}

void FlowLineCoordsTest::linesWrittenByATrace() {
    TfFlowLineCoords form;
    // The old line has to vanish with ClearLines, or it would come before the two lines added
    // next.
    form.SetLines({"stale"});
    form.ClearLines();
    QVERIFY(form.Lines().empty());
    form.AddLine("1.000000\t0.000000\t0.000000");
    form.AddLine("0.990000\t0.010000\t0.000000");
    QCOMPARE(form.Lines(),
             (ReportLines{"1.000000\t0.000000\t0.000000", "0.990000\t0.010000\t0.000000"}));
    // The lines are joined by single line breaks with none at the end, so the text has no empty
    // last line.
    QCOMPARE(form.mmFlowLineCoords->toPlainText(),
             QString("1.000000\t0.000000\t0.000000\n0.990000\t0.010000\t0.000000"));
}

void FlowLineCoordsTest::commaButtonTurnsPointsIntoCommas() {
    TfFlowLineCoords form;
    // The second point has a negative value and a small one, so the conversion is tried on a sign
    // and on 1e-3, which is written as 0.001000.
    const ReportLines trace =
        FlowLineCoordsLines({MakePoint(1, 0, 0), MakePoint(-0.25L, 0.5L, 1e-3L)});
    form.SetLines(trace);

    QString afterOne, afterTwo;
    bool enabledAfter = false;
    {
        ModalScript script;
        script.Then<TfFlowLineCoords>([&](TfFlowLineCoords* w) {
            // A line the user typed is converted the same way; commas that
            // are already there stay.
            QPlainTextEdit* memo = w->mmFlowLineCoords;
            // The cursor goes to the end first, so that Return starts a third line instead of
            // splitting one of the trace.
            memo->moveCursor(QTextCursor::End);
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, "2.5,a.b");
            QTest::mouseClick(w->btnComma, Qt::LeftButton);
            afterOne = memo->toPlainText();
            enabledAfter = memo->isEnabled();
            // The second click finds no points left. A button that swapped the two signs would
            // turn the commas back here.
            QTest::mouseClick(w->btnComma, Qt::LeftButton);
            afterTwo = memo->toPlainText();
            w->close();
        });
        form.exec();
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    QCOMPARE(trace.front(), std::string("1.000000\t0.000000\t0.000000"));
    // Every point becomes a comma, not just those between digits: the typed "2.5,a.b" ends up as
    // "2,5,a,b".
    const QString expected(
        "1,000000\t0,000000\t0,000000\n"
        "-0,250000\t0,500000\t0,001000\n"
        "2,5,a,b");
    QCOMPARE(afterOne, expected);
    QVERIFY(enabledAfter);
    QCOMPARE(afterTwo, expected);  // nothing turns back
    // The text stays between openings; the next trace brings "." back.
    QCOMPARE(form.mmFlowLineCoords->toPlainText(), expected);
    form.SetLines(trace);
    // SetLines replaces the whole text, so neither the commas nor the typed third line remain.
    QCOMPARE(form.Lines(), trace);

    // An empty text leaves the button without effect.
    form.ClearLines();
    {
        ModalScript script;
        script.Then<TfFlowLineCoords>([&](TfFlowLineCoords* w) {
            QTest::mouseClick(w->btnComma, Qt::LeftButton);
            // afterOne still holds the converted text from the first opening, so the final check
            // for an empty text can pass only if this step has run.
            afterOne = w->mmFlowLineCoords->toPlainText();
            w->close();
        });
        form.exec();
        QVERIFY(script.Finished());
    }
    QVERIFY(afterOne.isEmpty());
}

QTEST_MAIN(FlowLineCoordsTest)
#include "FlowLineCoordsTest.moc"
