// The parameter window of the average speed: switch, point count, grid and
// "Сохранить", and what an opening does to the model.
#include <QFontInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QtTest>
#include <optional>

#include "ModalScript.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/forms/uAvgSpeed.h"

using namespace tarvelon;
using namespace tarvelon::forms;
using tarvelon::forms::test::ModalScript;

namespace {

// Grid cells as the user left them, row by row: x, y, z of each point.
using Rows = QList<QStringList>;

// The click lands 6 pixels from the left edge at half height, on the box itself, because a check
// box may ignore clicks beyond its indicator and text. Each call flips the state, so a caller has
// to know whether the box is ticked beforehand.
void Tick(TfrmAvgSpeed* w) {
    QTest::mouseClick(w->cbCalcAvgSpeed, Qt::LeftButton, {},
                      QPoint(6, w->cbCalcAvgSpeed->height() / 2));
}

// Count of points set with the arrows, then the cells filled.
void Fill(TfrmAvgSpeed* w, const Rows& rows) {
    // The count is changed by real clicks, one step at a time, so the up-down must be enabled:
    // with the box cleared the position would stay put and the loop would not end. The number of
    // rows must also lie within 1 to 100, since no click takes the position outside that range.
    while (w->UpDown1->Position() < rows.size()) {
        QTest::mouseClick(w->UpDown1->UpButton(), Qt::LeftButton);
    }
    while (w->UpDown1->Position() > rows.size()) {
        QTest::mouseClick(w->UpDown1->DownButton(), Qt::LeftButton);
    }
    // Row 0 and column 0 of the grid hold headings, so the point at index r - 1 goes to grid row
    // r. For example rows[1][0], the x of the second point, lands in column 1, row 2. Each inner
    // list must hold three strings.
    for (int r = 1; r <= rows.size(); ++r) {
        for (int c = 1; c <= 3; ++c) {
            w->StringGrid1->SetCell(c, r, rows[r - 1][c - 1]);
        }
    }
}

// Reads the grid back in the shape that Fill takes. RowCount includes the heading row, so a
// RowCount of 3 yields two points.
Rows Cells(const TfrmAvgSpeed& w) {
    Rows rows;
    for (int r = 1; r < w.StringGrid1->RowCount(); ++r) {
        rows.append(
            {w.StringGrid1->Cell(1, r), w.StringGrid1->Cell(2, r), w.StringGrid1->Cell(3, r)});
    }
    return rows;
}

// Column 0 carries the point numbers, which have to follow every change of the count.
QStringList RowHeads(const TfrmAvgSpeed& w) {
    QStringList heads;
    for (int r = 1; r < w.StringGrid1->RowCount(); ++r) {
        heads.append(w.StringGrid1->Cell(0, r));
    }
    return heads;
}

// Gives an expected value at the precision of Real, where a literal such as 0.126 would first be
// rounded to double. The result is dereferenced without a check, so the text must be a valid
// number.
Real Parsed(const char* text) {
    return *ParseReal(text);
}

}  // namespace

// Qt Test runs the private slots by itself, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test makes its own form, so no test depends on what another one left
// behind.
class AvgSpeedFormTest : public QObject {
    Q_OBJECT

  private slots:
    void firstOpening();
    void checkBoxEnablesControls();
    void upDownGrowsAndShrinksGrid();
    void badCellIsNamedAndWindowStays_data();
    void badCellIsNamedAndWindowStays();
    void goodPointsCloseWithOkAndAreStored();
    void clearedBoxDropsPointsUnchecked();
    void closeBoxStoresNothing();
    void typedCellIsSavedWithoutLeavingIt();
};

