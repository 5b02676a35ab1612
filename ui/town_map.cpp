/*
 * Draws a town as a grid of coloured cells, one per house, and lets the user move, zoom, pick and
 * select on it. pictureOf turns the houses and a measure into a TownPicture: an RGB image with one
 * pixel per house, coloured on a five-stop scale between the lowest and highest value.
 * drawTownPicture and drawLegend paint that picture both for the widget and for exportTownMap,
 * which writes PNG or SVG. The TownMap widget keeps a view (origin_ and cell_ in widget pixels), a
 * selection bitmap with a matching overlay image, a keyboard cursor with an optional anchor, and a
 * mouse drag state.
 */
#include "ui/town_map.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSvgGenerator>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

#include "io/atomic_file.h"

namespace pellumar::ui {

namespace {

// The scale's colours at equal steps, low to high.
constexpr std::array<QRgb, 5> kStops = {0xffffffccu, 0xffa1dab4u, 0xff41b6c4u, 0xff2c7fb8u, 0xff253494u};
// A town this small is drawn cell by cell in SVG; a larger one as an image.
constexpr long long kVectorCells = 40000;

// Builds the 256-entry colour table by mixing neighbouring stops. Entry i sits at i/255·4 along
// the stops: i = 128 gives 2.008, which is stop 2 mixed with 0.8 % of stop 3. k is capped at 3, so
// entry 255 is stop 3 at f = 1, which is exactly stop 4.
std::array<QRgb, 256> makeScale() {
  std::array<QRgb, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    const double at = i / 255.0 * (kStops.size() - 1);
    const int k = std::min(static_cast<int>(at), static_cast<int>(kStops.size()) - 2);
    const double f = at - k;
    auto mix = [&](int (*part)(QRgb)) {
      return static_cast<int>(std::lround(part(kStops[k]) * (1 - f) + part(kStops[k + 1]) * f));
    };
    lut[i] = qRgb(mix(qRed), mix(qGreen), mix(qBlue));
  }
  return lut;
}

// Built once, on first use, and shared by every caller.
const std::array<QRgb, 256>& scale() {
  static const std::array<QRgb, 256> lut = makeScale();
  return lut;
}

QString figureText(double v) { return QString::number(v, 'g', 10); }

QString valueText(const TownPicture& p, double v) {
  return measureRow(p.measure).isDate ? QObject::tr("day %1").arg(figureText(v)) : figureText(v);
}

// Thin lines between cells once they are large enough to tell apart, over
// the cells c0..c1 x r0..r1 of a town whose house 0 starts at origin.
void drawCellBorders(QPainter& painter, const QPointF& origin, double cell, int c0, int r0, int c1, int r1) {
  // Cells under 8 pixels get no lines. The lines lie on cell edges c0..c1 and r0..r1 inclusive, so
  // a span of n cells gets n + 1 lines.
  if (cell < 8) return;
  painter.save();
  painter.setPen(QColor(255, 255, 255, 140));
  const double top = origin.y() + r0 * cell, bottom = origin.y() + r1 * cell;
  const double left = origin.x() + c0 * cell, right = origin.x() + c1 * cell;
  for (int c = c0; c <= c1; ++c) painter.drawLine(QPointF(origin.x() + c * cell, top), QPointF(origin.x() + c * cell, bottom));
  for (int r = r0; r <= r1; ++r) painter.drawLine(QPointF(left, origin.y() + r * cell), QPointF(right, origin.y() + r * cell));
  painter.restore();
}

QString caption(TownMeasure m) { return QString::fromUtf8(measureRow(m).caption.data(), measureRow(m).caption.size()); }

}  // namespace

QRgb scaleColour(double t) {
  // !(t >= 0) also catches NaN, which maps to the low end like any negative value.
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  return scale()[static_cast<std::size_t>(std::lround(t * 255))];
}

QRgb colourOf(const TownPicture& p, double value) {
  if (std::isnan(value)) return kNoValueColour;
  // With no spread, when all values are equal, a positive value takes the top colour and zero or
  // less the bottom one.
  if (p.high > p.low) return scaleColour((value - p.low) / (p.high - p.low));
  return scaleColour(value > 0 ? 1.0 : 0.0);
}

