/*
 * Gives each templated dialog of the layer a fixed-size Qt window with a widget per control, and
 * keeps the two in step. Changes in the layer arrive through controlChanged and are copied to the
 * widgets by the mirror functions; user input goes the other way, through signals and window
 * handlers that consult the layer and send it messages. The mirroring_ count tells the two
 * directions apart. dialogCreated has to run before runModal, which cancels a dialog that has no
 * window. The lookup maps hold plain pointers into each Window, so dialogDestroyed takes the
 * entries out before it frees anything.
 */
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "platform/qt/qt_widgets.h"
#include "platform/services.h"

namespace kestrova {

// What the backend keeps for one dialog. It is held by pointer in windows_, so its address stays
// the same while the map grows.
struct QtBackend::Window {
  CDialog* dlg = nullptr;
  qt::DialogWindow* dialog = nullptr;
  // The lookup maps and the signal handlers keep pointers to these elements, and a reallocation
  // would leave them dangling.
  std::vector<Item> items;  // template order; never resized once built
  // The timers are children of the dialog window and are deleted with it; the map just finds them
  // by id.
  std::map<unsigned, QTimer*> timers;
};

// While alive, the widget signals the backend causes are not taken as input.
class QtBackend::Mirroring {
 public:
  // A count rather than a flag: when one guard is nested in another, the inner one ends at 1, not
  // 0, so input stays ignored until the outer one goes too.
  explicit Mirroring(QtBackend& b) : b_(b) { ++b_.mirroring_; }
  ~Mirroring() { --b_.mirroring_; }
  Mirroring(const Mirroring&) = delete;
  Mirroring& operator=(const Mirroring&) = delete;

