/*
 * Supplies the caption and layout of one report window; the memo, button and behaviour come from
 * TReportForm.
 */
#include "tarvelon/forms/Unit2.h"

namespace tarvelon::forms {

TForm2::TForm2(QWidget* parent)
    : TReportForm(parent,
                  {tr("Информация о расчетных точках и присоед. вихревых рамках"), QSize(649, 329),
                   QRect(8, 8, 633, 281), MemoScrollBars::Both, QRect(566, 296, 75, 25)}) {
    setObjectName(QStringLiteral("Form2"));
}

}  // namespace tarvelon::forms