TownPicture pictureOf(const GridSize& grid, const std::vector<Building>& houses, TownMeasure measure) {
  TownPicture p;
  p.measure = measure;
  p.problem = QString::fromStdString(townGridProblem(grid, houses.size()));
  // A grid that does not fit the houses, or no houses at all, gives a picture without an image; in
  // the first case problem says why.
  if (!p.problem.isEmpty() || houses.empty()) return p;
  p.rows = grid.rows;
  p.columns = grid.columns;
  const TownValues values = measureTown(houses, measure);
  p.low = values.low;
  p.high = values.high;
  p.anyValue = values.anyValue;
  p.anyMissing = values.anyMissing;

  // Width is columns and height is rows, so pixel (c, r) is house r·columns + c, the order in
  // which the value loop walks.
  p.cells = QImage(p.columns, p.rows, QImage::Format_RGB32);
  if (p.cells.isNull()) {  // more pixels than an image can hold
    p.problem = QObject::tr("The town is too large to draw.");
    return p;
  }
  // Colours by table: one lookup per house instead of a division.
  const auto& lut = scale();
  // span turns a value straight into a table index: low 10 and high 60 give 5.1 per unit, so 35
  // lands on lround(127.5) = 128.
  const double span = p.high > p.low ? 255.0 / (p.high - p.low) : 0.0;
  const float* v = values.values.data();
  for (int r = 0; r < p.rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(p.cells.scanLine(r));
    for (int c = 0; c < p.columns; ++c, ++v) {
      const double x = *v;
      if (std::isnan(x)) line[c] = kNoValueColour;
      else if (span > 0) line[c] = lut[static_cast<std::size_t>(std::lround((x - p.low) * span))];
      else line[c] = lut[x > 0 ? 255 : 0];
    }
  }
  return p;
}

void drawTownPicture(QPainter& painter, const QRectF& target, const TownPicture& p, bool vectorCells) {
  if (p.cells.isNull()) return;
  // w and h are the pixel width and height of one cell inside target.
  const double w = target.width() / p.columns, h = target.height() / p.rows;
  painter.save();
  if (!vectorCells) {
    painter.drawImage(target, p.cells);
  } else {
    // One rectangle per run of equal colour along a row keeps the file small.
    painter.setPen(Qt::NoPen);
    for (int r = 0; r < p.rows; ++r) {
      const auto* line = reinterpret_cast<const QRgb*>(p.cells.constScanLine(r));
      for (int c = 0; c < p.columns;) {
        // end walks to the first cell of another colour, so a row that starts A A A B B draws a
        // three-cell rectangle and then a two-cell one.
        int end = c + 1;
        while (end < p.columns && line[end] == line[c]) ++end;
        painter.setBrush(QColor(line[c]));
        painter.drawRect(QRectF(target.left() + c * w, target.top() + r * h, (end - c) * w, h));
        c = end;
      }
    }
  }
  // The borders use the smaller cell side and span the whole picture.
  drawCellBorders(painter, target.topLeft(), std::min(w, h), 0, 0, p.columns, p.rows);
  painter.setPen(QColor(80, 80, 80));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(target);
  painter.restore();
}

// Lays out the legend left to right, starting 6 pixels in and centred vertically, and returns the
// x where it ends. exportTownMap also draws it on a 1 x 1 image just to learn that width.
double drawLegend(QPainter& painter, const QRectF& legend, const TownPicture& p) {
  painter.save();
  const QFontMetricsF fm(painter.font());
  const double h = fm.height();
  const double y = legend.top() + (legend.height() - h) / 2;
  double x = legend.left() + 6;
  painter.setPen(QColor(Qt::black));
  auto text = [&](const QString& s) {
    painter.drawText(QRectF(x, y, fm.horizontalAdvance(s) + 2, h), Qt::AlignLeft | Qt::AlignVCenter, s);
    x += fm.horizontalAdvance(s) + 8;
  };
  auto swatch = [&](QRgb colour) {
    painter.fillRect(QRectF(x, y + 1, h - 2, h - 2), QColor(colour));
    painter.drawRect(QRectF(x, y + 1, h - 2, h - 2));
    x += h + 2;
  };
  text(caption(p.measure) + ":");
  // A spread of values gets a 120-pixel gradient through the same stops as the cells, between the
  // low and high figures; a single value gets one swatch.
  if (p.anyValue && p.high > p.low) {
    text(valueText(p, p.low));
    const QRectF bar(x, y + 1, 120, h - 2);
    QLinearGradient g(bar.topLeft(), bar.topRight());
    for (std::size_t i = 0; i < kStops.size(); ++i)
      g.setColorAt(static_cast<double>(i) / (kStops.size() - 1), QColor(kStops[i]));
    painter.fillRect(bar, g);
    painter.drawRect(bar);
    x += bar.width() + 8;
    text(valueText(p, p.high));
  } else if (p.anyValue) {
    swatch(colourOf(p, p.low));
    text(valueText(p, p.low));
  }
  // Houses without a value get the no-value swatch, labelled by what a missing value means for
  // this measure.
  if (p.anyMissing) {
    swatch(kNoValueColour);
    text(measureRow(p.measure).isDate ? QObject::tr("no release") : QObject::tr("none"));
  }
  painter.restore();
  return x;
}

