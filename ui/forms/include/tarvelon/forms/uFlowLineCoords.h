// The coordinates of the last flow line, one point per line as "x\ty\tz". The
// text box is the only store of those coordinates: a new trace replaces its
// text, and the user may edit it or turn its decimal points into commas.
//
//   frmFlowLineCoords->SetLines(tarvelon::FlowLineCoordsLines(points));  // per trace
//   frmFlowLineCoords->exec();                                           // "Координаты"
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {

class TfFlowLineCoords : public TModalForm {
    Q_OBJECT

  public:
    explicit TfFlowLineCoords(QWidget* parent = nullptr);

    // The text becomes `lines`, one per line.
    void SetLines(const std::vector<std::string>& lines);
    // Line by line, as a trace writes it: empty the text, then append.
    void ClearLines();
    void AddLine(const std::string& line);
    // The lines of the text as it stands (after any edits or conversion).
    std::vector<std::string> Lines() const;

    QPlainTextEdit* mmFlowLineCoords;
    QPushButton* btnComma;

  public slots:
    // ". <-> ,": every "." of every line becomes ","; commas stay commas.
    void btnCommaClick();
};

}  // namespace tarvelon::forms
