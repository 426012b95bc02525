/*
 * Builds a modal window that explains how to choose the step h and shows three lengths to weigh it
 * against. The constructor creates the labels and read-only fields and hands their rectangles to
 * the form's anchor keeper through the small helpers at the top. Nothing is calculated here: the
 * lengths arrive as finished texts in a DiscrStepTexts, which ShowTexts puts into the fields
 * before it runs the dialog.
 */
#include "tarvelon/forms/uDiscrStepInfo.h"

#include <QPalette>

namespace tarvelon::forms {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A label that sizes itself to its one line of text, at (x, y).
void PlaceAutoSize(AnchorKeeper* anchors, QLabel* label, int x, int y) {
    // The size hint is taken once, at this call, so the label must already have its text; a text
    // set later would not resize it here.
    anchors->Place(label, QRect(QPoint(x, y), label->sizeHint()));
}

// A label whose text wraps within the given width. In a face wider than
// Tahoma the text may need one line more than the rectangle holds; the label
// then grows downwards rather than cut the text.
void PlaceWrapping(AnchorKeeper* anchors, QLabel* label, QRect rect) {
    // Wrapping has to be on before the height is asked for below, or heightForWidth would measure
    // the text unwrapped.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The given height is a minimum. For Label3, 362 wide and 26 high, a needed height of 39 gives
    // a label 39 high, while a needed height of 20 leaves it at 26.
    rect.setHeight(qMax(rect.height(), label->heightForWidth(rect.width())));
    anchors->Place(label, rect);
}

// A one-line label whose right edge ends at `right`, top at y.
void PlaceRightAligned(AnchorKeeper* anchors, QLabel* label, int right, int y) {
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    const QSize hint = label->sizeHint();
    // Capped at `right` so that the left edge cannot go below 0. With right = 306, a hint of 190
    // puts the label at x = 116; a hint of 320 is cut to 306 and starts at x = 0.
    const int width = qMin(hint.width(), right);
    anchors->Place(label, QRect(right - width, y, width, hint.height()));
}

QLineEdit* MakeLengthEdit(QWidget* parent, AnchorKeeper* anchors, const char* name,
                          const QRect& rect) {
    auto* edit = new QLineEdit(QStringLiteral("0.0"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Read-only rather than disabled, so the value can still be selected and copied.
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    // The field takes the button colour as its background, the same one the constructor gives the
    // window, so it blends in and does not look open to typing.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    anchors->Place(edit, rect);
    return edit;
}

}  // namespace

TfrmDiscrStepInfo::TfrmDiscrStepInfo(QWidget* parent)
    : TModalForm(parent, tr("Подбор шага дискретности"), QSize(398, 258), false) {
    setObjectName(QStringLiteral("frmDiscrStepInfo"));
    QPalette face = palette();
    // Works on a copy of the palette; the change takes effect when setPalette gets it back.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Label1 = MakeLabel(this, "Label1",
                       tr("Шаг дискретности (h) - это расстояние, на которое отодвигаются"));
    PlaceAutoSize(anchors(), Label1, 15, 12);
    Label2 = MakeLabel(this, "Label2", tr("точки свободных вихревых рамок от твердой границы."));
    PlaceAutoSize(anchors(), Label2, 15, 27);
    Label3 = MakeLabel(this, "Label3",
                       tr("Также шаг дискретности учитывается при расчете влияния "
                          "вихревой рамки на произвольную точку."));
    PlaceWrapping(anchors(), Label3, QRect(15, 46, 362, 26));
    Label4 = MakeLabel(this, "Label4",
                       tr("Если расстояние между некоторой точкой p и одной из точек "
                          "вихревой рамки R меньше h, то влияние рамки R на точку p "
                          "не учитывается."));
    PlaceWrapping(anchors(), Label4, QRect(16, 73, 375, 31));
    Label5 = MakeLabel(this, "Label5",
                       tr("При выборе шага дискретности можно учитывать следующие величины:"));
    PlaceWrapping(anchors(), Label5, QRect(16, 111, 356, 26));

    Label6 = MakeLabel(this, "Label6", tr("Длина ребра многоугольных рамок:"));
    // The right edge at 306 leaves a gap of 6 before the fields, which start at x = 312. The three
    // captions share it, so they line up whatever their lengths.
    PlaceRightAligned(anchors(), Label6, 306, 146);
    edCircleRibLength =
        MakeLengthEdit(this, anchors(), "edCircleRibLength", QRect(312, 143, 60, 21));

    Label7 = MakeLabel(this, "Label7", tr("Расстояние между многоугольными рамками:"));
    PlaceRightAligned(anchors(), Label7, 306, 170);
    edCircleDistance = MakeLengthEdit(this, anchors(), "edCircleDistance", QRect(312, 167, 60, 21));

    Label8 = MakeLabel(this, "Label8", tr("Мин. расстояние между расч. точкой и ребром вихря:"));
    PlaceRightAligned(anchors(), Label8, 306, 195);
    edMinCalcPointRibDistance =
        MakeLengthEdit(this, anchors(), "edMinCalcPointRibDistance", QRect(312, 192, 60, 21));

    // The source captions have no "&" shortcut, so the buddy serves to tie a caption to its field,
    // for instance for screen readers.
    Label6->setBuddy(edCircleRibLength);
    Label7->setBuddy(edCircleDistance);
    Label8->setBuddy(edMinCalcPointRibDistance);

    SpeedButton1 = new QPushButton(tr("Закрыть"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    // In a dialog a push button is auto-default unless told otherwise, and Enter would then press
    // it.
    SpeedButton1->setAutoDefault(false);
    // A speed button takes no focus of its own.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    anchors()->Place(SpeedButton1, QRect(267, 220, 105, 25));
    connect(SpeedButton1, &QPushButton::clicked, this, &TfrmDiscrStepInfo::SpeedButton1Click);
}

// The strings are read as UTF-8 and shown as they are, without being parsed or checked.
void TfrmDiscrStepInfo::SetTexts(const DiscrStepTexts& texts) {
    // Shown from their first character, however long.
    const auto set = [](QLineEdit* edit, const std::string& text) {
        edit->setText(QString::fromStdString(text));
        // Has to follow setText, which leaves the cursor at the end of the new text.
        edit->setCursorPosition(0);
    };
    set(edCircleRibLength, texts.CircleRibLength);
    set(edCircleDistance, texts.CircleDistance);
    set(edMinCalcPointRibDistance, texts.MinCalcPointRibDistance);
}

void TfrmDiscrStepInfo::ShowTexts(const DiscrStepTexts& texts) {
    SetTexts(texts);
    // Blocks until the window is closed, so the texts must be in place before it. The result is
    // dropped, as there is nothing here to accept or cancel.
    exec();
}

void TfrmDiscrStepInfo::SpeedButton1Click() {
    close();
}

}  // namespace tarvelon::forms
