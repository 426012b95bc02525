#include "tarvelon/forms/FormSupport.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <initializer_list>

#include "tarvelon/core/Numbers.h"

namespace tarvelon::forms {

namespace {

// The first of `families` the system has, else the family of `fallback`.
QString PickFamily(std::initializer_list<const char*> families,
                   QFontDatabase::SystemFont fallback) {
    for (const char* family : families) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            return QString::fromLatin1(family);
        }
    }
    return QFontDatabase::systemFont(fallback).family();
}

}  // namespace

QFont WindowFont() {
    // Faces of about Tahoma's width first, so that the fixed layouts hold;
    // the wider DejaVu Sans and Verdana only when nothing narrower is there.
    static const QString family = PickFamily(
        {"Tahoma", "Liberation Sans", "Arial", "DejaVu Sans Condensed", "DejaVu Sans", "Verdana"},
        QFontDatabase::GeneralFont);
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont MemoFont() {
    // Liberation Mono and Cousine share the metrics of Courier New.
    static const QString family = PickFamily(
        {"Courier New", "Liberation Mono", "Cousine", "DejaVu Sans Mono", "Noto Sans Mono"},
        QFontDatabase::FixedFont);
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

// --- anchors ---

AnchorKeeper::AnchorKeeper(QWidget* window)
    : QObject(window), window_(window), designSize_(window->size()) {
    window->installEventFilter(this);
}

void AnchorKeeper::Place(QWidget* control, const QRect& designRect, unsigned anchors) {
    items_.push_back({control, designRect, anchors});
    Apply(window_->size());
}

bool AnchorKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        Apply(static_cast<QResizeEvent*>(event)->size());
    }
    return QObject::eventFilter(watched, event);
}

void AnchorKeeper::Apply(const QSize& clientSize) {
    const int dw = clientSize.width() - designSize_.width();
    const int dh = clientSize.height() - designSize_.height();
    for (const Item& item : items_) {
        if (!item.control) {
            continue;
        }
        QRect r = item.designRect;
        // Along each axis: anchored to the far edge alone the control moves
        // with it; anchored to both edges it stretches; otherwise it stays.
        if (item.anchors & akRight) {
            if (item.anchors & akLeft) {
                r.setWidth(qMax(0, r.width() + dw));
            } else {
                r.moveLeft(r.left() + dw);
            }
        }
        if (item.anchors & akBottom) {
            if (item.anchors & akTop) {
                r.setHeight(qMax(0, r.height() + dh));
            } else {
                r.moveTop(r.top() + dh);
            }
        }
        item.control->setGeometry(r);
    }
}

// --- the modal window ---

TModalForm::TModalForm(QWidget* parent, const QString& caption, QSize clientSize, bool resizable)
    : QDialog(parent) {
    setModal(true);
    setWindowTitle(caption);
    setFont(WindowFont());
    // No "?" button in the title bar; the close box stays.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(clientSize);
    if (!resizable) {
        setFixedSize(clientSize);
        setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    }
    anchors_ = new AnchorKeeper(this);
}

// --- memos ---

void SetUpMemo(QPlainTextEdit* memo, MemoScrollBars scrollBars) {
    memo->setFont(MemoFont());
    // Tab moves the focus on, as in the other controls; tabs in the text stay.
    memo->setTabChangesFocus(true);
    const bool horizontal = scrollBars == MemoScrollBars::Both;
    const bool vertical = scrollBars != MemoScrollBars::None;
    memo->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char('\n');
        }
        text += QString::fromStdString(lines[i]);
    }
    memo->setPlainText(text);
}

std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    const QTextDocument* doc = memo->document();
    if (doc->isEmpty()) {
        return lines;
    }
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        lines.push_back(block.text().toStdString());
    }
    return lines;
}

// --- messages ---

void ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

QString Readable(Real value, int digits) {
    return QString::fromStdString(FormatReadable(value, digits));
}

}  // namespace tarvelon::forms
