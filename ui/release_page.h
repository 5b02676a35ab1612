#pragma once
// "Traditional" › "Releases": release campaigns. Cohorts of one stage go
// into the houses a pattern selects (every house, at random with a seed, a
// region of the grid, or the houses selected on the map) on one date or a
// series of dates, through the same core call as pellumar-cli setup
// release; a release can be removed again as a whole (stage and date).
#include <QObject>
#include <QPointer>
#include <optional>

#include "house/release.h"
#include "ui/town_map.h"
#include "ui/window_context.h"

namespace pellumar::ui {

class TownUndo;

// What the genotype in a box makes of a larval or pupal cohort's sex flag.
QString sexFlagText(const QString& genotypeText);

class ReleasePage : public QObject {
  Q_OBJECT

 public:
  ReleasePage(WindowContext& context, TownUndo& undo);

  // The map whose selection "Houses selected on the map" releases into.
  void setMap(TownMap* map);
  // The stage the radio buttons choose.
  ReleaseStage stage() const;
  // The release the boxes describe; throws ConversionFailure naming the
  // first box that does not convert or lies outside its range. Houses
  // selected on the map are left for placeRelease to fill in.
  Release releaseInBoxes() const;

 public slots:
  void placeRelease();
  void removeRelease();

 signals:
  // Houses received or lost cohorts: the "House Setup" page shows them.
  void housesChanged();

 private:
  void stageChosen();
  void showSelectionCount(int count);

  WindowContext& ctx_;
  TownUndo& undo_;
  QPointer<TownMap> map_;
  std::optional<ReleaseStage> shownStage_;
};

}  // namespace pellumar::ui
