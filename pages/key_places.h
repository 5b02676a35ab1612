#pragma once
// Where the window shows each configuration key, found from the page tables
// alone, so tools without a display can say it too.
#include <span>
#include <string>
#include <string_view>

namespace pellumar::pages {

struct KeyPlace {
  std::string_view key;
  std::string_view control;  // object name; for a radio group its first button
  std::string page;          // tab captions from the outside in, joined by " › "
  std::string caption;       // the control's caption; for a radio group its heading
};

// Every key that a control shows, in table order.
std::span<const KeyPlace> keyPlaces();

// The place of key, or nullptr when no control shows it.
const KeyPlace* placeOf(std::string_view key);

}  // namespace pellumar::pages
