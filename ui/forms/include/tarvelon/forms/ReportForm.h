// A report window: a multi-line text box `Memo1` over the whole client area
// and the button `Button1` "Закрыть" in the lower right corner. The text box
// stays editable; whatever is typed there is lost at the next report.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {

struct ReportFormLayout {
    QString caption;
    QSize clientSize;
    QRect memoRect;  // anchored to all four sides
    MemoScrollBars scrollBars;
    QRect buttonRect;  // anchored to the right and bottom edges
};

class TReportForm : public TModalForm {
    Q_OBJECT

  public:
    TReportForm(QWidget* parent, const ReportFormLayout& layout);

    // The text box shows `lines`, one per line, replacing what it held.
    void SetReport(const std::vector<std::string>& lines);
    // SetReport, then shows the window modally; returns when it is closed.
    void ShowReport(const std::vector<std::string>& lines);

    QPlainTextEdit* Memo1;
    QPushButton* Button1;

  public slots:
    // "Закрыть": closes (hides) the window.
    void Button1Click();
};

}  // namespace tarvelon::forms
