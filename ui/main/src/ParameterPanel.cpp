#include "tarvelon/main/ParameterPanel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"

namespace tarvelon::ui {
namespace {

// The panel's measures, in pixels of the group box.
constexpr int kFirstLineY = 15;   // the first line's top
constexpr int kBottomMargin = 5;  // under "Применить"
// The least height of a line, its gap to the next included: a column's
// line, a check box's and a pair line's. A line whose caption needs more
// (two lines of text) is as high as the caption.
constexpr int kColumnLine = 22;
constexpr int kCheckLine = 18;
constexpr int kPairLine = 27;
constexpr int kCaptionWidth = 142;  // a column caption ends here (right-aligned)
constexpr int kCaptionGap = 10;     // from a column caption to its edit box
constexpr int kEditWidth = 51;      // a column edit box
constexpr int kEditHeight = 21;
constexpr int kInset = 8;           // a check box's and a pair line's left edge
constexpr int kPairWidth = 202;     // a pair line, from its left edge
constexpr int kPairEditWidth = 42;  // a pair's edit box
constexpr int kPairGap = 10;        // between two pairs of a line
constexpr int kCheckHeight = 17;
constexpr int kApplyX = 142;  // "Применить"
constexpr QSize kApplySize{73, 25};

QString Caption(const char* key) {
    return QString::fromStdString(Msg(key));
}

QLabel* NewCaption(const ParamInfo& info, QWidget* parent, Qt::Alignment align) {
    auto* label = new QLabel(Caption(info.panel.caption), parent);
    label->setObjectName(QStringLiteral("lb") + QLatin1String(info.name));
    label->setAlignment(align);
    if (info.panel.hint != nullptr) {
        label->setToolTip(Caption(info.panel.hint));
    }
    return label;
}

QLineEdit* NewEdit(const ParamInfo& info, QWidget* parent, int width) {
    auto* edit = new QLineEdit(QString::fromLatin1(info.defaultText), parent);
    edit->setObjectName(QLatin1String(info.panel.control));
    edit->setFixedSize(width, kEditHeight);
    return edit;
}

// The table's rows with a place on the panel, by line (a stable sort: the
// pairs of a line in the table's order).
std::vector<const ParamInfo*> PanelRows() {
    std::vector<const ParamInfo*> rows;
    for (const ParamInfo& info : ParamTable()) {
        if (info.panel.place != PanelPlace::None) {
            rows.push_back(&info);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ParamInfo* a, const ParamInfo* b) {
        return a->panel.line < b->panel.line;
    });
    return rows;
}

}  // namespace

void ParameterPanel::Build(QGroupBox* box) {
    controls_.clear();
    // The lines are laid out on a sheet over the whole box, so that the
    // measures count from the box's corner whatever room the style gives its
    // title.
    auto* sheet = new QWidget(box);
    sheet->setObjectName(QStringLiteral("ParamSheet"));
    auto* lines = new QVBoxLayout(sheet);
    lines->setContentsMargins(0, kFirstLineY, 0, kBottomMargin);
    lines->setSpacing(0);
    const std::vector<const ParamInfo*> rows = PanelRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParamInfo& info = *rows[i];
        Control control{info.name, nullptr, nullptr,
                        info.panel.enabledBy != nullptr ? info.panel.enabledBy : ""};
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        lines->addLayout(line);
        switch (info.panel.place) {
            case PanelPlace::Column: {
                line->addStrut(kColumnLine);
                QLabel* label = NewCaption(info, sheet, Qt::AlignRight | Qt::AlignVCenter);
                // A caption too long for the column wraps onto a second line.
                label->setWordWrap(true);
                label->setFixedWidth(kCaptionWidth);
                line->addWidget(label);
                line->addSpacing(kCaptionGap);
                control.edit = NewEdit(info, sheet, kEditWidth);
                line->addWidget(control.edit, 0, Qt::AlignVCenter);
                line->addStretch();
                controls_.push_back(control);
                break;
            }
            case PanelPlace::Check: {
                line->addStrut(kCheckLine);
                control.check = new QCheckBox(Caption(info.panel.caption), sheet);
                control.check->setObjectName(QLatin1String(info.panel.control));
                control.check->setFixedHeight(kCheckHeight);
                control.check->setChecked(std::string_view(info.defaultText) == "true");
                line->addSpacing(kInset);
                line->addWidget(control.check, 0, Qt::AlignTop);
                line->addStretch();
                controls_.push_back(control);
                break;
            }
            case PanelPlace::Pair: {
                // This row and the next ones of its line, side by side.
                std::size_t last = i;
                while (last + 1 < rows.size() && rows[last + 1]->panel.place == PanelPlace::Pair &&
                       rows[last + 1]->panel.line == info.panel.line) {
                    ++last;
                }
                line->addStrut(kPairLine);
                auto* pairs = new QWidget(sheet);
                pairs->setFixedWidth(kPairWidth);
                auto* row = new QHBoxLayout(pairs);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(0);
                for (std::size_t k = i; k <= last; ++k) {
                    const ParamInfo& pair = *rows[k];
                    if (k > i) {
                        row->addSpacing(kPairGap);
                    }
                    QLabel* label = NewCaption(pair, pairs, Qt::AlignLeft | Qt::AlignVCenter);
                    label->setWordWrap(true);
                    row->addWidget(label, 1);
                    Control c{pair.name, NewEdit(pair, pairs, kPairEditWidth), nullptr,
                              pair.panel.enabledBy != nullptr ? pair.panel.enabledBy : ""};
                    row->addWidget(c.edit, 0, Qt::AlignVCenter);
                    controls_.push_back(c);
                }
                line->addSpacing(kInset);
                line->addWidget(pairs);
                line->addStretch();
                i = last;
                break;
            }
            case PanelPlace::None:
                break;
        }
    }
    lines_ = lines;
}

