#include "tarvelon/forms/uAvgSpeedResults.h"

namespace tarvelon::forms {

// With the time averages the report has a second, wider table: its lines
// stay whole and the text scrolls rather than wrapping or being cut off.
TfrmAvgSpeedResults::TfrmAvgSpeedResults(QWidget* parent)
    : TReportForm(parent, {tr("Результат расчета средней скорости"), QSize(616, 367),
                           QRect(8, 8, 600, 321), MemoScrollBars::Both, QRect(522, 334, 86, 25)}) {
    setObjectName(QStringLiteral("frmAvgSpeedResults"));
}

}  // namespace tarvelon::forms
