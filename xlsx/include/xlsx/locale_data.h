#pragma once

namespace xlsx {

// Makes ICU's locale data (era names and dates among them) available before it is first used.
// Where ICU comes with its data, as on Linux, there is nothing to do; the Windows build links
// ICU without it and reads it from a file beside the program.
void ensure_locale_data();

}  // namespace xlsx
