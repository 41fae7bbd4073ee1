// The model of either list of the main window: the entries of the project
// state, shown as they stand (elided in the middle by the view so that the
// number stays visible) with the whole text as a tooltip. Entries are
// dragged within the list and clip files dropped onto it; what a drag or a
// drop does is the controller's, told through `moved` and `dropped`.
#pragma once

#include <QAbstractListModel>

#include <functional>
#include <string>
#include <vector>

#include "project/project_state.h"

namespace kestrova {

class EntryListModel final : public QAbstractListModel {
 public:
  explicit EntryListModel(std::function<const EntryList&()> entries, QObject* parent = nullptr)
      : QAbstractListModel(parent), entries_(std::move(entries)) {}

  // The MIME type of an entry dragged within its list: its row.
  static constexpr const char* kEntryMime = "application/x-kestrova-entry";

  // An entry dragged from row `from` and dropped before row `before`
  // (the row count: at the end).
  std::function<void(int from, int before)> moved;
  // Local files dropped before row `before` (-1: at the end).
  std::function<void(const std::vector<std::string>& paths, int before)> dropped;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  // The entries changed in the state.
  void reload();

 private:
  std::function<const EntryList&()> entries_;
};

}  // namespace kestrova
