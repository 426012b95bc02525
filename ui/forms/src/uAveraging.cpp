/*
 * Asks for the moment from which to average and for the step interval of the field averages. Load
 * fills the boxes, and the OK button runs their texts through CheckAveragingInput, closing the
 * window only on success. ReadInput repeats the same reading, so the caller can fetch the values
 * after the window has been accepted.
 */
#include "tarvelon/forms/uAveraging.h"

#include <string>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/TimeAverages.h"

namespace tarvelon::forms {

namespace {

// Empty text counts as blank too, since the search then finds nothing.
bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

// Each value passes two stages, first as a number and then by its own check, and the first failure
// is returned. An error in the starting moment is therefore reported before one in the interval.
Result<AveragingInput> CheckAveragingInput(std::string_view from, std::string_view every) {
    AveragingInput input;
    // A blank start is a valid answer and leaves input.from as AveragingInput sets it up. The
    // interval has no such exception and goes straight to ParseInt.
    if (!Blank(from)) {
        const std::optional<Real> t = ParseReal(from);
        if (!t) {
            return Failure{Msg(kAverageFromMessage)};
        }
        const Result<Real> checked = CheckAverageFrom(*t);
        if (!checked.ok()) {
            return Failure{checked.message()};
        }
        input.from = *checked;
    }
    const std::optional<std::int32_t> k = ParseInt(every);
    if (!k) {
        return Failure{Msg(kAverageEveryMessage)};
    }
    const Result<std::int32_t> checked = CheckAverageEvery(*k);
    if (!checked.ok()) {
        return Failure{checked.message()};
    }
    input.every = *checked;
    return input;
}

TfrmAveraging::TfrmAveraging(QWidget* parent)
    : TModalForm(parent, tr("Осреднение по времени"), QSize(400, 190), false) {
    setObjectName(QStringLiteral("frmAveraging"));
    // Returns the pointer with its own type, so a control can be created, named and stored in one
    // expression.
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto* lbFrom = new QLabel(tr("Осреднять с момента времени, с:"), this);
    anchors()->Place(lbFrom, QRect(12, 14, 250, 17));
    edFrom = named(new QLineEdit(this), "edFrom");
    edFrom->setPlaceholderText(tr("не осреднять"));
    anchors()->Place(edFrom, QRect(266, 12, 120, 21));
    lbFrom->setBuddy(edFrom);
    auto* lbEvery = new QLabel(tr("Осреднять поле через K шагов:"), this);
    anchors()->Place(lbEvery, QRect(12, 44, 250, 17));
    edEvery = named(new QLineEdit(this), "edEvery");
    anchors()->Place(edEvery, QRect(266, 42, 120, 21));
    lbEvery->setBuddy(edEvery);
    lbNote = named(new QLabel(this), "lbNote");
    lbNote->setWordWrap(true);
    lbNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    anchors()->Place(lbNote, QRect(12, 72, 374, 76));
    btnOk = named(new QPushButton(tr("ОК"), this), "btnOk");
    btnOk->setDefault(true);
    anchors()->Place(btnOk, QRect(216, 156, 80, 25));
    btnCancel = named(new QPushButton(tr("Отмена"), this), "btnCancel");
    btnCancel->setAutoDefault(false);
    anchors()->Place(btnCancel, QRect(306, 156, 80, 25));
    connect(btnOk, &QPushButton::clicked, this, &TfrmAveraging::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// An absent start clears the box, which brings up the placeholder; reading that box back takes the
// blank path of CheckAveragingInput.
void TfrmAveraging::Load(std::optional<Real> from, std::int32_t every, const QString& note) {
    edFrom->setText(from ? QString::fromStdString(FormatShortest(*from)) : QString());
    edEvery->setText(QString::number(every));
    lbNote->setText(note);
}

Result<AveragingInput> TfrmAveraging::ReadInput() const {
    return CheckAveragingInput(edFrom->text().toStdString(), edEvery->text().toStdString());
}

void TfrmAveraging::btnOkClick() {
    const Result<AveragingInput> checked = ReadInput();
    if (!checked.ok()) {
        ShowMessage(this, QString::fromStdString(checked.message()));
        // Returning without accept keeps the window open with the typed texts intact.
        return;
    }
    accept();
}

}  // namespace tarvelon::forms