bool exportTownMap(const TownPicture& p, const QString& path, QString* error) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // The suffix alone picks the format, and any other suffix is refused before anything is drawn.
  if (suffix != "png" && suffix != "svg") {
    if (error) *error = QObject::tr("%1: a map is written as .png or .svg").arg(path);
    return false;
  }
  constexpr int kMargin = 8;
  constexpr int kLegend = 36;
  // Cells of a few pixels for a small town, one pixel each for a large one.
  const int longest = std::max(p.rows, p.columns);
  // 1024 pixels are divided by the longer side and held to 1..40: 20 x 50 houses give 20-pixel
  // cells and a 1000 x 400 picture, while 3000 columns give one pixel each.
  const int cell = longest > 0 ? std::clamp(1024 / longest, 1, 40) : 1;
  // Without cells, a fixed 480 x 120 area holds the problem text.
  const QSize mapSize = p.cells.isNull() ? QSize(480, 120) : QSize(p.columns * cell, p.rows * cell);
  // As wide as the map or its legend, whichever is wider.
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter measuring(&probe);
  // The legend is measured by drawing it once onto a 1 x 1 image and keeping the x it returns.
  const int legendWidth = static_cast<int>(std::ceil(drawLegend(measuring, QRectF(0, 0, 1, kLegend), p)));
  measuring.end();
  // The picture is at least 200 pixels wide plus an 8-pixel margin on each side, with the legend
  // band under the map.
  const QSize size(std::max({mapSize.width(), legendWidth, 200}) + 2 * kMargin,
                   mapSize.height() + kLegend + 2 * kMargin);
  const QRectF mapRect(QPointF(kMargin, kMargin), QSizeF(mapSize));
  const QRectF legendRect(kMargin, kMargin + mapSize.height(), size.width() - 2 * kMargin, kLegend);

  auto render = [&](QPainter& painter, bool vector) {
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    if (!p.problem.isEmpty() || p.cells.isNull()) {
      painter.setPen(Qt::black);
      painter.drawText(mapRect.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                       p.problem.isEmpty() ? QObject::tr("The town has no houses.") : p.problem);
      return;
    }
    drawTownPicture(painter, mapRect, p, vector);
    drawLegend(painter, legendRect, p);
  };

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (suffix == "png") {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    render(painter, false);
    painter.end();
    if (!image.save(&buffer, "PNG")) {
      if (error) *error = QObject::tr("%1: the picture could not be encoded").arg(path);
      return false;
    }
  } else {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(QObject::tr("Town map: %1").arg(caption(p.measure)));
    QPainter painter(&svg);
    // SVG gets one rectangle per colour run for up to 40000 cells; a larger town is embedded as an
    // image.
    render(painter, static_cast<long long>(p.rows) * p.columns <= kVectorCells);
    painter.end();
  }
  try {
    // Encoding goes to memory first, and the file is written only after encoding has succeeded, so
    // a failed encode writes nothing.
    writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const SaveError& e) {
    if (error) *error = QString::fromStdString(e.what());
    return false;
  }
  return true;
}

// --- The widget -------------------------------------------------------------

TownMap::TownMap(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  // paintEvent fills its whole rect itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(tr("Town map"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleDescription(tr("Arrow keys move from house to house, Enter shows the house on the page, Shift with the "
                              "arrows marks a region, Space adds the house or region to the houses selected for "
                              "releases, plus and minus zoom, 0 fits the town."));
}

