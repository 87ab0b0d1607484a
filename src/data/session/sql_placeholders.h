#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// A statement whose `:NAME` placeholders have been replaced by the `?` markers of the client
/// library, with the names in the order of the markers (a name may repeat).
struct PlaceholderStatement {
    std::string sql;
    std::vector<std::string> markerNames;
};

/// Finds `:NAME` placeholders (a colon, then a letter or underscore, then letters, digits or
/// underscores) outside quoted texts, quoted identifiers and comments.
PlaceholderStatement parsePlaceholders(std::string_view sql);

} // namespace kalvet
