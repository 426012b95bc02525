// The choice made after the folder of "Экспорт для ParaView…": the current
// state written once, or every K steps of the coming run.
//
//   frmParaViewExport->Load(folder);
//   if (frmParaViewExport->exec() == QDialog::Accepted)
//       every = frmParaViewExport->Every();   // 0: the current state only
//
// The choice and K stay from one opening to the next.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "tarvelon/forms/FormSupport.h"

namespace tarvelon::forms {

class TfrmParaViewExport : public TModalForm {
    Q_OBJECT

  public:
    static constexpr int kMaxEvery = 1000000;

    explicit TfrmParaViewExport(QWidget* parent = nullptr);

    // Shows the folder the files go to.
    void Load(const QString& folder);
    // 0 when the current state is to be written once, else K.
    int Every() const;

    QLabel* lbFolder;
    QRadioButton* rbNow;
    QRadioButton* rbEvery;
    QSpinBox* seEvery;
    QLabel* lbSteps;
    QPushButton* btnOk;
    QPushButton* btnCancel;

  public slots:
    // K can be changed only when "every K steps" is chosen.
    void rbEveryToggled();
};

}  // namespace tarvelon::forms
