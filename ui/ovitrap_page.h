#pragma once
// "Traditional" › "Ovitraps": places ovitrap containers into the houses a
// pattern selects (everywhere, at random, or in a region of the grid).
#include <QObject>

#include "ui/window_context.h"

namespace pellumar::ui {

class TownUndo;

class OvitrapPage : public QObject {
  Q_OBJECT

 public:
  OvitrapPage(WindowContext& context, TownUndo& undo);

 public slots:
  void placeOvitraps();

 signals:
  // Houses received containers: the "House Setup" page shows new counts.
  void housesChanged();

 private:
  WindowContext& ctx_;
  TownUndo& undo_;
};

}  // namespace pellumar::ui
