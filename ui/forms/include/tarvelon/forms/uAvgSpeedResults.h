// The average speed results: each probe point with its running mean velocity.
// The text box has no scroll bars and wraps at its width.
//
//   frmAvgSpeedResults->ShowReport(tarvelon::AvgSpeedResultsReport(model));
#pragma once

#include "tarvelon/forms/ReportForm.h"

namespace tarvelon::forms {

class TfrmAvgSpeedResults : public TReportForm {
    Q_OBJECT

  public:
    explicit TfrmAvgSpeedResults(QWidget* parent = nullptr);
};

}  // namespace tarvelon::forms
