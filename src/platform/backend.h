// What a backend of the window layer provides.
//
// The layer owns the dialogs and their controls (state, message routing,
// data exchange, the modal sequence); a backend turns that into something
// the user sees, or into nothing at all for tests. The modal sequence of
// CDialog::DoModal, common to every backend:
//
//   1. the controls are built from the template (pixels from baseUnits());
//   2. dialogCreated(dlg): the backend makes its window (hidden);
//   3. WM_INITDIALOG: the dialog's OnInitDialog runs; when it returns true
//      the focus goes to the first enabled, visible tab stop;
//   4. unless EndDialog was already called: runModal(dlg), which shows the
//      dialog and returns once EndDialog has been called (EndDialog calls
//      endModal(dlg) while runModal is running);
//   5. WM_DESTROY: OnDestroy runs; the dialog's timers are killed;
//   6. dialogDestroyed(dlg): the backend drops its window; the controls
//      are deleted; DoModal returns the EndDialog result.
//
// Every change of a control, of the caption, of the focus and every timer
// set or killed is reported as it happens, on the one user-interface thread.
// Input goes the other way: the backend calls the control's user* method
// and then CDialog::SendMessage with the notification (see dialog.h).
#pragma once

#include "platform/controls.h"
#include "platform/geometry.h"
#include "resources/dialog_templates.h"

namespace kestrova {

class CDialog;

class Backend {
 public:
  virtual ~Backend() = default;

  // The base units of the font a dialog of this template is shown in.
  virtual BaseUnits baseUnits(const DialogTemplate& t) = 0;

  virtual void dialogCreated(CDialog& dlg) = 0;
  virtual void runModal(CDialog& dlg) = 0;
  virtual void endModal(CDialog& dlg) = 0;
  virtual void dialogDestroyed(CDialog& dlg) = 0;

  virtual void controlChanged(CDialog& /*dlg*/, Control& /*control*/, ControlChange /*what*/) {}
  virtual void captionChanged(CDialog& /*dlg*/) {}
  virtual void focusChanged(CDialog& /*dlg*/, Control* /*focus*/) {}
  virtual void systemMenuChanged(CDialog& /*dlg*/) {}
  virtual void iconChanged(CDialog& /*dlg*/) {}

  // Timer `id` of dlg fires every periodMs: the backend sends WM_TIMER with
  // that id. Setting an id again restarts it with the new period.
  virtual void setTimer(CDialog& dlg, unsigned id, unsigned periodMs) = 0;
  virtual void killTimer(CDialog& dlg, unsigned id) = 0;

  // Screen position of the dialog's client origin.
  virtual Point clientOrigin(const CDialog& /*dlg*/) { return {0, 0}; }
  // Whether the dialog is minimised.
  virtual bool isIconic(const CDialog& /*dlg*/) { return false; }
};

}  // namespace kestrova
