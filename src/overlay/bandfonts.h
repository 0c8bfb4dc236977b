#pragma once

namespace lumatap::overlay {

// The faces the styles set their words in that a system may lack. Groove's Inter Black
// Italic comes with Debian's fonts-inter on Linux (a dependency of the package); Windows
// has no Inter, so there the face is compiled in, cut to printable ASCII (groove's words
// and numbers), with its own names. Registers what is compiled in with Qt; once, after
// the QGuiApplication exists. False if a face was refused.
bool registerBandFonts();

} // namespace lumatap::overlay
