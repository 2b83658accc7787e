#pragma once

#include <memory>

#include "platform/system/UrlOpener.h"
#include "state/SystemOpener.h"

namespace nudgerly {

// The system opener of the program: hands links and folders to xdg-open, on the caller's thread,
// which learns whether they were taken.
class DesktopOpener final : public SystemOpener {
public:
    explicit DesktopOpener(std::shared_ptr<XdgUrlOpener> opener = std::make_shared<XdgUrlOpener>());

    bool openLink(const std::string& url, std::stop_token stop) override;
    bool openFolder(const std::filesystem::path& folder, std::stop_token stop) override;

private:
    std::shared_ptr<XdgUrlOpener> opener_;
};

}  // namespace nudgerly
