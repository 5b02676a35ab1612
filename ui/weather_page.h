#pragma once
// "Weather Files": eight buttons that put a chosen file's full name into
// their year's box. The name reaches a file only when the configuration is
// written.
#include <QObject>

#include "ui/window_context.h"

namespace pellumar::ui {

class WeatherPage : public QObject {
  Q_OBJECT

 public:
  explicit WeatherPage(WindowContext& context);

  // Asks for year's weather file (1 to 8); Cancel keeps the box's text.
  void chooseWeatherFile(int year);

 private:
  WindowContext& ctx_;
};

}  // namespace pellumar::ui
