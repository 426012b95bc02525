#include "tarvelon/forms/uRunSteps.h"

#include <cmath>

#include "tarvelon/core/Numbers.h"

namespace tarvelon::forms {

// Reads the text of the chosen kind and ignores the other, so a bad entry in the disabled field
// does no harm. A RunTarget carries either a step count and no time, or a count of 0 and a time.
Result<RunTarget> CheckRunTarget(bool bySteps, std::string_view steps, std::string_view time,
                                 Real modelTime) {
    if (bySteps) {
        const std::optional<std::int32_t> n = ParseInt(steps);
        if (!n || *n < 1 || *n > kMaxRunSteps) {
            return Failure{TfrmRunSteps::tr(kRunStepsMessage).toStdString()};
        }
        return RunTarget{*n, std::nullopt};
    }
    const std::optional<Real> t = ParseReal(time);
    // The time must lie strictly ahead: at model time 1, "1" is refused and "1.5" gives {0, 1.5}.
    // Written as a negated "greater than", the test also fails if modelTime is NaN.
    if (!t || !std::isfinite(*t) || !(*t > modelTime)) {
        return Failure{TfrmRunSteps::tr(kRunTimeMessage).toStdString()};
    }
    return RunTarget{0, *t};
}

TfrmRunSteps::TfrmRunSteps(QWidget* parent)
    : TModalForm(parent, tr("Выполнить шаги"), QSize(330, 140), false) {
    setObjectName(QStringLiteral("frmRunSteps"));
    // Returns the pointer with its own type, so a widget can be created, named and assigned in one
    // expression.
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    rbSteps = named(new QRadioButton(tr("Число шагов:"), this), "rbSteps");
    rbSteps->setChecked(true);
    anchors()->Place(rbSteps, QRect(12, 12, 180, 19));
    edSteps = named(new QLineEdit(QStringLiteral("100"), this), "edSteps");
    anchors()->Place(edSteps, QRect(196, 11, 120, 21));
    rbTime = named(new QRadioButton(tr("До момента времени, с:"), this), "rbTime");
    anchors()->Place(rbTime, QRect(12, 42, 180, 19));
    edTime = named(new QLineEdit(QStringLiteral("1"), this), "edTime");
    anchors()->Place(edTime, QRect(196, 41, 120, 21));
    lbNow = named(new QLabel(this), "lbNow");
    anchors()->Place(lbNow, QRect(12, 70, 304, 17));
    btnOk = named(new QPushButton(tr("ОК"), this), "btnOk");
    btnOk->setDefault(true);
    anchors()->Place(btnOk, QRect(146, 104, 80, 25));
    btnCancel = named(new QPushButton(tr("Отмена"), this), "btnCancel");
    btnCancel->setAutoDefault(false);
    anchors()->Place(btnCancel, QRect(236, 104, 80, 25));
    connect(rbSteps, &QRadioButton::toggled, this, &TfrmRunSteps::rbStepsToggled);
    connect(btnOk, &QPushButton::clicked, this, &TfrmRunSteps::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    rbStepsToggled();
}

void TfrmRunSteps::Load(Real modelTime) {
    modelTime_ = modelTime;
    lbNow->setText(tr("Время модели сейчас: %1 с").arg(Readable(modelTime, 7)));
}

Result<RunTarget> TfrmRunSteps::ReadTarget() const {
    return CheckRunTarget(rbSteps->isChecked(), edSteps->text().toStdString(),
                          edTime->text().toStdString(), modelTime_);
}

void TfrmRunSteps::btnOkClick() {
    const Result<RunTarget> checked = ReadTarget();
    if (!checked.ok()) {
        ShowMessage(this, QString::fromStdString(checked.message()));
        return;
    }
    // Reached with a valid target; after a failure the dialog stays open for correction.
    accept();
}

// Watching rbSteps is enough: the two buttons share a parent and exclude one another, so choosing
// rbTime toggles rbSteps too.
void TfrmRunSteps::rbStepsToggled() {
    edSteps->setEnabled(rbSteps->isChecked());
    edTime->setEnabled(!rbSteps->isChecked());
}

}  // namespace tarvelon::forms
