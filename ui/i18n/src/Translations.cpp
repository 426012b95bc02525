/*
 * Loads the English texts from the program's resources and installs them as a Qt translator, with
 * an atomic flag recording success.
 */
#include "tarvelon/i18n/Translations.h"

#include <QCoreApplication>
#include <QTranslator>
#include <atomic>

#include "tarvelon/core/Language.h"

namespace tarvelon::i18n {
namespace {

std::atomic<bool> installed{false};

}  // namespace

bool InstallEnglishTexts() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    // Owned by the application once installed.
    auto* translator = new QTranslator(app);
    // The order matters: a translator that failed to load is not installed, and either failure
    // deletes it.
    if (!translator->load(QStringLiteral(":/tarvelon/i18n/tarvelon_en.qm")) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = true;
    return true;
}

void FollowLanguage() {
    // After a failed attempt the flag stays false, so the next call tries again.
    if (CurrentLanguage() == Language::English && !installed) {
        InstallEnglishTexts();
    }
}

}  // namespace tarvelon::i18n
