// The base of the window systems written for the tests and benchmarks (one
// that does nothing, one that forwards to another): the seam with its types
// under the short names the overrides are written with.
#pragma once

#include "app/window_system.h"

namespace harness {

class WindowSystemFront : public ws::WindowSystem {
public:
    using Window = ws::Window;
    using Instance = ws::Instance;
    using Icon = ws::Icon;
    using Dc = ws::Dc;
    using GdiObject = ws::GdiObject;
    using DialogProcedure = ws::DialogProcedure;
    using Rect = ws::Rect;
    using Size = ws::Size;
    using BitmapInfo = ws::BitmapInfo;
    using LocalTime = ws::LocalTime;
    using PaintSession = ws::PaintSession;
    using Colour = ws::Colour;
    using TimerId = ws::TimerId;
    using RasterOp = ws::RasterOp;
};

}  // namespace harness
