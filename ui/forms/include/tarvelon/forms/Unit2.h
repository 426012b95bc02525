// The calculation points report: every calculation point with the velocity
// there and every attached frame with its first point and circulation.
//
//   form2->ShowReport(tarvelon::CalcPointsReport(model));
#pragma once

#include "tarvelon/forms/ReportForm.h"

namespace tarvelon::forms {

class TForm2 : public TReportForm {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* parent = nullptr);
};

}  // namespace tarvelon::forms
