// The parameters of the average speed: the switch and up to 100 probe points,
// typed into a grid with one row per point.
//
// Use from the main window ("Сред. скорость" -> "Задать параметры"):
//   frmAvgSpeed->ShowAndStore(model);
// which is, step by step,
//   frmAvgSpeed->LoadSettings(model.AvgSpeedEnabled, model.AvgSpeedPoints);
//   if (frmAvgSpeed->exec() == QDialog::Accepted)
//       if (auto s = frmAvgSpeed->StoredSettings())
//           model.SetAvgSpeedPoints(s->enabled, s->points);
//
// The window closes with the OK result (QDialog::Accepted) only through
// "Сохранить" after every cell was read as a number; its close box gives
// QDialog::Rejected and stores nothing.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "tarvelon/core/MathUtils.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/forms/StringGrid.h"
#include "tarvelon/forms/UpDown.h"
#include "tarvelon/model/TubeModel.h"

namespace tarvelon::forms {

// The window's content as the model takes it.
struct AvgSpeedSettings {
    bool enabled = false;
    T3dPointArray points;  // empty when not enabled
};

class TfrmAvgSpeed : public TModalForm {
    Q_OBJECT

  public:
    explicit TfrmAvgSpeed(QWidget* parent = nullptr);

    // Fills the window from the switch and the probe points, overwriting what
    // it showed: the check box and the enabled states, one row per point with
    // its coordinates as "%7.2f" (at most 100 points; none gives one empty row).
    void LoadSettings(bool enabled, const T3dPointArray& points);

    // The switch and, when it is on, the points read from the grid by the
    // number rule; nothing when a cell of an enabled grid is not a number.
    std::optional<AvgSpeedSettings> StoredSettings() const;

    // The whole command: LoadSettings from the model, the modal window, and on
    // OK the new settings stored with SetAvgSpeedPoints (means and sample
    // counter restart). True when something was stored.
    bool ShowAndStore(TubeModel& model);

    QCheckBox* cbCalcAvgSpeed;
    QLabel* Label1;
    QLineEdit* edPointCnt;
    TUpDown* UpDown1;
    TStringGrid* StringGrid1;
    QPushButton* btnSave;

  public slots:
    void FormCreate();
    // Count, arrows and grid enabled exactly when the box is ticked.
    void cbCalcAvgSpeedClick();
    // One grid row per point: rows added at the end come empty.
    void UpDown1Click();
    // Checks every cell when the box is ticked; closes with OK when all are
    // numbers, else names the first bad cell and stays open.
    void btnSaveClick();

  private:
    // The message for the first cell that is not a number, or nothing.
    std::optional<QString> FirstBadCell() const;
};

}  // namespace tarvelon::forms
