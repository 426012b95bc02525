// The window's texts in English. The Russian texts in the sources are the
// source texts; the English ones come from tarvelon_en.ts, compiled into the
// program. Texts outside a QObject's member functions are translated in
// fixed contexts with QCoreApplication::translate.
#pragma once

namespace tarvelon::i18n {

// Installs the program's English texts into the running application (a
// QCoreApplication must exist). False when they could not be loaded.
bool InstallEnglishTexts();

// Installs them, once, when the language set for the program (SetLanguage)
// is English and they are not installed yet: for what draws texts without
// the window, the batch tool's picture of the velocity map. Called from the
// main thread.
void FollowLanguage();

}  // namespace tarvelon::i18n
