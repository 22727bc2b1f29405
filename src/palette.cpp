/*
 * Builds the coloured or plain palette and picks a mode's entry from it.
 */
#include "palette.h"

namespace zelka {

palette make_palette(bool plain) {
  if (!plain) return palette{};
  // A field left out here would keep its default escape.
  return palette{"", "", "", "", "", "", "", ""};
}

std::string_view colour_of(const palette& colours, mode_name name) {
  // Indexed by mode_name's value, so the entries must keep that order.
  static constexpr std::string_view palette::*colour[] = {&palette::yellow, &palette::red,
                                                          &palette::green};
  return colours.*colour[static_cast<int>(name)];
}

}  // namespace zelka
