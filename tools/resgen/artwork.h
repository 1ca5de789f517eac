// The program's pictures, drawn from our own shape definitions: the glyph
// strip of the digit display (bitmap 109) and the three icons.
#pragma once

#include "tools/resgen/image_files.h"

namespace resgen {

// The 617 × 36 glyph strip, white (index 15) on black (index 0).
IndexedImage GlyphStrip();

// The round high-voltage lamp, 32 × 32: red when lit, grey when not; both
// in a blue rim.
BgraImage Lamp(bool lit);

// The window icon at `size` pixels square: a display screen with a green
// trace.
BgraImage DisplayScreen(int size);

}  // namespace resgen
