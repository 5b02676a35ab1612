// A bare Qt window holding N widgets (labels and text boxes on tab pages,
// as the editor's pages hold them), for bench_commands to time the editor's
// start against:
//
//   PELLUMAR_EXIT_AFTER_FIRST_PAINT=1 bare_window N
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdlib>

#include "ui/first_paint_exit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // N comes from the first argument and defaults to 1000.
  const long wanted = argc > 1 ? std::atol(argv[1]) : 1000;
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Bare window"));
  auto* tabs = new QTabWidget;
  window.setCentralWidget(tabs);
  window.setStatusBar(new QStatusBar);
  // Counts every widget under the window plus one for the window itself, the figure set against N.
  auto count = [&] { return window.findChildren<QWidget*>().size() + 1; };
  long have = count();
  for (int page = 0; have < wanted; ++page) {
    auto* scroll = new QScrollArea;
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    // Each row adds two widgets, and the margin of 8 leaves room for a page's own scroll and tab
    // widgets.
    for (int row = 0; row < 40 && have + 2 * row + 8 < wanted; ++row) {
      grid->addWidget(new QLabel(QStringLiteral("Parameter %1.%2:").arg(page).arg(row)), row, 0);
      grid->addWidget(new QLineEdit(QString::number(0.25 * row)), row, 1);
    }
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    tabs->addTab(scroll, QStringLiteral("Page %1").arg(page + 1));
    have = count();
    // Once fewer than 8 widgets remain, a Notes page is filled with one label at a time until the
    // count reaches N.
    if (have + 8 >= wanted) {
      auto* last = new QWidget;
      auto* rest = new QGridLayout(last);
      tabs->addTab(last, QStringLiteral("Notes"));
      for (int i = 0; count() < wanted; ++i) rest->addWidget(new QLabel(QStringLiteral("Note %1").arg(i)), i, 0);
      have = count();
    }
  }
  window.resize(712, 420);
  // Set up before show so that the first paint is caught.
  pellumar::ui::exitAfterFirstPaintWhenAsked(&window);
  window.show();
  return app.exec();
}
