#include "state/DesktopOpener.h"

#include <utility>

namespace nudgerly {

DesktopOpener::DesktopOpener(std::shared_ptr<XdgUrlOpener> opener) : opener_(std::move(opener)) {}

bool DesktopOpener::openLink(const std::string& url, std::stop_token stop) {
    return opener_->openLink(url, stop);
}

bool DesktopOpener::openFolder(const std::filesystem::path& folder, std::stop_token stop) {
    return opener_->openFolder(folder, stop);
}

}  // namespace nudgerly