void ParameterPanel::AddApply(QPushButton* apply) {
    auto* applyLine = new QHBoxLayout;
    applyLine->addSpacing(kApplyX);
    apply->setFixedSize(kApplySize);
    applyLine->addWidget(apply);
    applyLine->addStretch();
    lines_->addLayout(applyLine);
    QWidget* sheet = lines_->parentWidget();
    QWidget* box = sheet->parentWidget();
    sheet->setGeometry(0, 0, box->width(), sheet->sizeHint().height());
    box->setFixedHeight(sheet->height());
}

const ParameterPanel::Control* ParameterPanel::Find(std::string_view param) const {
    for (const Control& c : controls_) {
        if (c.param == param) {
            return &c;
        }
    }
    return nullptr;
}

QCheckBox* ParameterPanel::Check(std::string_view param) const {
    const Control* c = Find(param);
    return c != nullptr ? c->check : nullptr;
}

QLineEdit* ParameterPanel::Edit(std::string_view param) const {
    const Control* c = Find(param);
    return c != nullptr ? c->edit : nullptr;
}

std::vector<QCheckBox*> ParameterPanel::Checks() const {
    std::vector<QCheckBox*> checks;
    for (const Control& c : controls_) {
        if (c.check != nullptr) {
            checks.push_back(c.check);
        }
    }
    return checks;
}

void ParameterPanel::Fill(const TubeParams& params) const {
    for (const Control& c : controls_) {
        const ParamValueType value = ParamValue(params, *FindParam(c.param));
        if (c.check != nullptr) {
            c.check->setChecked(std::get<bool>(value));
        } else if (const Real* r = std::get_if<Real>(&value)) {
            c.edit->setText(QString::fromStdString(FormatShortest(*r)));
        } else {
            c.edit->setText(QString::number(std::get<std::int32_t>(value)));
        }
    }
    FollowChecks();
}

void ParameterPanel::Read(PanelInput& panel) const {
    for (const Control& c : controls_) {
        if (c.check != nullptr) {
            panel.SetChecked(c.param, c.check->isChecked());
        } else {
            panel.text(c.param) = c.edit->text().toStdString();
        }
    }
}

void ParameterPanel::FollowChecks() const {
    for (const Control& c : controls_) {
        if (c.edit == nullptr || c.enabledBy.empty()) {
            continue;
        }
        if (const QCheckBox* by = Check(c.enabledBy)) {
            c.edit->setEnabled(by->isChecked());
        }
    }
}

}  // namespace tarvelon::ui
