#pragma once
// The display's USB-to-serial chips, known by their USB vendor and product
// ids. A port whose driver describes it in words of its own ("USB Serial
// Device", or the same in the user's language) is still recognised by the
// ids of the adapter behind it.
#include <string_view>

namespace vorlo {

// The chip word that port descriptions carry for the adapter with these ids
// (four hex digits each, any case): "CP210x" for 10c4:ea60, "CH340" for
// 1a86:7523 and for its sibling the CH341 (1a86:5523), which the same driver
// family serves and the CH340 models carry, "CH9102" for 1a86:55d4. Empty for
// any other adapter and for unknown ids.
std::string_view usb_chip_word(std::string_view vendor, std::string_view product);

}  // namespace vorlo
