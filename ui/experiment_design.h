#pragma once
// The Experiment page's "Design" tab: an experiment authored from the
// editor's own values (its base, the varied keys, scenarios, replicates,
// sampling or a sensitivity design, outputs and metrics), opened from and
// saved to the experiment file.
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "experiment/experiment_draft.h"
#include "house/house_model.h"
#include "ui/binding.h"
#include "ui/town_commands.h"
#include "ui/window_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QVBoxLayout;

namespace pellumar::ui {

class MetricRow;
class OutputPreview;
class OutputRow;
class VaryRow;

// What the page's parameter picker offers: settable keys with where the
// window shows them.
class ParameterPicker {
 public:
  virtual ~ParameterPicker() = default;
  virtual QWidget* widget() = 0;
  // Called with a catalogue key name when the user picks one.
  std::function<void(const QString& key)> picked;
};

// The window's parameter search as a picker: its object name, its
// button's name and caption, and what screen readers call its field.
struct PickerLook {
  const char* name;
  const char* button;
  QString action;
  QString accessible;
};
std::unique_ptr<ParameterPicker> makeParameterPicker(QWidget* parent, const PickerLook& look);

class ExperimentDesign : public QScrollArea {
  Q_OBJECT

 public:
  ExperimentDesign(WindowContext& context, const Binding& binding, TownCommands& town, QWidget* parent = nullptr);
  ~ExperimentDesign() override;

  // Freezes the base: the configuration as Start would write it now and the
  // current town. False (and said why) when a control does not convert.
  bool newExperiment();
  // The row of a varied key, added pre-filled with the editor's current
  // value (making the experiment first when there is none); *added says
  // whether it is new. nullptr after saying why the key cannot vary.
  VaryRow* varied(const QString& key, bool* added);
  // Adds "what the editor holds now, minus the base" as a scenario.
  bool addScenarioFromEditor();
  bool openExperiment(const QString& path);
  bool saveExperiment(const QString& path);
  // Shows an experiment read elsewhere (a calibration file's) as the
  // design, its base read from its configuration and town; no experiment
  // file is then open. False after saying why (title) when they do not read.
  bool adopt(const Experiment& checked, const ExperimentDraft& draft, const QString& path, const QString& title);
  // The draft to save as path, naming the base STEM.base.conf and
  // STEM.base.setup beside it; nullopt after saying why (title).
  std::optional<ExperimentDraft> draftBeside(const QString& path, const QString& title) const;
  // Writes that base; false after saying why.
  bool writeBaseBeside(const QString& path, const QString& title);
  bool hasExperiment() const { return haveBase(); }
  // The key's value as the editor shows it now (as Start would write it).
  KeyValue editorValue(const CatalogueKey& key) const;
  // The draft the controls describe; nullopt with *problem set when a row
  // does not check.
  std::optional<ExperimentDraft> draft(QString* problem = nullptr) const;
  QString summary() const;
  // The experiment file the runs are planned from: the one saved or opened
  // last, saved again first when the page shows something else. Empty
  // after saying why there is none.
  QString fileToPlan();
  // The experiment file saved or opened last; empty for none.
  const QString& file() const { return file_; }

  // The controls as Start would write them; nullopt after saying why.
  std::optional<ParameterStore> editorValues(const QString& outcome);

  const std::vector<VaryRow*>& variedRows() const { return rows_; }
  QSpinBox* replicates() const { return replicates_; }
  // How the points are chosen: a grid, a sample or a sensitivity design.
  QComboBox* pointsKind() const { return design_; }
  void setMethod(std::optional<SampleMethod> method);

  // Outputs and metrics, each row checked by the file's reader as typed.
  OutputRow* addOutput(const OutputDeclaration& output = {});
  MetricRow* addMetric(const MetricDeclaration& metric = {});
  const std::vector<OutputRow*>& outputRows() const { return outputRows_; }
  const std::vector<MetricRow*>& metricRows() const { return metricRows_; }
  // "Pick from a finished run…" of an output row: the first rows of its
  // file in a finished run of the open runs folder, else of a file chosen.
  void pickColumns(OutputRow* row);
  // The look at an output's first rows, while it is open.
  OutputPreview* preview() const;
  // A finished run's folder in the runs folder the page has open; "" for none.
  std::function<QString()> finishedRun;

 public slots:
  void askNew();
  void askOpen();
  void askSave();

 signals:
  // The picker took a key to vary.
  void varyAsked(const QString& key);

 private:
  bool haveBase() const { return base_.has_value(); }
  static QString baseName(const QString& path, const QString& suffix);
  void clearRows();
  void addScenarioItem(const ScenarioDraft& sc);
  void renameScenario(QListWidgetItem* item);
  void showDraft(const ExperimentDraft& d);
  void updateSummary();
  void showFileName();
  std::optional<SampleMethod> method() const;
  // The sample's method and counts as the boxes say, without ranges.
  SampleDraft sampleSettings() const;
  void showSampleFields();
  // Every output and metric row checked again; their outputs offered to the metrics.
  void checkMeasures();
  // The declarations of the rows; nullopt and *problem when one is wrong.
  std::optional<Measures> measures(QString* problem) const;
  void clearMeasures();
  // A varied-parameter row for key starting from value, removable by its button.
  VaryRow* addVaryRow(const CatalogueKey& key, const KeyValue& value);

  WindowContext& ctx_;
  const Binding& binding_;
  TownCommands& town_;

  struct Base {
    ParameterStore parameters;
    HouseSetup town;
    QString made;  // when, for the page
    double townBytes = 0;
  };
  std::optional<Base> base_;
  QString file_;  // the experiment file saved or opened last
  std::optional<ExperimentDraft> onDisk_;  // what file_ holds
  ExperimentDraft extra_;  // what the page keeps but does not edit: [set], more towns

  QLineEdit* name_ = nullptr;
  QLabel* baseLabel_ = nullptr;
  QSpinBox* replicates_ = nullptr;
  QComboBox* order_ = nullptr;
  QComboBox* design_ = nullptr;
  QSpinBox* sampleCount_ = nullptr;
  QSpinBox* seed_ = nullptr;
  QSpinBox* trajectories_ = nullptr;
  QSpinBox* levels_ = nullptr;
  QSpinBox* sobolBase_ = nullptr;
  QCheckBox* secondOrder_ = nullptr;
  std::optional<std::uint64_t> largeSeed_;  // a file's seed the box cannot hold
  // Each field of [sample] with what shows its box.
  std::vector<std::pair<std::string_view, QWidget*>> sampleFields_;
  std::unique_ptr<ParameterPicker> picker_;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<VaryRow*> rows_;
  QListWidget* scenarios_ = nullptr;
  std::vector<ScenarioDraft> scenarioList_;
  QLabel* summary_ = nullptr;
  QVBoxLayout* outputsLayout_ = nullptr;
  QVBoxLayout* metricsLayout_ = nullptr;
  std::vector<OutputRow*> outputRows_;
  std::vector<MetricRow*> metricRows_;
  QPointer<OutputPreview> preview_;
};

}  // namespace pellumar::ui
