#include "xlsx/locale_data.h"

namespace xlsx {

void ensure_locale_data() {}

}  // namespace xlsx
