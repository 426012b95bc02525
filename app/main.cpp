// The calculator: the main window, its secondary windows and the message loop.
#include <QApplication>

#include "tarvelon/main/Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Tarvelon");
    tarvelon::ui::Windows windows = tarvelon::ui::CreateWindows();
    windows.Form1->show();
    return QApplication::exec();
}
