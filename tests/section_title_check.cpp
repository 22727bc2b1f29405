// Compiled by the tests, never linked: a section with a title compiles, and
// one whose title is empty (SECTION_WITHOUT_TITLE) must not.
#include "stats/document.h"

namespace zelka {

stats_section titled() {
#ifdef SECTION_WITHOUT_TITLE
  return stats_section::fields("untitled", "");
#else
  return stats_section::fields("titled", "A title");
#endif
}

}  // namespace zelka