// Nothing is loaded into the form here, so these are the values it has straight after
// construction.
void AvgSpeedFormTest::firstOpening() {
    TfrmAvgSpeed w;
    QVERIFY(w.isHidden());
    QCOMPARE(w.windowTitle(), QString("Вычисление средней скорости в заданных точках"));
    QCOMPARE(w.size(), QSize(408, 266));
    QCOMPARE(w.minimumSize(), w.maximumSize());  // not resizable
    // QFontInfo describes the font that is really used, which can differ from the one requested.
    QCOMPARE(QFontInfo(w.font()).pixelSize(), 11);

    QCOMPARE(w.cbCalcAvgSpeed->text(), QString("Вычислять среднюю скорость в заданных точках"));
    QCOMPARE(w.cbCalcAvgSpeed->geometry(), QRect(16, 12, 289, 17));
    QVERIFY(!w.cbCalcAvgSpeed->isChecked());
    QCOMPARE(w.Label1->text(), QString("Количество точек: "));
    QCOMPARE(w.Label1->pos(), QPoint(16, 42));
    QCOMPARE(w.edPointCnt->geometry(), QRect(123, 40, 38, 21));
    QCOMPARE(w.edPointCnt->text(), QString("1"));
    QVERIFY(w.edPointCnt->isReadOnly());
    QCOMPARE(w.UpDown1->geometry(), QRect(161, 40, 16, 21));
    QCOMPARE(w.UpDown1->Min(), 1);
    QCOMPARE(w.UpDown1->Max(), 100);
    QCOMPARE(w.UpDown1->Position(), 1);
    QCOMPARE(w.StringGrid1->geometry(), QRect(16, 72, 377, 145));
    QCOMPARE(w.btnSave->text(), QString("Сохранить"));
    QCOMPARE(w.btnSave->geometry(), QRect(304, 227, 89, 25));
    // The three pointers have different types, and a braced list in a range loop needs a single
    // one, hence the casts. The object name in the message tells which control failed.
    for (QWidget* c : {static_cast<QWidget*>(w.edPointCnt), static_cast<QWidget*>(w.UpDown1),
                       static_cast<QWidget*>(w.StringGrid1)}) {
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    }

    TStringGrid* grid = w.StringGrid1;
    // Four columns are the numbers plus x, y and z; two rows are the headings plus the single
    // point that count 1 stands for.
    QCOMPARE(grid->ColCount(), 4);
    QCOMPARE(grid->RowCount(), 2);
    QCOMPARE(grid->Cell(0, 0), QString());
    QCOMPARE(grid->Cell(1, 0), QString("Координата X"));
    QCOMPARE(grid->Cell(2, 0), QString("Координата Y"));
    QCOMPARE(grid->Cell(3, 0), QString("Координата Z"));
    QCOMPARE(RowHeads(w), QStringList{"1"});
    QCOMPARE(Cells(w), (Rows{{"", "", ""}}));
    QCOMPARE(grid->ColWidth(0), 20);
    QCOMPARE(grid->ColWidth(1), 108);
    QCOMPARE(grid->ColWidth(2), 103);
    QCOMPARE(grid->ColWidth(3), 111);
    // The fixed row and column are the grid's headers, shown and not editable.
    QVERIFY(!grid->horizontalHeader()->isHidden());
    QVERIFY(!grid->verticalHeader()->isHidden());
    // Typing on a selected cell must start an edit, and Tab must move from cell to cell, so a
    // whole table can be entered from the keyboard.
    QVERIFY(grid->editTriggers() & QAbstractItemView::AnyKeyPressed);
    QVERIFY(grid->tabKeyNavigation());
}

void AvgSpeedFormTest::checkBoxEnablesControls() {
    TfrmAvgSpeed w;
    // Shown with show() rather than exec(), so the test keeps control and can click directly
    // without a ModalScript.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<QWidget*> controls = {w.edPointCnt, w.UpDown1, w.StringGrid1};
    Tick(&w);
    QVERIFY(w.cbCalcAvgSpeed->isChecked());
    for (QWidget* c : controls) {
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    }
    // The second click has to undo the first completely: a control left enabled would let the user
    // change points that are switched off.
    Tick(&w);
    QVERIFY(!w.cbCalcAvgSpeed->isChecked());
    for (QWidget* c : controls) {
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    }
    w.hide();
}

