/*
 * Loads Qt's Russian texts into the application and asks the user for a path through a file
 * dialog. AskPath sets the dialog up according to the kind of path, runs it modally and completes
 * the name that comes back. The two functions share no variables, but an installed translation
 * also reaches the standard texts of Qt's own dialogs.
 */
#include "tarvelon/forms/Dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace tarvelon::forms {

// An empty folder stands for the translations directory that Qt itself reports. The result is
// false when there is no application object yet, or when loading or installing fails.
bool LoadQtTranslations(const QString& folder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Owned by the application once installed.
    auto* translator = new QTranslator(app);
    // The load comes first, so a file that cannot be read is not installed. Either failure leaves
    // the translator unused, and it is deleted here.
    if (!translator->load(QStringLiteral("qtbase_ru"), from) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

QString AskPath(QWidget* parent, PathKind kind, const QString& caption, const QString& folder,
                const std::vector<FileType>& types) {
    QFileDialog dialog(parent, caption, folder);
    QStringList filters;
    for (const FileType& type : types) {
        filters << type.filter;
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    // Finds the suffix by the exact filter text. The first match wins, and an unknown filter gives
    // an empty string.
    const auto suffixOf = [&types](const QString& filter) {
        for (const FileType& type : types) {
            if (type.filter == filter) {
                return type.suffix;
            }
        }
        return QString();
    };
    switch (kind) {
        case PathKind::OpenFile:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case PathKind::SaveFile:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The suffix follows the chosen type, so that the dialog's own
            // question about replacing a file asks about the file written.
            if (!types.empty()) {
                dialog.setDefaultSuffix(types.front().suffix);
            }
            // The captured locals outlive the connection, which ends with the dialog.
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                             [&dialog, &suffixOf](const QString& filter) {
                                 dialog.setDefaultSuffix(suffixOf(filter));
                             });
            break;
        case PathKind::Folder:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
    }
    // Cancelling gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    QString path = dialog.selectedFiles().front();
    // A desktop's dialog may leave the default suffix off.
    if (kind == PathKind::SaveFile && QFileInfo(path).suffix().isEmpty()) {
        // With the suffix "txt", "run" becomes "run.txt", while "run.v2" already has a suffix and
        // stays as typed.
        const QString suffix = suffixOf(dialog.selectedNameFilter());
        if (!suffix.isEmpty()) {
            path += QLatin1Char('.') + suffix;
        }
    }
    return path;
}

}  // namespace tarvelon::forms
