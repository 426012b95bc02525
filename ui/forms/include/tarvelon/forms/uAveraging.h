// "Осреднение по времени…": from which moment of the model's time a run
// averages the velocity in time (empty: not at all), and after every how
// many steps it samples the map's grid.
//
//   frmAveraging->Load(from, every, note);
//   if (frmAveraging->exec() == QDialog::Accepted)
//       input = *frmAveraging->ReadInput();
//
// "ОК" closes the window only when both boxes read (CheckAveragingInput);
// otherwise the message is shown and the window stays open. The note below
// the boxes says where the window averages (the points of the axis and of
// the map's grid, or why the grid is left out).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"
#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {

struct AveragingInput {
    std::optional<Real> from;  // none: no time averages
    std::int32_t every = 0;
};

// T0 read by the number rule (blank: none; else finite and not negative,
// CheckAverageFrom) and K a whole number from 1 (CheckAverageEvery); the
// first fault's message otherwise.
Result<AveragingInput> CheckAveragingInput(std::string_view from, std::string_view every);

class TfrmAveraging : public TModalForm {
    Q_OBJECT

  public:
    explicit TfrmAveraging(QWidget* parent = nullptr);

    // The boxes filled with the window's setting; the note under them.
    void Load(std::optional<Real> from, std::int32_t every, const QString& note);
    Result<AveragingInput> ReadInput() const;

    QLineEdit *edFrom, *edEvery;
    QLabel* lbNote;
    QPushButton *btnOk, *btnCancel;

  public slots:
    void btnOkClick();
};

}  // namespace tarvelon::forms
