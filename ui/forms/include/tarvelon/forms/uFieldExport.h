// The grid of "Экспорт поля скоростей…": the bounds and the number of points
// along x and along the radius in the half-plane z = 0, y >= 0, and the kind
// of file (CSV or VTI).
//
//   frmFieldExport->LoadGrid(DefaultFieldGrid(model.Params()));
//   if (frmFieldExport->exec() == QDialog::Accepted)
//       grid = *frmFieldExport->ReadGrid(), kind = frmFieldExport->Kind();
//
// "Сохранить…" closes the window with the OK result only when the six texts
// read as a sound grid (ReadFieldGrid); otherwise its message is shown and
// the window stays open. The close box and "Отмена" give QDialog::Rejected.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/io/Export.h"

namespace tarvelon::forms {

enum class FieldFileKind { Csv, Vti };

class TfrmFieldExport : public TModalForm {
    Q_OBJECT

  public:
    explicit TfrmFieldExport(QWidget* parent = nullptr);

    // The six boxes show the grid, each real in the fewest digits that read
    // back the same; the kind of file stays as last chosen.
    void LoadGrid(const FieldGrid& grid);
    // The six texts through ReadFieldGrid.
    Result<FieldGrid> ReadGrid() const;
    FieldFileKind Kind() const;

    QLineEdit *edX0, *edX1, *edNX, *edR0, *edR1, *edNR;
    QRadioButton *rbCsv, *rbVti;
    QPushButton *btnSave, *btnCancel;

  public slots:
    void btnSaveClick();
};

}  // namespace tarvelon::forms
