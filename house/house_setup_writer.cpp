#include <charconv>
#include <cstring>
#include <memory>

#include "config/atomic_file.h"
#include "house/fixed_text.h"
#include "house/house_setup_file.h"
#include "params/parameter_store.h"

namespace pellumar {

namespace {

// Writes the layout's lines through a buffer of fixed size that is handed
// to the sink whenever it fills: a large town is written without its whole
// text in memory. Every line is followed by its own line feed and then by
// the number of empty lines the layout asks for.
class Text {
 public:
  explicit Text(const ChunkSink& sink)
      : sink_(sink), buffer_(new char[kBufferSize]), p_(buffer_.get()),
        limit_(buffer_.get() + kBufferSize - kLongestLine) {}

  void line(std::string_view text, int emptyAfter) {
    put(text);
    ends(emptyAfter);
  }
  void numbered(std::string_view text, std::size_t n, int emptyAfter) {
    put(text);
    p_ = std::to_chars(p_, p_ + 24, n).ptr;
    ends(emptyAfter);
  }
  void integer(std::string_view key, long long v, int emptyAfter) {
    put(key);
    p_ = std::to_chars(p_, p_ + 24, v).ptr;
    ends(emptyAfter);
  }
  void flag(std::string_view key, bool v, int emptyAfter) {
    put(key);
    *p_++ = v ? '1' : '0';
    ends(emptyAfter);
  }
  void real(std::string_view key, double v, int emptyAfter) {
    put(key);
    p_ = putFixed6(p_, v);
    ends(emptyAfter);
  }
  void finish() {
    if (p_ != buffer_.get()) sink_(std::string_view(buffer_.get(), static_cast<std::size_t>(p_ - buffer_.get())));
    p_ = buffer_.get();
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 18;
  // A key, the widest number and the line ends always fit after a flush.
  static constexpr std::size_t kLongestLine = 128 + kFixed6MaxChars;

  // Starts a line: the text (a key from this file, well under 128 bytes).
  void put(std::string_view text) {
    if (p_ > limit_) finish();
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }
  void ends(int emptyAfter) {
    std::size_t n = static_cast<std::size_t>(emptyAfter) + 1;
    std::memset(p_, '\n', n);
    p_ += n;
  }

  const ChunkSink& sink_;
  std::unique_ptr<char[]> buffer_;
  char* p_;
  char* limit_;
};

void writeEggs(Text& t, const Eggs_Cohort& e, std::size_t i) {
  t.numbered("# EGG COHORT ", i, 3);
  t.real("NUMBER_OF_EGGS = ", e.Number, 1);
  t.real("LEVEL_LAID = ", e.Level_Laid, 1);
  t.real("PHYS_DEV = ", e.Physiological_Development, 1);
  t.integer("AGE = ", e.Age, 1);
  t.flag("MATURE = ", e.Mature, 1);
  t.integer("RELEASE_DATE = ", e.Release_Date, 1);
  t.integer("GENOTYPE = ", e.Genotype, 1);
  t.integer("WOLBACHIA = ", e.Wolbachia, 4);
  t.numbered("# end of EGG COHORT ", i, 3);
}

void writeLarvae(Text& t, const Larvae_Cohort& l, std::size_t i) {
  t.numbered("# LARVAE COHORT ", i, 3);
  t.real("NUMBER_OF_LARVAE = ", l.Number, 1);
  t.real("PHYS_DEV = ", l.Physiological_Development, 1);
  t.integer("AGE = ", l.Age, 1);
  t.flag("MATURE = ", l.Mature, 1);
  t.integer("RELEASE_DATE = ", l.Release_Date, 1);
  t.real("AVERAGE_LARVAL_WEIGHT = ", l.Average_Weight, 1);
  t.integer("GENOTYPE = ", l.Genotype, 1);
  t.integer("WOLBACHIA = ", l.Wolbachia, 4);
  t.numbered("# end of LARVAE COHORT ", i, 3);
}

void writePupae(Text& t, const Pupae_Cohort& p, std::size_t i) {
  t.numbered("# PUPAE COHORT ", i, 3);
  t.real("NUMBER_OF_PUPAE = ", p.Number, 1);
  t.real("PHYS_DEV = ", p.Physiological_Development, 1);
  t.integer("AGE = ", p.Age, 1);
  t.real("AVERAGE_PUPAL_WEIGHT = ", p.Average_Weight, 1);
  t.real("AVERAGE_LIPID_RESERVE = ", p.Average_Lipid_Reserve, 1);
  t.flag("MATURE = ", p.Mature, 1);
  t.integer("GENOTYPE = ", p.Genotype, 1);
  t.integer("WOLBACHIA = ", p.Wolbachia, 1);
  t.integer("RELEASE_DATE = ", p.Release_Date, 4);
  t.numbered("# end of PUPAE COHORT ", i, 3);
}

void writeFemale(Text& t, const Female_Adult_Cohort& f, std::size_t i) {
  t.numbered("# FEMALE ADULT COHORT ", i, 3);
  t.real("NUMBER_OF_FEMALE_ADULTS = ", f.Number, 1);
  t.real("PHYS_DEV = ", f.Physiological_Development, 1);
  t.integer("AGE = ", f.Age, 1);
  t.real("AVERAGE_ADULT_WEIGHT = ", f.Average_Weight, 1);
  t.flag("MATURE = ", f.Mature, 1);
  t.flag("NULLIPAROUS = ", f.Nulliparous, 1);
  t.integer("GENOTYPE = ", f.Genotype, 1);
  t.integer("WOLBACHIA = ", f.Wolbachia, 1);
  t.integer("RELEASE_DATE = ", f.Release_Date, 4);
  t.numbered("# end of FEMALE ADULT COHORT ", i, 3);
}

void writeMale(Text& t, const Male_Adult_Cohort& m, std::size_t i) {
  t.numbered("# MALE ADULT COHORT ", i, 3);
  t.real("NUMBER_OF_MALE_ADULTS = ", m.Number, 1);
  t.real("PHYS_DEV = ", m.Physiological_Development, 1);
  t.integer("AGE = ", m.Age, 1);
  t.real("AVERAGE_ADULT_WEIGHT = ", m.Average_Weight, 1);
  t.flag("MATURE = ", m.Mature, 1);
  t.integer("GENOTYPE = ", m.Genotype, 1);
  t.integer("WOLBACHIA = ", m.Wolbachia, 1);
  t.integer("RELEASE_DATE = ", m.Release_Date, 4);
  t.numbered("# end of MALE ADULT COHORT ", i, 3);
}

void writeContainer(Text& t, const Receptacle& r, std::size_t c) {
  t.numbered("# CONTAINER ", c, 3);
  t.integer("CONTAINER_NUMBER = ", static_cast<long long>(c), 1);
  t.integer("CONTAINER_TYPE = ", r.Container_Type, 1);
  t.integer("RELEASE_DATE = ", r.Release_Date, 3);
  t.real("HEIGHT = ", r.Height, 1);
  t.real("SURFACE = ", r.Surface, 1);
  t.flag("COVERED = ", r.Covered, 1);
  t.real("MONTHLY_TURNOVER = ", r.Monthly_Turnover, 1);
  t.real("SUNEXPOSURE = ", r.Sun_Exposure, 1);
  t.real("DAILY_FOOD_LOSS = ", r.Daily_Food_Loss, 1);
  t.real("DAILY_FOOD_GAIN = ", r.Daily_Food_Gain, 1);
  t.real("COVER_REDUCTION = ", r.Cover_Reduction, 1);
  t.integer("FILLING_METHOD = ", r.Filling_Method, 1);
  t.real("DRAW_DOWN = ", r.Draw_Down, 1);
  t.real("WATERSHED_RATIO = ", r.Watershed_Ratio, 4);
  t.real("INITIAL_WATER_LEVEL = ", r.Initial_Water_Level, 1);
  t.real("INITIAL_LARVAL_FOOD = ", r.Initial_Larval_Food, 4);
  t.integer("NUMBER_OF_INITIAL_EGG_COHORTS = ", r.Number_of_Initial_Egg_Cohorts, 4);
  for (std::size_t i = 0; i < r.Initial_Egg_Cohorts.size(); ++i)
    writeEggs(t, r.Initial_Egg_Cohorts[i], i);
  t.integer("NUMBER_OF_INITIAL_LARVAL_COHORTS = ", r.Number_of_Initial_Larval_Cohorts, 3);
  for (std::size_t i = 0; i < r.Initial_Larval_Cohorts.size(); ++i)
    writeLarvae(t, r.Initial_Larval_Cohorts[i], i);
  t.integer("NUMBER_OF_INITIAL_PUPAL_COHORTS = ", r.Number_of_Initial_Pupal_Cohorts, 3);
  for (std::size_t i = 0; i < r.Initial_Pupal_Cohorts.size(); ++i)
    writePupae(t, r.Initial_Pupal_Cohorts[i], i);
  t.numbered("# end of CONTAINER ", c, 3);
}

void writeHouse(Text& t, const Building& b, std::size_t h) {
  t.numbered("# HOUSE ", h, 3);
  t.integer("HOUSE_NUMBER = ", static_cast<long long>(h), 1);
  t.integer("NUMBER_OF_CONTAINERS = ", b.Number_of_Containers, 3);
  for (std::size_t c = 0; c < b.Containers.size(); ++c) writeContainer(t, b.Containers[c], c);
  t.integer("NUMBER_OF_FEMALE_ADULT_COHORTS = ", b.Number_of_Female_Adult_Cohorts, 3);
  for (std::size_t i = 0; i < b.Female_Adult_Cohorts.size(); ++i)
    writeFemale(t, b.Female_Adult_Cohorts[i], i);
  t.integer("NUMBER_OF_MALE_ADULT_COHORTS = ", b.Number_of_Male_Adult_Cohorts, 3);
  for (std::size_t i = 0; i < b.Male_Adult_Cohorts.size(); ++i)
    writeMale(t, b.Male_Adult_Cohorts[i], i);
  t.numbered("# end of HOUSE ", h, 3);
}

// A little above the usual size of each block, so that one allocation holds
// the whole text of a typical town.
std::size_t estimateSize(const std::vector<Building>& houses) {
  std::size_t n = 256;
  for (const Building& b : houses) {
    n += 160 + 400 * b.Female_Adult_Cohorts.size() + 360 * b.Male_Adult_Cohorts.size();
    for (const Receptacle& r : b.Containers)
      n += 620 + 300 * r.Initial_Egg_Cohorts.size() + 330 * r.Initial_Larval_Cohorts.size() +
           370 * r.Initial_Pupal_Cohorts.size();
  }
  return n;
}

void writeLayout(const GridSize& grid, const std::vector<Building>& houses, const ChunkSink& sink) {
  Text t(sink);
  t.line("# PELLUMAR house setup file", 2);
  t.line("##", 0);
  t.line("##", 1);
  t.integer("NUMBER_OF_HOUSES = ", grid.houses, 0);
  t.integer("NUMBER_OF_COLUMNS = ", grid.columns, 0);
  t.integer("NUMBER_OF_ROWS = ", grid.rows, 3);
  for (std::size_t h = 0; h < houses.size(); ++h) writeHouse(t, houses[h], h);
  t.finish();
}

}  // namespace

std::string formatHouseSetup(const GridSize& grid, const std::vector<Building>& houses) {
  std::string out;
  out.reserve(estimateSize(houses));
  writeLayout(grid, houses, [&](std::string_view piece) { out.append(piece); });
  return out;
}

void saveHouseSetupFile(const std::string& path, const GridSize& grid,
                        const std::vector<Building>& houses) {
  writeFileAtomically(path, [&](const ChunkSink& sink) { writeLayout(grid, houses, sink); });
}

void SaveHouseSetup() {
  saveHouseSetupFile(HouseSetupFileName, GridSize{NUMBER_OF_HOUSES, NUMBER_OF_ROWS, NUMBER_OF_COLUMNS},
                     House);
}

}  // namespace pellumar
