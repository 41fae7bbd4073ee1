// The model of either list of the main window: the entries of the project
// state, shown as they stand (elided in the middle by the view so that the
// number stays visible) with the whole text as a tooltip.
#pragma once

#include <QAbstractListModel>

#include <functional>

#include "project/project_state.h"

namespace kestrova {

class EntryListModel final : public QAbstractListModel {
 public:
  explicit EntryListModel(std::function<const EntryList&()> entries, QObject* parent = nullptr)
      : QAbstractListModel(parent), entries_(std::move(entries)) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The entries changed in the state.
  void reload();

 private:
  std::function<const EntryList&()> entries_;
};

}  // namespace kestrova
