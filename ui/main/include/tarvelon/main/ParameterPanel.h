// The panel of the flow region's parameters, built from the parameters'
// table (ParamTable): each row with a place on the panel (ParamPanel) gives
// its control, its caption and tooltip in the window's language, its line
// and its default; "Применить" goes under the last line. The lines are laid
// out, not placed: a caption that needs two lines makes its line taller and
// moves the ones below, so a new row, or a longer text in another language,
// needs no coordinate. In Russian the panel stands as it always has: the
// captions of the column right-aligned to end at x = 142, the edit boxes at
// x = 152, 51 × 21, a line every 22 pixels from y = 15.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelon/model/Params.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarvelon::ui {

class ParameterPanel {
  public:
    // The controls of the rows, in the panel's order (which is their tab
    // order), in `box`. Each control starts with its row's default and
    // carries the row's control name as its object name, its caption's label
    // "lb" and the parameter's name.
    void Build(QGroupBox* box);
    // "Применить" under the last line (made after the rows, so that it comes
    // after them in the tab order); the box takes the height it all needs.
    void AddApply(QPushButton* apply);

    // The controls showing exactly these parameters, each real in the fewest
    // digits that read back the same ("0.32").
    void Fill(const TubeParams& params) const;
    // The controls' texts and states into `panel` (a parameter without a
    // control keeps what `panel` has).
    void Read(PanelInput& panel) const;
    // The controls a check box enables (ParamPanel::enabledBy) follow it.
    void FollowChecks() const;

    // The check boxes of the boolean rows.
    std::vector<QCheckBox*> Checks() const;
    // The control of a parameter on the panel; null when it has none.
    QCheckBox* Check(std::string_view param) const;
    QLineEdit* Edit(std::string_view param) const;

  private:
    struct Control {
        std::string param;
        QLineEdit* edit = nullptr;
        QCheckBox* check = nullptr;
        std::string enabledBy;
    };
    const Control* Find(std::string_view param) const;
    std::vector<Control> controls_;
    QVBoxLayout* lines_ = nullptr;
};

}  // namespace tarvelon::ui