void TownMap::setTown(const HouseSetup* town) {
  setTown(town ? &town->grid : nullptr, town ? &town->houses : nullptr);
}

void TownMap::setTown(const GridSize* grid, const std::vector<Building>* houses) {
  grid_ = grid;
  houses_ = houses;
  // A new town drops the user's zoom and pan, so refresh fits it again.
  viewMoved_ = false;
  refresh();
}

void TownMap::setMeasure(TownMeasure measure) {
  measure_ = measure;
  refresh();
}

void TownMap::refresh() {
  const int oldRows = picture_.rows, oldColumns = picture_.columns;
  picture_ = grid_ && houses_ ? pictureOf(*grid_, *houses_, measure_) : TownPicture{};
  // Setting the measure again covers the empty picture made when no town is set, so the picture
  // still names the chosen measure.
  picture_.measure = measure_;
  const bool reshaped = picture_.rows != oldRows || picture_.columns != oldColumns;
  if (reshaped && selectedCount_ > 0) clearSelection();  // the numbers now name other places
  // The view is refitted when the shape changed or the user has not moved it, so a zoomed map
  // keeps its place when only the values change.
  if (reshaped || !viewMoved_) resetView();
  update();
}

namespace {
constexpr QRgb kSelectedLayer = 0xa0ff4500u;  // see-through orange red
}

void TownMap::select(std::size_t house, bool on) {
  // Houses out of range are ignored. The bitmap and its overlay image are made on the first
  // select, sized to the grid, and clearSelection drops them again.
  if (!drawable() || house >= static_cast<std::size_t>(picture_.rows) * picture_.columns) return;
  if (selected_.empty()) {
    selected_.assign(static_cast<std::size_t>(picture_.rows) * picture_.columns, 0);
    selectionLayer_ = QImage(picture_.columns, picture_.rows, QImage::Format_ARGB32_Premultiplied);
    selectionLayer_.fill(Qt::transparent);
  }
  // Setting a house to the state it already has changes nothing, which keeps selectedCount_ equal
  // to the number of set entries.
  if (static_cast<bool>(selected_[house]) == on) return;
  selected_[house] = on;
  selectedCount_ += on ? 1 : -1;
  const int c = static_cast<int>(house % static_cast<std::size_t>(picture_.columns));
  const int r = static_cast<int>(house / static_cast<std::size_t>(picture_.columns));
  // The overlay pixel is either the premultiplied see-through colour or fully transparent, and
  // paintEvent draws it over the cells.
  selectionLayer_.setPixel(c, r, on ? qPremultiply(kSelectedLayer) : 0u);
}

std::vector<std::size_t> TownMap::selectedHouses() const {
  std::vector<std::size_t> houses;
  houses.reserve(static_cast<std::size_t>(selectedCount_));
  for (std::size_t i = 0; i < selected_.size(); ++i)
    if (selected_[i]) houses.push_back(i);
  return houses;
}

void TownMap::setSelectedHouses(const std::vector<std::size_t>& houses) {
  // select skips houses out of range. selectionChanged fires once here with the new count, after
  // clearSelection's own signal if anything was selected.
  clearSelection();
  for (std::size_t h : houses) select(h, true);
  emit selectionChanged(selectedCount_);
  update();
}

void TownMap::clearSelection() {
  const bool had = selectedCount_ > 0;
  selected_.clear();
  selectionLayer_ = QImage();
  selectedCount_ = 0;
  if (had) emit selectionChanged(0);
  update();
}

void TownMap::setMarkedHouse(int house) {
  marked_ = house;
  update();
}

QRectF TownMap::legendArea() const {
  // The legend is one text line plus 12 pixels high, along the bottom of the widget.
  const double h = fontMetrics().height() + 12;
  return QRectF(0, height() - h, width(), h);
}

QRectF TownMap::mapArea() const {
  return QRectF(0, 0, width(), std::max(0.0, height() - legendArea().height())).adjusted(4, 4, -4, -4);
}

