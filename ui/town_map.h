#pragma once
// A map of the town: one cell per house in its grid position (house = row x
// columns + column), coloured by one measure, with a legend and its scale.
// The measure is painted once into an image of one pixel per house, which
// every repaint only scales, so a town of a million houses pans and zooms
// as smoothly as a small one.
//
// TownMap reads a town it does not own: the owner calls refresh() after
// any change. A click selects a house, a left drag a region of rows and
// columns; with Ctrl held a click adds or takes away one house of the
// selection on the map, and a drag adds a region to it. The wheel zooms, a
// middle drag pans; hovering shows a house's figures.
//
// Without a mouse: Tab reaches the map, the arrow keys move a cursor from
// house to house (showing its figures), Enter selects the cursor's house as
// a click does, Shift with the arrows grows a region from where it started
// as a drag does, Space adds the cursor's house (or the region) to the
// selection or takes it away as Ctrl+click does, + and - zoom, 0 fits the
// town again.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "house/house_model.h"
#include "house/town_measures.h"

class QPainter;

namespace pellumar::ui {

// A town painted for one measure, and what its legend needs.
struct TownPicture {
  QImage cells;     // columns x rows, one pixel per house; null when there is nothing to draw
  QString problem;  // why the town cannot be drawn on its grid; empty when it can
  TownMeasure measure = TownMeasure::Containers;
  int rows = 0, columns = 0;
  double low = 0, high = 0;
  bool anyValue = false, anyMissing = false;
};

TownPicture pictureOf(const GridSize& grid, const std::vector<Building>& houses, TownMeasure measure);

// The scale runs from a pale yellow (lowest) to a deep blue (highest);
// houses without a value (no release) are grey.
QRgb scaleColour(double t);
inline constexpr QRgb kNoValueColour = 0xffbdbdbdu;
// The colour of a value in a picture: its place between the picture's
// lowest and highest value (when all are equal: the top for a value above
// 0, else the bottom).
QRgb colourOf(const TownPicture& picture, double value);

// Draws the picture's cells into target (nearest neighbour), then the
// legend into legend. vectorCells draws rectangles instead of an image
// (for a small town in SVG).
void drawTownPicture(QPainter& painter, const QRectF& target, const TownPicture& picture,
                     bool vectorCells = false);
// Returns where the legend ends on the right.
double drawLegend(QPainter& painter, const QRectF& legend, const TownPicture& picture);

// Writes the picture with its legend as PNG or SVG, by the suffix of path,
// replacing the file in one step. False with *error set when it cannot.
bool exportTownMap(const TownPicture& picture, const QString& path, QString* error);

class TownMap : public QWidget {
  Q_OBJECT

 public:
  explicit TownMap(QWidget* parent = nullptr);

  // The town to show; nullptr pointers show nothing. Refreshes.
  void setTown(const HouseSetup* town);
  void setTown(const GridSize* grid, const std::vector<Building>* houses);
  void setMeasure(TownMeasure measure);
  TownMeasure measure() const { return measure_; }
  // Paints the measure anew from the town; call after the town changed.
  void refresh();
  const TownPicture& picture() const { return picture_; }

  // A house drawn with a frame (the one the page shows); -1 for none.
  void setMarkedHouse(int house);
  int markedHouse() const { return marked_; }

  // The houses selected on the map, in house order.
  std::vector<std::size_t> selectedHouses() const;
  void setSelectedHouses(const std::vector<std::size_t>& houses);
  void clearSelection();

  // The whole town fits the map.
  void resetView();
  void zoomAt(const QPointF& position, double factor);
  void panBy(const QPointF& delta);
  double cellSize() const { return cell_; }

  // The house under a point of the widget, or -1.
  int houseAt(const QPointF& position) const;
  // The middle of a house's cell in the widget.
  QPointF centreOf(int house) const;
  // What hovering over a house shows.
  QString figuresText(int house) const;
  bool exportTo(const QString& path, QString* error) const;

  // The house under the keyboard's cursor, -1 before the first key.
  int cursorHouse() const { return cursor_; }

  QSize sizeHint() const override { return {480, 400}; }
  QSize minimumSizeHint() const override { return {200, 160}; }

 signals:
  void houseSelected(int house);
  // Rows and columns from 0, bounds included, clipped to the grid.
  void regionSelected(int rowLo, int rowHi, int colLo, int colHi);
  // The selection on the map changed; count houses are in it now.
  void selectionChanged(int count);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  enum class Drag { None, Pending, Band, Pan };

  QRectF mapArea() const;
  QRectF legendArea() const;
  double fitCell() const;
  bool drawable() const { return !picture_.cells.isNull(); }
  // The rows and columns a band covers, clipped to the grid; false when it
  // misses the town.
  bool regionOf(const QRect& band, int& rowLo, int& rowHi, int& colLo, int& colHi) const;
  void select(std::size_t house, bool on);
  // Moves the keyboard's cursor, growing its region when extend.
  void moveCursor(int rowStep, int columnStep, bool extend);
  // The cells of the keyboard's region (or the cursor alone), rows and columns.
  QRect keyRegion() const;
  void keepInSight(int house);

  const GridSize* grid_ = nullptr;
  const std::vector<Building>* houses_ = nullptr;
  TownMeasure measure_ = TownMeasure::Containers;
  TownPicture picture_;
  double cell_ = 1;
  QPointF origin_;       // where the top left corner of house 0 lies
  bool viewMoved_ = false;  // zoomed or panned: a resize keeps the view
  int marked_ = -1;
  Drag drag_ = Drag::None;
  QPoint pressPos_, lastPos_;
  QRect band_;
  bool additive_ = false;  // Ctrl held at the press
  // One flag per house and a see-through layer that marks them, made on
  // the first selection.
  std::vector<std::uint8_t> selected_;
  QImage selectionLayer_;
  int selectedCount_ = 0;
  int cursor_ = -1;  // the keyboard's house
  int anchor_ = -1;  // where a Shift region started; -1 for none
};

}  // namespace pellumar::ui
