#pragma once

#include <cstddef>
#include <filesystem>

namespace nudgerly {

// Where the names the program shows come from, as the user can check it: the folder of card files
// and how many cards it holds.
struct ContactsBook {
    std::filesystem::path folder;
    std::size_t cards = 0;

    friend bool operator==(const ContactsBook&, const ContactsBook&) = default;
};

}  // namespace nudgerly
