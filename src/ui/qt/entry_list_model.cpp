/*
 * Reads rows straight from the list the callback returns at that moment and keeps no copy, so a
 * change to the entries has to be followed by reload.
 */
#include "ui/qt/entry_list_model.h"

namespace kestrova {

int EntryListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is an entry, and entries have no children.
  return parent.isValid() ? 0 : entries_().count();
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  const EntryList& list = entries_();
  if (!index.isValid() || index.row() < 0 || index.row() >= list.count()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
    return QString::fromStdString(list.entries[static_cast<std::size_t>(index.row())]);
  }
  return {};
}

void EntryListModel::reload() {
  // The reset also drops the selection of attached views.
  beginResetModel();
  endResetModel();
}

}  // namespace kestrova