 private:
  QtBackend& b_;
};

namespace {

// Text is UTF-8 on the layer's side. The length is passed along, so a zero byte does not cut the
// string short.
QString fromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string toBytes(const QString& s) { return s.toUtf8().toStdString(); }

// A label's text as shown: without kNoPrefix, "&" marks the next letter
// (dropped here, since Qt underlines only for buddies) and "&&" is one "&".
QString labelText(const Control& c) {
  const std::string& text = c.GetWindowText();
  if (c.hasStyle(style::kNoPrefix)) return fromBytes(text);
  std::string out;
  out.reserve(text.size());
  // "&Save && E&xit" becomes "Save & Exit": the single marks are dropped and the pair gives one
  // "&". A lone "&" at the end is dropped too. Going byte by byte is fine in UTF-8, as "&" does
  // not occur inside a longer sequence.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return fromBytes(out);
}

// The drawn stand-in for the application icon: a waveform on a rounded
// square.
QIcon drawnIcon() {
  QIcon icon;
  // Each size is drawn on its own, not scaled, so that the bars stay crisp in the small ones.
  for (int size : {16, 24, 32, 48, 64, 128}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    qreal r = size / 6.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0x8b));
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), r, r);
    QPen pen(QColor(0xff, 0xd2, 0x4a));
    pen.setWidthF(std::max(1.0, size / 16.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    static const double kBars[] = {0.25, 0.55, 0.85, 0.45, 0.7, 0.3, 0.6, 0.2};
    int n = static_cast<int>(sizeof kBars / sizeof kBars[0]);
    // The first and last bars stand r away from the edges. At size 24, r is 4 and the step 16 / 7,
    // so the bars run from x = 4 to x = 20.
    double step = (size - 2.0 * r) / (n - 1);
    double mid = size / 2.0;
    for (int i = 0; i < n; ++i) {
      double x = r + i * step;
      // The half height of a bar. At size 24 the factor is 12 - 4 / 1.5, about 9.3, so the 0.85
      // bar reaches about 7.9 above and below the middle.
      double h = kBars[i] * (size / 2.0 - r / 1.5);
      p.drawLine(QPointF(x, mid - h), QPointF(x, mid + h));
    }
    // Painting ends before the pixmap is copied into the icon, since a pixmap should not be copied
    // while a painter is active on it.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

bool isInputKind(ControlClass c) {
  return c == ControlClass::Button || c == ControlClass::Edit || c == ControlClass::ListBox ||
         c == ControlClass::ComboBox;
}

}  // namespace

// ---------------------------------------------------------------- construction

QtBackend::QtBackend() : context_(std::make_unique<QObject>()) {
  // Without an application there is no focus to follow. context_ is the receiver, so the
  // connection ends when it is destroyed.
  if (qApp) {
    QObject::connect(qApp, &QApplication::focusChanged, context_.get(),
                     [this](QWidget*, QWidget* now) { userFocus(now); });
  }
}

QtBackend::~QtBackend() {
  // Dialogs still open (a program ending abnormally) lose their windows;
  // a nested window goes with its owner's.
  std::vector<QPointer<QDialog>> left;
  // Timers and handlers hold plain CDialog pointers, so they are silenced before any window is
  // deleted.
  for (auto& [dlg, w] : windows_) {
    for (auto& [id, t] : w->timers) t->stop();
    w->dialog->setHandlers({});
    left.emplace_back(w->dialog);
  }
  // The maps are emptied before the windows go: a focus change caused by the deletion then finds
  // no item in userFocus and is dropped.
  windows_.clear();
  items_.clear();
  itemOfWidget_.clear();
  // Deleting an owner's window deletes those parented to it. Their QPointers then read null, and
  // deleting null does nothing, so the order does not matter.
  for (QPointer<QDialog>& d : left) delete d.data();
}

QFont QtBackend::dialogFont(const DialogTemplate& t) {
  QFont f = QApplication::font();
  // A template without a positive point size gets 8, the same fallback that baseUnits uses for its
  // cache key; the two must agree.
  f.setPointSize(t.pointSize > 0 ? t.pointSize : 8);
  return f;
}

BaseUnits QtBackend::baseUnitsOf(const QFont& font) {
  QFontMetrics fm(font);
  static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int width = fm.horizontalAdvance(kLetters);
  BaseUnits u;
  // The average letter width, rounded: width / 26 is twice the average, and adding 1 before
  // halving rounds up. A width of 338 gives 13, then 14 / 2 = 7, for an average of 6.5. At least
  // 1, so that no unit is zero.
  u.bx = std::max(1, (width / 26 + 1) / 2);
  u.by = std::max(1, fm.height());
  return u;
}

BaseUnits QtBackend::baseUnits(const DialogTemplate& t) {
  // Fonts cannot be measured without an application. The default units are returned uncached, so a
  // later call can still measure.
  if (!qApp) return BaseUnits{};
  int points = t.pointSize > 0 ? t.pointSize : 8;
  // The point size is enough as a key, because it is all that dialogFont takes from the template.
  auto it = unitsCache_.find(points);
  if (it != unitsCache_.end()) return it->second;
  BaseUnits u = baseUnitsOf(dialogFont(t));
  unitsCache_[points] = u;
  return u;
}

void QtBackend::setApplicationIcon(const QIcon& icon) {
  // A null icon is accepted: applicationIcon then picks the theme's or the drawn one at its next
  // call, which comes at once if a window is open.
  icon_ = icon;
  for (auto& [dlg, w] : windows_) {
    iconChanged(*w->dlg);
    for (Item& item : w->items) {
      if (item.kind == Kind::Icon) showIcon(item);
    }
  }
}

void QtBackend::showIcon(Item& item) {
  Rect r = item.control->rectInDialog();
  // The icon is square and takes the shorter side to fit: a 32 by 20 control gets 20 by 20. The
  // lower bound of 1 covers an empty rectangle.
  int side = std::max(1, std::min(r.Width(), r.Height()));
  static_cast<QLabel*>(item.widget)->setPixmap(applicationIcon().pixmap(QSize(side, side)));
}

QIcon QtBackend::applicationIcon() const {
  // Chosen at first use and kept. The theme's icon comes first, the drawn one if the theme has
  // none.
  if (icon_.isNull()) icon_ = QIcon::fromTheme(QStringLiteral("kestrova"), drawnIcon());
  return icon_;
}

// ---------------------------------------------------------------- lookup

QtBackend::Window* QtBackend::find(const CDialog& dlg) const {
  auto it = windows_.find(&dlg);
  return it == windows_.end() ? nullptr : it->second.get();
}

QtBackend::Item* QtBackend::find(const Control& control) const {
  // The pointer leads into Window::items and is good until dialogDestroyed; null means the control
  // has no widget here.
  auto it = items_.find(&control);
  return it == items_.end() ? nullptr : it->second;
}

QDialog* QtBackend::windowOf(const CDialog* dlg) const {
  // Null is a normal argument: dialogCreated passes the owner as it is, and a dialog may have
  // none.
  if (!dlg) return nullptr;
  Window* w = find(*dlg);
  return w ? w->dialog : nullptr;
}

QWidget* QtBackend::widgetOf(const Control& control) const {
  Item* item = find(control);
  return item ? item->widget : nullptr;
}

QWidget* QtBackend::widgetOf(const CDialog& dlg, int controlId) const {
  Control* c = dlg.GetDlgItem(controlId);
  return c ? widgetOf(*c) : nullptr;
}

// ---------------------------------------------------------------- dialogs

void QtBackend::dialogCreated(CDialog& dlg) {
  const DialogTemplate* t = dlg.dialogTemplate();
  // A dialog without a template gets no window, and a second call for the same dialog changes
  // nothing.
  if (!t || find(dlg)) return;
  auto w = std::make_unique<Window>();
  w->dlg = &dlg;
  // The owner's window must already exist for the new one to be nested in it; otherwise the new
  // one has no parent.
  QWidget* parent = windowOf(dlg.owner());
  auto* d = new qt::DialogWindow(parent);
  w->dialog = d;

  // kAppWindow counts just for a dialog without a parent window; a nested one is made a Qt::Dialog
  // regardless.
  Qt::WindowFlags flags = (parent || !t->has(style::kAppWindow)) ? Qt::Dialog : Qt::Window;
  // Turns off Qt's default title bar hints, so that the frame shows what the template's styles ask
  // for.
  flags |= Qt::CustomizeWindowHint;
  if (t->has(style::kCaption)) flags |= Qt::WindowTitleHint;
  if (t->has(style::kSysMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (t->has(style::kMinimizeBox)) flags |= Qt::WindowMinimizeButtonHint;
  if (t->has(style::kMaximizeBox)) flags |= Qt::WindowMaximizeButtonHint;
  d->setWindowFlags(flags);
  d->setWindowTitle(fromBytes(dlg.GetWindowText()));
  d->setWindowIcon(applicationIcon());
  // Set before the widgets are made: they inherit it, and mirrorText measures labels with it.
  d->setFont(dialogFont(*t));
  Rect client = dlg.GetClientRect();
  d->setFixedSize(client.Width(), client.Height());

  // The reference outlives the move below, which hands over the pointer and leaves the Window
  // where it is.
  Window& win = *w;
  windows_[&dlg] = std::move(w);

  // Sized in one go, before the loop gives out the address of any element.
  win.items.resize(dlg.controls().size());
  for (std::size_t i = 0; i < dlg.controls().size(); ++i) {
    Item& item = win.items[i];
    item.control = dlg.controls()[i].get();
    makeWidget(win, item);
    items_[item.control] = &item;
    itemOfWidget_[item.widget] = &item;
    {
      // The first state is copied under the guard and before connectInput, so filling the widgets
      // sends no messages to the dialog.
      Mirroring m(*this);
      mirrorAll(item);
    }
    connectInput(win, item);
  }

  CDialog* pd = &dlg;
  qt::DialogWindow::Handlers h;
  h.enter = [pd] { pd->handleEnterKey(); };
  h.escape = [pd] { pd->handleEscapeKey(); };
  h.closeBox = [pd] { pd->handleCloseBox(); };
  h.mouseDown = [pd](bool right, QPoint p, unsigned keys) {
    pd->SendMessage(Message::mouse(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, {p.x(), p.y()}, keys));
  };
  h.contextMenu = [this, pd](QPoint global, QPoint client) {
    // The Window is looked up when the event comes instead of being captured, so a dialog without
    // one is passed over.
    if (Window* w2 = find(*pd)) showContextMenu(*w2, global, client);
  };
  h.exposed = [pd] { pd->SendMessage(Message::plain(WM_PAINT)); };
  h.help = [this, pd] {
    if (Window* w2 = find(*pd)) helpKey(*w2);
  };
  d->setHandlers(std::move(h));
}

void QtBackend::runModal(CDialog& dlg) {
  // With no window there is nothing to run, and ending the dialog gives the caller a result
  // instead of a wait.
  Window* w = find(dlg);
  if (!w) {
    dlg.EndDialog(IDCANCEL);
    return;
  }
  QPointer<qt::DialogWindow> d = w->dialog;
  CDialog* pd = &dlg;
  // A zero timer fires once exec() has shown the window and entered its loop, so a hook can grab
  // the picture or end the dialog. With the window as context, the call is dropped if the window
  // goes first.
  QTimer::singleShot(0, d, [this, pd] { runShownHooks(*pd); });
  d->exec();
  // The loop may also stop without EndDialog (the application quitting):
  // the dialog is then cancelled, so that DoModal can return.
  if (!dlg.isEnded()) dlg.EndDialog(IDCANCEL);
}

void QtBackend::endModal(CDialog& dlg) {
  // The result is read from the dialog here, so it has to be set before this call.
  if (Window* w = find(dlg)) w->dialog->finish(dlg.modalResult());
}

void QtBackend::dialogDestroyed(CDialog& dlg) {
  auto it = windows_.find(&dlg);
  if (it == windows_.end()) return;
  Window& w = *it->second;
  // First everything that could call back is cut off: timers, widget signals and handlers. The
  // signal handlers hold Item pointers, which die with the Window.
  for (auto& [id, t] : w.timers) t->stop();
  for (Item& item : w.items) {
    items_.erase(item.control);
    itemOfWidget_.erase(item.widget);
    item.widget->blockSignals(true);
  }
  qt::DialogWindow* d = w.dialog;
  d->blockSignals(true);
  d->setHandlers({});
  // This frees the Window, so d was copied out beforehand. Erasing before deleting also means that
  // a lookup made during the deletion finds nothing.
  windows_.erase(it);
  delete d;
}

void QtBackend::captionChanged(CDialog& dlg) {
  if (Window* w = find(dlg)) w->dialog->setWindowTitle(fromBytes(dlg.GetWindowText()));
}

void QtBackend::iconChanged(CDialog& dlg) {
  Window* w = find(dlg);
  if (!w) return;
  // The program has one icon: whichever icon the dialog is given, it is
  // the application icon.
  w->dialog->setWindowIcon(applicationIcon());
}

void QtBackend::focusChanged(CDialog& dlg, Control* focus) {
  Window* w = find(dlg);
  if (!w) return;
  // Moving Qt's focus raises the signal that leads to userFocus, and the guard keeps it from
  // passing for the user's choice.
  Mirroring m(*this);
  if (!focus) {
    if (QWidget* f = w->dialog->focusWidget()) f->clearFocus();
    return;
  }
  // This reason, unlike a tab, does not make a line edit select all its text.
  if (Item* item = find(*focus)) item->widget->setFocus(Qt::OtherFocusReason);
}

void QtBackend::userFocus(QWidget* now) {
  if (mirroring_ || !now) return;
  Item* item = nullptr;
  // The focus may sit on an inner part, such as a combo's line edit, so the parents are climbed
  // until a registered widget turns up. The climb stops at the window, since above it lie the
  // owner dialog's widgets.
  for (QWidget* w = now; w && !item; w = w->parentWidget()) {
    auto it = itemOfWidget_.find(w);
    if (it != itemOfWidget_.end()) item = it->second;
    if (w->isWindow()) break;
  }
  if (!item) return;
  CDialog& dlg = item->control->GetParent();
  // The layer already has the focus there, for instance when Qt reports a change that focusChanged
  // asked for.
  if (dlg.GetFocus() == item->control) return;
  // If the layer answers by setting the focus on the widget, that is not taken as another user
  // action.
  Mirroring m(*this);
  dlg.GotoDlgCtrl(item->control);
}

void QtBackend::setTimer(CDialog& dlg, unsigned id, unsigned periodMs) {
  Window* w = find(dlg);
  if (!w) return;
  // A new id gives a null entry, filled below. For a known id the timer is restarted with the new
  // period and stays connected once, so it does not fire twice.
  QTimer*& t = w->timers[id];
  if (!t) {
    t = new QTimer(w->dialog);
    CDialog* pd = &dlg;
    QObject::connect(t, &QTimer::timeout, w->dialog, [pd, id] { pd->SendMessage(Message::timer(id)); });
  }
  // As the system timers, no period is shorter than 10 ms.
  t->start(static_cast<int>(std::clamp(periodMs, 10u, 0x7FFFFFFFu)));
}

void QtBackend::killTimer(CDialog& dlg, unsigned id) {
  Window* w = find(dlg);
  if (!w) return;
  auto it = w->timers.find(id);
  // The stopped timer stays in the map, and setTimer starts it again if the id comes back.
  if (it != w->timers.end()) it->second->stop();
}

Point QtBackend::clientOrigin(const CDialog& dlg) {
  Window* w = find(dlg);
  if (!w) return {0, 0};
  // The window's own (0, 0) is the corner of its client area, so the frame and title bar are left
  // out.
  QPoint g = w->dialog->mapToGlobal(QPoint(0, 0));
  return {g.x(), g.y()};
}

bool QtBackend::isIconic(const CDialog& dlg) {
  Window* w = find(dlg);
  return w && w->dialog->isMinimized();
}

// ---------------------------------------------------------------- widgets

void QtBackend::makeWidget(Window& w, Item& item) {
  Control& c = *item.control;
  QWidget* parent = w.dialog;
  QWidget* widget = nullptr;
  Rect r = c.rectInDialog();
  QRect geometry(r.left, r.top, r.Width(), r.Height());
  // The kind and the widget's class have to match: the functions below cast item.widget by
  // item.kind without checking.
  switch (c.controlClass()) {
    case ControlClass::Button: {
      auto* b = new QPushButton(parent);
      b->setAutoDefault(true);
      b->setDefault(c.hasStyle(style::kDefaultButton));
      item.kind = Kind::Button;
      widget = b;
      break;
    }
    case ControlClass::Edit: {
      auto* e = new QLineEdit(parent);
      e->setFrame(c.hasStyle(style::kBorder));
      item.kind = Kind::Edit;
      widget = e;
      break;
    }
    case ControlClass::Static: {
      auto* l = new QLabel(parent);
      if (c.hasStyle(style::kIcon)) {
        item.kind = Kind::Icon;
        // Set early because showIcon works on item.widget; the common assignment comes after the
        // switch.
        item.widget = l;
        showIcon(item);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      } else {
        // Text that looks like markup is shown as it stands.
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        item.kind = Kind::Label;
      }
      if (c.hasStyle(style::kBorder)) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      widget = l;
      break;
    }
    case ControlClass::ListBox: {
      // A disabled list box serves as a drawing surface. It gets its own kind, so the item and
      // selection mirroring pass it by.
      if (c.hasStyle(style::kDisabled)) {
        widget = new qt::SurfaceView(c, parent);
        item.kind = Kind::View;
        break;
      }
      auto* l = new QListWidget(parent);
      l->setSelectionMode(QAbstractItemView::SingleSelection);
      // Rows have to keep the layer's order, since row numbers are passed both ways as list
      // indices.
      l->setSortingEnabled(false);
      l->setUniformItemSizes(true);
      l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      l->setVerticalScrollBarPolicy(c.hasStyle(style::kVScroll) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
      if (!c.hasStyle(style::kBorder)) l->setFrameShape(QFrame::NoFrame);
      item.kind = Kind::List;
      widget = l;
      break;
    }
    case ControlClass::ComboBox: {
      auto* cb = new qt::ComboWidget(parent);
      // The template's height includes the dropped-down list; the field
      // itself is as high as an edit of the dialog (14 units).
      geometry.setHeight(std::min(r.Height(), dluToPixelsY(14, c.GetParent().baseUnits())));
      item.kind = Kind::Combo;
      widget = cb;
      break;
    }
    case ControlClass::ScrollBar: {
      widget = new qt::ScrollBarWidget(parent);
      item.kind = Kind::ScrollBar;
      break;
    }
    case ControlClass::ProgressBar: {
      auto* p = new QProgressBar(parent);
      p->setTextVisible(false);
      item.kind = Kind::Progress;
      widget = p;
      break;
    }
  }
  if (!widget) widget = new QWidget(parent);
  item.widget = widget;
  widget->setGeometry(geometry);
  // The scroll bar keeps the policy its widget class sets. Other input controls take focus by tab
  // and click with kTabStop, by click alone without it; the rest take none.
  if (item.kind != Kind::ScrollBar) {
    if (c.hasStyle(style::kTabStop) && isInputKind(c.controlClass()) && item.kind != Kind::View) {
      widget->setFocusPolicy(Qt::StrongFocus);
    } else if (isInputKind(c.controlClass()) && item.kind != Kind::View) {
      widget->setFocusPolicy(Qt::ClickFocus);
    } else {
      widget->setFocusPolicy(Qt::NoFocus);
    }
  }
}

void QtBackend::connectInput(Window& w, Item& item) {
  Control* c = item.control;
  CDialog* pd = &c->GetParent();
  // With the window as context, the connections go when it does. The lambdas can keep Item
  // pointers because the items do not move.
  QObject* ctx = w.dialog;
  int id = c->GetDlgCtrlID();
  switch (item.kind) {
    case Kind::Button: {
      auto* b = static_cast<QPushButton*>(item.widget);
      QObject::connect(b, &QPushButton::clicked, ctx, [c, pd, id] {
        // The layer's state at the moment of the click decides, not the look of the widget.
        if (!c->IsWindowEnabled() || !c->IsWindowVisible()) return;
        pd->SendMessage(Message::command(id, BN_CLICKED));
      });
      break;
    }
    case Kind::Edit: {
      auto* e = static_cast<QLineEdit*>(item.widget);
      Item* it = &item;
      QObject::connect(e, &QLineEdit::textEdited, ctx, [this, it, pd, id](const QString& text) {
        if (mirroring_) return;
        auto* edit = static_cast<Edit*>(it->control);
        // The layer judges the edit first. If it refuses, its own text is put back and no message
        // goes out; if it accepts, EN_CHANGE follows, so a handler reading the control finds the
        // new text.
        if (!edit->userType(toBytes(text))) {
          Mirroring m(*this);
          mirrorText(*it);
          return;
        }
        pd->SendMessage(Message::command(id, EN_CHANGE));
      });
      break;
    }
    case Kind::List: {
      auto* l = static_cast<QListWidget*>(item.widget);
      Item* it = &item;
      QObject::connect(l, &QListWidget::currentRowChanged, ctx, [this, it, pd, id](int row) {
        // This signal also comes from rows changed by the program, as when items are removed, so
        // the guard is needed here.
        if (mirroring_) return;
        auto* lb = static_cast<ListBox*>(it->control);
        if (row < 0 || !lb->userSelect(row)) {
          Mirroring m(*this);
          mirrorSelection(*it);
          return;
        }
        if (lb->hasStyle(style::kNotify)) pd->SendMessage(Message::command(id, LBN_SELCHANGE));
      });
      // Ctrl-click can deselect a row while it stays the current one; currentRowChanged is then
      // silent, so this signal catches it.
      QObject::connect(l, &QListWidget::itemSelectionChanged, ctx, [this, it, l] {
        if (mirroring_) return;
        // A single-selection list box cannot be emptied by a click.
        auto* lb = static_cast<ListBox*>(it->control);
        if (l->selectedItems().isEmpty() && lb->GetCurSel() >= 0) {
          Mirroring m(*this);
          mirrorSelection(*it);
        }
      });
      QObject::connect(l, &QListWidget::itemDoubleClicked, ctx, [this, it, pd, id](QListWidgetItem*) {
        if (mirroring_) return;
        if (it->control->hasStyle(style::kNotify) && it->control->IsWindowEnabled()) {
          pd->SendMessage(Message::command(id, LBN_DBLCLK));
        }
      });
      break;
    }
    case Kind::Combo: {
      auto* cb = static_cast<qt::ComboWidget*>(item.widget);
      Item* it = &item;
      if (QLineEdit* le = cb->lineEdit()) {
        QObject::connect(le, &QLineEdit::textEdited, ctx, [this, it, pd, id](const QString& text) {
          if (mirroring_) return;
          auto* combo = static_cast<ComboBox*>(it->control);
          if (!combo->userType(toBytes(text))) {
            // Typing can change both Qt's index and its text; mirrorSelection restores the two
            // together.
            Mirroring m(*this);
            mirrorSelection(*it);
            return;
          }
          pd->SendMessage(Message::command(id, CBN_EDITCHANGE));
        });
      }
      // Emitted for a choice by the user, even of the item already chosen, and not for an index
      // set by the program.
      QObject::connect(cb, &QComboBox::activated, ctx, [this, it, pd, id](int index) {
        if (mirroring_) return;
        auto* combo = static_cast<ComboBox*>(it->control);
        if (!combo->userSelect(index)) {
          Mirroring m(*this);
          mirrorSelection(*it);
          return;
        }
        pd->SendMessage(Message::command(id, CBN_SELCHANGE));
      });
      cb->closedUp = [this, it, pd, id] {
        if (mirroring_ || !it->control->IsWindowEnabled()) return;
        pd->SendMessage(Message::command(id, CBN_CLOSEUP));
      };
      break;
    }
    case Kind::ScrollBar: {
      auto* sb = static_cast<qt::ScrollBarWidget*>(item.widget);
      auto* bar = static_cast<ScrollBar*>(c);
      sb->layerPosition = [bar] { return bar->GetScrollPos(); };
      // The widget learns from the result whether the layer allowed the action. The position is
      // not set here: it changes when the layer reports it through controlChanged.
      sb->scroll = [this, bar, pd, id](unsigned code, int pos) {
        if (mirroring_ || !bar->userCanScroll(code)) return false;
        pd->SendMessage(Message::hscroll(id, code, static_cast<unsigned>(pos)));
        return true;
      };
      break;
    }
    case Kind::Label:
    case Kind::Icon:
    case Kind::View:
    case Kind::Progress:
      break;
  }
}

// ---------------------------------------------------------------- mirroring

void QtBackend::controlChanged(CDialog& dlg, Control& control, ControlChange what) {
  Item* item = find(control);
  if (!item) return;
  // One guard covers all the cases, so none of the widget changes below comes back as input.
  Mirroring m(*this);
  switch (what) {
    case ControlChange::Text:
      mirrorText(*item);
      break;
    case ControlChange::Enabled:
      mirrorEnabled(*item);
      // Qt moves the focus off a widget it disables; the dialog's focus
      // stays on the control, which has it again once enabled.
      if (control.IsWindowEnabled() && dlg.GetFocus() == &control) {
        item->widget->setFocus(Qt::OtherFocusReason);
      }
      paintNow(*item);
      break;
    case ControlChange::Visible:
      item->widget->setVisible(control.IsWindowVisible());
      paintNow(*item);
      break;
    case ControlChange::Items:
      // Items go first: the selection is an index into the new list, and adding or removing rows
      // can shift Qt's own.
      mirrorItems(*item);
      mirrorSelection(*item);
      break;
    case ControlChange::Selection:
      mirrorSelection(*item);
      paintNow(*item);
      break;
    case ControlChange::Range:
    case ControlChange::Position:
      mirrorRange(*item);
      paintNow(*item);
      break;
    case ControlChange::Arrows:
      // The refusal is the layer's (ScrollBar::userCanScroll), checked on
      // every action; the widget only shows it.
      mirrorRange(*item);
      paintNow(*item);
      break;
    case ControlChange::Surface:
      // Queued, so several changes in a row can be merged into one painting, unlike the immediate
      // paintNow.
      item->widget->update();
      break;
  }
}

void QtBackend::mirrorAll(Item& item) {
  Control& c = *item.control;
  // Called for any kind, as each function skips those it does not serve. Items come before the
  // selection, which needs its row to exist.
  mirrorEnabled(item);
  item.widget->setVisible(c.IsWindowVisible());
  mirrorText(item);
  mirrorItems(item);
  mirrorSelection(item);
  mirrorRange(item);
}

void QtBackend::mirrorEnabled(Item& item) {
  // A progress bar takes no input, and the classic one is drawn alike
  // enabled or not (1020 is created disabled and still shows the build):
  // Qt's disabled look, greyed, is not used for it.
  item.widget->setEnabled(item.kind == Kind::Progress || item.control->IsWindowEnabled());
}

void QtBackend::mirrorText(Item& item) {
  Control& c = *item.control;
  switch (item.kind) {
    case Kind::Button:
      static_cast<QPushButton*>(item.widget)->setText(fromBytes(c.GetWindowText()));
      break;
    case Kind::Label: {
      auto* l = static_cast<QLabel*>(item.widget);
      l->setText(labelText(c));
      // A label is one line as wide as its text: the platform's font may
      // be wider than the one the dialog was laid out for, and a label
      // cut short says nothing. It never gets narrower than its template.
      Rect r = c.rectInDialog();
      // With a template width of 60, a text of 71 pixels gives 72, while one of 40 leaves the
      // label at 60.
      int needed = QFontMetrics(l->font()).horizontalAdvance(l->text()) + 1;
      l->resize(std::max(r.Width(), needed), r.Height());
      break;
    }
    case Kind::Edit: {
      auto* e = static_cast<QLineEdit*>(item.widget);
      QString text = fromBytes(c.GetWindowText());
      // Setting an equal text would still move the cursor to the end, which would disturb someone
      // typing.
      if (e->text() != text) e->setText(text);
      break;
    }
    case Kind::Combo: {
      auto* cb = static_cast<QComboBox*>(item.widget);
      QString text = fromBytes(c.GetWindowText());
      if (cb->currentText() != text) cb->setEditText(text);
      break;
    }
    default:
      break;
  }
}

void QtBackend::mirrorItems(Item& item) {
  const std::vector<std::string>* wanted = nullptr;
  if (item.kind == Kind::List) wanted = &static_cast<ListBox*>(item.control)->items();
  if (item.kind == Kind::Combo) wanted = &static_cast<ComboBox*>(item.control)->items();
  if (!wanted) return;
  // A copy of what the Qt widget holds, compared with the layer's list to find the difference.
  std::vector<std::string>& shown = item.shownItems;
  // One change at a time is the rule (an item added, inserted or deleted):
  // keep the common head and tail, replace what lies between.
  std::size_t head = 0;
  while (head < shown.size() && head < wanted->size() && shown[head] == (*wanted)[head]) ++head;
  // From a, b, c to a, x, b, c: head is 1 and tail 2, so removeCount is 0 and insertEnd is 2, and
  // x alone goes in at row 1.
  std::size_t tail = 0;
  // Leaving out the head keeps an item from being counted twice. From a, a to a, head is 1 and
  // nothing is left for the tail, so one row is removed.
  while (tail < shown.size() - head && tail < wanted->size() - head &&
         shown[shown.size() - 1 - tail] == (*wanted)[wanted->size() - 1 - tail]) {
    ++tail;
  }
  std::size_t removeCount = shown.size() - head - tail;
  std::size_t insertEnd = wanted->size() - tail;
  if (item.kind == Kind::List) {
    auto* l = static_cast<QListWidget*>(item.widget);
    // With nothing in common, one clear replaces the row-by-row removal.
    if (head == 0 && tail == 0 && removeCount == shown.size()) {
      l->clear();
    } else {
      // The rows below move up after each removal, so the index stays at head. takeItem hands the
      // row over, hence the delete.
      for (std::size_t i = 0; i < removeCount; ++i) delete l->takeItem(static_cast<int>(head));
    }
    QStringList added;
    for (std::size_t i = head; i < insertEnd; ++i) added << fromBytes((*wanted)[i]);
    if (!added.isEmpty()) l->insertItems(static_cast<int>(head), added);
  } else {
    auto* cb = static_cast<QComboBox*>(item.widget);
    if (head == 0 && tail == 0 && removeCount == shown.size()) {
      cb->clear();
    } else {
      for (std::size_t i = 0; i < removeCount; ++i) cb->removeItem(static_cast<int>(head));
    }
    QStringList added;
    for (std::size_t i = head; i < insertEnd; ++i) added << fromBytes((*wanted)[i]);
    if (!added.isEmpty()) cb->insertItems(static_cast<int>(head), added);
  }
  // The copy gets the same removal and insertion as the widget; if it fell out of step, the next
  // comparison would touch the wrong rows.
  shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(head),
              shown.begin() + static_cast<std::ptrdiff_t>(head + removeCount));
  shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(head),
               wanted->begin() + static_cast<std::ptrdiff_t>(head),
               wanted->begin() + static_cast<std::ptrdiff_t>(insertEnd));
}

void QtBackend::mirrorSelection(Item& item) {
  if (item.kind == Kind::List) {
    auto* l = static_cast<QListWidget*>(item.widget);
    int sel = static_cast<ListBox*>(item.control)->GetCurSel();
    if (sel >= 0 && sel < l->count()) {
      // Current and selected are separate states in Qt, so both are checked before the row is set
      // again.
      if (l->currentRow() != sel || !l->item(sel)->isSelected()) l->setCurrentRow(sel);
      l->scrollToItem(l->item(sel));
    } else {
      // Both calls are needed: the first leaves no current row, the second removes a highlight
      // that may remain.
      l->setCurrentRow(-1);
      l->clearSelection();
    }
  } else if (item.kind == Kind::Combo) {
    auto* cb = static_cast<QComboBox*>(item.widget);
    int sel = static_cast<ComboBox*>(item.control)->GetCurSel();
    // An index past the rows that Qt holds counts as no selection.
    if (sel >= cb->count()) sel = -1;
    if (cb->currentIndex() != sel) {
      // Choosing "no item" empties Qt's field; the text the layer holds is
      // put back below, and the cursor stays where the user typed.
      QLineEdit* le = cb->lineEdit();
      int cursor = le ? le->cursorPosition() : 0;
      cb->setCurrentIndex(sel);
      mirrorText(item);
      if (le && sel < 0) le->setCursorPosition(cursor);
    }
    // Also done when the index is unchanged: after a refused edit the index may agree while the
    // text does not.
    mirrorText(item);
  }
}

void QtBackend::mirrorRange(Item& item) {
  if (item.kind == Kind::ScrollBar) {
    auto* sb = static_cast<qt::ScrollBarWidget*>(item.widget);
    auto* bar = static_cast<ScrollBar*>(item.control);
    // The limits may be given in either order: 100 to 0 becomes 0 to 100.
    sb->setRange(std::min(bar->minPos(), bar->maxPos()), std::max(bar->minPos(), bar->maxPos()));
    sb->setValue(bar->GetScrollPos());
    sb->setArrowsDisabled(!bar->leftArrowEnabled(), !bar->rightArrowEnabled());
  } else if (item.kind == Kind::Progress) {
    auto* p = static_cast<QProgressBar*>(item.widget);
    auto* bar = static_cast<ProgressBar*>(item.control);
    // The range goes first, because a progress bar ignores a value outside its current range.
    p->setRange(std::min(bar->lower(), bar->upper()), std::max(bar->lower(), bar->upper()));
    p->setValue(bar->GetPos());
  }
}

void QtBackend::paintNow(Item& item) {
  QWidget* w = item.widget;
  // Painting happens at once instead of waiting for the event loop, so progress shows even while a
  // message handler is still running. A hidden widget has nothing to paint.
  if (!w->isVisible()) return;
  if (item.kind == Kind::List) {
    // The rows are drawn on the viewport, a widget of its own, which repainting the list itself
    // does not cover.
    static_cast<QListWidget*>(w)->viewport()->repaint();
  }
  w->repaint();
}

// ---------------------------------------------------------------- system menu

void QtBackend::showContextMenu(Window& w, const QPoint& globalPos, const QPoint& clientPos) {
  // Not over a drawing view: a right click there belongs to the view.
  for (const Item& item : w.items) {
    // Both are in the window's coordinates, as the view is a direct child of it.
    if (item.kind == Kind::View && item.widget->isVisible() &&
        item.widget->geometry().contains(clientPos)) {
      return;
    }
  }
  Menu* menu = w.dlg->GetSystemMenu();
  if (!menu) return;
  QMenu popup(w.dialog);
  bool pendingSeparator = false;
  for (const Menu::Item& mi : menu->items()) {
    if (mi.separator) {
      // A separator is held back until an item follows, which drops leading, trailing and doubled
      // ones: separator, A, separator, separator, B, separator shows as A, separator, B.
      pendingSeparator = !popup.actions().isEmpty();
      continue;
    }
    if (pendingSeparator) popup.addSeparator();
    pendingSeparator = false;
    QAction* a = popup.addAction(fromBytes(mi.text));
    a->setData(mi.id);
  }
  if (popup.actions().isEmpty()) return;
  CDialog* pd = w.dlg;
  QAction* chosen = popup.exec(globalPos);
  // The choice is null when the menu is dismissed, and then nothing is sent.
  if (chosen && chosen->data().isValid()) {
    pd->SendMessage(Message::sysCommand(chosen->data().toUInt()));
  }
}

void QtBackend::helpKey(Window& w) {
  Menu* menu = w.dlg->GetSystemMenu();
  if (!menu) return;
  for (const Menu::Item& mi : menu->items()) {
    // The first entry that is not a separator serves as the help command; a menu without one does
    // nothing.
    if (mi.separator) continue;
    w.dlg->SendMessage(Message::sysCommand(mi.id));
    return;
  }
}

// ---------------------------------------------------------------- hooks

void QtBackend::whenShown(int templateId, DialogHook hook) {
  // The last value marks a hook that is used up by one showing. Template id 0 matches any dialog.
  hooks_.push_back({templateId, std::move(hook), true});
}

void QtBackend::wheneverShown(int templateId, DialogHook hook) {
  hooks_.push_back({templateId, std::move(hook), false});
}

void QtBackend::grabWhenShown(int templateId, const std::string& pngPath) {
  // Clears an earlier outcome, so the result stays empty until the dialog has been shown and
  // grabbed.
  grabResult_.reset();
  whenShown(templateId, [this, pngPath](CDialog& dlg) {
    // The grab needs the window, so it comes before the dialog is ended.
    grabResult_ = grabDialog(dlg, pngPath);
    dlg.EndDialog(IDCANCEL);
  });
}

void QtBackend::runShownHooks(CDialog& dlg) {
  if (!dlg.isOpen() || dlg.isEnded()) return;
  std::vector<DialogHook> run;
  // One showing uses up at most one of the single-use hooks. Two registered for the same template
  // thus serve two showings, in the order they were added.
  bool onceTaken = false;
  for (auto it = hooks_.begin(); it != hooks_.end();) {
    bool matches = it->templateId == 0 || it->templateId == dlg.templateId();
    if (matches && it->once && !onceTaken) {
      // Moved out, as the entry is erased next; a lasting hook is copied below because it stays
      // registered.
      run.push_back(std::move(it->fn));
      it = hooks_.erase(it);
      onceTaken = true;
      continue;
    }
    if (matches && !it->once) run.push_back(it->fn);
    ++it;
  }
  // The hooks run from a separate list, so one that registers another does not disturb a walk
  // through hooks_.
  for (DialogHook& fn : run) {
    // Checked before each hook, since the one before may have ended the dialog; those left are
    // then not run.
    if (!dlg.isOpen() || dlg.isEnded()) break;
    fn(dlg);
  }
}

// ---------------------------------------------------------------- grabs

QtBackend* installedQtBackend() { return dynamic_cast<QtBackend*>(services().backend); }

bool grabDialog(CDialog& dlg, const std::string& pngPath) {
  QtBackend* b = installedQtBackend();
  QDialog* d = b ? b->windowOf(&dlg) : nullptr;
  // False covers another kind of backend and a dialog without a window; an empty picture or a
  // failed save gives false as well.
  if (!d) return false;
  // Renders the window's contents with its child widgets; the system's frame is not part of the
  // picture.
  QPixmap pm = d->grab();
  if (pm.isNull()) return false;
  return pm.save(QFile::decodeName(QByteArray::fromStdString(pngPath)), "PNG");
}

}  // namespace kestrova
