// Controls of the "Weather Files" page.
// Columns: name, kind, parent, caption, initial, key, bind, code, tip,
// caption tip, flags, cell, second key, caption label name, accessible name.
#include "pages/control_row.h"

namespace pellumar::ui {

namespace {
// clang-format off
constexpr ControlRow kRows[] = {
    {"SetYearOneWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 1", ""},
    {"YearOneWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "iquito99.dly", "WEATHER_YEAR_ONE", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
    {"SetYearTwoWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 2", ""},
    {"YearTwoWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_TWO", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
    {"SetYearThreeWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 3", ""},
    {"YearThreeWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_THREE", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
    {"SetYearFourWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 4", ""},
    {"YearFourWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_FOUR", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
    {"SetYearFiveWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 5", ""},
    {"YearFiveWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_FIVE", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
    {"SetYearSixWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 6", ""},
    {"YearSixWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_SIX", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
    {"SetYearSevenWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 7", ""},
    {"YearSevenWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_SEVEN", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
    {"SetYearEightWeatherFile_BT", Kind::Button, "WeatherFiles_TP", "Set weather file for year 8", ""},
    {"YearEightWeatherFile_TB", Kind::TextBox, "WeatherFiles_TP", "", "", "WEATHER_YEAR_EIGHT", Bind::ShowOnly, 0, {}, {}, PairWithPrevious|Wide},
};
// clang-format on
}  // namespace

PageTable weatherPageRows() { return kRows; }

}  // namespace pellumar::ui
