// The language the window speaks, and where the choice comes from: the
// command line (`--lang en`), then TARVELON_LANG, then the choice saved from
// the menu "Язык / Language", else Russian. The system's locale (LANG, LC_*)
// never chooses it.
#pragma once

#include <QString>
#include <optional>

#include "tarvelon/core/Language.h"

namespace tarvelon::ui {

// The language saved in the user's settings of the program, or in this
// settings file (INI) when one is given; nothing when none or an unknown one
// is saved.
std::optional<Language> SavedLanguage(const QString& settingsFile = {});
void SaveLanguage(Language language, const QString& settingsFile = {});

// The language to start in, by the order above.
Language ChooseLanguage(std::optional<Language> commandLine, const QString& settingsFile = {});

}  // namespace tarvelon::ui
