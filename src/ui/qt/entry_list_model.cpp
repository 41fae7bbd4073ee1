/*
 * Presents an EntryList to a Qt view and turns drops into callbacks. Reads go through entries_(),
 * so no copy is kept here and reload() must follow a change of the list. A dragged row travels as
 * decimal text under kEntryMime and ends in `moved`; dropped URLs end in `dropped`.
 */
#include "ui/qt/entry_list_model.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace kestrova {

int EntryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : entries_().count(); }

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  const EntryList& list = entries_();
  // An index may be older than the list: row 5 of a list cut to 3 entries yields an empty value.
  if (!index.isValid() || index.row() < 0 || index.row() >= list.count()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
    return QString::fromStdString(list.entries[static_cast<std::size_t>(index.row())]);
  }
  return {};
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the list itself, which must accept drops for the gaps between
  // rows to work.
  const Qt::ItemFlags base = QAbstractListModel::flags(index);
  // Items are dragged; drops land between them (or on one: before it).
  return index.isValid() ? base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled : base | Qt::ItemIsDropEnabled;
}

// Copy, not move: the view must not remove the dragged row itself; the
// controller moves the entry and the list is shown again.
Qt::DropActions EntryListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }
Qt::DropActions EntryListModel::supportedDragActions() const { return Qt::CopyAction; }

QStringList EntryListModel::mimeTypes() const {
  return {QString::fromLatin1(kEntryMime), QStringLiteral("text/uri-list")};
}

QMimeData* EntryListModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  // One entry per drag: row 4 is sent as "4".
  data->setData(QString::fromLatin1(kEntryMime), QByteArray::number(indexes.first().row()));
  return data;
}

bool EntryListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  return data && (data->hasFormat(QString::fromLatin1(kEntryMime)) || data->hasUrls());
}

bool EntryListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
  if (!data) return false;
  // Dropped on an item: before it.
  const int before = row >= 0 ? row : parent.isValid() ? parent.row() : -1;
  // Tested before the URLs. Here -1 becomes the row count, while `dropped` receives the -1 itself.
  if (data->hasFormat(QString::fromLatin1(kEntryMime))) {
    bool ok = false;
    const int from = data->data(QString::fromLatin1(kEntryMime)).toInt(&ok);
    if (!ok || !moved) return false;
    moved(from, before < 0 ? rowCount() : before);
    return true;
  }
  if (data->hasUrls() && dropped) {
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls())
      paths.push_back(url.isLocalFile() ? QFile::encodeName(url.toLocalFile()).toStdString()
                                        : url.toString().toStdString());
    dropped(paths, before);
    return true;
  }
  return false;
}

// A reset also clears the view's selection, so the caller has to set it again.
void EntryListModel::reload() {
  beginResetModel();
  endResetModel();
}

}  // namespace kestrova
