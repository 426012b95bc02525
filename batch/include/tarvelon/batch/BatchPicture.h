// The batch tool's picture of the velocity map (--field-png). Available only
// when the window's libraries are built (TARVELON_GUI); drawn on Qt's
// offscreen platform, so no display is needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarvelon/analysis/PlaneStreamlines.h"
#include "tarvelon/io/Export.h"

namespace tarvelon {

struct FieldPictureRequest {
    std::string path;
    std::string component = "speed";  // speed, vx or vr
    std::vector<PlanePoint> seeds;
    std::optional<FieldRange> range;        // none: the picture's own scale
    Language language = Language::Russian;  // of the title
};

// Whether this build can draw the picture.
bool FieldPictureAvailable();
// Whether the component's name is known.
bool IsFieldComponentName(const std::string& name);

// Draws the picture of the sample (a QGuiApplication on the offscreen
// platform is made for it when the process has none) and writes it
// atomically; false with the message naming the file otherwise.
bool WriteFieldPicture(const FieldSample& field, const TubeModel& model,
                       const FieldPictureRequest& request, std::string& message);

}  // namespace tarvelon
