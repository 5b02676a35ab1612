// The editor: seeds the generator from the clock, opens the window.
#include <QApplication>
#include <ctime>

#include "random/uniform.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
  pellumar::seed(static_cast<int>(std::time(nullptr)));
  QApplication app(argc, argv);
  pellumar::ui::installToolTipTiming();
  pellumar::ui::Form1 window;
  window.show();
  return app.exec();
}
