#pragma once
// The "House Setup" page: one house, one of its containers and one cohort of
// each kind at a time, chosen by spin boxes, and the commands that add,
// change and remove containers and cohorts. Immature cohorts (eggs, larvae,
// pupae) belong to the container the page shows, adult cohorts to the house
// of their own tab. Every command converts all its boxes before it changes
// anything, and does nothing to a house, container or cohort that does not
// exist. The map of the town below the tabs follows every change.
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "ui/town_map.h"
#include "ui/window_context.h"

class QSpinBox;
class QTabWidget;

namespace pellumar::ui {

class TownUndo;

class HouseSetupPage : public QObject {
  Q_OBJECT

 public:
  HouseSetupPage(WindowContext& context, TownUndo& undo);
  ~HouseSetupPage() override;

  TownMap* map() const { return map_; }
  // The larger map in a window of its own, or nullptr while not opened.
  TownMap* mapWindow() const { return bigMap_; }

  // One cohort tab: shows its selection, and its commands. Defined in the
  // source; one per kind of cohort.
  class CohortTab;
  class ContainerBoxes;

 public slots:
  // The town was loaded or resized: show it again, from the first house on
  // when asked, else from the house shown when it still exists.
  void showTown(bool fromFirstHouse = false);
  // Something outside the page (a release, ovitraps) changed houses: the
  // page and the map show them anew.
  void townEdited();
  // The house the spin box names, with its counts and first container.
  void showHouse();
  void showContainer();

  void addContainer();
  void saveContainer();
  void removeContainer();

  // Shows house on the page: every house spin box and "to House" box names it.
  void selectHouse(int house);
  void openMapWindow();

 private:
  int selectedHouse() const;      // the house spin box, as an index (0 for 0 or less)
  int selectedContainer() const;  // the container spin box
  // The container the spin boxes name, or nullptr.
  Receptacle* selectedContainerRecord();
  void showHouseCounts(int house);
  void showImmatureCohorts();
  // The page changed the town: the maps show the change.
  void edited();
  void refreshMaps();
  // The house of the tab in front (the adult tabs have their own), which
  // the maps frame.
  int shownHouse() const;
  void frameShownHouse();
  void connectMap(TownMap* map);

  WindowContext& ctx_;
  TownUndo& undo_;
  QSpinBox* houseSpin_;
  QSpinBox* containerSpin_;
  QTabWidget* tabs_ = nullptr;
  std::unique_ptr<ContainerBoxes> containerBoxes_;  // the container's entries
  std::vector<std::unique_ptr<CohortTab>> immature_;  // eggs, larvae, pupae
  std::vector<std::unique_ptr<CohortTab>> adults_;    // females, males
  std::vector<QSpinBox*> adultSpins_;                 // their house spin boxes
  TownMap* map_ = nullptr;
  QPointer<TownMap> bigMap_;
};

}  // namespace pellumar::ui
