#pragma once
// Whether a terminal emulator shows the in-memory screen as the renderer must.

#include <string>

#include "console/console_host.hpp"
#include "console/screen.hpp"
#include "e2e/emulator.hpp"

namespace nilfile::fuzz {

// The first difference, or "" when there is none: every cell of the top 25
// rows and W columns holds the code page 437 glyph of its byte in grey on
// black, every cell beyond them is blank (the renderer never draws there),
// and the cursor is hidden, or shown at its place.
std::string screen_not_shown(const testing::Emulator& terminal, const Screen& screen, CursorState cursor);

}  // namespace nilfile::fuzz
