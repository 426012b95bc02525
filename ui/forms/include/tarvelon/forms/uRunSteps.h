// "Выполнить шаги…": a run that ends by itself, after a number of steps or
// once the model's time reaches a moment.
//
//   frmRunSteps->Load(model.ModelTime);
//   if (frmRunSteps->exec() == QDialog::Accepted)
//       target = *frmRunSteps->ReadTarget();
//
// "ОК" closes the window only when the chosen box reads (CheckRunTarget);
// otherwise its message is shown and the window stays open. The choice and
// the texts stay from one opening to the next.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>
#include <string>
#include <string_view>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/core/Result.h"
#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {

// Where a run is to end: after `steps` more steps, or at the first step whose
// model time reaches `untilTime`.
struct RunTarget {
    std::int32_t steps = 0;
    std::optional<Real> untilTime;
};

inline constexpr std::int32_t kMaxRunSteps = 10000000;
// The messages, in Russian; CheckRunTarget gives them in the window's
// language.
inline constexpr const char* kRunStepsMessage = QT_TRANSLATE_NOOP(
    "tarvelon::forms::TfrmRunSteps", "Число шагов должно быть целым числом от 1 до 10000000!");
inline constexpr const char* kRunTimeMessage = QT_TRANSLATE_NOOP(
    "tarvelon::forms::TfrmRunSteps", "Время должно быть числом, большим текущего времени модели!");

// The number of steps (bySteps) or the moment, read by the number rule; a
// moment must lie after modelTime.
Result<RunTarget> CheckRunTarget(bool bySteps, std::string_view steps, std::string_view time,
                                 Real modelTime);

class TfrmRunSteps : public TModalForm {
    Q_OBJECT

  public:
    explicit TfrmRunSteps(QWidget* parent = nullptr);

    // The model's time now, against which a moment is checked.
    void Load(Real modelTime);
    Result<RunTarget> ReadTarget() const;

    QRadioButton *rbSteps, *rbTime;
    QLineEdit *edSteps, *edTime;
    QLabel* lbNow;
    QPushButton *btnOk, *btnCancel;

  public slots:
    void btnOkClick();
    // Only the chosen box can be edited.
    void rbStepsToggled();

  private:
    Real modelTime_ = 0;
};

}  // namespace tarvelon::forms
