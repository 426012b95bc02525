// The dialogs Qt draws for the windows: the file dialogs, and Qt's own texts
// (the buttons of message boxes, the file dialogs) in the windows' language.
//
// A file dialog is the desktop's own where the desktop offers one, and Qt's
// own otherwise or when the application has Qt::AA_DontUseNativeDialogs: the
// window tests set that attribute, since they answer the dialogs through
// their widgets. Every window asks for its files through AskPath, so that
// one attribute decides for all of them.
#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace tarvelon::forms {

// Qt's own Russian texts (qtbase_ru.qm from `folder`; by default Qt's
// translations folder) installed in the application, so that the buttons Qt
// names itself ("Отмена", "Да", "Открыть"...) read like the rest of the
// windows. False when there is no application yet or the file is missing or
// does not load: then nothing is installed and those buttons stay English.
bool LoadQtTranslations(const QString& folder = {});

// What a file dialog asks for.
enum class PathKind { OpenFile, SaveFile, Folder };

// A kind of file a dialog offers: its filter ("PNG (*.png)") and the suffix
// a saved name without one gets ("png").
struct FileType {
    QString filter;
    QString suffix;
};

// A file or folder chosen in a file dialog that starts in `folder`; empty
// when cancelled. The dialog offers `types` in their order, the first chosen
// at the start; a saved name typed without a suffix gets the suffix of the
// type chosen when it was accepted.
QString AskPath(QWidget* parent, PathKind kind, const QString& caption, const QString& folder,
                const std::vector<FileType>& types = {});

}  // namespace tarvelon::forms
