// What the secondary windows share: their fonts, controls placed at fixed
// client coordinates that follow the window's edges as they are anchored, the
// multi-line text boxes filled line by line, and the message box with one OK
// button.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "tarvelon/core/MathUtils.h"

class QPlainTextEdit;

namespace tarvelon::forms {

// "Tahoma" at 11 px, or the closest sans-serif family the system has.
QFont WindowFont();
// "Courier New" at 13 px, or the closest monospaced family the system has.
QFont MemoFont();

// Edges of the window a control keeps its distance to when the window is
// resized. A control anchored to both opposite edges stretches.
enum Anchor : unsigned {
    akLeft = 1u << 0,
    akTop = 1u << 1,
    akRight = 1u << 2,
    akBottom = 1u << 3,
};
inline constexpr unsigned akLeftTop = akLeft | akTop;
inline constexpr unsigned akAll = akLeft | akTop | akRight | akBottom;

// Moves and stretches the anchored controls of one window as it is resized,
// relative to the client size the window had when the controls were placed.
class AnchorKeeper : public QObject {
    Q_OBJECT

  public:
    // Watches `window` from now on; window->size() is the design client size.
    explicit AnchorKeeper(QWidget* window);

    // Places `control` at `designRect` (client coordinates for the design
    // size) and keeps it anchored to `anchors` from then on.
    void Place(QWidget* control, const QRect& designRect, unsigned anchors = akLeftTop);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Item {
        QPointer<QWidget> control;
        QRect designRect;
        unsigned anchors;
    };
    void Apply(const QSize& clientSize);

    QWidget* window_;
    QSize designSize_;
    std::vector<Item> items_;
};

// The base of the secondary windows: a modal dialog created hidden with the window
// font and its design client size; closing it, by its own button or by the
// window's close box, only hides it, so it is reused for every opening.
class TModalForm : public QDialog {
    Q_OBJECT

  public:
    TModalForm(QWidget* parent, const QString& caption, QSize clientSize, bool resizable);

  protected:
    AnchorKeeper* anchors() const { return anchors_; }

  private:
    AnchorKeeper* anchors_;
};

// Scroll bars of a multi-line text box.
enum class MemoScrollBars { None, Vertical, Both };

// A multi-line text box in the memo font. Without a horizontal scroll bar the
// text wraps at the box's width; with one, lines stay whole.
void SetUpMemo(QPlainTextEdit* memo, MemoScrollBars scrollBars);

// The box's text becomes `lines`, one per line.
void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines);
// The lines of the box as it holds them now.
std::vector<std::string> MemoLines(const QPlainTextEdit* memo);

// A modal message box with the text and one OK button.
void ShowMessage(QWidget* parent, const QString& text);

// A figure of a window's text, for a person to read: at most `digits`
// significant digits, no trailing zeros ("20", "1.2", "0.0212132"), in
// exponent form only far from 1 (below 1e-4, or of more than `digits` digits
// before the point).
QString Readable(Real value, int digits = 6);

}  // namespace tarvelon::forms
