#pragma once
// The "House Setup" page: one house, one of its containers and one of that
// container's egg cohorts at a time, chosen by spin boxes, and the commands
// that add, change and remove containers and egg cohorts. Every command
// converts all its boxes before it changes anything, and does nothing to a
// house, container or cohort that does not exist.
#include <QObject>

#include "ui/window_context.h"

class QSpinBox;

namespace pellumar::ui {

class HouseSetupPage : public QObject {
  Q_OBJECT

 public:
  explicit HouseSetupPage(WindowContext& context);

 public slots:
  // The town was loaded or resized: show it again, from the first house on
  // when asked, else from the house shown when it still exists.
  void showTown(bool fromFirstHouse = false);
  // The house the spin box names, with its counts and first container.
  void showHouse();
  void showContainer();
  void showEggCohort();

  void addContainer();
  void saveContainer();
  void removeContainer();
  void addEggCohort();
  void saveEggCohort();
  void removeEggCohort();

 private:
  int selectedHouse() const;      // the house spin box, as an index (0 for 0 or less)
  int selectedContainer() const;  // the container spin box
  int selectedEggCohort() const;  // the egg cohort spin box
  // The container the spin boxes name, or nullptr.
  Receptacle* selectedContainerRecord();
  void showHouseCounts(int house);
  void showEggCount(int count, bool selectLast);

  WindowContext& ctx_;
  QSpinBox* houseSpin_;
  QSpinBox* containerSpin_;
  QSpinBox* eggSpin_;
};

}  // namespace pellumar::ui
