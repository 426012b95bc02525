// The calculator: the main window, its secondary windows and the message loop.
#include <QApplication>
#include <QTimer>

#include "tarvelon/main/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name message boxes take as their title (applicationDisplayName()
    // falls back to it). Not set as the display name: the xcb platform appends
    // a display name to every window title, and the main window's caption is
    // to read exactly TForm1::kCaption (tests/main/x11_title.sh).
    QApplication::setApplicationName(QStringLiteral("Tarvelon"));
    tarvelon::ui::Windows windows = tarvelon::ui::CreateWindows();
    windows.Form1->show();
    // Once the windows are up: a run that ended in a crash may be restored.
    QTimer::singleShot(0, windows.Form1.get(), &tarvelon::ui::TForm1::OfferRecovery);
    return QApplication::exec();
}
