// Controls of the "Weather Files" page.
// Columns: name, kind, parent, caption, initial, key, bind, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::pages {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"SetYearOneWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 1", ""},
    {"YearOneWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_ONE", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
    {"SetYearTwoWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 2", ""},
    {"YearTwoWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_TWO", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
    {"SetYearThreeWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 3", ""},
    {"YearThreeWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_THREE", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
    {"SetYearFourWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 4", ""},
    {"YearFourWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_FOUR", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
    {"SetYearFiveWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 5", ""},
    {"YearFiveWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_FIVE", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
    {"SetYearSixWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 6", ""},
    {"YearSixWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_SIX", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
    {"SetYearSevenWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 7", ""},
    {"YearSevenWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_SEVEN", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
    {"SetYearEightWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 8", ""},
    {"YearEightWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_EIGHT", Bind::Text, {}, {}, PairWithPrevious|Wide|ShowOnly},
};
// Packs kRows into kPacked for rowsOf below. The table is eight pairs, one for each year 1 to 8.
// Each pair is a Set button with no key, then a text box for the same year bound with Bind::Text
// to its WEATHER_YEAR_* key. Each text box directly follows its button and is flagged
// PairWithPrevious|Wide|ShowOnly; another year would follow the same two-row pattern.
PELLUMAR_PACK_ROWS(kPacked, kRows);
// clang-format on
}  // namespace

// Returns the Weather Files page's rows as a PageTable from kPacked. All sixteen rows hang
// directly from WeatherFiles_TP, and none of them gives a value in the cell column, unlike rows on
// the other pages.
PageTable weatherPageRows() { return packed::rowsOf<kPacked>(); }

}  // namespace pellumar::pages
