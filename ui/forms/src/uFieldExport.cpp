/*
 * Asks for the grid and the file format of a velocity field export. A caller fills the fields with
 * LoadGrid, runs the dialog and then takes the answer from ReadGrid and Kind, which read the
 * widgets at the time of the call. The Save button lets the dialog be accepted once the grid
 * passes ReadFieldGrid; no file is written here.
 */
#include "tarvelon/forms/uFieldExport.h"

#include <QLabel>
#include <string>

#include "tarvelon/core/Numbers.h"

namespace tarvelon::forms {

TfrmFieldExport::TfrmFieldExport(QWidget* parent)
    : TModalForm(parent, tr("Экспорт поля скоростей"), QSize(330, 188), false) {
    setObjectName(QStringLiteral("frmFieldExport"));

    QLabel* title = new QLabel(tr("Сетка в полуплоскости z = 0, y ≥ 0 (r = y):"), this);
    anchors()->Place(title, QRect(12, 8, 306, 17));

    // Two columns: along the axis on the left, along the radius on the right.
    const auto row = [this](const char* name, const QString& caption, int x, int y) {
        // Builds one caption and field pair from its left edge x: the caption is 48 wide, the
        // field starts at x + 54 and is 96 wide. The column at x = 6 thus ends at 156 and the one
        // at 166 ends at 316, within the window's 330.
        QLabel* l = new QLabel(caption, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        anchors()->Place(l, QRect(x, y, 48, 21));
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf8(name));
        anchors()->Place(e, QRect(x + 54, y, 96, 21));
        l->setBuddy(e);
        return e;
    };
    edX0 = row("edX0", tr("X0, м:"), 6, 34);
    edX1 = row("edX1", tr("X1, м:"), 6, 60);
    edNX = row("edNX", "NX:", 6, 86);
    edR0 = row("edR0", tr("R0, м:"), 166, 34);
    edR1 = row("edR1", tr("R1, м:"), 166, 60);
    edNR = row("edNR", "NR:", 166, 86);

    QLabel* kind = new QLabel(tr("Файл:"), this);
    kind->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    anchors()->Place(kind, QRect(6, 122, 48, 19));
    rbCsv = new QRadioButton(tr("CSV (таблица)"), this);
    rbCsv->setObjectName(QStringLiteral("rbCsv"));
    // Radio buttons with the same parent exclude one another, so checking one clears the other and
    // no button group is needed.
    rbCsv->setChecked(true);
    anchors()->Place(rbCsv, QRect(60, 122, 120, 19));
    rbVti = new QRadioButton(QStringLiteral("VTI (ParaView)"), this);
    rbVti->setObjectName(QStringLiteral("rbVti"));
    anchors()->Place(rbVti, QRect(186, 122, 130, 19));

    btnSave = new QPushButton(tr("Сохранить…"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    anchors()->Place(btnSave, QRect(138, 152, 90, 25));
    btnCancel = new QPushButton(tr("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    anchors()->Place(btnCancel, QRect(234, 152, 84, 25));

    connect(btnSave, &QPushButton::clicked, this, &TfrmFieldExport::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmFieldExport::LoadGrid(const FieldGrid& grid) {
    // The numbers become text here and are parsed again by ReadGrid.
    const auto real = [](Real r) { return QString::fromStdString(FormatShortest(r)); };
    edX0->setText(real(grid.x0));
    edX1->setText(real(grid.x1));
    edNX->setText(QString::number(grid.nx));
    edR0->setText(real(grid.r0));
    edR1->setText(real(grid.r1));
    edNR->setText(QString::number(grid.nr));
}

Result<FieldGrid> TfrmFieldExport::ReadGrid() const {
    const auto text = [](const QLineEdit* e) { return e->text().toStdString(); };
    // Six texts in a row are easy to swap unnoticed: the order is the x range and its count, then
    // the r range and its count.
    return ReadFieldGrid(text(edX0), text(edX1), text(edNX), text(edR0), text(edR1), text(edNR));
}

FieldFileKind TfrmFieldExport::Kind() const {
    return rbVti->isChecked() ? FieldFileKind::Vti : FieldFileKind::Csv;
}

// On a bad grid the message is shown and the dialog stays open with the typed texts kept. The
// checked grid is not stored, so a caller reads it again through ReadGrid.
void TfrmFieldExport::btnSaveClick() {
    const Result<FieldGrid> checked = ReadGrid();
    if (!checked.ok()) {
        ShowMessage(this, QString::fromStdString(checked.message()));
        return;
    }
    accept();
}

}  // namespace tarvelon::forms
