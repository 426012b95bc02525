/*
 * Asks whether to write the current state for ParaView once or to write repeatedly during the
 * calculation. Load shows the target folder, and Every turns the choice into one number for the
 * caller. The spin box and its caption are enabled together with the repeated choice.
 */
#include "tarvelon/forms/uParaViewExport.h"

#include <QFontMetrics>

namespace tarvelon::forms {

TfrmParaViewExport::TfrmParaViewExport(QWidget* parent)
    : TModalForm(parent, tr("Экспорт для ParaView"), QSize(360, 150), false) {
    setObjectName(QStringLiteral("frmParaViewExport"));

    lbFolder = new QLabel(this);
    lbFolder->setObjectName(QStringLiteral("lbFolder"));
    anchors()->Place(lbFolder, QRect(12, 10, 336, 17));

    rbNow = new QRadioButton(tr("Записать текущее состояние"), this);
    rbNow->setObjectName(QStringLiteral("rbNow"));
    rbNow->setChecked(true);
    anchors()->Place(rbNow, QRect(12, 38, 336, 19));

    rbEvery = new QRadioButton(tr("Записывать каждые"), this);
    rbEvery->setObjectName(QStringLiteral("rbEvery"));
    anchors()->Place(rbEvery, QRect(12, 66, 132, 19));

    seEvery = new QSpinBox(this);
    seEvery->setObjectName(QStringLiteral("seEvery"));
    // Starting at 1 keeps 0 free for Every, where it stands for writing the current state.
    seEvery->setRange(1, kMaxEvery);
    seEvery->setValue(1);
    anchors()->Place(seEvery, QRect(146, 65, 70, 21));

    lbSteps = new QLabel(tr("шагов расчёта"), this);
    lbSteps->setObjectName(QStringLiteral("lbSteps"));
    anchors()->Place(lbSteps, QRect(222, 66, 126, 19));

    btnOk = new QPushButton(tr("ОК"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    anchors()->Place(btnOk, QRect(176, 114, 80, 25));

    btnCancel = new QPushButton(tr("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    anchors()->Place(btnCancel, QRect(268, 114, 80, 25));

    connect(rbEvery, &QRadioButton::toggled, this, &TfrmParaViewExport::rbEveryToggled);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connecting does not emit the signal, so this call sets the initial state: rbNow is checked,
    // hence the spin box starts disabled.
    rbEveryToggled();
}

void TfrmParaViewExport::Load(const QString& folder) {
    const QString text = tr("Папка: ") + folder;
    // The text is cut in the middle to fit the label's width at this moment, which keeps both ends
    // of a long path visible. The tooltip holds the full folder.
    lbFolder->setText(lbFolder->fontMetrics().elidedText(text, Qt::ElideMiddle, lbFolder->width()));
    lbFolder->setToolTip(folder);
}

// With the repeated choice and 5 in the spin box this gives 5; with rbNow checked it gives 0,
// whatever number the disabled box still shows.
int TfrmParaViewExport::Every() const {
    return rbEvery->isChecked() ? seEvery->value() : 0;
}

void TfrmParaViewExport::rbEveryToggled() {
    const bool on = rbEvery->isChecked();
    seEvery->setEnabled(on);
    lbSteps->setEnabled(on);
}

}  // namespace tarvelon::forms
