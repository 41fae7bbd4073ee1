#include "platform/services.h"

#include <chrono>

#include "platform/dialog.h"
#include "resources/strings.h"

namespace kestrova {

namespace {

class DefaultMessageBox final : public MessageBoxService {
 public:
  int show(const MessageBoxRequest& r, CDialog*) override {
    return r.buttons == MessageButtons::YesNo ? IDNO : IDOK;
  }
};

class DefaultFolderChooser final : public FolderChooser {
 public:
  std::optional<std::string> chooseFolder(const FolderRequest&, CDialog*) override {
    return std::nullopt;
  }
};

class DefaultWaitCursor final : public WaitCursorService {
 public:
  void setWaitCursor(bool) override {}
};

class DefaultSound final : public SoundService {
 public:
  bool play(const uint8_t*, std::size_t) override { return false; }
  void stop() override {}
};

DefaultMessageBox gDefaultMessageBox;
DefaultFolderChooser gDefaultFolderChooser;
DefaultWaitCursor gDefaultWaitCursor;
SteadyClock gDefaultClock;
DefaultSound gDefaultSound;

Services gInstalled;   // as given
Services gEffective;   // with the defaults filled in
int gWaitCursorDepth = 0;

void fillDefaults() {
  gEffective = gInstalled;
  if (!gEffective.messageBox) gEffective.messageBox = &gDefaultMessageBox;
  if (!gEffective.folderChooser) gEffective.folderChooser = &gDefaultFolderChooser;
  if (!gEffective.waitCursor) gEffective.waitCursor = &gDefaultWaitCursor;
  if (!gEffective.clock) gEffective.clock = &gDefaultClock;
  if (!gEffective.sound) gEffective.sound = &gDefaultSound;
}

CDialog* topDialog() {
  const auto& stack = CDialog::modalStack();
  return stack.empty() ? nullptr : stack.back();
}

}  // namespace

uint32_t SteadyClock::milliseconds() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

const Services& services() {
  if (!gEffective.messageBox) fillDefaults();
  return gEffective;
}

Services installServices(const Services& s) {
  Services previous = gInstalled;
  gInstalled = s;
  fillDefaults();
  gWaitCursorDepth = 0;  // a new set starts with the normal cursor
  return previous;
}

int appMessageBox(int stringId, MessageButtons buttons) {
  return appMessageBox(std::string(loadString(stringId)), buttons, stringId);
}

int appMessageBox(const std::string& text, MessageButtons buttons, int stringId) {
  MessageBoxRequest r;
  r.stringId = stringId;
  r.text = text;
  r.caption = kApplicationName;
  r.buttons = buttons;
  return services().messageBox->show(r, topDialog());
}

std::optional<std::string> chooseFolder(const FolderRequest& request) {
  return services().folderChooser->chooseFolder(request, topDialog());
}

void beginWaitCursor() {
  if (gWaitCursorDepth++ == 0) services().waitCursor->setWaitCursor(true);
}

void endWaitCursor() {
  if (gWaitCursorDepth == 0) return;
  if (--gWaitCursorDepth == 0) services().waitCursor->setWaitCursor(false);
}

int waitCursorDepth() { return gWaitCursorDepth; }

uint32_t timeGetTime() { return services().clock->milliseconds(); }

bool playSound(const uint8_t* image, std::size_t size) {
  if (!image || size == 0) return false;
  return services().sound->play(image, size);
}

void stopSound() { services().sound->stop(); }

}  // namespace kestrova