double TownMap::fitCell() const {
  if (!drawable()) return 1;
  const QRectF area = mapArea();
  // The cell side that fits the whole grid in the map area, never below 0.001, since houseAt and
  // regionOf divide by cell_.
  return std::max(1e-3, std::min(area.width() / picture_.columns, area.height() / picture_.rows));
}

void TownMap::resetView() {
  viewMoved_ = false;
  cell_ = fitCell();
  const QRectF area = mapArea();
  origin_ = area.center() - QPointF(picture_.columns * cell_, picture_.rows * cell_) / 2;
  update();
}

void TownMap::zoomAt(const QPointF& position, double factor) {
  if (!drawable() || !(factor > 0)) return;
  const double fit = fitCell();
  // The zoom stays between half the fitted cell and the larger of 64 pixels and eight times the
  // fitted cell: a fit of 2 allows 1 to 64, and a fit of 20 allows 10 to 160.
  const double cell = std::clamp(cell_ * factor, fit / 2, std::max(64.0, fit * 8));
  // The point under the cursor stays where it is.
  origin_ = position - (position - origin_) * (cell / cell_);
  cell_ = cell;
  viewMoved_ = true;
  update();
}

void TownMap::panBy(const QPointF& delta) {
  origin_ += delta;
  viewMoved_ = true;
  update();
}

int TownMap::houseAt(const QPointF& position) const {
  if (!drawable() || !houses_) return -1;
  // Widget pixels become a column and row under the current view; points outside the map area, the
  // grid or the house list give −1.
  const double c = std::floor((position.x() - origin_.x()) / cell_);
  const double r = std::floor((position.y() - origin_.y()) / cell_);
  if (c < 0 || r < 0 || c >= picture_.columns || r >= picture_.rows || !mapArea().contains(position)) return -1;
  const long long house = static_cast<long long>(r) * picture_.columns + static_cast<long long>(c);
  // Cells past the last house, when the grid is larger than the list, also give −1.
  return house < static_cast<long long>(houses_->size()) ? static_cast<int>(house) : -1;
}

QPointF TownMap::centreOf(int house) const {
  if (picture_.columns <= 0) return {};
  // The pixel centre of a house's cell under the current view; its row is house / columns and its
  // column is house % columns.
  return origin_ + QPointF((house % picture_.columns + 0.5) * cell_, (house / picture_.columns + 0.5) * cell_);
}

QString TownMap::figuresText(int house) const {
  if (!houses_ || house < 0 || static_cast<std::size_t>(house) >= houses_->size() || picture_.columns <= 0)
    return {};
  const HouseFigures f = figuresOf((*houses_)[static_cast<std::size_t>(house)]);
  QStringList lines;
  // Houses count from 0 along the rows: house 23 in a 10-column town is row 2, column 3.
  lines << tr("House %1 (row %2, column %3)").arg(house).arg(house / picture_.columns).arg(house % picture_.columns);
  lines << tr("Containers: %1, ovitraps: %2").arg(figureText(f.containers), figureText(f.ovitraps));
  lines << tr("Egg cohorts: %1, eggs: %2").arg(figureText(f.eggCohorts), figureText(f.eggs));
  lines << tr("Larval cohorts: %1, larvae: %2").arg(figureText(f.larvalCohorts), figureText(f.larvae));
  lines << tr("Pupal cohorts: %1, pupae: %2").arg(figureText(f.pupalCohorts), figureText(f.pupae));
  lines << tr("Female adult cohorts: %1, females: %2").arg(figureText(f.femaleCohorts), figureText(f.females));
  lines << tr("Male adult cohorts: %1, males: %2").arg(figureText(f.maleCohorts), figureText(f.males));
  lines << (std::isnan(f.firstRelease) ? tr("First release: none")
                                       : tr("First release: day %1").arg(figureText(f.firstRelease)));
  return lines.join('\n');
}

bool TownMap::exportTo(const QString& path, QString* error) const { return exportTownMap(picture_, path, error); }

