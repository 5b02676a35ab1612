/*
 * Connects each of the eight year buttons to chooseWeatherFile, which asks for a weather file and
 * writes its absolute name into that year's box.
 */
#include "ui/weather_page.h"

#include <QLineEdit>
#include <QPushButton>

namespace pellumar::ui {
namespace {

// Year words as the object names spell them; year − 1 indexes them, so year must be 1 to 8.
const char* const kYears[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};

}  // namespace

WeatherPage::WeatherPage(WindowContext& context) : QObject(&context.window), ctx_(context) {
  for (int year = 1; year <= 8; ++year)
    connect(ctx_.registry.get<QPushButton>(QStringLiteral("SetYear%1WeatherFile_BT").arg(kYears[year - 1])),
            &QPushButton::clicked, this, [this, year] { chooseWeatherFile(year); });
}

void WeatherPage::chooseWeatherFile(int year) {
  const QString name = ctx_.askOpenFile(FileKind::Weather);
  if (name.isEmpty()) return;
  ctx_.registry.get<QLineEdit>(QStringLiteral("Year%1WeatherFile_TB").arg(kYears[year - 1]))->setText(name);
}

}  // namespace pellumar::ui

#include "ui/moc_weather_page.cpp"
