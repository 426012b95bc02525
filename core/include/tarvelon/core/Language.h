// The language of the texts a person reads: Russian, the source language and
// the default whatever the environment says, or English when the user asks
// for it (`--lang en`, `TARVELON_LANG=en`, the window's menu).
//
// The layers without Qt (core, model, tools) translate through `Msg`: the
// Russian text is its own key, looked up in the program's English catalogue.
// A format string is translated before it is filled in:
//
//   return Failure{Format(Msg("Источников меченых частиц должно быть от 1 до %zu"), n)};
//
// The window's own texts go through Qt's translation system instead; it sets
// this language too, so the messages the model gives it follow the window's.
#pragma once

#include <optional>
#include <string_view>

namespace tarvelon {

enum class Language { Russian, English };

// Chosen once at start, before any thread runs a step; safe to read from any
// thread.
void SetLanguage(Language language);
Language CurrentLanguage();

// "ru" or "en" (any case); anything else is no language.
std::optional<Language> ReadLanguage(std::string_view name);

// The language that TARVELON_LANG names, if it names one.
std::optional<Language> LanguageFromEnvironment();

// `russian` in the current language. A text the catalogue lacks is given
// back as it stands. The result lives as long as the program.
const char* Msg(const char* russian) __attribute__((format_arg(1)));

}  // namespace tarvelon
