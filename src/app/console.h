#pragma once

#include <QString>

namespace lumatap::app {

enum class Stream { Out, Err };

// Writes `text` to standard output or standard error, in UTF-8, where the user sees it:
// the terminal or console the program was started from, or a file or pipe it was
// redirected to.
void print(Stream stream, const QString& text);

} // namespace lumatap::app
