// Help in choosing the discretization step h: fixed text on what h does, and
// three lengths of the model as last rebuilt, read-only.
//
//   frmDiscrStepInfo->ShowTexts(tarvelon::DiscrStepInfo(model));
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/io/Reports.h"

namespace tarvelon::forms {

class TfrmDiscrStepInfo : public TModalForm {
    Q_OBJECT

  public:
    explicit TfrmDiscrStepInfo(QWidget* parent = nullptr);

    // The three lengths; the edits keep them after the window is closed.
    void SetTexts(const DiscrStepTexts& texts);
    // SetTexts, then shows the window modally; returns when it is closed.
    void ShowTexts(const DiscrStepTexts& texts);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QLineEdit* edCircleRibLength;
    QLineEdit* edCircleDistance;
    QLineEdit* edMinCalcPointRibDistance;
    QPushButton* SpeedButton1;

  public slots:
    // "Закрыть": closes (hides) the window.
    void SpeedButton1Click();
};

}  // namespace tarvelon::forms