bool TownMap::event(QEvent* event) {
  // Tool tips are answered here from the house under the pointer. The event is taken even when no
  // house is there, which hides any tip already shown.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int house = houseAt(help->pos());
    if (house >= 0) QToolTip::showText(help->globalPos(), figuresText(house), this);
    else QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void TownMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QRectF area = mapArea();
  // Without drawable cells the area shows the picture's problem if there is one, else that the
  // town has no houses, else that there is no town.
  if (!drawable()) {
    painter.setPen(palette().color(QPalette::WindowText));
    const QString text = !picture_.problem.isEmpty() ? picture_.problem
                         : houses_                   ? tr("The town has no houses.")
                                                     : tr("No town to show.");
    painter.drawText(area.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
    return;
  }
  painter.save();
  painter.setClipRect(area);
  // Only the cells in sight are scaled, whatever the zoom.
  const QRectF town(origin_, QSizeF(picture_.columns * cell_, picture_.rows * cell_));
  const QRectF seen = town.intersected(area);
  if (!seen.isEmpty()) {
    // The seen rectangle is rounded outwards to whole cells: with the origin's x at −35 and a cell
    // of 10, an area starting at 0 begins at column floor(3.5) = 3.
    const int c0 = std::max(0, static_cast<int>(std::floor((seen.left() - origin_.x()) / cell_)));
    const int r0 = std::max(0, static_cast<int>(std::floor((seen.top() - origin_.y()) / cell_)));
    const int c1 = std::min(picture_.columns, static_cast<int>(std::ceil((seen.right() - origin_.x()) / cell_)));
    const int r1 = std::min(picture_.rows, static_cast<int>(std::ceil((seen.bottom() - origin_.y()) / cell_)));
    const QRectF target(origin_ + QPointF(c0 * cell_, r0 * cell_), QSizeF((c1 - c0) * cell_, (r1 - r0) * cell_));
    painter.drawImage(target, picture_.cells, QRectF(c0, r0, c1 - c0, r1 - r0));
    // The overlay uses the same source and target rectangles as the cells, so the two line up.
    if (selectedCount_ > 0) painter.drawImage(target, selectionLayer_, QRectF(c0, r0, c1 - c0, r1 - r0));
    drawCellBorders(painter, origin_, cell_, c0, r0, c1, r1);
  }
  painter.setPen(QColor(80, 80, 80));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(town);
  // The marked house gets a black frame with a white one inside it, at least 6 pixels across so it
  // still shows when cells are tiny.
  if (marked_ >= 0 && marked_ < picture_.rows * picture_.columns) {
    const QPointF at = centreOf(marked_);
    const double half = std::max(cell_, 6.0) / 2;
    const QRectF frame(at - QPointF(half, half), at + QPointF(half, half));
    painter.setPen(QPen(Qt::black, 2));
    painter.drawRect(frame);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(frame.adjusted(2, 2, -2, -2));
  }
  if (hasFocus() && cursor_ >= 0 && cursor_ < picture_.rows * picture_.columns) {
    // The keyboard's cursor, and the region Shift grows from it.
    const QRect cells = keyRegion();
    const QRectF region(origin_ + QPointF(cells.left() * cell_, cells.top() * cell_),
                        QSizeF(cells.width() * cell_, cells.height() * cell_));
    QColor fill = palette().color(QPalette::Highlight);
    // The cursor alone gets an unfilled dashed frame; with an anchor, the region also gets a light
    // fill.
    fill.setAlpha(anchor_ >= 0 ? 60 : 0);
    painter.setBrush(fill);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DashLine));
    painter.drawRect(region.adjusted(-1, -1, 1, 1));
    painter.setBrush(Qt::NoBrush);
  }
  if (drag_ == Drag::Band) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(60);
    painter.setBrush(fill);
    painter.drawRect(band_);
  }
  painter.restore();
  // The legend is drawn after restore, so the map's clip does not cut it.
  drawLegend(painter, legendArea(), picture_);
  if (hasFocus()) {
    // The map has the keyboard: a frame says so.
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

QRect TownMap::keyRegion() const {
  // The region spans the cursor and anchor cells with corners in either order, both included:
  // cursor 12 and anchor 34 in a 10-column town give rows 1..3 and columns 2..4.
  if (cursor_ < 0 || picture_.columns <= 0) return {};
  const int row = cursor_ / picture_.columns, column = cursor_ % picture_.columns;
  if (anchor_ < 0) return QRect(column, row, 1, 1);
  const int fromRow = anchor_ / picture_.columns, fromColumn = anchor_ % picture_.columns;
  return QRect(QPoint(std::min(column, fromColumn), std::min(row, fromRow)),
               QPoint(std::max(column, fromColumn), std::max(row, fromRow)));
}

void TownMap::keepInSight(int house) {
  const QRectF area = mapArea();
  const QPointF at = centreOf(house);
  QPointF shift;
  // A house past an edge is brought back with a cell to spare, so its centre ends up one cell
  // inside the area.
  if (at.x() - cell_ / 2 < area.left()) shift.setX(area.left() - at.x() + cell_);
  if (at.x() + cell_ / 2 > area.right()) shift.setX(area.right() - at.x() - cell_);
  if (at.y() - cell_ / 2 < area.top()) shift.setY(area.top() - at.y() + cell_);
  if (at.y() + cell_ / 2 > area.bottom()) shift.setY(area.bottom() - at.y() - cell_);
  if (!shift.isNull()) panBy(shift);
}

void TownMap::moveCursor(int rowStep, int columnStep, bool extend) {
  if (!drawable() || !houses_ || houses_->empty()) return;
  // last is the highest house that is both in the list and in the grid.
  const int last = static_cast<int>(std::min<std::size_t>(houses_->size(), std::size_t(picture_.rows) * picture_.columns)) - 1;
  // With no usable cursor, the first move only places it, on the marked house if there is one and
  // otherwise on house 0, without stepping.
  if (cursor_ < 0 || cursor_ > last) cursor_ = marked_ >= 0 && marked_ <= last ? marked_ : 0;
  else {
    const int row = std::clamp(cursor_ / picture_.columns + rowStep, 0, picture_.rows - 1);
    // Steps stop at the grid's edges instead of wrapping to the next row.
    const int column = std::clamp(cursor_ % picture_.columns + columnStep, 0, picture_.columns - 1);
    const int moved = row * picture_.columns + column;
    // The anchor is fixed where the cursor stood before the first Shift move.
    if (extend && anchor_ < 0) anchor_ = cursor_;
    // A step onto a cell past the last house is not taken.
    if (moved <= last) cursor_ = moved;
  }
  // A move without Shift ends the region.
  if (!extend) anchor_ = -1;
  keepInSight(cursor_);
  if (anchor_ >= 0) {
    const QRect cells = keyRegion();
    // Every Shift move reports the region so far, rows first and then columns, all inclusive.
    emit regionSelected(cells.top(), cells.bottom(), cells.left(), cells.right());
  }
  const QPointF at = centreOf(cursor_);
  // The house's figures are shown in a tool tip one cell to the right of it.
  QToolTip::showText(mapToGlobal(QPoint(static_cast<int>(at.x() + cell_), static_cast<int>(at.y()))),
                     figuresText(cursor_), this);
  update();
}

void TownMap::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Left: moveCursor(0, -1, shift); break;
    case Qt::Key_Right: moveCursor(0, 1, shift); break;
    case Qt::Key_Up: moveCursor(-1, 0, shift); break;
    case Qt::Key_Down: moveCursor(1, 0, shift); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (cursor_ >= 0) emit houseSelected(cursor_);
      break;
    case Qt::Key_Space: {
      if (cursor_ < 0) break;
      // The region (or the house) joins the selection; a house already in
      // it alone leaves it, as Ctrl+click has it.
      const QRect cells = keyRegion();
      const bool one = cells.width() == 1 && cells.height() == 1;
      const auto c = static_cast<std::size_t>(cursor_);
      // A single cell toggles, and a larger region is always selected; with no bitmap yet nothing
      // is selected, so on is true.
      const bool on = !one || selected_.empty() || !selected_[c];
      for (int r = cells.top(); r <= cells.bottom(); ++r)
        for (int col = cells.left(); col <= cells.right(); ++col)
          select(static_cast<std::size_t>(r) * static_cast<std::size_t>(picture_.columns) + col, on);
      emit selectionChanged(selectedCount_);
      update();
      break;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      // Plus zooms by 1.25 and minus by 0.8, its inverse, about the cursor if there is one and
      // otherwise about the middle of the map.
      zoomAt(cursor_ >= 0 ? centreOf(cursor_) : mapArea().center(), 1.25);
      break;
    case Qt::Key_Minus: zoomAt(cursor_ >= 0 ? centreOf(cursor_) : mapArea().center(), 0.8); break;
    case Qt::Key_0: resetView(); break;
    case Qt::Key_Escape:
      // Escape first drops a Shift region; with none, the key goes to the base class so it can
      // reach the parent.
      if (anchor_ < 0) {
        QWidget::keyPressEvent(event);
        return;
      }
      anchor_ = -1;
      update();
      break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void TownMap::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Gaining focus with no cursor starts the cursor on the marked house.
  if (cursor_ < 0 && marked_ >= 0) cursor_ = marked_;
  update();
}

void TownMap::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TownMap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // An untouched view refits to the new size; a zoomed or panned one keeps its origin and cell.
  if (!viewMoved_) resetView();
}

