// The calculator: the main window, its secondary windows and the message loop.
#include <QApplication>
#include <QTimer>

#include "tarvelon/main/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Its name and Qt's own texts in Russian; without those texts the window
    // still starts, Qt's buttons in English.
    tarvelon::ui::SetUpApplication();
    tarvelon::ui::Windows windows = tarvelon::ui::CreateWindows();
    windows.Form1->show();
    // Once the windows are up: a run that ended in a crash may be restored.
    QTimer::singleShot(0, windows.Form1.get(), &tarvelon::ui::TForm1::OfferRecovery);
    return QApplication::exec();
}
