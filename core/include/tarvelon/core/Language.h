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
#include <span>
#include <string_view>

namespace tarvelon {

enum class Language { Russian, English };

// Chosen once at start, before any thread runs a step; safe to read from any
// thread. CurrentLanguage is this thread's: a ScopedLanguage's while one
// lives on it.
void SetLanguage(Language language);
Language CurrentLanguage();

// "ru" or "en" (any case); anything else is no language.
std::optional<Language> ReadLanguage(std::string_view name);

// The language that TARVELON_LANG names, if it names one.
std::optional<Language> LanguageFromEnvironment();

// `russian` in the current language. A text the catalogue lacks is given
// back as it stands. The result lives as long as the program.
const char* Msg(const char* russian) __attribute__((format_arg(1)));

// `russian` in the given language, whatever the current one.
const char* MsgIn(Language language, const char* russian) __attribute__((format_arg(2)));

// Marks a text of a static table for the catalogue and gives it back as it
// stands; the table's user translates it with Msg where the text is shown,
// so the language chosen after start-up is the one it is shown in.
constexpr const char* MsgKey(const char* russian) __attribute__((format_arg(1)));
constexpr const char* MsgKey(const char* russian) {
    return russian;
}

// The language of this thread's texts while it lives, then the one before:
// the batch tool writes the texts other programs read (its reports, JSON and
// summary) in the language of its own command line, not the environment's.
// Other threads keep the language set by SetLanguage.
class ScopedLanguage {
  public:
    explicit ScopedLanguage(Language language);
    ~ScopedLanguage();
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

  private:
    std::optional<Language> previous_;
};

// The English catalogue: each Russian text with its English, in the order of
// core/src/MessagesEn.inc.
struct MessagePair {
    const char* russian;
    const char* english;
};
std::span<const MessagePair> EnglishCatalogue();

}  // namespace tarvelon
