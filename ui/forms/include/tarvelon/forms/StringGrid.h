// TStringGrid: a table of text cells with a fixed header row and column.
#pragma once

#include <QString>
#include <QTableWidget>
#include <QWidget>

namespace tarvelon::forms {

// A grid addressed as Cells[column, row] with row 0 and column 0 fixed: the
// fixed row is the column header and the fixed column the row header, so they
// stay in view when the grid scrolls and cannot be edited. Counts include the
// fixed row and column.
class TStringGrid : public QTableWidget {
    Q_OBJECT

  public:
    explicit TStringGrid(QWidget* parent = nullptr);

    int RowCount() const { return rowCount() + 1; }
    // Rows dropped at the end lose their content; added rows are empty.
    void SetRowCount(int count);
    int ColCount() const { return columnCount() + 1; }
    void SetColCount(int count);
    void SetColWidth(int col, int width);
    int ColWidth(int col) const;

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);

    // Stores the text of a cell editor still open into its cell.
    void CommitPendingEdit();
    // Closes a cell editor still open without storing its text.
    void CancelPendingEdit();

  private:
    QWidget* OpenEditor() const;
};

}  // namespace tarvelon::forms
