// The clean-up before an HTML mail is read, from any bytes: exactly what the three ICU expressions it
// stands for make of them, and absent exactly where they run out of their work budget or stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reference/MarkupExpressions.h"
#include "sources/gmail/mime/MarkupCleanup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    if (nudgerly::MarkupCleanup::cleaned(html) != nudgerly::reference::markupCleanedByExpressions(html)) {
        std::abort();
    }
    return 0;
}
