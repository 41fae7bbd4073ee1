// The platform services the dialogs use, and the registry they reach them
// through.
//
// Each service is an interface with a real implementation (the Qt backend,
// the SDL sound service, the steady clock below) and a scripted one for
// tests (src/platform/headless). One set of services is installed for the
// whole program (installServices / ScopedServices); a slot left empty falls
// back to a harmless default: no backend (DoModal returns -1), message boxes
// answer OK or No without showing anything, the folder choice is cancelled,
// the wait cursor does nothing, the steady clock, and a sound service that
// refuses every image.
//
// The dialogs call the free functions at the bottom (appMessageBox,
// chooseFolder, beginWaitCursor/endWaitCursor, timeGetTime, playSound,
// stopSound); timers are methods of CDialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

class Backend;
class CDialog;

// Message box buttons and answers.
enum class MessageButtons : uint8_t { Ok, YesNo };
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// One message to the user: modal, captioned with the application's name,
// with an exclamation-mark icon.
struct MessageBoxRequest {
  int stringId = 0;     // the string resource shown (0 when the text has none)
  std::string text;     // the text as shown (formatted when the string has a %s)
  std::string caption;  // the application's name
  MessageButtons buttons = MessageButtons::Ok;
};

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Shows the box over owner (null: no owner) and returns IDOK, IDYES or IDNO.
  virtual int show(const MessageBoxRequest& request, CDialog* owner) = 0;
};

// The choice of a clip folder.
struct FolderRequest {
  std::string startFolder;  // the folder the chooser opens in (may not exist)
  int filterStringId = 0;   // "Description|*.WAV" string: the files shown
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // The folder the user confirmed, ending with "/", or nothing when the
  // user cancelled.
  virtual std::optional<std::string> chooseFolder(const FolderRequest& request,
                                                  CDialog* owner) = 0;
};

class WaitCursorService {
 public:
  virtual ~WaitCursorService() = default;
  // Turns the application's wait cursor on or off; the nesting is counted
  // by beginWaitCursor/endWaitCursor, which call this only on 0 <-> 1.
  virtual void setWaitCursor(bool on) = 0;
};

class ClockService {
 public:
  virtual ~ClockService() = default;
  // Milliseconds of a clock that grows with time, as an unsigned 32-bit
  // count that wraps.
  virtual uint32_t milliseconds() = 0;
};

// The program's one sound: a complete WAV image in memory played
// asynchronously. A new play replaces the sound playing; the caller keeps
// the image valid and unchanged until it has called stop (or played another
// image).
class SoundService {
 public:
  virtual ~SoundService() = default;
  // Starts playing and returns at once; false (and nothing plays) when the
  // image cannot be played.
  virtual bool play(const uint8_t* image, std::size_t size) = 0;
  // Silences the sound; harmless when nothing plays.
  virtual void stop() = 0;
};

// The clock from std::chrono::steady_clock, milliseconds since its epoch
// kept to 32 bits.
class SteadyClock final : public ClockService {
 public:
  uint32_t milliseconds() override;
};

struct Services {
  Backend* backend = nullptr;
  MessageBoxService* messageBox = nullptr;
  FolderChooser* folderChooser = nullptr;
  WaitCursorService* waitCursor = nullptr;
  ClockService* clock = nullptr;
  SoundService* sound = nullptr;
};

// The installed services (empty slots filled with the defaults above).
const Services& services();
// Installs a set and returns the one it replaces.
Services installServices(const Services& s);

// Installs a set for the life of the object, then puts the former one back.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& s) : previous_(installServices(s)) {}
  ~ScopedServices() { installServices(previous_); }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

// The application's message box with the text of string resource stringId.
int appMessageBox(int stringId, MessageButtons buttons = MessageButtons::Ok);
// The same with a text already formatted from stringId (for strings with a
// "%s", e.g. formatString(103, name)).
int appMessageBox(const std::string& text, MessageButtons buttons, int stringId);

std::optional<std::string> chooseFolder(const FolderRequest& request);

// The wait cursor, counted: shown from the first begin to the matching end.
// An end without a begin is ignored.
void beginWaitCursor();
void endWaitCursor();
int waitCursorDepth();
class WaitCursor {
 public:
  WaitCursor() { beginWaitCursor(); }
  ~WaitCursor() { endWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The millisecond clock.
uint32_t timeGetTime();

// The sound service.
bool playSound(const uint8_t* image, std::size_t size);
void stopSound();

}  // namespace kestrova
