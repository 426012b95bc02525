/*
 * Builds the common report window, a memo with a close button below it, from a layout that the
 * derived window passes in. ShowReport fills the memo first and then blocks in exec until the
 * window is closed.
 */
#include "tarvelon/forms/ReportForm.h"

namespace tarvelon::forms {

TReportForm::TReportForm(QWidget* parent, const ReportFormLayout& layout)
    : TModalForm(parent, layout.caption, layout.clientSize, true) {
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    SetUpMemo(Memo1, layout.scrollBars);
    // The memo stretches with the window, while the button keeps its size and follows the bottom
    // right corner.
    anchors()->Place(Memo1, layout.memoRect, akAll);

    Button1 = new QPushButton(tr("Закрыть"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    anchors()->Place(Button1, layout.buttonRect, akRight | akBottom);
    connect(Button1, &QPushButton::clicked, this, &TReportForm::Button1Click);
}

// Replaces the previous report rather than adding to it.
void TReportForm::SetReport(const std::vector<std::string>& lines) {
    SetMemoLines(Memo1, lines);
}

void TReportForm::ShowReport(const std::vector<std::string>& lines) {
    SetReport(lines);
    exec();
}

void TReportForm::Button1Click() {
    close();
}

}  // namespace tarvelon::forms
