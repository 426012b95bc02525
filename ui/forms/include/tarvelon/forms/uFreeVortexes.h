// The free frames report: one row per free frame with its mean radius, the
// spreads of its radius and abscissa, its abscissa and its circulation.
//
//   frmFreeVortexes->ShowReport(tarvelon::FreeFramesReport(model));
#pragma once

#include "tarvelon/forms/ReportForm.h"

namespace tarvelon::forms {

class TfrmFreeVortexes : public TReportForm {
    Q_OBJECT

  public:
    explicit TfrmFreeVortexes(QWidget* parent = nullptr);
};

}  // namespace tarvelon::forms