void AvgSpeedFormTest::upDownGrowsAndShrinksGrid() {
    TfrmAvgSpeed w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Tick(&w);
    TUpDown* ud = w.UpDown1;

    // Below the minimum nothing moves.
    QTest::mouseClick(ud->DownButton(), Qt::LeftButton);
    QCOMPARE(ud->Position(), 1);
    // The grid has one row more than the count, for the headings: position 1 means two rows.
    QCOMPARE(w.StringGrid1->RowCount(), 2);

    QTest::mouseClick(ud->UpButton(), Qt::LeftButton);
    QTest::mouseClick(ud->UpButton(), Qt::LeftButton);
    QCOMPARE(ud->Position(), 3);
    QCOMPARE(w.edPointCnt->text(), QString("3"));
    QCOMPARE(RowHeads(w), (QStringList{"1", "2", "3"}));
    // The position is already 3, so Fill makes no clicks here and only writes the cells.
    Fill(&w, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});

    // Lowered to 2 and raised to 3 again: row 3 comes back empty.
    QTest::mouseClick(ud->DownButton(), Qt::LeftButton);
    QCOMPARE(w.edPointCnt->text(), QString("2"));
    QCOMPARE(w.StringGrid1->RowCount(), 3);
    QTest::mouseClick(ud->UpButton(), Qt::LeftButton);
    QCOMPARE(RowHeads(w), (QStringList{"1", "2", "3"}));
    // Rows 1 and 2 keep their texts through the change of count; only the removed row loses its
    // own.
    QCOMPARE(Cells(w), (Rows{{"1", "2", "3"}, {"4", "5", "6"}, {"", "", ""}}));

    // The Up and Down keys in the count box act as the arrows.
    QTest::keyClick(w.edPointCnt, Qt::Key_Up);
    QCOMPARE(ud->Position(), 4);
    QCOMPARE(w.StringGrid1->RowCount(), 5);
    QTest::keyClick(w.edPointCnt, Qt::Key_Down);
    QCOMPARE(w.StringGrid1->RowCount(), 4);

    // At most 100 points.
    for (int i = 0; i < 100; ++i) {
        // The count is back at 3 after the two key presses, so 97 clicks reach 100 and the last
        // three must change nothing.
        QTest::mouseClick(ud->UpButton(), Qt::LeftButton);
    }
    QCOMPARE(ud->Position(), 100);
    QCOMPARE(w.edPointCnt->text(), QString("100"));
    QCOMPARE(w.StringGrid1->RowCount(), 101);
    QCOMPARE(w.StringGrid1->Cell(0, 100), QString("100"));
    w.hide();
}

// Each data row pairs grid cells with the exact message expected. The row number in the message
// counts from 1, and only the first bad cell in reading order is named.
void AvgSpeedFormTest::badCellIsNamedAndWindowStays_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("message");
    QTest::newRow("all empty") << Rows{{"", "", ""}, {"", "", ""}, {"", "", ""}}
                               << QString("Неверное число в 1-й строке: \"\"");
    // A decimal comma is not accepted. The "x" and the empty cell after it are wrong too, but the
    // check stops at "1,5".
    QTest::newRow("comma in row 2") << Rows{{"1", "2", "3"}, {"1,5", "x", ""}}
                                    << QString("Неверное число в 2-й строке: \"1,5\"");
    // The first row is valid: a plain decimal, a signed number with an exponent and a number
    // between spaces all pass, so the message must name row 2.
    QTest::newRow("empty z in row 2") << Rows{{"0.1", "-2e-1", " 3 "}, {"1", "2", ""}}
                                      << QString("Неверное число в 2-й строке: \"\"");
    QTest::newRow("left to right within a row")
        << Rows{{"1", "abc", "?"}} << QString("Неверное число в 1-й строке: \"abc\"");
}