void TownMap::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A left press only records the start; how far the mouse then moves decides whether it was a
    // click or a band.
    drag_ = Drag::Pending;
    pressPos_ = event->position().toPoint();
    // Ctrl makes the click or band add to the selection instead of reporting a house or region.
    additive_ = event->modifiers() & Qt::ControlModifier;
  } else if (event->button() == Qt::MiddleButton) {
    drag_ = Drag::Pan;
    lastPos_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
  } else {
    QWidget::mousePressEvent(event);
  }
}

void TownMap::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  switch (drag_) {
    case Drag::Pan:
      panBy(at - lastPos_);
      lastPos_ = at;
      break;
    case Drag::Pending:
      // Movement below the platform's drag distance still counts as a click; past it the drag
      // becomes a band and falls through to draw it.
      if ((at - pressPos_).manhattanLength() < QApplication::startDragDistance()) break;
      drag_ = Drag::Band;
      [[fallthrough]];
    case Drag::Band:
      band_ = QRect(pressPos_, at).normalized();
      update();
      break;
    case Drag::None:
      break;
  }
}

void TownMap::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    int rowLo, rowHi, colLo, colHi;
    const int house = houseAt(at);
    // A band that covers no cell does nothing, and neither does a click off the houses.
    if (drag_ == Drag::Band && regionOf(QRect(pressPos_, at).normalized(), rowLo, rowHi, colLo, colHi)) {
      if (additive_) {
        for (int r = rowLo; r <= rowHi; ++r)
          for (int c = colLo; c <= colHi; ++c)
            select(static_cast<std::size_t>(r) * static_cast<std::size_t>(picture_.columns) + c, true);
        emit selectionChanged(selectedCount_);
      } else {
        emit regionSelected(rowLo, rowHi, colLo, colHi);
      }
    } else if (drag_ == Drag::Pending && house >= 0) {
      cursor_ = house;  // the keyboard goes on from where the mouse was
      anchor_ = -1;
      if (additive_) {
        const auto h = static_cast<std::size_t>(house);
        // Ctrl+click toggles the house.
        select(h, selected_.empty() || !selected_[h]);
        emit selectionChanged(selectedCount_);
      } else {
        emit houseSelected(house);
      }
    }
    drag_ = Drag::None;
    update();
  } else if (event->button() == Qt::MiddleButton) {
    drag_ = Drag::None;
    unsetCursor();
  }
}

bool TownMap::regionOf(const QRect& band, int& rowLo, int& rowHi, int& colLo, int& colHi) const {
  if (!drawable()) return false;
  // Pixels map to cells by floor, so points left of or above the grid give negative numbers that
  // are clamped to 0. The band is clipped to the grid, and false means it missed the grid
  // entirely.
  auto cellOf = [&](double v, double o) { return static_cast<int>(std::floor((v - o) / cell_)); };
  colLo = std::max(0, cellOf(band.left(), origin_.x()));
  colHi = std::min(picture_.columns - 1, cellOf(band.right(), origin_.x()));
  rowLo = std::max(0, cellOf(band.top(), origin_.y()));
  rowHi = std::min(picture_.rows - 1, cellOf(band.bottom(), origin_.y()));
  return colLo <= colHi && rowLo <= rowHi;
}

void TownMap::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y();
  if (steps == 0) return;
  // One standard wheel notch is 120 in angleDelta and zooms by 1.25; a half notch of 60 zooms by
  // √1.25 ≈ 1.118.
  zoomAt(event->position(), std::pow(1.25, steps / 120.0));
  event->accept();
}

}  // namespace pellumar::ui

#include "ui/moc_town_map.cpp"
