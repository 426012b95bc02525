#include "tarvelon/batch/BatchPicture.h"

#ifdef TARVELON_HAVE_PICTURE
#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/picture/FieldPicture.h"
#endif

namespace tarvelon {

#ifdef TARVELON_HAVE_PICTURE

namespace {

// Qt's notes about the session (no runtime folder and the like) are no
// concern of a batch run; its errors still reach stderr.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

}  // namespace

bool FieldPictureAvailable() {
    return true;
}

bool IsFieldComponentName(const std::string& name) {
    return picture::FindComponentKey(name).has_value();
}

bool WriteFieldPicture(const FieldSample& field, const TubeModel& model,
                       const FieldPictureRequest& request, std::string& message) {
    // Text needs a QGuiApplication; the offscreen platform needs no display.
    // Qt takes the arguments it knows out of argv: they are made afresh for
    // each application and outlive it.
    char name[] = "tarvelon-batch", platform[] = "-platform", offscreen[] = "offscreen";
    char* argv[] = {name, platform, offscreen, nullptr};
    int argc = 3;
    std::unique_ptr<QGuiApplication> app;
    QtMessageHandler previous = nullptr;
    if (QGuiApplication::instance() == nullptr) {
        previous = qInstallMessageHandler(QuietQtMessages);
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    picture::FieldPictureOptions options;
    options.component = *picture::FindComponentKey(request.component);
    options.seeds = request.seeds;
    if (request.range) {
        options.range = picture::ValueRange{request.range->lo, request.range->hi};
    }
    options.title = QString::fromStdString(
        Format(MsgIn(request.language, "Шаг %d, время %.3Lf с"), model.ModelStep, model.ModelTime));
    const QImage image = picture::RenderFieldPicture(field, model.Params(), options);
    const bool written = picture::WritePng(request.path, image, message);
    if (app) {
        app.reset();
        qInstallMessageHandler(previous);
    }
    return written;
}

#else

bool FieldPictureAvailable() {
    return false;
}

bool IsFieldComponentName(const std::string& name) {
    return name == "speed" || name == "vx" || name == "vr";
}

bool WriteFieldPicture(const FieldSample&, const TubeModel&, const FieldPictureRequest& request,
                       std::string& message) {
    message = request.path + ": this build draws no pictures";
    return false;
}

#endif

}  // namespace tarvelon