void AvgSpeedFormTest::badCellIsNamedAndWindowStays() {
    QFETCH(Rows, rows);
    QFETCH(QString, message);

    TubeModel model;
    // The model starts with a point and a sample count of its own. A successful save would replace
    // the point and reset the count to 0, so either change would reveal that something was stored.
    model.SetAvgSpeedPoints(true, {MakePoint(1, 2, 3)});
    model.AvgSpeedSamples = 4;
    TfrmAvgSpeed w;

    QString shown;
    int boxButtons = 0;
    bool stayedOpen = false;
    {
        // The script must exist before ShowAndStore, which does not return until the window
        // closes; the script's timers then fire from within that modal loop.
        ModalScript script;
        script
            .Then<TfrmAvgSpeed>([&](TfrmAvgSpeed* f) {
                // No Tick is needed: the model has the points switched on, so the window opens
                // with the box ticked and the arrows enabled.
                Fill(f, rows);
                // This click opens the message box and returns only after that box is closed. The
                // next step therefore runs while this one is still in progress.
                QTest::mouseClick(f->btnSave, Qt::LeftButton);
            })
            .Then<QMessageBox>([&](QMessageBox* box) {
                // The text and buttons are copied out before the click on OK, because the box may
                // not outlive it.
                shown = box->text();
                boxButtons = static_cast<int>(box->buttons().size());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            })
            .Then<TfrmAvgSpeed>([&](TfrmAvgSpeed* f) {
                // This step starts only when the form is the active modal window again, that is,
                // after the message box has gone. Closing the form then ends ShowAndStore with
                // false.
                stayedOpen = f->isVisible();
                f->close();
            });
        QVERIFY(!w.ShowAndStore(model));
        // The watchdog also closes windows, which would make ShowAndStore return false as well.
        // Checking TimedOut tells a deliberate close from a script that got stuck.
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    QCOMPARE(shown, message);
    QCOMPARE(boxButtons, 1);
    QVERIFY(stayedOpen);
    QVERIFY(SamePoints(model.AvgSpeedPoints, {MakePoint(1, 2, 3)}));
    QCOMPARE(model.AvgSpeedSamples, 4);
}

void AvgSpeedFormTest::goodPointsCloseWithOkAndAreStored() {
    TubeModel model;
    // A nonzero sample count makes the reset to 0 visible after the save.
    model.AvgSpeedSamples = 9;
    TfrmAvgSpeed w;

    // First opening: nothing set; tick, two points, save.
    {
        ModalScript script;
        script.Then<TfrmAvgSpeed>([&](TfrmAvgSpeed* f) {
            // A new model has the points switched off, so the box must be ticked before Fill can
            // use the arrows.
            Tick(f);
            // The cells cover the accepted spellings: spaces around a number, a leading plus, and
            // an exponent with either a small or a capital E.
            Fill(f, {{"0.126", " 0.3 ", "-1"}, {"1e-1", "+2", "3.5E+0"}});
            QTest::mouseClick(f->btnSave, Qt::LeftButton);
        });
        QVERIFY(w.ShowAndStore(model));
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(w.isHidden());
    QVERIFY(model.AvgSpeedEnabled);
    // The values -1, 2 and 3.5 are exact in binary and can be written as literals; 0.126, 0.3 and
    // 0.1 are not, so they go through Parsed.
    QVERIFY(SamePoints(model.AvgSpeedPoints, {MakePoint(Parsed("0.126"), Parsed("0.3"), -1),
                                              MakePoint(Parsed("1e-1"), 2, 3.5L)}));
    // Storing the points also prepares one zero mean for each of them, so that averaging starts
    // afresh.
    QCOMPARE(model.AvgSpeedMeans.size(), std::size_t{2});
    for (const T3dVector& m : model.AvgSpeedMeans) {
        QVERIFY(m.x == 0 && m.y == 0 && m.z == 0);
    }
    QCOMPARE(model.AvgSpeedSamples, 0);

    // Reopening shows the points as "%7.2f"; saving again stores the rounded
    // values.
    Rows reopened;
    bool enabled = false;
    QString count;
    {
        ModalScript script;
        script.Then<TfrmAvgSpeed>([&](TfrmAvgSpeed* f) {
            reopened = Cells(*f);
            enabled = f->cbCalcAvgSpeed->isChecked() && f->StringGrid1->isEnabled();
            count = f->edPointCnt->text();
            // Nothing is edited in this opening, so any change in the model comes from the
            // two-decimal display alone.
            QTest::mouseClick(f->btnSave, Qt::LeftButton);
        });
        QVERIFY(w.ShowAndStore(model));
        QVERIFY(script.Finished());
    }
    // Each text is padded to seven characters: 0.126 appears as three spaces and 0.13, and -1 as
    // two spaces and -1.00. The padded texts must be readable again by the save.
    QCOMPARE(reopened,
             (Rows{{"   0.13", "   0.30", "  -1.00"}, {"   0.10", "   2.00", "   3.50"}}));
    QVERIFY(enabled);
    QCOMPARE(count, QString("2"));
    // The first x has moved from 0.126 to 0.13; the other coordinates fit into two decimals and
    // come back unchanged.
    QVERIFY(SamePoints(model.AvgSpeedPoints, {MakePoint(Parsed("0.13"), Parsed("0.3"), -1),
                                              MakePoint(Parsed("0.1"), 2, 3.5L)}));
}

void AvgSpeedFormTest::clearedBoxDropsPointsUnchecked() {
    TubeModel model;
    model.SetAvgSpeedPoints(true, {MakePoint(1, 2, 3), MakePoint(4, 5, 6)});
    model.AvgSpeedSamples = 3;
    TfrmAvgSpeed w;
    {
        ModalScript script;
        script.Then<TfrmAvgSpeed>([&](TfrmAvgSpeed* f) {
            // This is the Y cell of the first point. With the box still ticked, such a text would
            // stop the save with a message.
            f->StringGrid1->SetCell(2, 1, "not a number");
            Tick(f);  // cleared: the cells are not examined
            QTest::mouseClick(f->btnSave, Qt::LeftButton);
        });
        QVERIFY(w.ShowAndStore(model));
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    // Saving with the box cleared switches the feature off and also drops the points, the means
    // and the sample count, so no old averages remain.
    QVERIFY(!model.AvgSpeedEnabled);
    QVERIFY(model.AvgSpeedPoints.empty());
    QVERIFY(model.AvgSpeedMeans.empty());
    QCOMPARE(model.AvgSpeedSamples, 0);

    // The next opening shows count 1 and one empty row, all disabled.
    w.LoadSettings(model.AvgSpeedEnabled, model.AvgSpeedPoints);
    QVERIFY(!w.cbCalcAvgSpeed->isChecked());
    QVERIFY(!w.StringGrid1->isEnabled() && !w.UpDown1->isEnabled() && !w.edPointCnt->isEnabled());
    // An empty point list still shows as count 1, the minimum of the up-down, with one blank row.
    QCOMPARE(w.UpDown1->Position(), 1);
    QCOMPARE(w.edPointCnt->text(), QString("1"));
    QCOMPARE(RowHeads(w), QStringList{"1"});
    QCOMPARE(Cells(w), (Rows{{"", "", ""}}));
}

void AvgSpeedFormTest::closeBoxStoresNothing() {
    TubeModel model;
    const T3dPointArray points = {MakePoint(0.5L, 0.1L, 0), MakePoint(0.2L, 0, 0.05L)};
    model.SetAvgSpeedPoints(true, points);
    // Setting two points has already made two means, so index 1 exists. A nonzero mean and sample
    // count show whether closing disturbs the collected averages.
    model.AvgSpeedMeans[1] = MakeVector(1, 2, 3);
    model.AvgSpeedSamples = 7;
    TfrmAvgSpeed w;
    {
        ModalScript script;
        script.Then<TfrmAvgSpeed>([&](TfrmAvgSpeed* f) {
            // The count, the cells and the box are all changed before closing. Fill has to come
            // before Tick, since clearing the box disables the arrows that Fill needs to go from
            // two points to one.
            Fill(f, {{"9", "9", "9"}});
            Tick(f);
            f->close();
        });
        QVERIFY(!w.ShowAndStore(model));
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QVERIFY(w.isHidden());
    QVERIFY(model.AvgSpeedEnabled);
    QVERIFY(SamePoints(model.AvgSpeedPoints, points));
    // The third component of the mean set above survives, so closing did not go through the path
    // that zeroes the means.
    QCOMPARE(model.AvgSpeedMeans[1].z, Real(3));
    QCOMPARE(model.AvgSpeedSamples, 7);

    // The edits of the closed window are gone at the next opening.
    w.LoadSettings(model.AvgSpeedEnabled, model.AvgSpeedPoints);
    QVERIFY(w.cbCalcAvgSpeed->isChecked());
    QCOMPARE(Cells(w),
             (Rows{{"   0.50", "   0.10", "   0.00"}, {"   0.20", "   0.00", "   0.05"}}));
}

void AvgSpeedFormTest::typedCellIsSavedWithoutLeavingIt() {
    TubeModel model;
    model.SetAvgSpeedPoints(true, {MakePoint(1, 2, 3)});
    TfrmAvgSpeed w;
    QString editedBefore;
    {
        ModalScript script;
        script.Then<TfrmAvgSpeed>([&](TfrmAvgSpeed* f) {
            // On a busy machine the window and the cell editor take a while to
            // get the focus: wait for each (bounded) rather than look once.
            f->activateWindow();
            static_cast<void>(QTest::qWaitForWindowActive(f, 5000));
            TStringGrid* grid = f->StringGrid1;
            grid->setFocus();
            // setCurrentCell counts from 0 without the headings, whereas Cell and SetCell count
            // them in: row 0, column 2 here is the same cell as Cell(3, 1) below.
            grid->setCurrentCell(0, 2);  // row 1, column Z
            QTest::keyClick(grid, Qt::Key_F2);
            // (Checked below: without an editor the form is closed and the
            // test fails.)
            static_cast<void>(QTest::qWaitFor(
                [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; },
                5000));
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            // Closing here makes ShowAndStore return false, so the test fails at once instead of
            // waiting for the watchdog.
            if (!editor) {
                f->close();
                return;
            }
            // Selecting the old text makes the typed number replace it; otherwise the digits would
            // be mixed with the loaded "   3.00".
            editor->selectAll();
            QTest::keyClicks(editor, "-4.5");
            // The grid still returns the old text at this moment, which proves that the edit was
            // not yet committed when the save button was clicked.
            editedBefore = grid->Cell(3, 1);  // still in the editor
            QTest::mouseClick(f->btnSave, Qt::LeftButton);
        });
        QVERIFY(w.ShowAndStore(model));
        QVERIFY(!script.TimedOut());
        QVERIFY(script.Finished());
    }
    QCOMPARE(editedBefore, QString("   3.00"));
    // Z is now -4.5, so the text in the open editor reached the grid before the save read the
    // cells.
    QVERIFY(SamePoints(model.AvgSpeedPoints, {MakePoint(1, 2, Parsed("-4.5"))}));
}

QTEST_MAIN(AvgSpeedFormTest)
#include "AvgSpeedFormTest.moc"
