#include "tarvelon/forms/uAvgSpeedResults.h"

namespace tarvelon::forms {

TfrmAvgSpeedResults::TfrmAvgSpeedResults(QWidget* parent)
    : TReportForm(parent, {QStringLiteral("Результат расчета средней скорости"), QSize(616, 367),
                           QRect(8, 8, 600, 321), MemoScrollBars::None, QRect(522, 334, 86, 25)}) {
    setObjectName(QStringLiteral("frmAvgSpeedResults"));
}

}  // namespace tarvelon::forms
