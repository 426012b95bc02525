/*
 * Edits the list of points at which the average speed is calculated, with a switch for the whole
 * calculation. ShowAndStore is the full path: it loads the model's settings, runs the window,
 * reads the grid back and hands the result to the model. The counter sets the number of grid rows,
 * so the two must move together. While the switch is off, the points are neither checked nor
 * returned.
 */
#include "tarvelon/forms/uAvgSpeed.h"

#include <algorithm>

#include "tarvelon/core/Numbers.h"

namespace tarvelon::forms {

TfrmAvgSpeed::TfrmAvgSpeed(QWidget* parent)
    : TModalForm(parent, tr("Вычисление средней скорости в заданных точках"), QSize(408, 266),
                 false) {
    setObjectName(QStringLiteral("frmAvgSpeed"));

    cbCalcAvgSpeed = new QCheckBox(tr("Вычислять среднюю скорость в заданных точках"), this);
    cbCalcAvgSpeed->setObjectName(QStringLiteral("cbCalcAvgSpeed"));
    anchors()->Place(cbCalcAvgSpeed, QRect(16, 12, 289, 17));

    Label1 = new QLabel(tr("Количество точек: "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The label takes the size its text needs in the window's font, not a fixed rectangle.
    anchors()->Place(Label1, QRect(QPoint(16, 42), Label1->sizeHint()));

    edPointCnt = new QLineEdit(QStringLiteral("1"), this);
    edPointCnt->setObjectName(QStringLiteral("edPointCnt"));
    // The number changes through UpDown1 alone, which keeps it in range and in step with the grid
    // rows.
    edPointCnt->setReadOnly(true);
    edPointCnt->setEnabled(false);
    anchors()->Place(edPointCnt, QRect(123, 40, 38, 21));
    Label1->setBuddy(edPointCnt);

    UpDown1 = new TUpDown(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    // The lower limit of 1 keeps at least one point row in the grid, so the heading row is never
    // alone.
    UpDown1->SetRange(1, kMaxAvgSpeedPoints);
    UpDown1->SetAssociate(edPointCnt);
    UpDown1->SetPosition(1);
    UpDown1->setEnabled(false);
    anchors()->Place(UpDown1, QRect(161, 40, 16, 21));

    StringGrid1 = new TStringGrid(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->SetColCount(4);
    StringGrid1->SetRowCount(2);
    // The widths add up to 20 + 108 + 103 + 111 = 342 of the grid's 377 pixels. The rest leaves
    // room for the vertical scroll bar, which matters because horizontal scrolling is off.
    StringGrid1->SetColWidth(0, 20);
    StringGrid1->SetColWidth(1, 108);
    StringGrid1->SetColWidth(2, 103);
    StringGrid1->SetColWidth(3, 111);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setEnabled(false);
    anchors()->Place(StringGrid1, QRect(16, 72, 377, 145));

    btnSave = new QPushButton(tr("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    anchors()->Place(btnSave, QRect(304, 227, 89, 25));

    connect(cbCalcAvgSpeed, &QCheckBox::toggled, this, &TfrmAvgSpeed::cbCalcAvgSpeedClick);
    connect(UpDown1, &TUpDown::Click, this, &TfrmAvgSpeed::UpDown1Click);
    connect(btnSave, &QPushButton::clicked, this, &TfrmAvgSpeed::btnSaveClick);

    FormCreate();
}

void TfrmAvgSpeed::FormCreate() {
    StringGrid1->SetCell(0, 1, QStringLiteral("1"));
    StringGrid1->SetCell(1, 0, tr("Координата X"));
    StringGrid1->SetCell(2, 0, tr("Координата Y"));
    StringGrid1->SetCell(3, 0, tr("Координата Z"));
}

void TfrmAvgSpeed::cbCalcAvgSpeedClick() {
    const bool on = cbCalcAvgSpeed->isChecked();
    edPointCnt->setEnabled(on);
    UpDown1->setEnabled(on);
    StringGrid1->setEnabled(on);
}

// Existing rows keep their text when the count grows, and only the added ones are numbered and
// blanked. Going from 2 points to 3 moves the row count from 3 to 4, so the loop fills row 3.
// Shrinking drops the last rows with their text.
void TfrmAvgSpeed::UpDown1Click() {
    const int oldRows = StringGrid1->RowCount();
    StringGrid1->SetRowCount(UpDown1->Position() + 1);
    for (int r = oldRows; r < StringGrid1->RowCount(); ++r) {
        StringGrid1->SetCell(0, r, QString::number(r));
        for (int c = 1; c <= 3; ++c) {
            StringGrid1->SetCell(c, r, QString());
        }
    }
}

void TfrmAvgSpeed::LoadSettings(bool enabled, const T3dPointArray& points) {
    // An edit left open at the last closing must not land on the new content.
    StringGrid1->CancelPendingEdit();
    cbCalcAvgSpeed->setChecked(enabled);
    // toggled is not sent when the box already has this state, so the controls are brought into
    // line by a direct call.
    cbCalcAvgSpeedClick();

    // Points beyond kMaxAvgSpeedPoints are not loaded. The limit is applied before the conversion
    // to int.
    const int n = static_cast<int>(
        std::min<std::size_t>(points.size(), static_cast<std::size_t>(kMaxAvgSpeedPoints)));
    if (n == 0) {
        // An empty list still shows one blank row. SetPosition sends no Click, so the row count
        // has to be set here as well.
        UpDown1->SetPosition(1);
        StringGrid1->SetRowCount(2);
        StringGrid1->SetCell(0, 1, QStringLiteral("1"));
        for (int c = 1; c <= 3; ++c) {
            StringGrid1->SetCell(c, 1, QString());
        }
        return;
    }
    UpDown1->SetPosition(n);
    StringGrid1->SetRowCount(n + 1);
    for (int r = 1; r <= n; ++r) {
        const T3dPoint& p = points[static_cast<std::size_t>(r - 1)];
        StringGrid1->SetCell(0, r, QString::number(r));
        // Coordinates appear with two decimals in a field of seven characters: 1.5 becomes three
        // spaces and "1.50".
        StringGrid1->SetCell(1, r, QString::fromStdString(Format("%7.2Lf", p.x)));
        StringGrid1->SetCell(2, r, QString::fromStdString(Format("%7.2Lf", p.y)));
        StringGrid1->SetCell(3, r, QString::fromStdString(Format("%7.2Lf", p.z)));
    }
}

// Goes row by row and stops at the first cell that does not parse. Row 0 holds the headings, so r
// is also the point number shown in the message.
std::optional<QString> TfrmAvgSpeed::FirstBadCell() const {
    for (int r = 1; r < StringGrid1->RowCount(); ++r) {
        for (int c = 1; c < StringGrid1->ColCount(); ++c) {
            const QString text = StringGrid1->Cell(c, r);
            if (!ParseReal(text.toStdString())) {
                return tr("Неверное число в %1-й строке: \"%2\"").arg(r).arg(text);
            }
        }
    }
    return std::nullopt;
}

void TfrmAvgSpeed::btnSaveClick() {
    // Cell does not see text still in an open editor, so the edit is committed before the check.
    StringGrid1->CommitPendingEdit();
    if (cbCalcAvgSpeed->isChecked()) {
        if (const std::optional<QString> message = FirstBadCell()) {
            ShowMessage(this, *message);
            return;
        }
    }
    accept();
}

std::optional<AvgSpeedSettings> TfrmAvgSpeed::StoredSettings() const {
    AvgSpeedSettings settings;
    settings.enabled = cbCalcAvgSpeed->isChecked();
    // With the switch off the cells are not read, and the points stay as a new AvgSpeedSettings
    // has them.
    if (!settings.enabled) {
        return settings;
    }
    const int rows = StringGrid1->RowCount();
    // The heading row is not a point: with 4 rows, rows 1 to 3 fill points 0 to 2.
    settings.points.resize(static_cast<std::size_t>(rows - 1));
    for (int r = 1; r < rows; ++r) {
        const std::optional<Real> x = ParseReal(StringGrid1->Cell(1, r).toStdString());
        const std::optional<Real> y = ParseReal(StringGrid1->Cell(2, r).toStdString());
        const std::optional<Real> z = ParseReal(StringGrid1->Cell(3, r).toStdString());
        if (!x || !y || !z) {
            return std::nullopt;
        }
        settings.points[static_cast<std::size_t>(r - 1)] = MakePoint(*x, *y, *z);
    }
    return settings;
}

// Returns true only when the model has been given new settings. Cancelling, or a cell that does
// not parse, leaves the model untouched.
bool TfrmAvgSpeed::ShowAndStore(TubeModel& model) {
    LoadSettings(model.AvgSpeedEnabled, model.AvgSpeedPoints);
    if (exec() != QDialog::Accepted) {
        return false;
    }
    const std::optional<AvgSpeedSettings> settings = StoredSettings();
    if (!settings) {
        return false;
    }
    model.SetAvgSpeedPoints(settings->enabled, settings->points);
    return true;
}

}  // namespace tarvelon::forms
