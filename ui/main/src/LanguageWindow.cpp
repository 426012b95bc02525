// The window's language: the choice kept in the user's settings, the order
// the choices are taken in, and the menu "Язык / Language". A new choice
// takes effect at the next start; the message says so in the language chosen.
#include <QAction>
#include <QActionGroup>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <memory>

#include "WindowText.h"
#include "tarvelon/main/LanguageChoice.h"
#include "tarvelon/main/Unit1.h"

namespace tarvelon::ui {
namespace {

constexpr const char* kLanguageKey = "language";

std::unique_ptr<QSettings> OpenSettings(const QString& settingsFile) {
    if (!settingsFile.isEmpty()) {
        return std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("tarvelon"), QStringLiteral("tarvelon"));
}

const char* LanguageName(Language language) {
    return language == Language::English ? "en" : "ru";
}

}  // namespace

std::optional<Language> SavedLanguage(const QString& settingsFile) {
    const QString name = OpenSettings(settingsFile)->value(kLanguageKey).toString();
    return ReadLanguage(name.toStdString());
}

void SaveLanguage(Language language, const QString& settingsFile) {
    OpenSettings(settingsFile)->setValue(kLanguageKey, QString::fromLatin1(LanguageName(language)));
}

Language ChooseLanguage(std::optional<Language> commandLine, const QString& settingsFile) {
    if (commandLine) {
        return *commandLine;
    }
    if (const std::optional<Language> environment = LanguageFromEnvironment()) {
        return *environment;
    }
    return SavedLanguage(settingsFile).value_or(Language::Russian);
}

void TForm1::BuildLanguageMenu() {
    // Its own texts are never translated: whoever cannot read the one
    // language finds the other.
    mnuLanguage = Named(menuBar()->addMenu(QStringLiteral("Язык / Language")), "mnuLanguage");
    auto* group = new QActionGroup(this);
    const auto item = [&](const QString& caption, Language language, const char* name) {
        QAction* action = Named(mnuLanguage->addAction(caption), name);
        action->setCheckable(true);
        action->setChecked(CurrentLanguage() == language);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, language] { ChooseLanguageClick(language); });
        return action;
    };
    miRussian = item(QStringLiteral("Русский"), Language::Russian, "miRussian");
    miEnglish = item(QStringLiteral("English"), Language::English, "miEnglish");
}

void TForm1::ChooseLanguageClick(Language language) {
    SaveLanguage(language);
    if (language == CurrentLanguage()) {
        return;
    }
    // Said in the language chosen, whatever the window speaks now.
    const bool english = language == Language::English;
    QString text = english ? QStringLiteral("The window will be in English from the next start.")
                           : QStringLiteral("Окно будет на русском языке со следующего запуска.");
    const std::optional<Language> environment = LanguageFromEnvironment();
    if (environment && *environment != language) {
        text += english ? QStringLiteral("\nTARVELON_LANG, set in the environment, comes first.")
                        : QStringLiteral("\nTARVELON_LANG, заданная в окружении, важнее.");
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tarvelon"), text, QMessageBox::Ok,
                    this);
    box.setObjectName("languageBox");
    box.exec();
}

}  // namespace tarvelon::ui
