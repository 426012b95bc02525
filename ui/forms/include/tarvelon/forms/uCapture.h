// "Эффективность улавливания…": the passive tracers of the coming runs. A
// source ("точка" on the axis, "диск" facing the hood, "кольцо") at a
// distance X in front of the end face, or a row of N sources from X0 to X1
// (the capture efficiency against distance, η(x)); its radius R; how many
// tracers each source releases at every step (or all at once), from which
// moment; the diffusivity D of their random walk and its seed; the capture
// depth and the escape radius (blank: L/4 and 5 L). The external stream is
// shown as the panel has it, read-only: it is a parameter of the model.
//
//   frmCapture->Load(setup, params);
//   if (frmCapture->exec() == QDialog::Accepted)
//       setup = *frmCapture->ReadSetup();   // none: tracers switched off
//
// "ОК" closes the window only when the whole setup reads and passes
// CheckTracerSetup against the parameters given to Load; otherwise the first
// fault's message is shown and the window stays open.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>
#include <string>

#include "tarvelon/core/Result.h"
#include "tarvelon/forms/FormSupport.h"
#include "tarvelon/model/Params.h"
#include "tarvelon/model/Tracers.h"

namespace tarvelon::forms {

// The texts of the window's boxes.
struct CaptureTexts {
    bool enabled = true;  // "Выпускать меченые частицы"
    TracerSourceKind kind = TracerSourceKind::Point;
    bool row = false;  // the row X0, X1, N instead of X
    std::string distance, x0, x1, n, radius;
    std::string count;
    bool atOnce = false;
    std::string from, diffusivity, seed;
    std::string captureDepth, escapeRadius, timeLimit;  // blank: the default
};

// The seed's message: a whole number from 0 to 2147483647.
inline constexpr const char* kTracerSeedMessage =
    QT_TRANSLATE_NOOP("tarvelon::forms::TfrmCapture",
                      "Зерно случайных блужданий должно быть целым числом от 0 до 2147483647");
inline constexpr const char* kEscapeRadiusTextMessage =
    QT_TRANSLATE_NOOP("tarvelon::forms::TfrmCapture", "Радиус ухода должен быть числом");

// The texts read by the number rule into a setup and checked with
// CheckTracerSetup against the parameters (the first fault's message);
// none when switched off. A text that is not a number fails with the check's
// message for its field (the row with ReadCaptureDistances').
Result<std::optional<TracerSetup>> ReadCaptureSetup(const CaptureTexts& texts,
                                                    const TubeParams& params);
// The boxes' texts of a setup (the defaults when none: a disk of R = 0.1 m
// at X = 0.1 m, 10 tracers a step, no random walk).
CaptureTexts CaptureTextsOf(const std::optional<TracerSetup>& setup);

class TfrmCapture : public TModalForm {
    Q_OBJECT

  public:
    static constexpr const char* kCaption = QT_TR_NOOP("Эффективность улавливания");

    explicit TfrmCapture(QWidget* parent = nullptr);

    // The boxes filled with the setup (none: the defaults, switched off);
    // the parameters the setup is checked against and the stream shown.
    void Load(const std::optional<TracerSetup>& setup, const TubeParams& params);
    CaptureTexts Texts() const;
    Result<std::optional<TracerSetup>> ReadSetup() const;

    QCheckBox* cbEnabled;
    QComboBox* cbKind;
    QLineEdit *edDistance, *edRadius;
    QCheckBox* cbRow;
    QLineEdit *edX0, *edX1, *edN;
    QRadioButton *rbPerStep, *rbAtOnce;
    QLineEdit *edCount, *edFrom, *edDiffusivity, *edSeed;
    QLineEdit *edCaptureDepth, *edEscapeRadius, *edTimeLimit;
    QLineEdit* edStreamSpeed;  // read-only
    QPushButton *btnOk, *btnCancel;

  public slots:
    void btnOkClick();

  private:
    // The boxes enabled as the switch, the kind and the row say.
    void UpdateEnabled();

    TubeParams params_;
};

}  // namespace tarvelon::forms
