/*
 * Adapts QTableWidget to a grid whose row 0 and column 0 are headings. The headings live in Qt's
 * header views and the rest in table items, so indices and counts are shifted by one between the
 * two schemes. Code that reads cells while an editor may be open has to commit or cancel that edit
 * first, because the typed text is not in the item yet.
 */
#include "tarvelon/forms/StringGrid.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QTableWidgetItem>
#include <algorithm>

namespace tarvelon::forms {

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setWordWrap(false);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    // Together with the same setting on the rows, this keeps a click on a heading from selecting a
    // whole column or row.
    columns->setSectionsClickable(false);

    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(24);
    rows->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setHighlightSections(false);
    rows->setSectionsClickable(false);
}

// The count includes the heading row: 5 gives four table rows, and 0 or 1 gives none.
void TStringGrid::SetRowCount(int count) {
    setRowCount(std::max(0, count - 1));
}

void TStringGrid::SetColCount(int count) {
    setColumnCount(std::max(0, count - 1));
}

void TStringGrid::SetColWidth(int col, int width) {
    // Column 0 is the vertical header, which has its own width call.
    if (col == 0) {
        verticalHeader()->setFixedWidth(width);
    } else {
        setColumnWidth(col - 1, width);
    }
}

int TStringGrid::ColWidth(int col) const {
    return col == 0 ? verticalHeader()->width() : columnWidth(col - 1);
}

// The arguments are column then row, the reverse of Qt's order: Cell(2, 3) reads item(2, 1). The
// corner (0, 0) belongs to neither header, so it reads as empty, as does a cell that has no item.
QString TStringGrid::Cell(int col, int row) const {
    const QTableWidgetItem* item = nullptr;
    if (row == 0 && col > 0) {
        item = horizontalHeaderItem(col - 1);
    } else if (col == 0 && row > 0) {
        item = verticalHeaderItem(row - 1);
    } else if (row > 0 && col > 0) {
        item = this->item(row - 1, col - 1);
    }
    return item ? item->text() : QString();
}

// Set the counts first, since the table holds items only for rows and columns that exist. Text for
// the corner is dropped.
void TStringGrid::SetCell(int col, int row, const QString& text) {
    if (row == 0 && col > 0) {
        setHorizontalHeaderItem(col - 1, new QTableWidgetItem(text));
    } else if (col == 0 && row > 0) {
        setVerticalHeaderItem(row - 1, new QTableWidgetItem(text));
    } else if (row > 0 && col > 0) {
        // Reusing the item keeps its other properties, such as alignment and flags.
        if (QTableWidgetItem* existing = item(row - 1, col - 1)) {
            existing->setText(text);
        } else {
            setItem(row - 1, col - 1, new QTableWidgetItem(text));
        }
    }
}

QWidget* TStringGrid::OpenEditor() const {
    if (state() != QAbstractItemView::EditingState) {
        return nullptr;
    }
    // The open editor is the child of the viewport that holds the focus.
    QWidget* editor = QApplication::focusWidget();
    // Focus may sit on a widget inside the editor, so the climb goes up to the viewport's direct
    // child. It ends in null when the focus is outside the viewport.
    while (editor && editor->parentWidget() != viewport()) {
        editor = editor->parentWidget();
    }
    return editor;
}

void TStringGrid::CommitPendingEdit() {
    if (QWidget* editor = OpenEditor()) {
        // The text must be written to the item before the editor closes and takes it away.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TStringGrid::CancelPendingEdit() {
    if (QWidget* editor = OpenEditor()) {
        // Without commitData the item keeps the text it had before the edit.
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

}  // namespace tarvelon::forms
