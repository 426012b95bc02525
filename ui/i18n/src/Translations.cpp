#include "tarvelon/i18n/Translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace tarvelon::i18n {

bool InstallEnglishTexts() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    // Owned by the application once installed.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral(":/tarvelon/i18n/tarvelon_en.qm")) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace tarvelon::i18n
