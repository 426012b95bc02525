/*
 * Sets up a TReportForm with this report's title, sizes and scroll bars, and adds no behaviour of
 * its own.
 */
#include "tarvelon/forms/uFreeVortexes.h"

namespace tarvelon::forms {

TfrmFreeVortexes::TfrmFreeVortexes(QWidget* parent)
    : TReportForm(parent, {tr("Свободные рамки"), QSize(585, 429), QRect(8, 8, 569, 385),
                           MemoScrollBars::Both, QRect(502, 399, 75, 25)}) {
    setObjectName(QStringLiteral("frmFreeVortexes"));
}

}  // namespace tarvelon::forms
