// TUpDown: a pair of arrow buttons that step a position within a range and
// show it in an associated edit box.
#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace tarvelon::forms {

// Up and down arrows tied to an edit box that shows their position; the
// Up and Down keys in the edit box act as the arrows.
class TUpDown : public QWidget {
    Q_OBJECT

  public:
    explicit TUpDown(QWidget* parent = nullptr);

    // The edit box that shows the position (not owned).
    void SetAssociate(QLineEdit* edit);
    void SetRange(int min, int max);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // Sets the position, kept within the range, and shows it; no Click.
    void SetPosition(int position);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

  signals:
    // The user moved the position by one (arrow or key).
    void Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Step(int delta);

    QToolButton* up_;
    QToolButton* down_;
    QLineEdit* associate_ = nullptr;
    int min_ = 0, max_ = 100, position_ = 0;
};

}  // namespace tarvelon::forms
