// The window's texts in English. The Russian texts in the sources are the
// source texts; the English ones come from tarvelon_en.ts, compiled into the
// program. Texts outside a QObject's member functions are translated in
// fixed contexts with QCoreApplication::translate.
#pragma once

namespace tarvelon::i18n {

// Installs the program's English texts into the running application (a
// QCoreApplication must exist). False when they could not be loaded.
bool InstallEnglishTexts();

}  // namespace tarvelon::i18n
