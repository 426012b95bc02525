#include "tarvelon/forms/uFlowLineCoords.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "tarvelon/io/Reports.h"

namespace tarvelon::forms {

TfFlowLineCoords::TfFlowLineCoords(QWidget* parent)
    : TModalForm(parent, tr("Координаты последней линии тока"), QSize(409, 390), true) {
    setObjectName(QStringLiteral("fFlowLineCoords"));

    mmFlowLineCoords = new QPlainTextEdit(this);
    mmFlowLineCoords->setObjectName(QStringLiteral("mmFlowLineCoords"));
    SetUpMemo(mmFlowLineCoords, MemoScrollBars::Vertical);
    // The memo is anchored on all sides and so follows the window's size, while the button below
    // it holds to the left and bottom edges.
    anchors()->Place(mmFlowLineCoords, QRect(8, 8, 393, 342), akAll);

    btnComma = new QPushButton(QStringLiteral(". <-> ,"), this);
    btnComma->setObjectName(QStringLiteral("btnComma"));
    btnComma->setToolTip(tr("Поменять точку на запятую"));
    btnComma->setAutoDefault(false);
    anchors()->Place(btnComma, QRect(8, 358, 65, 25), akLeft | akBottom);
    connect(btnComma, &QPushButton::clicked, this, &TfFlowLineCoords::btnCommaClick);
}

void TfFlowLineCoords::SetLines(const std::vector<std::string>& lines) {
    SetMemoLines(mmFlowLineCoords, lines);
}

void TfFlowLineCoords::ClearLines() {
    mmFlowLineCoords->clear();
}

void TfFlowLineCoords::AddLine(const std::string& line) {
    mmFlowLineCoords->appendPlainText(QString::fromStdString(line));
}

std::vector<std::string> TfFlowLineCoords::Lines() const {
    return MemoLines(mmFlowLineCoords);
}

void TfFlowLineCoords::btnCommaClick() {
    mmFlowLineCoords->setEnabled(false);
    // Each line is put back in place, in one edit step, so the cursor, the
    // scroll position and the undo history stay usable.
    QTextCursor cursor(mmFlowLineCoords->document());
    // Groups the replacements, so one undo takes back the whole conversion, however many lines it
    // changed.
    cursor.beginEditBlock();
    for (QTextBlock block = mmFlowLineCoords->document()->begin(); block.isValid();
         block = block.next()) {
        const std::string line = block.text().toStdString();
        const std::string converted = PointsToCommas(line);
        // Lines that come back unchanged are left alone and add nothing to the undo history.
        if (converted != line) {
            cursor.setPosition(block.position());
            // The selection stops before the paragraph break, so the insertion replaces the text
            // of this line and the walk over the blocks goes on undisturbed.
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(QString::fromStdString(converted));
        }
    }
    cursor.endEditBlock();
    mmFlowLineCoords->setEnabled(true);
}

}  // namespace tarvelon::forms
