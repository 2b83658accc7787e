#include "state/DesktopOpener.h"

#include <system_error>

#include "core/CancelledError.h"

namespace nudgerly {

DesktopOpener::DesktopOpener(BackgroundExecutor& executor, std::shared_ptr<XdgUrlOpener> opener)
    : executor_(executor), opener_(std::move(opener)) {}

bool DesktopOpener::openLink(const std::string& url, std::stop_token stop) {
    return opener_->openLink(url, stop);
}

void DesktopOpener::openFolder(const std::filesystem::path& folder) {
    // Quietly: a refusal, a stop or a missing worker all end in nothing opened.
    try {
        executor_.submit("Open folder", [opener = opener_, folder](std::stop_token stop) {
            try {
                opener->openFolder(folder, stop);
            } catch (const CancelledError&) {
                // The program is ending; the desktop may still have taken it.
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the folder is not opened, as one the desktop refuses is not.
    }
}

}  // namespace nudgerly
